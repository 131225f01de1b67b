// placeholder replaced by the core tests
#include <QtTest>
class TestCore : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestCore)
#include "test_currency.moc"
