// The database file as the program creates and opens it: the tables and columns every other
// part relies on, the currency SQL functions, refusing missing or damaged files without
// touching them, transactions, and the demo business.
#include "dbtestutil.h"
#include "core/dates.h"
#include "data/demodata.h"
#include "db/booksbusy.h"
#include "db/dataset.h"
#include "db/sqlfunction.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QRandomGenerator>
#include <QtTest>
#include <optional>
#include <sqlite3.h>

namespace {

// The storage contract, written out independently of Schema's own description.
struct ContractColumn {
    // Table and column names are matched by exact text against the file's catalogue (see
    // columnInfo), so the spelling and case written here are what the file must hold.
    const char *table;
    const char *column;
    const char *kind; // counter, integer, currency, text, date
    int size;         // text: characters; 0 when the program chooses the size
};

// Each entry becomes one row of contractColumns. For SprKlient, MatSklad, PrihSklad, RasxSklad and
// Config, noUnexpectedColumns also requires the file's columns to equal these entries in this
// order, so a new column or a reordering there has to be mirrored here. For SprGroup, SprEdIzm and
// Firm the list only names columns that must exist.
const ContractColumn kContract[] = {
    {"SprKlient", "IDKlient", "integer", 0},      {"SprKlient", "KlienteName", "text", 100},
    {"SprKlient", "KlienteAdress", "text", 100},  {"SprKlient", "Passport", "text", 100},
    {"SprKlient", "IDTopKlient", "integer", 0},   {"SprKlient", "info", "text", 100},
    {"SprKlient", "PV", "currency", 0},           {"SprKlient", "Grand", "currency", 0},
    {"SprKlient", "DateLastSale", "date", 0},
    {"MatSklad", "IDMatSklad", "counter", 0},     {"MatSklad", "NameSklad", "text", 150},
    {"MatSklad", "PriceSklad", "currency", 0},    {"MatSklad", "EdIzm", "text", 10},
    {"MatSklad", "PV", "currency", 0},            {"MatSklad", "OstKolVo", "currency", 0},
    {"MatSklad", "OstSum", "currency", 0},        {"MatSklad", "NameKlient", "text", 100},
    {"MatSklad", "Proizved", "text", 50},         {"MatSklad", "IDGroup", "integer", 0},
    {"MatSklad", "Ves", "currency", 0},           {"MatSklad", "PriceZakup", "currency", 0},
    {"PrihSklad", "IDPrih", "counter", 0},        {"PrihSklad", "IDMatSklad", "integer", 0},
    {"PrihSklad", "Kol", "currency", 0},          {"PrihSklad", "Price", "currency", 0},
    {"PrihSklad", "Sum", "currency", 0},          {"PrihSklad", "Date", "date", 0},
    {"PrihSklad", "Postavchik", "text", 50},      {"PrihSklad", "NoDoc", "integer", 0},
    {"RasxSklad", "IDRasx", "counter", 0},        {"RasxSklad", "IDMatSklad", "integer", 0},
    {"RasxSklad", "Kol", "currency", 0},          {"RasxSklad", "Price", "currency", 0},
    {"RasxSklad", "Sum", "currency", 0},          {"RasxSklad", "Date", "date", 0},
    {"RasxSklad", "NoDoc", "integer", 0},         {"RasxSklad", "IDKlient", "integer", 0},
    {"RasxSklad", "PV", "currency", 0},
    {"SprGroup", "IDGroup", "integer", 0},        {"SprGroup", "NameGroup", "text", 0},
    {"SprEdIzm", "NameEdIzm", "text", 0},
    {"Config", "IDConfig", "counter", 0},         {"Config", "Kval1", "text", 50},
    {"Config", "Kval2", "text", 50},              {"Config", "Kval1Stav", "currency", 0},
    {"Config", "Kva2Stav", "currency", 0},        {"Config", "Level1", "integer", 0},
    {"Config", "Level2", "integer", 0},           {"Config", "RasxFirm", "currency", 0},
    {"Config", "ProcMain", "currency", 0},        {"Config", "ProcOf1Level", "currency", 0},
    {"Config", "ProcOf2Level", "currency", 0},    {"Config", "ProcOf3Level", "currency", 0},
    {"Firm", "Name", "text", 0},    {"Firm", "RS", "text", 0},     {"Firm", "INN", "text", 0},
    {"Firm", "KPP", "text", 0},     {"Firm", "FIOBuh", "text", 0}, {"Firm", "FIORuk", "text", 0},
    {"Firm", "Adress", "text", 0},  {"Firm", "Bank", "text", 0},   {"Firm", "KS", "text", 0},
    {"Firm", "Bik", "text", 0},     {"Firm", "Tel", "text", 0},
};

// These eight tables are expected to be present and free of declared foreign keys.
// noUnexpectedColumns adds the closed-month tables to this list to get the full set of tables a
// new file holds.
const char *const kPermanentTables[] = {"SprKlient", "MatSklad", "PrihSklad", "RasxSklad",
                                        "SprGroup",  "SprEdIzm", "Config",    "Firm"};

// found separates "no such column" from a column whose type is empty. type is upper-cased so
// comparisons do not depend on how the CREATE statement spelled it.
struct PragmaColumn {
    QString type;
    bool primaryKey = false;
    bool found = false;
};

PragmaColumn columnInfo(Database &db, const QString &table, const QString &column)
{
    Statement st(db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(:t)"));
    st.bind(QStringLiteral("t"), table);
    while (st.step()) {
        if (st.text(0) == column) // the same name, the same case
            return {st.text(1).toUpper(), st.int64(2) != 0, true};
    }
    return {};
}

// What SQLite itself says when asked to read the catalogue of this file.
QString sqliteOwnMessage(const QString &path)
{
    // The handle is opened read-write without the create flag, so a missing file is refused
    // instead of being made. Opening alone does not read the file; the catalogue query is what
    // makes SQLite look at the header and pages.
    sqlite3 *h = nullptr;
    QString message;
    if (sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        // SQLite usually hands back a handle even when the open fails, so its message can still be
        // read here.
        message = QString::fromUtf8(sqlite3_errmsg(h));
    } else {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr)
                != SQLITE_OK
            || sqlite3_step(st) != SQLITE_ROW)
            message = QString::fromUtf8(sqlite3_errmsg(h));
        // sqlite3_finalize and sqlite3_close both accept a null pointer, so they run on every path
        // without extra checks.
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    // An empty result means SQLite read the catalogue without complaint. openDamagedFile treats
    // that as a broken test row whenever it expects SQLite to have its own message.
    return message;
}

// Returns the write-ahead log, shared-memory and rollback-journal files that exist beside the
// database. A refused open must leave none of them behind.
QStringList sideFiles(const QString &path)
{
    QStringList found;
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        if (QFile::exists(path + QLatin1String(suffix)))
            found << path + QLatin1String(suffix);
    return found;
}

} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the slot
// of the same name. The tests build their files through TempDatabase and speak to them through
// Database, Statement, Transaction and Dataset.
class TestStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contractColumns_data();
    void contractColumns();
    void noUnexpectedColumns();
    void countersNeverReused_data();
    void countersNeverReused();
    void indexes_data();
    void indexes();
    void pragmasOnOpen();
    void newDatabaseRows();
    void missingParts();
    void scratchTable();

    void currencySqlFunctions_data();
    void currencySqlFunctions();
    void currencySqlFunctionErrors();
    void rowVisitorSeesEveryRow();
    void damagedCurrencyNamed_data();
    void damagedCurrencyNamed();
    void computedTextIsNoMoney();
    void registrationFailureSeen();
    void textTooLongNamesTheField_data();
    void textTooLongNamesTheField();

    void openMissingFile();
    void openDamagedFile_data();
    void openDamagedFile();
    void failuresNamedInRussian_data();
    void failuresNamedInRussian();
    void createNewRefusesExisting();
    void pathWithCyrillicAndSymbols();
    void connectionsAreIndependent();

    void transactionRollsBack();
    void transactionNested();
    void booksVersionFollowsEveryCommit();

    void demoData();

private:
    // Created by the first contractColumns row and kept for the others, so rows from earlier cases
    // pile up in the same tables. The read query therefore takes the row with the highest rowid,
    // which is the one just inserted.
    std::unique_ptr<TempDatabase> m_contractDb; // one database serves every column case
};

// ---- Schema ----------------------------------------------------------------------------------

void TestStorage::contractColumns_data()
{
    // Rows are named "Table.Column", so a failure report points straight at the contract entry.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("size");
    for (const auto &c : kContract)
        QTest::addRow("%s.%s", c.table, c.column)
            << QString::fromLatin1(c.table) << QString::fromLatin1(c.column)
            << QString::fromLatin1(c.kind) << c.size;
}

void TestStorage::contractColumns()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, kind);
    QFETCH(int, size);
    // The database is created lazily here rather than in a fixture slot, so only this test pays
    // for it.
    if (!m_contractDb)
        m_contractDb = std::make_unique<TempDatabase>();
    Database &db = **m_contractDb;
    // A missing or differently-cased column fails here, before any insert is tried against it.
    const PragmaColumn info = columnInfo(db, table, column);
    QVERIFY2(info.found, "column missing or in another case");
    const QString createSql =
        db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=:t"),
                  {{QStringLiteral("t"), table}})
            .toString();

    // A counter is an INTEGER PRIMARY KEY declared AUTOINCREMENT. No value is inserted for it;
    // countersNeverReused covers how it behaves.
    if (kind == QLatin1String("counter")) {
        QCOMPARE(info.type, QStringLiteral("INTEGER"));
        QVERIFY(info.primaryKey);
        QVERIFY2(createSql.contains(QStringLiteral("AUTOINCREMENT"), Qt::CaseInsensitive),
                 qPrintable(createSql));
        return;
    }
    // Only the column under test is named, so every other column of the table must accept its
    // default for this insert to succeed.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (:v)").arg(table, column);
    // typeof shows the storage class SQLite actually kept, which a declared type alone does not
    // guarantee.
    const QString read
        = QStringLiteral("SELECT typeof(%2), %2 FROM %1 ORDER BY rowid DESC LIMIT 1")
              .arg(table, column);
    if (kind == QLatin1String("integer")) {
        QCOMPARE(info.type, QStringLiteral("INTEGER"));
        // 2147483647 is the largest 32-bit signed integer. It must come back as an SQLite integer
        // with no loss.
        db.exec(insert, {{QStringLiteral("v"), 2147483647}});
        Statement st(db, read);
        QVERIFY(st.step());
        QCOMPARE(st.text(0), QStringLiteral("integer"));
        QCOMPARE(st.int64(1), 2147483647);
    } else if (kind == QLatin1String("currency")) {
        QCOMPARE(info.type, QStringLiteral("INTEGER"));
        // Money is kept as whole ten-thousandths: 12.5 × 10000 = 125000, stored as an integer and
        // not as a real.
        db.exec(insert, {{QStringLiteral("v"), money("12.5")}});
        Statement st(db, read);
        QVERIFY(st.step());
        QCOMPARE(st.text(0), QStringLiteral("integer"));
        QCOMPARE(st.int64(1), 125000); // ten-thousandths
    } else if (kind == QLatin1String("date")) {
        QCOMPARE(info.type, QStringLiteral("TEXT"));
        // Dates are written as yyyy-MM-dd text, and st.date must read the same text back as the
        // same QDate.
        db.exec(insert, {{QStringLiteral("v"), QDate(2026, 3, 1)}});
        Statement st(db, read);
        QVERIFY(st.step());
        QCOMPARE(st.text(1), QStringLiteral("2026-03-01"));
        QCOMPARE(st.date(1), QDate(2026, 3, 1));
    } else {
        QCOMPARE(info.type, QStringLiteral("TEXT"));
        // A contract size of 0 means the program chose the limit, so it is taken from Schema's own
        // column definition. That limit still has to be positive.
        if (size == 0) {
            const ColumnDef *def = nullptr;
            for (const auto &c : Schema::table(table)->columns)
                if (c.name == column)
                    def = &c;
            QVERIFY(def);
            size = def->size;
            QVERIFY2(size > 0, "every text column has a limit");
        }
        // The limit must appear in the CREATE text in exactly this form, including the spacing.
        QVERIFY2(
            createSql.contains(QStringLiteral("CHECK(length(%1) <= %2)").arg(column).arg(size)),
            qPrintable(createSql));
        // The limit counts characters, not bytes: Cyrillic fills it exactly.
        const QString fits(size, QChar(0x0416)); // Ж
        // Ж takes two bytes in UTF-8, so a limit counted in bytes would refuse this string of
        // exactly size characters.
        db.exec(insert, {{QStringLiteral("v"), fits}});
        // The count is taken before the over-long insert so the refusal can be shown to have added
        // nothing.
        const qint64 before = count(db, table);
        try {
            // One character past the limit. The insert must throw, and reaching QFAIL means it was
            // stored.
            db.exec(insert, {{QStringLiteral("v"), fits + QStringLiteral("Ж")}});
            QFAIL("an over-long text was stored");
        } catch (const LirvenaError &e) {
            // One Russian line naming the field and its limit.
            QVERIFY2(e.message().contains(QStringLiteral("не может быть длиннее %1 символов")
                                              .arg(size))
                         && !e.message().contains(QStringLiteral("CHECK")),
                     qPrintable(e.message()));
        }
        // After the refusal the newest row must still be the one that fit, not a truncated copy of
        // the long text.
        QCOMPARE(count(db, table), before);
        QCOMPARE(db.scalar(QStringLiteral("SELECT %2 FROM %1 ORDER BY rowid DESC LIMIT 1")
                               .arg(table, column))
                     .toString(),
                 fits);
    }
}

// Compares the whole set of tables, then the column lists of selected tables, against a fresh
// file.
void TestStorage::noUnexpectedColumns()
{
    TempDatabase t;
    Database &db = *t;
    QStringList tables = db.tableNames();
    // SQLite creates sqlite_sequence itself for AUTOINCREMENT tables, so it is not part of the
    // contract.
    tables.removeAll(QStringLiteral("sqlite_sequence"));
    QStringList expected;
    for (const char *name : kPermanentTables)
        expected << QString::fromLatin1(name);
    // The closed months, kept beside the permanent tables.
    for (const char *name : {"ClosedMonth", "ArxPrihSklad", "ArxRasxSklad", "ArxKlient",
                             "ArxMatSklad", "ArxGroup", "ArxFirm"})
        expected << QString::fromLatin1(name);
    // Both lists are sorted because the order tableNames returns is not relied on.
    tables.sort();
    expected.sort();
    QCOMPARE(tables, expected);
    // Returns the column names in declaration order, which the comparisons below depend on.
    const auto columns = [&](const char *table) {
        Statement st(db, QStringLiteral("SELECT name FROM pragma_table_info(:t)"));
        st.bind(QStringLiteral("t"), QString::fromLatin1(table));
        QStringList have;
        while (st.step())
            have << st.text(0);
        return have;
    };
    // The archived movements are the movements with the number of their close.
    const QStringList idClose{QStringLiteral("IDClose")};
    // Each archive table must be IDClose followed by its source table's columns, in the same
    // order.
    QCOMPARE(columns("ArxPrihSklad"), idClose + columns("PrihSklad"));
    QCOMPARE(columns("ArxRasxSklad"), idClose + columns("RasxSklad"));
    QCOMPARE(columns("ArxKlient"),
             (QStringList{"IDClose", "IDKlient", "IDTopKlient", "KlienteName", "PV", "Grand",
                          "DateLastSale"}));
    // Only the first eight columns of ClosedMonth are fixed; any columns after them are free.
    QCOMPARE(columns("ClosedMonth").mid(0, 8),
             (QStringList{"IDClose", "Period", "ClosedAt", "Receipts", "Issues", "Revenue",
                          "Points", "Paid"}));
    // These five tables must match kContract exactly, order included.
    for (const char *table : {"SprKlient", "MatSklad", "PrihSklad", "RasxSklad", "Config"}) {
        QStringList want;
        for (const auto &c : kContract)
            if (qstrcmp(c.table, table) == 0)
                want << QString::fromLatin1(c.column);
        Statement st(db, QStringLiteral("SELECT name FROM pragma_table_info(:t)"));
        st.bind(QStringLiteral("t"), QString::fromLatin1(table));
        QStringList have;
        while (st.step())
            have << st.text(0);
        QCOMPARE(have, want);
    }
    // No declared references: deletes never cascade.
    for (const char *table : kPermanentTables)
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM pragma_foreign_key_list(:t)"),
                           {{QStringLiteral("t"), QString::fromLatin1(table)}})
                     .toInt(),
                 0);
}

void TestStorage::countersNeverReused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("other");
    QTest::newRow("MatSklad") << "MatSklad" << "IDMatSklad" << "NameSklad";
    QTest::newRow("PrihSklad") << "PrihSklad" << "IDPrih" << "NoDoc";
    QTest::newRow("RasxSklad") << "RasxSklad" << "IDRasx" << "NoDoc";
    QTest::newRow("Config") << "Config" << "IDConfig" << "Level1";
}

void TestStorage::countersNeverReused()
{
    QFETCH(QString, table);
    QFETCH(QString, counter);
    QFETCH(QString, other);
    TempDatabase t;
    Database &db = *t;
    // The value 1 is only there to create a row. It must be accepted by a text, integer and
    // currency column alike.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (1)").arg(table, other);
    // Two inserts, so the deleted row below is the newest one and not the only one.
    db.exec(insert);
    db.exec(insert);
    const qint64 last = db.lastInsertId();
    // Deletes the row holding the highest counter. With plain rowid assignment SQLite would hand
    // out that same number again, say N. AUTOINCREMENT must give N+1 instead.
    db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(table, counter).arg(last));
    db.exec(insert);
    QVERIFY(db.lastInsertId() > last);
    // The new row holds the maximum, which shows the deleted number did not come back.
    QCOMPARE(db.scalar(QStringLiteral("SELECT max(%2) FROM %1").arg(table, counter)).toLongLong(),
             db.lastInsertId());
}

void TestStorage::indexes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("RasxSklad(IDKlient)") << "RasxSklad" << "IDKlient";
    QTest::newRow("RasxSklad(IDMatSklad)") << "RasxSklad" << "IDMatSklad";
    QTest::newRow("PrihSklad(IDMatSklad)") << "PrihSklad" << "IDMatSklad";
    QTest::newRow("SprKlient(IDTopKlient)") << "SprKlient" << "IDTopKlient";
}

// Any index whose leading column (seqno 0) is the given column counts, including a composite one.
void TestStorage::indexes()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    TempDatabase t;
    // An index whose first column is this one.
    const QVariant n = t->scalar(
        QStringLiteral("SELECT count(*) FROM pragma_index_list(:t) AS il, "
                       "pragma_index_info(il.name) AS ii WHERE ii.seqno = 0 AND ii.name = :c"),
        {{QStringLiteral("t"), table}, {QStringLiteral("c"), column}});
    QVERIFY(n.toInt() >= 1);
}

void TestStorage::pragmasOnOpen()
{
    TempDatabase t;
    // The fixture's connection is closed and a new Database opens the file, so the checks see what
    // open() sets, not what creation left behind.
    t->close();
    Database db;
    db.open(t.path());
    QVERIFY(db.isOpen());
    // Foreign keys are off on the connection, in line with the absence of declared references.
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 0);
    // The write-ahead-log journal mode is recorded in the file itself, so this also shows creation
    // left it in place.
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2); // FULL
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    // path() reports the absolute form of the path it was given.
    QCOMPARE(db.path(), QFileInfo(t.path()).absoluteFilePath());
}

void TestStorage::newDatabaseRows()
{
    TempDatabase t;
    Database &db = *t;
    // A new file starts with exactly one Config row and one Firm row.
    QCOMPARE(count(db, QStringLiteral("Config")), 1);
    QCOMPARE(count(db, QStringLiteral("Firm")), 1);
    // At least three units, with 'шт' present exactly once and no blank unit names.
    QVERIFY(count(db, QStringLiteral("SprEdIzm")) >= 3);
    QCOMPARE(count(db, QStringLiteral("SprEdIzm"), QString::fromUtf8("NameEdIzm = 'шт'")), 1);
    QCOMPARE(count(db, QStringLiteral("SprEdIzm"),
                   QStringLiteral("NameEdIzm IS NULL OR NameEdIzm = ''")),
             0);
    // Tables holding business data start empty.
    for (const char *empty : {"SprKlient", "MatSklad", "PrihSklad", "RasxSklad", "SprGroup"})
        QCOMPARE(count(db, QString::fromLatin1(empty)), 0);
    // A new row reads its thresholds as 0.
    QCOMPARE(db.scalar(QStringLiteral(
                           "SELECT coalesce(Kval1Stav, 0) + coalesce(Kva2Stav, 0) FROM Config"))
                 .toLongLong(),
             0);
    // The scratch table _Mat is not made by Schema::create; scratchTable creates it explicitly.
    QVERIFY(!db.hasTable(QStringLiteral("_Mat")));
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    // Creating twice is refused and leaves the first set of rows alone.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, Schema::create(db));
    // Still a single Config row, so the refused second create added nothing.
    QCOMPARE(count(db, QStringLiteral("Config")), 1);
}

void TestStorage::missingParts()
{
    TempDatabase t;
    Database &db = *t;
    QCOMPARE(Schema::missingParts(db), QStringList());
    // One column and one whole table are removed to see how each kind of gap is reported.
    db.exec(QStringLiteral("ALTER TABLE MatSklad DROP COLUMN Ves"));
    db.exec(QStringLiteral("DROP TABLE Firm"));
    const QStringList missing = Schema::missingParts(db);
    // A missing column is reported as "Table.Column", and a missing table by its bare name.
    QVERIFY(missing.contains(QStringLiteral("MatSklad.Ves")));
    QVERIFY(missing.contains(QStringLiteral("Firm")));
    // Exactly two entries: the dropped Firm table is reported once, not once for each of its
    // columns.
    QCOMPARE(missing.size(), 2);
}

void TestStorage::scratchTable()
{
    TempDatabase t;
    Database &db = *t;
    // createMatSql is run by hand here, on a file Schema::create has already filled.
    db.exec(Schema::createMatSql());
    QVERIFY(db.hasTable(QStringLiteral("_Mat")));
    const PragmaColumn id = columnInfo(db, QStringLiteral("_Mat"), QStringLiteral("IDMatSklad"));
    QVERIFY(id.found && id.primaryKey);
    for (const char *c : {"NameSklad", "KolVo", "Price", "PV", "EdIzm"})
        QVERIFY2(columnInfo(db, QStringLiteral("_Mat"), QString::fromLatin1(c)).found, c);
    // 100 characters fit in _Mat.NameSklad and 101 are refused, so its limit is 100, unlike
    // MatSklad.NameSklad in the contract.
    db.exec(QStringLiteral("INSERT INTO _Mat (IDMatSklad, NameSklad) VALUES (1, :n)"),
            {{QStringLiteral("n"), QString(100, QChar(0x0416))}});
    QVERIFY_THROWS_EXCEPTION(
        LirvenaError,
        db.exec(QStringLiteral("INSERT INTO _Mat (IDMatSklad, NameSklad) VALUES (2, :n)"),
                {{QStringLiteral("n"), QString(101, QChar(0x0416))}}));
}

// ---- Currency in SQL -------------------------------------------------------------------------

void TestStorage::currencySqlFunctions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Several rows are chosen so that the exact result falls halfway between two ten-thousandths.
    // For example, 0.0005 × 0.5 = 0.00025 and 0.0003 × 0.5 = 0.00015. Other rows cover negatives,
    // repeating quotients such as 2 / 3, and large magnitudes.
    QTest::newRow("plain") << "12.5" << "4";
    QTest::newRow("half to even down") << "0.0005" << "0.5";
    QTest::newRow("half to even up") << "0.0003" << "0.5";
    QTest::newRow("1.85175") << "1.2345" << "1.5";
    QTest::newRow("17.49825") << "99.99" << "0.175";
    QTest::newRow("negative half") << "-0.0003" << "0.5";
    QTest::newRow("thirds") << "2" << "3";
    QTest::newRow("negative 3/32") << "-3" << "32";
    QTest::newRow("fractions") << "123.4567" << "2.3456";
    QTest::newRow("big") << "900000000" << "1000";
    QTest::newRow("zero") << "0" << "7.77";
}

void TestStorage::currencySqlFunctions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    // Parsing throws on bad text, so a mistyped row fails here rather than as a confusing SQL
    // mismatch.
    const Currency x = Currency::parseOrThrow(a);
    const Currency y = Currency::parseOrThrow(b);
    TempDatabase t;
    // After reopening, the SQL functions must exist on a connection that did not create the file.
    t->close();
    // The functions exist on every connection, not just the one that created the file.
    Database db;
    db.open(t.path());
    const QVariantMap params = {{QStringLiteral("a"), QVariant::fromValue(x)},
                                {QStringLiteral("b"), QVariant::fromValue(y)}};
    // The expected figures come from Currency's own operators, so the test checks that SQL and C++
    // round alike rather than fixing the rounding rule here.
    QCOMPARE(db.scalar(QStringLiteral("SELECT cur_mul(:a, :b)"), params).toLongLong(),
             (x * y).raw());
    QCOMPARE(db.scalar(QStringLiteral("SELECT cur_div(:a, :b)"), params).toLongLong(),
             (x / y).raw());
    // Over stored rows, as the sums of the program use them.
    db.exec(QStringLiteral("INSERT INTO RasxSklad (Kol, Price) VALUES (:a, :b)"), params);
    // Both rows are written, the second with the values swapped, and Sum adds the raw integers.
    // For the "plain" row that is 12.5 × 4 twice, 500000 + 500000 raw.
    db.exec(QStringLiteral("INSERT INTO RasxSklad (Kol, Price) VALUES (:b, :a)"), params);
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT Sum(cur_mul(Kol, Price)) FROM RasxSklad")).toLongLong(),
        (x * y + y * x).raw());
}

void TestStorage::currencySqlFunctionErrors()
{
    TempDatabase t;
    Database &db = *t;
    // A NULL argument gives an SQL NULL, which comes back as an invalid QVariant, not as zero.
    QVERIFY(!db.scalar(QStringLiteral("SELECT cur_mul(NULL, 5)")).isValid());
    QVERIFY(!db.scalar(QStringLiteral("SELECT cur_div(5, NULL)")).isValid());
    try {
        // A zero divisor must throw with the Russian text, not return NULL.
        db.scalar(QStringLiteral("SELECT cur_div(10000, 0)"));
        QFAIL("division by zero gave a value");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), QStringLiteral("Деление на ноль"));
    }
    // Overflow is an error, never a wrapped figure.
    QVERIFY_THROWS_EXCEPTION(
        LirvenaError, db.scalar(QStringLiteral("SELECT cur_mul(9223372036854775807, 20000)")));
    // Arguments are raw ten-thousandths: 20000 is 2.0, so doubling the largest int64 overflows. A
    // divisor of 1 is 0.0001, so the division multiplies by 10000 and also overflows.
    QVERIFY_THROWS_EXCEPTION(
        LirvenaError, db.scalar(QStringLiteral("SELECT cur_div(9223372036854775807, 1)")));
}

// A function in a statement's condition sees each row's values with their kinds, and no row
// comes back; a refusal from it fails the statement with its text.
void TestStorage::rowVisitorSeesEveryRow()
{
    TempDatabase t;
    Database &db = *t;
    // A TEMP table with untyped columns keeps each value's own storage class, so the visitor meets
    // integers, NULL, a real and text.
    db.exec(QStringLiteral("CREATE TEMP TABLE v (a, b)"));
    db.exec(QStringLiteral("INSERT INTO v VALUES (1, 10), (NULL, 20), (2.5, 'x'), ('7', -3)"));
    QStringList seen;
    {
        // The function "visit" with two arguments exists only while this object lives.
        const ScopedRowVisitor visitor(
            db, QStringLiteral("visit"), 2, [&seen](const ScopedRowVisitor::Value *v) {
                QString row;
                for (int i = 0; i < 2; ++i) {
                    // The kind is reduced to one letter. The expected list shows the visitor's
                    // values: a NULL carries whole 0, the real 2.5 carries whole 2, the text 'x'
                    // carries whole 0, and both of the last two are kind "other".
                    const char *kind = v[i].kind == ScopedRowVisitor::Kind::Whole  ? "w"
                                       : v[i].kind == ScopedRowVisitor::Kind::Null ? "n"
                                                                                   : "o";
                    row += QStringLiteral("%1%2 ").arg(QLatin1String(kind)).arg(v[i].whole);
                }
                seen << row.trimmed();
                // Only the fourth row, with b = -3, makes the visitor throw.
                if (v[1].whole == -3)
                    throw LirvenaError(QStringLiteral("отказ"));
            });
        // rowid < 4 keeps the fourth row out, so the refusal does not fire during this pass.
        Statement st(db, QStringLiteral("SELECT 1 FROM v WHERE rowid < 4 AND visit(a, b)"));
        QVERIFY(!st.step());
        QCOMPARE(seen, (QStringList{"w1 w10", "n0 w20", "o2 o0"}));
        try {
            // Without the rowid filter the fourth row is reached. Its exception must come out of
            // exec with its own text.
            db.exec(QStringLiteral("SELECT 1 FROM v WHERE visit(a, b)"));
            QFAIL("the refusal was lost");
        } catch (const LirvenaError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("отказ")), qPrintable(e.message()));
        }
    }
    // Gone with the object.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, db.exec(QStringLiteral("SELECT visit(1, 2)")));
}

// ---- Opening files ---------------------------------------------------------------------------

void TestStorage::openMissingFile()
{
    QTemporaryDir dir;
    // The first path is a missing file in an existing folder, the second a file in a folder that
    // does not exist.
    for (const QString &path : {dir.filePath(QStringLiteral("Lirvena.mde")),
                                dir.filePath(QStringLiteral("no-such-dir/Lirvena.mde"))}) {
        Database db;
        try {
            db.open(path);
            QFAIL("a missing file was opened");
        } catch (const LirvenaError &e) {
            // The message must name the file that could not be opened.
            QVERIFY(e.message().contains(path));
        }
        QVERIFY(!db.isOpen());
        // A failed open creates neither the file nor any of SQLite's side files.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(sideFiles(path), QStringList());
    }
    // The temporary folder is still empty, so nothing was created under another name either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestStorage::openDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("sqliteHasMessage");

    // A fixed seed makes the random bytes the same on every run.
    QRandomGenerator rng(20260301);
    QByteArray random(8192, '\0');
    for (char &c : random)
        c = char(rng.bounded(256));
    QTest::newRow("random bytes") << random << true;
    QTest::newRow("text file") << QString::fromUtf8("Это не база данных, а список покупок.\n")
                                          .repeated(100)
                                          .toUtf8()
                               << true;
    QTest::newRow("short text") << QByteArray("hello") << true;
    // The 16-byte SQLite magic string is followed by 0xFF filler up to 4096 bytes, so the header
    // looks right but nothing after it does.
    QByteArray header("SQLite format 3\0", 16);
    header += QByteArray(4080, '\xff');
    QTest::newRow("header and garbage") << header << true;

    TempDatabase t;
    t->exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName) VALUES (1, 'x')"));
    // With the DELETE journal mode the whole content sits in the main file, so readAll captures a
    // complete database.
    t->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    t->close();
    const QByteArray good = readAll(t.path());
    QByteArray broken = good;
    // Overwrites bytes 100 to 4095 and keeps the first 100, which are SQLite's file header, so
    // only the rest of the first page is destroyed.
    for (int i = 100; i < 4096 && i < broken.size(); ++i)
        broken[i] = '\xA5';
    QTest::newRow("damaged first page") << broken << true;
    // A zero-length file is no database at all; SQLite alone would quietly make it one.
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestStorage::openDamagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, sqliteHasMessage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lirvena.mde"));
    writeAll(path, bytes);
    QString expected;
    if (sqliteHasMessage) {
        // SQLite's own message is taken from a separate copy, so probing with SQLite cannot alter
        // the file under test.
        const QString copy = dir.filePath(QStringLiteral("copy.mde"));
        writeAll(copy, bytes);
        expected = sqliteOwnMessage(copy);
        QVERIFY2(!expected.isEmpty(), "SQLite should refuse this file itself");
    }

    Database db;
    try {
        db.open(path);
        QFAIL("a damaged file was opened");
    } catch (const LirvenaError &e) {
        QVERIFY(!e.message().isEmpty());
        if (sqliteHasMessage)
            QVERIFY2(e.message().contains(expected), qPrintable(e.message() + " / " + expected));
        // Said in Russian first, naming the file.
        QVERIFY2(e.message().startsWith(QStringLiteral("Файл ")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("не является базой данных")),
                 qPrintable(e.message()));
        // The file is named with native separators, as the user sees paths.
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
    }
    QVERIFY(!db.isOpen());
    // A refusal leaves the file byte-for-byte unchanged and creates no side files.
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(sideFiles(path), QStringList());
    // The refusal does not spoil the object: it opens a sound file afterwards.
    TempDatabase good;
    // The fixture's own connection is closed first, so db is the only connection on the sound
    // file.
    good->close();
    db.open(good.path());
    QVERIFY(db.isOpen());
}

// The database's common failures reach the user as one Russian sentence naming the cause and
// the file, with the database's own text after it.
enum class Failure { Busy, BusyMarked, BusyStale, ReadOnly, DiskFull, CannotOpen };

void TestStorage::failuresNamedInRussian_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("ownText");
    QTest::newRow("locked by another connection")
        << Failure::Busy
        << QStringLiteral("занята другой программой, которая сейчас записывает в неё данные; "
                          "повторите действие позже")
        << QStringLiteral("database is locked");
    // A long write of another desk is named; a mark its program left behind when it ended is not.
    QTest::newRow("held by another desk's month close")
        << Failure::BusyMarked
        << QStringLiteral("Идет переход на следующий месяц на другом рабочем месте: база данных")
        << QString();
    QTest::newRow("a mark left by a program that ended")
        << Failure::BusyStale
        << QStringLiteral("занята другой программой, которая сейчас записывает в неё данные; "
                          "повторите действие позже")
        << QStringLiteral("database is locked");
    QTest::newRow("opened read-only")
        << Failure::ReadOnly << QStringLiteral("открыта только для чтения")
        << QStringLiteral("attempt to write a readonly database");
    QTest::newRow("disk full") << Failure::DiskFull << QStringLiteral("Нет места на диске")
                               << QStringLiteral("database or disk is full");
    QTest::newRow("folder missing") << Failure::CannotOpen
                                    << QStringLiteral("Не удаётся открыть файл базы данных")
                                    << QStringLiteral("unable to open database file");
}

void TestStorage::failuresNamedInRussian()
{
    QFETCH(Failure, failure);
    QFETCH(QString, sentence);
    QFETCH(QString, ownText);
    TempDatabase t;
    // Not const: the CannotOpen case points it at a folder that does not exist.
    QString path = t.path();
    const qint64 before = count(*t, QStringLiteral("SprKlient"));
    Database other;
    Database db;
    // Many pages of clients, more than a full disk leaves room for.
    const QString write = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO SprKlient (IDKlient, KlienteName) SELECT i, 'Клиент ' || i FROM n");
    QString message;
    // Held in an optional so the mark lives through the failing write and is ended explicitly by
    // reset below.
    std::optional<BooksBusyMark> mark;
    try {
        switch (failure) {
        case Failure::Busy:
        case Failure::BusyMarked:
        case Failure::BusyStale:
            // other takes an exclusive lock with BEGIN EXCLUSIVE, so db's write can only wait and
            // then fail as busy.
            other.open(path);
            if (failure == Failure::BusyMarked)
                mark.emplace(other, QStringLiteral("переход на следующий месяц"));
            if (failure == Failure::BusyStale)
                writeAll(BooksBusyMark::markFile(path), "переход на следующий месяц");
            other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            db.open(path);
            // A short busy timeout lets the locked write fail quickly instead of waiting.
            db.setBusyTimeout(20);
            db.exec(write);
            break;
        case Failure::ReadOnly:
            // Opened read-only, so the write is refused by SQLite.
            db.open(path, Database::Mode::ReadOnly);
            db.exec(write);
            break;
        case Failure::DiskFull:
            db.open(path);
            // The page limit is set to the current page count, so the 20000-row insert cannot grow
            // the file and fails as full.
            db.exec(QStringLiteral("PRAGMA max_page_count=")
                    + db.scalar(QStringLiteral("PRAGMA page_count")).toString());
            db.exec(write);
            break;
        case Failure::CannotOpen:
            // CreateNew cannot make a file in a missing folder. The refusal must name this new
            // path.
            path = t.dir.filePath(QStringLiteral("нет такой папки/Lirvena.mde"));
            db.open(path, Database::Mode::CreateNew);
            break;
        }
        // Reached only when no exception was thrown, which is a test failure.
        QFAIL("the failure did not happen");
    } catch (const LirvenaError &e) {
        message = e.message();
    }
    QVERIFY2(message.contains(sentence), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    if (!ownText.isEmpty())
        QVERIFY2(message.indexOf(sentence) < message.indexOf(ownText), qPrintable(message));
    // The message must be a single line.
    QVERIFY2(!message.contains(u'\n'), qPrintable(message));
    mark.reset();
    // After reset, heldBy must report no holder in every row, including the one where a mark file
    // was written by hand.
    QVERIFY(BooksBusyMark::heldBy(path).isEmpty());
    // Closing other ends its exclusive transaction, so the file can be checked below.
    other.close();
    db.close();
    // Nothing of the refused write is in the books.
    if (failure != Failure::CannotOpen) {
        Database check;
        // A fresh connection on the fixture's file, which CannotOpen never touched. The row count
        // and integrity show that the refused write left nothing behind.
        check.open(t.path());
        QCOMPARE(count(check, QStringLiteral("SprKlient")), before);
        QCOMPARE(check.integrityCheck(), QStringLiteral("ok"));
    }
}

void TestStorage::createNewRefusesExisting()
{
    TempDatabase t;
    t->exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (7)"));
    t->close();
    const QByteArray before = readAll(t.path());
    Database db;
    // CreateNew on an existing database must throw, leave db closed, and keep the file's bytes as
    // they were.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, db.open(t.path(), Database::Mode::CreateNew));
    QVERIFY(!db.isOpen());
    QCOMPARE(readAll(t.path()), before);

    // Even an empty file is somebody's file.
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("Lirvena.mde"));
    // An empty file created on purpose, which CreateNew must still refuse.
    writeAll(empty, {});
    QVERIFY_THROWS_EXCEPTION(LirvenaError, db.open(empty, Database::Mode::CreateNew));
    // The refusal did not write a database into the empty file.
    QCOMPARE(QFileInfo(empty).size(), 0);
}

void TestStorage::pathWithCyrillicAndSymbols()
{
    QTemporaryDir dir;
    // A space, '#', '%20' and '?' all have a meaning inside a URI, so a path treated as one would
    // land somewhere else.
    const QString folder = dir.filePath(QString::fromUtf8("Данные Вердины #1 %20 ?x"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Lirvena.mde");
    {
        Database db;
        db.open(path, Database::Mode::CreateNew);
        Schema::create(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (1)"));
    }
    QVERIFY(QFileInfo(path).size() > 0);
    // Nothing was created under a mangled name beside it.
    const QStringList entries
        = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The temporary folder holds only the folder made above, so nothing appeared under an altered
    // name.
    QCOMPARE(entries, QStringList{QString::fromUtf8("Данные Вердины #1 %20 ?x")});
    Database db;
    db.open(path);
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 1);
}

void TestStorage::connectionsAreIndependent()
{
    // Closing or destroying one connection never touches another.
    TempDatabase a;
    TempDatabase b;
    a->close();
    b->close();
    Database first;
    first.open(a.path());
    {
        Database second;
        second.open(b.path());
        second.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (2)"));
        // Rows inserted through second are not visible in first's file.
        QCOMPARE(count(first, QStringLiteral("SprKlient")), 0);
    }
    {
        // A Database that was never opened is destroyed, which must not disturb first.
        Database unused;
    }
    // first survives both destructions and still accepts writes.
    QVERIFY(first.isOpen());
    first.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (1)"));
    QCOMPARE(count(first, QStringLiteral("SprKlient")), 1);
}

// ---- Money columns holding something other than whole ten-thousandths ----------------------

void TestStorage::damagedCurrencyNamed_data()
{
    QTest::addColumn<QString>("stored");  // an SQL literal
    QTest::addColumn<QString>("shown");   // the value as the message shows it
    QTest::newRow("text") << "'abc'" << "abc";
    QTest::newRow("decimal comma") << "'12,5'" << "12,5";
    QTest::newRow("fraction of a ten-thousandth") << "12.5" << "12.5";
}

void TestStorage::damagedCurrencyNamed()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TempDatabase t;
    Database &db = *t;
    // Row 9 holds the damaged value between sound neighbours: row 8 is NULL, and rows 7 and 10 are
    // plain raw figures.
    db.exec(QStringLiteral("INSERT INTO RasxSklad (IDRasx, IDKlient, PV) VALUES "
                           "(7, 1, 10000), (8, 1, NULL), (9, 1, %1), (10, 1, 20000)")
                .arg(stored));
    // The message names the table, the column and the counter value of the damaged row.
    const QString expected = QStringLiteral("Таблица RasxSklad, столбец PV, строка 9: значение "
                                            "«%1» не является денежной суммой")
                                 .arg(shown);
    // Read through a statement.
    {
        // Reading stops at the damaged value whatever its place in the ordering, since every row
        // is read in turn.
        Statement st(db, QStringLiteral("SELECT r.PV FROM RasxSklad r ORDER BY 1"));
        QString message;
        try {
            while (st.step())
                st.currency(0);
        } catch (const LirvenaError &e) {
            message = e.message();
        }
        QCOMPARE(message, expected);
    }
    // Read into a dataset, as grids and sums do.
    {
        // Opening the dataset reads every row, so it must fail with the very same message as the
        // statement.
        Dataset ds(db, QStringLiteral("ADOTRasxSklad"));
        ds.setTable(QStringLiteral("RasxSklad"));
        QString message;
        try {
            ds.open();
        } catch (const LirvenaError &e) {
            message = e.message();
        }
        QCOMPARE(message, expected);
    }
    // A null still reads as 0, and computed averages are rounded as before.
    db.exec(QStringLiteral("DELETE FROM RasxSklad WHERE IDRasx = 9"));
    // Row 8's PV is NULL, which reads as zero Currency. Its avg over that one row is also NULL.
    Statement st(db, QStringLiteral("SELECT PV, avg(PV) FROM RasxSklad "
                                             "WHERE IDRasx = 8"));
    QVERIFY(st.step());
    QCOMPARE(st.currency(0), Currency());
    Statement avg(db, QStringLiteral("SELECT avg(PV) FROM RasxSklad"));
    QVERIFY(avg.step());
    // avg skips the NULL: (10000 + 20000) / 2 = 15000 raw. The result is a real holding a whole
    // value, which is read as money.
    QCOMPARE(avg.currency(0), Currency::fromRaw(15000));
}

void TestStorage::computedTextIsNoMoney()
{
    TempDatabase t;
    Database &db = *t;
    db.exec(QStringLiteral("INSERT INTO RasxSklad (IDRasx, Sum) VALUES (1, 125000)"));
    // Read as units, this text would be 125 000,00 instead of 12,50.
    Statement st(db, QStringLiteral("SELECT Sum || '' AS Shown, Sum FROM RasxSklad"));
    QVERIFY(st.step());
    QCOMPARE(st.currency(1), Currency::fromRaw(125000));
    QString message;
    try {
        st.currency(0);
    } catch (const LirvenaError &e) {
        message = e.message();
    }
    // A computed column has no table, so the message names the query's column alias instead.
    QCOMPARE(message, QStringLiteral("Столбец Shown запроса: значение «125000» не является "
                                     "денежной суммой"));
}

void TestStorage::registrationFailureSeen()
{
    // SQLite refuses to redefine a function or collation while a statement is running; the
    // refusal must surface at once instead of as "no such function" later on.
    TempDatabase t;
    Database &db = *t;
    // With SprKlient empty, the union yields two rows, 1 and 2. After one step the statement still
    // has a row pending, so it is still running.
    Statement running(db, QStringLiteral("SELECT IDKlient FROM SprKlient "
                                         "UNION ALL SELECT 1 UNION ALL SELECT 2"));
    QVERIFY(running.step());
    // Both registrations must throw while that statement is running.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, registerCurrencyFunctions(db.handle()));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, registerTextCollation(db.handle()));
}

void TestStorage::textTooLongNamesTheField_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("message");
    // Each length is one past the limit. The Firm and Config updates change the single row a new
    // file holds.
    QTest::newRow("organisation name") << "UPDATE Firm SET Name = :v" << 151
        << "Поле «Наименование организации» не может быть длиннее 150 символов";
    QTest::newRow("qualification") << "UPDATE Config SET Kval2 = :v" << 51
        << "Поле «Вторая квалификация» не может быть длиннее 50 символов";
    QTest::newRow("goods name") << "INSERT INTO MatSklad (NameSklad) VALUES (:v)" << 151
        << "Поле «Наименование» не может быть длиннее 150 символов";
    QTest::newRow("unit") << "INSERT INTO MatSklad (EdIzm) VALUES (:v)" << 11
        << "Поле «Ед.измерения» не может быть длиннее 10 символов";
    QTest::newRow("maker") << "INSERT INTO MatSklad (Proizved) VALUES (:v)" << 51
        << "Поле «Производитель» не может быть длиннее 50 символов";
}

void TestStorage::textTooLongNamesTheField()
{
    QFETCH(QString, sql);
    QFETCH(int, length);
    QFETCH(QString, message);
    TempDatabase t;
    Database &db = *t;
    // At the limit the text is taken; one character more is refused with the field's title.
    db.exec(sql, {{QStringLiteral("v"), QString(length - 1, QChar(u'ж'))}});
    QString got;
    try {
        db.exec(sql, {{QStringLiteral("v"), QString(length, QChar(u'ж'))}});
    } catch (const LirvenaError &e) {
        got = e.message();
    }
    // The message is compared in full. If nothing was thrown, got stays empty and the comparison
    // fails.
    QCOMPARE(got, message);
}

// ---- Transactions ----------------------------------------------------------------------------

void TestStorage::transactionRollsBack()
{
    TempDatabase t;
    Database &db = *t;
    {
        // Destroyed without commit, so both inserts are undone.
        Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (1)"));
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (2)"));
    }
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 0);
    try {
        // The second insert exceeds KlienteName's limit of 100 and throws before commit. Unwinding
        // destroys tx, which also undoes the first insert.
        Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (1)"));
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName) VALUES (2, :n)"),
                {{QStringLiteral("n"), QString(101, u'x')}});
        tx.commit();
        QFAIL("the over-long name was stored");
    } catch (const LirvenaError &) {
    }
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 0);
    {
        Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (3)"));
        // Only a committed transaction keeps its rows.
        tx.commit();
    }
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 1);
    // Another connection sees only committed rows.
    Database other;
    // A second connection on the same file sees the committed row.
    other.open(t.path());
    QCOMPARE(count(other, QStringLiteral("SprKlient")), 1);
}

void TestStorage::transactionNested()
{
    TempDatabase t;
    Database &db = *t;
    {
        Transaction outer(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (1)"));
        {
            // An inner transaction ended without commit drops only row 2. Row 1 of the outer
            // transaction stays.
            Transaction inner(db);
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (2)"));
        } // not committed: only its own rows go
        {
            Transaction inner(db);
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (3)"));
            // Row 3 is kept for now, but only as part of the outer transaction.
            inner.commit();
        }
        // Inside outer, rows 1 and 3 are visible.
        QCOMPARE(count(db, QStringLiteral("SprKlient")), 2);
        outer.commit();
    }
    QCOMPARE(count(db, QStringLiteral("SprKlient"), QStringLiteral("IDKlient IN (1, 3)")), 2);
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 2);
    {
        Transaction outer(db);
        {
            Transaction inner(db);
            db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (4)"));
            // The inner commit alone does not keep row 4, because the outer transaction is dropped
            // afterwards.
            inner.commit();
        }
    } // the outer one decides
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 2);
}

void TestStorage::booksVersionFollowsEveryCommit()
{
    TempDatabase t;
    Database &db = *t;
    Database other;
    other.open(t.path());
    // seen is the baseline. moved() compares the current version with it and then replaces it, so
    // each check only looks at what happened since the previous check.
    auto seen = db.booksVersion();
    const auto moved = [&] {
        const auto now = db.booksVersion();
        const bool changed = now != seen;
        seen = now;
        return changed;
    };
    // Reading moves nothing; a commit of this connection or of another one does.
    QCOMPARE(count(db, QStringLiteral("SprKlient")), 0);
    QVERIFY(!moved());
    db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (1)"));
    QVERIFY(moved());
    // A commit through another connection on the same file must change the version that db
    // reports.
    other.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (2)"));
    QVERIFY(moved());
    {
        Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (3)"));
        // An insert inside an open transaction must not change the version until the commit.
        QVERIFY(!moved()); // not in the books before the commit
        tx.commit();
    }
    QVERIFY(moved());
    {
        Transaction tx(db);
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (4)"));
    }
    // A rolled-back transaction leaves the version as it was.
    QVERIFY(!moved()); // rolled back
    {
        Transaction tx(other);
        other.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient) VALUES (5)"));
        // other's uncommitted insert is not seen by db's version either.
        QVERIFY(!moved());
        tx.commit();
    }
    QVERIFY(moved());
    // A file opened anew may hold anything.
    const QString path = db.path();
    db.close();
    db.open(path);
    // Reopening the file counts as a change even though nothing was written.
    QVERIFY(moved());
}

// ---- Demo business ---------------------------------------------------------------------------

void TestStorage::demoData()
{
    TempDatabase t;
    Database &db = *t;
    DemoData::fill(db);
    const qint64 clients = count(db, QStringLiteral("SprKlient"));
    // The demo business is checked by ranges, not by exact counts.
    QVERIFY(clients >= 25 && clients <= 40);
    QCOMPARE(count(db, QStringLiteral("SprGroup")), 3);
    const qint64 goods = count(db, QStringLiteral("MatSklad"));
    QVERIFY(goods >= 15 && goods <= 25);
    QVERIFY(count(db, QStringLiteral("PrihSklad")) > 0);
    QVERIFY(count(db, QStringLiteral("RasxSklad")) > 0);
    QCOMPARE(count(db, QStringLiteral("Config")), 1);
    QCOMPARE(count(db, QStringLiteral("Firm")), 1);
    QVERIFY(!db.scalar(QStringLiteral("SELECT Name FROM Firm")).toString().isEmpty());
    // ProcMain is read as raw money and must be above zero.
    QVERIFY(db.scalar(QStringLiteral("SELECT ProcMain FROM Config")).toLongLong() > 0);

    // The deepest consultant chain, counted from a top (IDTopKlient 0 or unknown).
    const int depth
        = db.scalar(QStringLiteral(
                        "WITH RECURSIVE t(id, depth) AS ("
                        " SELECT IDKlient, 1 FROM SprKlient WHERE coalesce(IDTopKlient, 0) <= 0"
                        " UNION ALL SELECT k.IDKlient, t.depth + 1 FROM SprKlient k JOIN t ON "
                        "k.IDTopKlient = t.id)"
                        " SELECT max(depth) FROM t"))
              .toInt();
    // Clients whose IDTopKlient is NULL, zero or negative start chains at depth 1. At least one
    // chain must reach depth 4.
    QVERIFY2(depth >= 4, qPrintable(QString::number(depth)));
    // Every client sits in a tree, and no client is his own ancestor.
    QCOMPARE(db.scalar(QStringLiteral(
                 "WITH RECURSIVE t(id) AS (SELECT IDKlient FROM SprKlient "
                 "WHERE coalesce(IDTopKlient, 0) <= 0 UNION SELECT k.IDKlient FROM SprKlient k "
                 "JOIN t ON k.IDTopKlient = t.id) SELECT count(*) FROM t")).toLongLong(),
             clients);

    // The references hold and the figures agree with the currency rules.
    QCOMPARE(count(db, QStringLiteral("MatSklad"),
                   QStringLiteral("IDGroup NOT IN (SELECT IDGroup FROM SprGroup)")), 0);
    // Every sale refers to an existing client and an existing item, and every receipt to an
    // existing item.
    QCOMPARE(count(db, QStringLiteral("RasxSklad"),
                   QStringLiteral("IDKlient NOT IN (SELECT IDKlient FROM SprKlient)")), 0);
    QCOMPARE(count(db, QStringLiteral("RasxSklad"),
                   QStringLiteral("IDMatSklad NOT IN (SELECT IDMatSklad FROM MatSklad)")), 0);
    QCOMPARE(count(db, QStringLiteral("PrihSklad"),
                   QStringLiteral("IDMatSklad NOT IN (SELECT IDMatSklad FROM MatSklad)")), 0);
    // Every line's Sum must equal cur_mul of its quantity and price, raw value for raw value.
    QCOMPARE(count(db, QStringLiteral("RasxSklad"), QStringLiteral("Sum <> cur_mul(Kol, Price)")),
             0);
    QCOMPARE(count(db, QStringLiteral("PrihSklad"), QStringLiteral("Sum <> cur_mul(Kol, Price)")),
             0);
    // A sale's PV must equal its quantity times the item's PV, computed with the same SQL
    // function.
    QCOMPARE(count(db, QStringLiteral("RasxSklad r"),
                   QStringLiteral("r.PV <> cur_mul(r.Kol, (SELECT m.PV FROM MatSklad m "
                                  "WHERE m.IDMatSklad = r.IDMatSklad))")), 0);
    // For every item, opening stock plus all receipts minus all issues must never go below zero.
    QCOMPARE(
        count(db, QStringLiteral("MatSklad m"),
              QStringLiteral("OstKolVo + coalesce((SELECT Sum(Kol) FROM PrihSklad p "
                             "WHERE p.IDMatSklad = m.IDMatSklad), 0) - coalesce((SELECT "
                             "Sum(Kol) FROM RasxSklad r WHERE r.IDMatSklad = m.IDMatSklad), 0)"
                             " < 0")),
        0);
    // A client's last sale date is the date of his latest sale.
    QCOMPARE(count(db, QStringLiteral("SprKlient k"),
                   QStringLiteral("coalesce(DateLastSale, '') <> coalesce((SELECT max(Date) FROM "
                                  "RasxSklad r WHERE r.IDKlient = k.IDKlient), '')")), 0);
    // The sales lie in the current month, up to today.
    const QDate today = QDate::currentDate();
    // The expected range runs from the first of the current month to today. A NULL date also
    // counts as out of range.
    const QDate monthStart(today.year(), today.month(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM RasxSklad WHERE Date IS NULL "
                                      "OR Date < :from OR Date > :to"),
                       {{QStringLiteral("from"), monthStart}, {QStringLiteral("to"), today}})
                 .toLongLong(),
             0);
    QCOMPARE(db.integrityCheck(), QStringLiteral("ok"));
    // After filling, the file still has every part of the schema and passes the integrity check.
    QCOMPARE(Schema::missingParts(db), QStringList());
}

#include "test_storage.moc"

QObject *makeTestStorage()
{
    // The object is created without a parent, so whoever calls this must delete it.
    return new TestStorage;
}
