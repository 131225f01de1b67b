// The write gate of long operations: while one of them has handed control to pending events,
// every write on its thread is refused with the busy message, through a statement, a
// transaction or a dataset, so that nothing joins the transaction it holds; reads go on.
#include "dbtestutil.h"
#include "core/longoperation.h"
#include "db/dataset.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The opening quantities of the goods, in order: the part of the books these tests change.
QString goods(Database &db)
{
    return db
        .scalar(QStringLiteral("SELECT group_concat(NameSklad || '=' || OstKolVo, ' ') "
                               "FROM (SELECT * FROM MatSklad ORDER BY IDMatSklad)"))
        .toString();
}

// Runs `other` from the events a long operation lets through, as another window would, and
// returns the message of its refusal; empty when it was not refused.
QString refusalWhileHandedOut(const std::function<void()> &other)
{
    QString message = QStringLiteral("(not run)");
    QTimer::singleShot(0, [&] {
        try {
            other();
            message.clear();
        } catch (const LirvenaError &e) {
            message = e.message();
        }
    });
    LongOperation::processEvents();
    return message;
}

} // namespace

class TestWriteGate : public QObject
{
    Q_OBJECT
private:
    std::optional<TempDatabase> m_t;

private Q_SLOTS:
    void init()
    {
        m_t.emplace();
        (*m_t)->exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, OstKolVo) VALUES "
                                    "('Мыло', 50000), ('Крем', 20000)"));
    }
    void cleanup() { m_t.reset(); }

    // The mark lasts exactly as long as the events are processed, and only on this thread.
    void markOnlyWhileHandedOut()
    {
        QVERIFY(!LongOperation::writesRefused());
        bool inside = false;
        bool onWorker = true;
        QTimer::singleShot(0, [&] {
            inside = LongOperation::writesRefused();
            QThread *worker = QThread::create([&] { onWorker = LongOperation::writesRefused(); });
            worker->start();
            worker->wait();
            delete worker;
        });
        LongOperation::processEvents();
        QVERIFY(inside);
        QVERIFY(!onWorker);
        QVERIFY(!LongOperation::writesRefused());
        LongOperation busy(QStringLiteral("переход на следующий месяц"));
        QVERIFY(LongOperation::busyMessage().contains(QStringLiteral("переход на следующий")));
    }

    // Each way of writing is refused inside the operation's transaction; the operation's own
    // work is its own, whether it then commits or rolls back.
    void writesRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("transaction");
        QTest::addColumn<bool>("commit");
        for (bool commit : {true, false}) {
            const char *end = commit ? "committed" : "rolled back";
            QTest::addRow("update, %s", end)
                << QStringLiteral("UPDATE MatSklad SET OstKolVo = 1") << false << commit;
            QTest::addRow("insert, %s", end)
                << QStringLiteral("INSERT INTO MatSklad (NameSklad) VALUES ('Тоник')") << false
                << commit;
            QTest::addRow("delete, %s", end)
                << QStringLiteral("DELETE FROM MatSklad") << false << commit;
            QTest::addRow("transaction, %s", end) << QString() << true << commit;
        }
    }
    void writesRefused()
    {
        QFETCH(QString, sql);
        QFETCH(bool, transaction);
        QFETCH(bool, commit);
        Database &db = **m_t;
        const QString before = goods(db);
        LongOperation busy(QStringLiteral("расчет премиальных"));
        QString after;
        {
            Transaction own(db);
            db.exec(QStringLiteral("UPDATE MatSklad SET OstKolVo = OstKolVo + 10000"));
            const QString refusal = refusalWhileHandedOut([&] {
                if (transaction) {
                    Transaction other(db);
                    db.exec(QStringLiteral("UPDATE MatSklad SET OstKolVo = 7"));
                    other.commit();
                } else {
                    db.exec(sql);
                }
            });
            QCOMPARE(refusal, LongOperation::busyMessage());
            // Reads go on meanwhile.
            QCOMPARE(refusalWhileHandedOut([&] { goods(db); }), QString());
            after = goods(db);
            if (commit)
                own.commit();
        }
        QCOMPARE(goods(db), commit ? after : before);
        QCOMPARE(after, QStringLiteral("Мыло=60000 Крем=30000"));
        QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
        // Once control is back the program writes again.
        db.exec(QStringLiteral("UPDATE MatSklad SET OstKolVo = 0"));
        QCOMPARE(goods(db), QStringLiteral("Мыло=0 Крем=0"));
    }

    // A grid's dataset: a refused edit leaves the row showing what is stored, never a value
    // that was typed and not written; an edit begun before the operation is dropped the same.
    void datasetShowsStoredValue_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("value typed") << QStringLiteral("set");
        QTest::newRow("edit begun before, posted") << QStringLiteral("post");
        QTest::newRow("new row begun before, posted") << QStringLiteral("append");
        QTest::newRow("new row") << QStringLiteral("new");
        QTest::newRow("delete") << QStringLiteral("delete");
    }
    void datasetShowsStoredValue()
    {
        QFETCH(QString, action);
        Database &db = **m_t;
        Dataset ds(db, QStringLiteral("goods"));
        ds.setTable(QStringLiteral("MatSklad"), QStringLiteral("IDMatSklad"));
        ds.open();
        const QString before = goods(db);
        if (action == QLatin1String("post"))
            ds.setValue(QStringLiteral("OstKolVo"), 9);
        if (action == QLatin1String("append")) {
            ds.append();
            ds.setValue(QStringLiteral("NameSklad"), QStringLiteral("Тоник"));
        }
        int redraws = 0;
        connect(&ds, &Dataset::rowChanged, this, [&] { ++redraws; });
        Transaction own(db);
        const QString refusal = refusalWhileHandedOut([&] {
            if (action == QLatin1String("set"))
                ds.setValue(QStringLiteral("OstKolVo"), 9);
            else if (action == QLatin1String("new"))
                ds.append();
            else if (action == QLatin1String("delete"))
                ds.remove();
            else
                ds.post();
        });
        QCOMPARE(refusal, LongOperation::busyMessage());
        QCOMPARE(ds.state(), Dataset::State::Browse);
        QCOMPARE(ds.rowCount(), 2);
        ds.first();
        QCOMPARE(ds.currency(QStringLiteral("OstKolVo")), Currency::fromRaw(50000));
        own.commit();
        QCOMPARE(goods(db), before);
        if (action == QLatin1String("post"))
            QVERIFY(redraws > 0); // the grid was told to show the stored value again
        // Afterwards the same edit is written.
        ds.setValue(QStringLiteral("OstKolVo"), 9);
        ds.post();
        QCOMPARE(goods(db), QStringLiteral("Мыло=90000 Крем=20000"));
    }
};

QObject *makeTestWriteGate()
{
    return new TestWriteGate;
}

#include "test_writegate.moc"
