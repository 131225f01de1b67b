// Runs the storage, dataset, write-gate and server tests in one executable.
#include <QCoreApplication>
#include <QTest>
#include <memory>

QObject *makeTestStorage();
QObject *makeTestDataset();
QObject *makeTestWriteGate();
QObject *makeTestPgBackend();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {makeTestStorage, makeTestDataset, makeTestWriteGate, makeTestPgBackend}) {
        std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
