// Runs the storage tests and the dataset tests in one executable.
#include <QCoreApplication>
#include <QTest>
#include <memory>

QObject *makeTestStorage();
QObject *makeTestDataset();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {makeTestStorage, makeTestDataset}) {
        std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
