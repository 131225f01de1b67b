// The dataset every window works through: sources, typed, looked-up and calculated fields,
// the shared cursor, locate, sort, filter, editing written back by key, re-reading, change
// signals, and the grid model over it.
#include "dbtestutil.h"
#include "db/dataset.h"
#include "db/datasetmodel.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Sixty characters, ten more than the 50 that Sample's client-name lookup carries, so
// lookupAndCalculated can see the lookup cut the name to its size.
const QString kLongName = QString(60, QChar(0x042F)); // sixty 'Я'

// Clients, goods and ten sale lines with nulls, ties and dates across three months.
void fillSample(Database &db)
{
    // A null name pointer or a default QVariant top becomes an SQL null, and a null pv leaves PV
    // null. Client 7 has both a null name and a null top, so the filter and sort tests meet nulls
    // in text and integer columns.
    struct Client { int id; const char *name; QVariant top; const char *pv; };
    const Client clients[] = {
        {1, "Иванова Мария", 0, "10"},        {2, "Петров Сергей", 1, "5.5"},
        {3, "иванов Пётр", 1, nullptr},       {4, "Ёлкин Артём", 2, "2"},
        {5, "Егоров Иван", 0, "0"},           {6, "Жуков Олег", 99, "7"},
        {7, nullptr, QVariant(), "1"},        {8, "апрелев Ян", -1, "3"},
        {9, "д'Артаньян Шарль", 0, "4"},      {10, nullptr, 0, "0"},
    };
    for (const auto &c : clients) {
        QVariant name = c.name ? QVariant(QString::fromUtf8(c.name)) : QVariant();
        if (c.id == 10)
            name = kLongName;
        db.exec(QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, IDTopKlient, PV) "
                               "VALUES (:id, :n, :t, :pv)"),
                {{QStringLiteral("id"), c.id}, {QStringLiteral("n"), name},
                 {QStringLiteral("t"), c.top},
                 {QStringLiteral("pv"), c.pv ? money(c.pv) : QVariant()}});
    }
    // Goods get IDMatSklad 1 to 5 in insertion order, as typedFields' key list shows. Rows 1 and 5
    // are identical twins, so edits and deletes by key can be told apart from matches on content.
    // Крем has no price.
    struct Good { const char *name; const char *price; const char *ost; int group; };
    const Good goods[] = {
        {"Мыло детское", "12.5", "10", 1}, {"Шампунь", "310", "0", 2},
        {"Крем", nullptr, "5", 1},         {"Зубная паста", "99.99", "0", 3},
        {"Мыло детское", "12.5", "10", 1},
    };
    for (const auto &g : goods)
        db.exec(QStringLiteral("INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, OstKolVo, "
                               "OstSum, IDGroup) VALUES (:n, :p, 'шт', :o, 0, :g)"),
                {{QStringLiteral("n"), QString::fromUtf8(g.name)},
                 {QStringLiteral("p"), g.price ? money(g.price) : QVariant()},
                 {QStringLiteral("o"), money(g.ost)}, {QStringLiteral("g"), g.group}});
    struct Line { const char *date; int item; int client; const char *kol; const char *price; };
    const Line lines[] = {
        {"2026-02-27", 12, 1, "1", "10.5"},  {"2026-02-28", 1, 2, "2", "12.5"},
        {"2026-03-01", 2, 3, "3", "310"},    {"2026-03-05", 12, 4, "1.5", "10.5"},
        {"2026-03-15", 3, 99, "4", nullptr}, {"2026-03-31", 1, 1, "0.5", "12.5"},
        {"2026-04-01", 12, 6, "2", "10.5"},  {"2026-04-02", 4, 10, "1", "99.99"},
        {nullptr, 2, 7, "5", "310"},         {"2026-03-20", 12, 2, "3", "10.5"},
    };
    int doc = 0;
    // Sum is computed by the database's cur_mul from the bound Kol and Price. As sqlSource's check
    // of document 5 shows, a missing price leaves Sum null.
    for (const auto &l : lines)
        db.exec(
            QStringLiteral("INSERT INTO RasxSklad (NoDoc, Date, IDMatSklad, IDKlient, Kol, "
                           "Price, Sum) VALUES (:d, :dt, :m, :c, :k, :p, cur_mul(:k, :p))"),
            {{QStringLiteral("d"), ++doc},
             {QStringLiteral("dt"), l.date ? QVariant(QString::fromLatin1(l.date)) : QVariant()},
             {QStringLiteral("m"), l.item},
             {QStringLiteral("c"), l.client},
             {QStringLiteral("k"), money(l.kol)},
             {QStringLiteral("p"), l.price ? money(l.price) : QVariant()}});
}

// Reads one field down every row in the dataset's current order, after sort and filter, as
// integers; a null reads as 0.
QList<qint64> keys(const Dataset &ds, const QString &field)
{
    QList<qint64> out;
    for (int r = 0; r < ds.rowCount(); ++r)
        out << ds.value(r, field).toLongLong();
    return out;
}

// Calculated field for Sample's sale lines. With no price it gives an empty value rather than a
// zero total, which is why document 5 sorts first and never passes 'Total>100'. Otherwise it is
// Kol times Price, e.g. 1.5 × 10.5 = 15.75 for document 4.
QVariant total(const RowRef &row)
{
    if (row.isNull(QStringLiteral("Price")))
        return {};
    return QVariant::fromValue(row.currency(QStringLiteral("Kol"))
                               * row.currency(QStringLiteral("Price")));
}

// A sample database with its clients, goods and sale lines open as datasets.
struct Sample {
    // Declared first, so the database is built before the three datasets that take *t and
    // destroyed after them: members are initialised in declaration order and destroyed in reverse.
    TempDatabase t;
    Dataset klient{*t, QStringLiteral("Klient")};
    Dataset mat{*t, QStringLiteral("Mat")};
    Dataset rasx{*t, QStringLiteral("Rasx")};

    Sample()
    {
        // These tests are about the dataset, not durability: no disk sync per statement.
        t->exec(QStringLiteral("PRAGMA synchronous=OFF"));
        {
            // All sample inserts run in one transaction that is committed before any dataset
            // opens, so every dataset reads the full sample.
            Transaction tx(*t);
            fillSample(*t);
            tx.commit();
        }
        // The second argument gives the row order. Clients are ordered by IDKlient, so row n is
        // client n+1. Goods are ordered by NameSklad, so row 0 is Зубная паста. Sale lines get no
        // order field and keep the source order, which here is NoDoc 1 to 10.
        klient.setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
        mat.setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
        rasx.setTable(QStringLiteral("RasxSklad"));
        // Each sale line finds its client by matching its own IDKlient against klient's IDKlient
        // and carries at most 50 characters of the name. Because the lookup reads klient's rows, a
        // re-read or post through klient reaches rasx, as lookupAndCalculated checks.
        rasx.addLookupField(QStringLiteral("NewNameKlient"), FieldType::Text,
                            QStringLiteral("IDKlient"), &klient, QStringLiteral("IDKlient"),
                            QStringLiteral("KlienteName"), 50);
        rasx.addLookupField(QStringLiteral("NewNameMatSklad"), FieldType::Text,
                            QStringLiteral("IDMatSklad"), &mat, QStringLiteral("IDMatSklad"),
                            QStringLiteral("NameSklad"), 50);
        // Total is computed row by row by total() through a RowRef over the row's own fields.
        rasx.addCalculatedField(QStringLiteral("Total"), FieldType::Currency, total);
        klient.open();
        mat.open();
        rasx.open();
    }
    Database &db() { return *t; }
};

using Keys = QList<qint64>;

} // namespace

// Each private slot is one QtTest case run by makeTestDataset's object. A slot ending in _data
// supplies the rows for the slot of the same name, which fetches one row per run.
class TestDataset : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedFields();
    void sqlSource();
    void sqlSourceErrors();
    void lookupAndCalculated();
    void derivedStockFigures();
    void sharedAndIndependentCursors();
    void navigation();
    void locate_data();
    void locate();
    void sort_data();
    void sort();
    void sortKeepsCurrentRow();
    void tableOrderIsAlphabetical();
    void refreshedRowsTakeTheirPlaceInTheTableOrder();
    void filter_data();
    void filter();
    void malformedFilter_data();
    void malformedFilter();
    void filterMessageNamesTitle_data();
    void filterMessageNamesTitle();
    void filterReappliedOnReopen();

    void appendPostShowsCounter();
    void editWritesChangedColumnsByKey();
    void cancelEditAndInsert();
    void removeByKey();
    void leavingRowPosts();
    void badValueRefused();
    void overlongTextRefused_data();
    void overlongTextRefused();
    void postOfVanishedRowReported();
    void readOnlySources();

    void requeryKeepsCursor();
    void requeryPostsPendingEdit();
    void refreshCurrent();
    void changeSignals();

    void modelUnderTester();
    void modelEditing();
};

// ---- Sources and fields ----------------------------------------------------------------------

void TestDataset::typedFields()
{
    Sample s;
    Dataset &mat = s.mat;
    QCOMPARE(mat.rowCount(), 5);
    const int name = mat.fieldIndex(QStringLiteral("namesklad")); // names ignore case
    QVERIFY(name >= 0);
    QCOMPARE(mat.field(name).type, FieldType::Text);
    // NameSklad's size is 150, the same limit the database enforces when overlongTextRefused posts
    // 151 characters.
    QCOMPARE(mat.field(name).size, 150);
    QCOMPARE(mat.field(mat.fieldIndex(QStringLiteral("IDMatSklad"))).type, FieldType::Integer);
    QCOMPARE(mat.field(mat.fieldIndex(QStringLiteral("PriceSklad"))).type, FieldType::Currency);
    QCOMPARE(mat.fieldIndex(QStringLiteral("__rowid")), -1); // the hidden key is no field
    QCOMPARE(mat.fieldIndex(QStringLiteral("NoSuchField")), -1);

    // Ordered by name: Зубная паста, Крем, Мыло детское (2), Шампунь.
    QCOMPARE(keys(mat, QStringLiteral("IDMatSklad")), (Keys{4, 3, 1, 5, 2}));
    mat.first();
    // A currency field comes back as a Currency value, not a plain number. Storage is in
    // ten-thousandths, so 99.99 is held as 999900, while displayText shows a decimal comma and two
    // places.
    const QVariant price = mat.value(QStringLiteral("PriceSklad"));
    QCOMPARE(price.metaType(), QMetaType::fromType<Currency>());
    QCOMPARE(mat.currency(QStringLiteral("PriceSklad")), Currency::parseOrThrow(u"99.99"));
    QCOMPARE(mat.displayText(0, mat.fieldIndex(QStringLiteral("PriceSklad"))),
             QStringLiteral("99,99"));
    QCOMPARE(mat.text(QStringLiteral("NameSklad")), QString::fromUtf8("Зубная паста"));
    QCOMPARE(mat.integer(QStringLiteral("IDGroup")), 3);

    // A null reads as 0 or empty and shows nothing.
    mat.next();
    // Row 1 is Крем, the one good stored without a price.
    QVERIFY(mat.isNull(QStringLiteral("PriceSklad")));
    QCOMPARE(mat.currency(QStringLiteral("PriceSklad")), Currency());
    QCOMPARE(mat.displayText(1, mat.fieldIndex(QStringLiteral("PriceSklad"))), QString());
    QVERIFY(mat.isNull(QStringLiteral("Proizved")));
    QCOMPARE(mat.text(QStringLiteral("Proizved")), QString());
    QCOMPARE(mat.integer(QStringLiteral("IDGroup")), 1);

    // Dates come back as dates.
    Dataset &rasx = s.rasx;
    rasx.first();
    QCOMPARE(rasx.date(QStringLiteral("Date")), QDate(2026, 2, 27));
    QCOMPARE(rasx.displayText(0, rasx.fieldIndex(QStringLiteral("Date"))),
             QStringLiteral("27.02.2026"));
    // Row 8 is document 9, the line inserted without a date.
    QCOMPARE(rasx.value(8, QStringLiteral("Date")), QVariant());

    // A display format chosen by the window.
    mat.setDisplayFormat(QStringLiteral("OstKolVo"), QStringLiteral("0"));
    QCOMPARE(mat.displayText(2, mat.fieldIndex(QStringLiteral("OstKolVo"))), QStringLiteral("10"));
    mat.setDisplayFormat(QStringLiteral("OstKolVo"), QStringLiteral(",0.00"));
    // The raw value 12345678 is 1234.5678 in ten-thousandths. With ",0.00" it shows grouped by a
    // space and rounded to two places: "1 234,57". The UPDATE goes straight to the database, so
    // requery is needed before the dataset sees it.
    s.db().exec(QStringLiteral("UPDATE MatSklad SET OstKolVo = 12345678 WHERE IDMatSklad = 1"));
    mat.requery();
    QCOMPARE(mat.displayText(2, mat.fieldIndex(QStringLiteral("OstKolVo"))),
             QStringLiteral("1 234,57"));
}

void TestDataset::sqlSource()
{
    Sample s;
    Dataset q(s.db(), QStringLiteral("ADOQ"));
    q.setSql(QStringLiteral("SELECT NoDoc, Sum(Sum) AS DocSum, Min(Date) AS Date, "
                            "Count(*) AS Lines FROM RasxSklad WHERE NoDoc >= :from "
                            "AND NoDoc <= :to GROUP BY NoDoc ORDER BY NoDoc DESC"));
    // Only DocSum has its type named here; the test expects Date and Lines to come out as Date and
    // Integer on their own.
    q.setFieldType(QStringLiteral("DocSum"), FieldType::Currency);
    // setParam accepts the parameter name with or without the leading colon, as ":from" and "to"
    // both bind.
    q.setParam(QStringLiteral(":from"), 3);
    q.setParam(QStringLiteral("to"), 5);
    q.open();
    // Documents 3 to 5, newest first. Row 2 is document 3 with 3 × 310 = 930, row 1 is document 4
    // dated 5 March, and row 0 is document 5, whose Sum is null because it has no price.
    QCOMPARE(keys(q, QStringLiteral("NoDoc")), (Keys{5, 4, 3}));
    QCOMPARE(q.field(q.fieldIndex(QStringLiteral("DocSum"))).type, FieldType::Currency);
    QCOMPARE(q.field(q.fieldIndex(QStringLiteral("Date"))).type, FieldType::Date);
    QCOMPARE(q.field(q.fieldIndex(QStringLiteral("Lines"))).type, FieldType::Integer);
    QCOMPARE(q.value(2, QStringLiteral("DocSum")).value<Currency>(), Currency::fromInt(930));
    QCOMPARE(q.value(1, QStringLiteral("Date")).toDate(), QDate(2026, 3, 5));
    QVERIFY(!q.value(0, QStringLiteral("DocSum")).isValid()); // the line without a price

    // New parameter values take effect on requery. A range of 9 to 20 leaves documents 10 and 9; a
    // start of 100 leaves nothing, with no current row, eof true and empty values.
    q.setParam(QStringLiteral("from"), 9);
    q.setParam(QStringLiteral("to"), 20);
    q.requery();
    QCOMPARE(keys(q, QStringLiteral("NoDoc")), (Keys{10, 9}));
    q.setParam(QStringLiteral("from"), 100);
    q.requery();
    QVERIFY(q.isEmpty());
    QCOMPARE(q.currentRow(), -1);
    QVERIFY(q.eof());
    QVERIFY(!q.value(QStringLiteral("NoDoc")).isValid());

    // An average of ten-thousandths is rounded to the nearest, halves to even.
    q.setSql(QStringLiteral("SELECT Avg(Kol) AS A, Avg(Kol) - 0.25 AS B FROM RasxSklad "
                            "WHERE NoDoc IN (:a, :b)"));
    q.setFieldType(QStringLiteral("A"), FieldType::Currency);
    q.setFieldType(QStringLiteral("B"), FieldType::Currency);
    // These updates write raw values, so document 1's Kol becomes 3 ten-thousandths and document
    // 2's becomes 4. The average 3.5 rounds to 4 (half to even), and 3.5 − 0.25 = 3.25 rounds to
    // 3.
    s.db().exec(QStringLiteral("UPDATE RasxSklad SET Kol = 3 WHERE NoDoc = 1"));
    s.db().exec(QStringLiteral("UPDATE RasxSklad SET Kol = 4 WHERE NoDoc = 2"));
    q.setParam(QStringLiteral("a"), 1);
    q.setParam(QStringLiteral("b"), 2);
    q.open();
    QCOMPARE(q.value(0, QStringLiteral("A")).value<Currency>().raw(), 4);  // 3.5
    QCOMPARE(q.value(0, QStringLiteral("B")).value<Currency>().raw(), 3);  // 3.25

    // Another statement on the same object brings its own fields.
    q.setSql(
        QStringLiteral("SELECT name AS Name FROM sqlite_master WHERE type='table' ORDER BY name"));
    q.open();
    QCOMPARE(q.fieldNames(), QStringList{QStringLiteral("Name")});
    QVERIFY(q.locate(QStringLiteral("Name"), QStringLiteral("RasxSklad")));
    QVERIFY(!q.locate(QStringLiteral("Name"), QStringLiteral("_Mat")));
}

void TestDataset::sqlSourceErrors()
{
    Sample s;
    Dataset q(s.db(), QStringLiteral("ADOQ"));
    q.setSql(QStringLiteral("SELECT * FROM NoSuchTable"));
    try {
        q.open();
        QFAIL("opened a query on a missing table");
    } catch (const LirvenaError &e) {
        // The message is the database's own text for the missing table.
        QCOMPARE(e.message(), QStringLiteral("no such table: NoSuchTable"));
    }
    // A failed open leaves the dataset closed, and reading any value from a closed dataset throws.
    QVERIFY(!q.isOpen());
    QVERIFY_THROWS_EXCEPTION(LirvenaError, q.value(QStringLiteral("x")));

    Dataset t(s.db(), QStringLiteral("T"));
    t.setTable(QStringLiteral("NoSuchTable"));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, t.open());
    QVERIFY(!t.isOpen());
    // A dataset given neither a table nor SQL refuses to open.
    Dataset none(s.db(), QStringLiteral("None"));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, none.open());

    // Without a database file there is no connection, and no dataset opens.
    Database nothing;
    // The Database is default-constructed and never opened, so there is no connection for the
    // dataset to use.
    Dataset orphan(nothing, QStringLiteral("Orphan"));
    orphan.setTable(QStringLiteral("SprKlient"));
    try {
        orphan.open();
        QFAIL("a dataset opened without a connection");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), QStringLiteral("Нет соединения с базой данных"));
    }
    QVERIFY(!orphan.isOpen());
    QCOMPARE(orphan.rowCount(), 0);

    // A query that fails half-way through a re-read keeps the rows it had.
    Dataset mid(s.db(), QStringLiteral("Mid"));
    // X is 1 / (Kol − 3) per document. Document 1 gives 1 / −2 and document 2 gives 1 / −1 = −1.
    // Document 3, with Kol 3, divides by zero. With n = 3 only documents 1 and 2 are read; raising
    // n to 100 makes the re-read reach document 3 and fail.
    mid.setSql(QStringLiteral("SELECT NoDoc, cur_div(10000, Kol - 30000) AS X FROM RasxSklad "
                              "WHERE NoDoc < :n ORDER BY NoDoc"));
    mid.setFieldType(QStringLiteral("X"), FieldType::Currency);
    mid.setParam(QStringLiteral("n"), 3);
    mid.open();
    mid.last();
    QCOMPARE(keys(mid, QStringLiteral("NoDoc")), (Keys{1, 2}));
    mid.setParam(QStringLiteral("n"), 100);
    try {
        mid.requery();
        QFAIL("division by zero went unnoticed");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), QStringLiteral("Деление на ноль"));
    }
    // After the failed re-read the two old rows, their values and the cursor on the last of them
    // all remain.
    QCOMPARE(keys(mid, QStringLiteral("NoDoc")), (Keys{1, 2}));
    QCOMPARE(mid.currentRow(), 1);
    QCOMPARE(mid.value(1, QStringLiteral("X")).value<Currency>(), Currency::fromInt(-1));

    // An unknown field name is an error, not a silent empty value.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, s.rasx.value(QStringLiteral("NoSuchField")));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, s.rasx.value(99, QStringLiteral("NoDoc")));
}

void TestDataset::lookupAndCalculated()
{
    Sample s;
    Dataset &rasx = s.rasx;
    const int nameField = rasx.fieldIndex(QStringLiteral("NewNameKlient"));
    QCOMPARE(rasx.field(nameField).kind, FieldKind::Lookup);
    // Row 0 is document 1, sold to client 1; row 1 is document 2, which sells item 1.
    QCOMPARE(rasx.value(0, nameField).toString(), QString::fromUtf8("Иванова Мария"));
    QCOMPARE(rasx.value(1, QStringLiteral("NewNameMatSklad")).toString(),
             QString::fromUtf8("Мыло детское"));
    // No such client or item: empty.
    QVERIFY(!rasx.value(4, nameField).isValid());
    QVERIFY(!rasx.value(0, QStringLiteral("NewNameMatSklad")).isValid());
    QCOMPARE(rasx.displayText(4, nameField), QString());
    // The lookup carries at most its size.
    QCOMPARE(rasx.value(7, nameField).toString(), kLongName.left(50));

    const int totalField = rasx.fieldIndex(QStringLiteral("Total"));
    QCOMPARE(rasx.field(totalField).kind, FieldKind::Calculated);
    // Row 3 is document 4: 1.5 × 10.5 = 15.75. Row 4 has no price, so total() gives nothing.
    QCOMPARE(rasx.value(3, totalField).value<Currency>(), Currency::parseOrThrow(u"15.75"));
    QVERIFY(!rasx.value(4, totalField).isValid());

    // The looked-up dataset re-reads: our lookups follow and say so.
    QSignalSpy derived(&rasx, &Dataset::derivedChanged);
    // The UPDATE goes straight to the table. Neither klient nor rasx sees it until klient
    // re-reads, and then rasx emits derivedChanged.
    s.db().exec(QString::fromUtf8("UPDATE SprKlient SET KlienteName = 'Иванова-Петрова Мария' "
                                  "WHERE IDKlient = 1"));
    QCOMPARE(rasx.value(0, nameField).toString(), QString::fromUtf8("Иванова Мария")); // snapshot
    s.klient.requery();
    QVERIFY(derived.count() >= 1);
    QCOMPARE(rasx.value(0, nameField).toString(), QString::fromUtf8("Иванова-Петрова Мария"));
    // Row 5 is document 6, also sold to client 1: every line for that client follows the new name.
    QCOMPARE(rasx.value(5, nameField).toString(), QString::fromUtf8("Иванова-Петрова Мария"));

    // An edit posted through the looked-up dataset counts as well.
    derived.clear();
    // Client 99 does not exist yet; it is the client document 5 refers to. Posting the client
    // through klient fills document 5's empty name.
    QVERIFY(s.klient.locate(QStringLiteral("IDKlient"), 99) == false);
    s.klient.append();
    s.klient.setValue(QStringLiteral("IDKlient"), 99);
    s.klient.setValue(QStringLiteral("KlienteName"), QString::fromUtf8("Новый клиент"));
    s.klient.post();
    QVERIFY(derived.count() >= 1);
    QCOMPARE(rasx.value(4, nameField).toString(), QString::fromUtf8("Новый клиент"));

    // Calculated fields see the edit buffer while the row is edited.
    rasx.setCurrentRow(3);
    rasx.setValue(QStringLiteral("Kol"), QStringLiteral("2"));
    QCOMPARE(rasx.value(3, totalField).value<Currency>(), Currency::fromInt(21));
    rasx.cancel();
    QCOMPARE(rasx.value(3, totalField).value<Currency>(), Currency::parseOrThrow(u"15.75"));
}

void TestDataset::derivedStockFigures()
{
    // The goods figures as the data module builds them: grouped sums looked up per item,
    // a balance calculated from them, and sale lines looking the balance up in turn.
    TempDatabase t;
    Database &db = *t;
    // Raw ten-thousandths. Item 1 opens with 7 units worth 70 and has no movements. Item 2 opens
    // at zero, receives 4 + 6 = 10 units worth 40 + 60 = 100, and issues 12 units worth 150.
    db.exec(QString::fromUtf8("INSERT INTO MatSklad (NameSklad, OstKolVo, OstSum) VALUES ('Без "
                              "движения', 70000, 700000),"
                              " ('Минус', 0, 0)"));
    db.exec(
        QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Sum) VALUES (2, 40000, 400000),"
                       " (2, 60000, 600000)"));
    db.exec(QStringLiteral(
        "INSERT INTO RasxSklad (IDMatSklad, Kol, Sum) VALUES (2, 120000, 1500000)"));
    // _Mat is created by the schema's own statement and filled with every good's key and name, for
    // the lines dataset to read.
    db.exec(Schema::createMatSql());
    db.exec(QStringLiteral("INSERT INTO _Mat (IDMatSklad, NameSklad) SELECT IDMatSklad, NameSklad "
                           "FROM MatSklad"));

    // Grouped sums, with their currency columns typed by hand as in sqlSource.
    Dataset sumPrih(db, QStringLiteral("SumPrih"));
    sumPrih.setSql(QStringLiteral("SELECT IDMatSklad, Sum(Kol) as KolPrih, Sum(Sum) as SumPrih\n"
                                  "FROM PrihSklad \nGroup By IDMatSklad"));
    sumPrih.setFieldType(QStringLiteral("KolPrih"), FieldType::Currency);
    sumPrih.setFieldType(QStringLiteral("SumPrih"), FieldType::Currency);
    Dataset sumRasx(db, QStringLiteral("SumRasx"));
    sumRasx.setSql(QStringLiteral("SELECT IDMatSklad, Sum(Kol) as KolRasx, Sum(Sum) as SumRasx\n"
                                  "FROM RasxSklad\nGroup By IDMatSklad"));
    sumRasx.setFieldType(QStringLiteral("KolRasx"), FieldType::Currency);
    sumRasx.setFieldType(QStringLiteral("SumRasx"), FieldType::Currency);
    Dataset goods(db, QStringLiteral("Goods"));
    goods.setTable(QStringLiteral("MatSklad"), QStringLiteral("IDMatSklad"));
    const QString id = QStringLiteral("IDMatSklad");
    const auto cur = FieldType::Currency;
    goods.addLookupField(QStringLiteral("NewKolPrih"), cur, id, &sumPrih, id,
                         QStringLiteral("KolPrih"));
    goods.addLookupField(QStringLiteral("NewSumPrih"), cur, id, &sumPrih, id,
                         QStringLiteral("SumPrih"));
    goods.addLookupField(QStringLiteral("NewKolRasx"), cur, id, &sumRasx, id,
                         QStringLiteral("KolRasx"));
    goods.addLookupField(QStringLiteral("NewSumRasx"), cur, id, &sumRasx, id,
                         QStringLiteral("SumRasx"));
    // The balance adds the opening figure to the looked-up movements. A missing lookup reads as
    // zero through currency(), so item 1 gets 7 + 0 − 0 = 7.
    goods.addCalculatedField(QStringLiteral("NewKolOstEnd"), cur, [](const RowRef &r) {
        return QVariant::fromValue(r.currency(QStringLiteral("OstKolVo"))
                                   + r.currency(QStringLiteral("NewKolPrih"))
                                   - r.currency(QStringLiteral("NewKolRasx")));
    });
    goods.addCalculatedField(QStringLiteral("NewSumOstEnd"), cur, [](const RowRef &r) {
        return QVariant::fromValue(r.currency(QStringLiteral("OstSum"))
                                   + r.currency(QStringLiteral("NewSumPrih"))
                                   - r.currency(QStringLiteral("NewSumRasx")));
    });
    // The lines look up a calculated field of goods, which itself rests on lookups into the
    // grouped sums. A change at the bottom of this chain has to travel two steps to reach the
    // lines.
    Dataset lines(db, QStringLiteral("Lines"));
    lines.setTable(QStringLiteral("_Mat"), QStringLiteral("NameSklad"));
    // setTableColumns restricts the columns read from _Mat to these three.
    lines.setTableColumns({id, QStringLiteral("NameSklad"), QStringLiteral("KolVo")});
    lines.addLookupField(QStringLiteral("NewKolOstEnd"), cur, id, &goods, id,
                         QStringLiteral("NewKolOstEnd"));
    // Opened in order from the grouped sums up to the lines.
    for (Dataset *ds : {&sumPrih, &sumRasx, &goods, &lines})
        ds->open();

    // No receipts, no issues: empty movements, the balance is the opening balance.
    QVERIFY(goods.locate(id, 1));
    QVERIFY(goods.isNull(QStringLiteral("NewKolPrih")));
    QVERIFY(goods.isNull(QStringLiteral("NewSumRasx")));
    QCOMPARE(goods.displayText(goods.currentRow(), goods.fieldIndex(QStringLiteral("NewKolPrih"))),
             QString());
    QCOMPARE(goods.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(7));
    QCOMPARE(goods.currency(QStringLiteral("NewSumOstEnd")), Currency::fromInt(70));
    // Opening 0, received 10, issued 12: minus two.
    QVERIFY(goods.locate(id, 2));
    QCOMPARE(goods.currency(QStringLiteral("NewKolPrih")), Currency::fromInt(10));
    QCOMPARE(goods.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(-2));
    QCOMPARE(goods.currency(QStringLiteral("NewSumOstEnd")), Currency::fromInt(-50));
    QVERIFY(lines.locate(id, 2));
    QCOMPARE(lines.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(-2));

    // The last receipts go; re-reading the grouped query empties the received fields again,
    // and both the goods and the sale lines hear of it.
    QSignalSpy goodsDerived(&goods, &Dataset::derivedChanged);
    QSignalSpy linesDerived(&lines, &Dataset::derivedChanged);
    // Only sumPrih re-reads. Goods hears derivedChanged, and so do the lines two steps away. Item
    // 2's receipts become empty and its balance becomes 0 + 0 − 12 = −12.
    db.exec(QStringLiteral("DELETE FROM PrihSklad"));
    sumPrih.requery();
    QVERIFY(goodsDerived.count() >= 1);
    QVERIFY(linesDerived.count() >= 1);
    QVERIFY(goods.isNull(QStringLiteral("NewKolPrih")));
    QVERIFY(goods.isNull(QStringLiteral("NewSumPrih")));
    QCOMPARE(goods.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(-12));
    QCOMPARE(lines.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(-12));

    // A change of an opening balance while editing shows in the balance at once.
    goods.setValue(QStringLiteral("OstKolVo"), QStringLiteral("20"));
    QCOMPARE(goods.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(8));
    goods.post();
    QCOMPARE(lines.currency(QStringLiteral("NewKolOstEnd")), Currency::fromInt(8));
}

void TestDataset::sharedAndIndependentCursors()
{
    Sample s;
    Dataset &klient = s.klient;
    // Two grids over one dataset share its current row.
    DatasetModel a(&klient), b(&klient);
    QSignalSpy moved(&klient, &Dataset::currentChanged);
    klient.setCurrentRow(3);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.first().first().toInt(), 3);
    QCOMPARE(klient.integer(QStringLiteral("IDKlient")), 4);

    // A second view of the same table moves on its own.
    Dataset top(s.db(), QStringLiteral("KlientTOP"));
    top.setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
    top.open();
    QCOMPARE(top.currentRow(), 0);
    QVERIFY(top.locate(QStringLiteral("IDKlient"), 9));
    QCOMPARE(klient.integer(QStringLiteral("IDKlient")), 4);
    klient.next();
    QCOMPARE(top.integer(QStringLiteral("IDKlient")), 9);
    QCOMPARE(klient.integer(QStringLiteral("IDKlient")), 5);
    // It is a snapshot of its own: a change posted through one shows in the other after
    // it re-reads.
    klient.setValue(QStringLiteral("PV"), QStringLiteral("42"));
    klient.post();
    QCOMPARE(top.value(4, QStringLiteral("PV")).value<Currency>(), Currency());
    top.requery();
    QCOMPARE(top.value(4, QStringLiteral("PV")).value<Currency>(), Currency::fromInt(42));
    QCOMPARE(top.integer(QStringLiteral("IDKlient")), 9);
}

void TestDataset::navigation()
{
    Sample s;
    Dataset &rasx = s.rasx;
    QCOMPARE(rasx.currentRow(), 0);
    QVERIFY(!rasx.eof());
    QList<qint64> seen;
    // eof becomes true once next is called on the last row, so the loop sees each of the ten
    // documents exactly once without moving off the end.
    for (rasx.first(); !rasx.eof(); rasx.next())
        seen << rasx.integer(QStringLiteral("NoDoc"));
    QCOMPARE(seen, (Keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(rasx.currentRow(), 9); // next at the end stays on the last row
    rasx.prior();
    QCOMPARE(rasx.currentRow(), 8);
    QVERIFY(!rasx.eof());
    rasx.last();
    QCOMPARE(rasx.integer(QStringLiteral("NoDoc")), 10);
    rasx.setCurrentRow(100); // clamped
    QCOMPARE(rasx.currentRow(), 9);
    rasx.first();
    // prior on the first row stays on row 0.
    rasx.prior();
    QCOMPARE(rasx.currentRow(), 0);

    // An empty result: no current row, at the end from the start.
    rasx.setFilter(QStringLiteral("NoDoc>100"));
    QVERIFY(rasx.isEmpty());
    QVERIFY(rasx.eof());
    QCOMPARE(rasx.currentRow(), -1);
    rasx.first();
    rasx.next();
    QVERIFY(rasx.eof());
    QVERIFY(!rasx.value(QStringLiteral("NoDoc")).isValid());
    QCOMPARE(rasx.currency(QStringLiteral("Kol")), Currency());
    QCOMPARE(rasx.text(QStringLiteral("NewNameKlient")), QString());
    rasx.setFilter(QString());
    QCOMPARE(rasx.rowCount(), 10);
    QVERIFY(!rasx.eof());
}

void TestDataset::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("partial");
    // Each row gives a field, the value sought, whether a partial match is enough, and the
    // IDKlient expected. A value given as text is converted to the field's type, and one that does
    // not convert, like "abc" for an integer, finds nothing.
    QTest::addColumn<int>("found"); // IDKlient, or 0 for none

    QTest::newRow("integer") << "IDKlient" << QVariant(6) << false << 6;
    QTest::newRow("integer as text") << "IDKlient" << QVariant(QStringLiteral("8")) << false << 8;
    QTest::newRow("integer missing") << "IDKlient" << QVariant(42) << false << 0;
    QTest::newRow("integer garbage")
        << "IDKlient" << QVariant(QStringLiteral("abc")) << false << 0;
    QTest::newRow("exact text") << "KlienteName" << QVariant(QString::fromUtf8("Жуков Олег"))
                                << false << 6;
    QTest::newRow("exact text any case")
        << "KlienteName" << QVariant(QString::fromUtf8("ИВАНОВА МАРИЯ")) << false << 1;
    QTest::newRow("exact needs whole text") << "KlienteName"
                                            << QVariant(QString::fromUtf8("Жуков")) << false << 0;
    QTest::newRow("partial") << "KlienteName" << QVariant(QString::fromUtf8("Жук")) << true << 6;
    // Clients 1 (Иванова Мария) and 3 (иванов Пётр) both contain the text. The first in the
    // dataset's IDKlient order wins.
    QTest::newRow("partial first match") << "KlienteName" << QVariant(QString::fromUtf8("иван"))
                                         << true << 1;
    QTest::newRow("partial lower case finds upper")
        << "KlienteName" << QVariant(QString::fromUtf8("петр")) << true << 2;
    QTest::newRow("partial yo") << "KlienteName" << QVariant(QString::fromUtf8("ёлк")) << true
                                << 4;
    QTest::newRow("partial apostrophe") << "KlienteName"
                                        << QVariant(QString::fromUtf8("Д'арт")) << true << 9;
    QTest::newRow("partial none") << "KlienteName" << QVariant(QString::fromUtf8("Щ")) << true
                                  << 0;
    // A currency field can be sought by text with a decimal comma, by a Currency or by an int. 5,5
    // is client 2, 7 is client 6 and 3 is client 8.
    QTest::newRow("currency text") << "PV" << QVariant(QStringLiteral("5,5")) << false << 2;
    QTest::newRow("currency value") << "PV" << money("7") << false << 6;
    QTest::newRow("currency int") << "PV" << QVariant(3) << false << 8;
}

void TestDataset::locate()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, partial);
    QFETCH(int, found);
    Sample s;
    Dataset &klient = s.klient;
    // Starting on row 2 lets a failed search show that the cursor stayed put and that no
    // currentChanged was emitted.
    klient.setCurrentRow(2);
    QSignalSpy moved(&klient, &Dataset::currentChanged);
    QCOMPARE(klient.locate(field, value, partial), found != 0);
    if (found) {
        QCOMPARE(klient.integer(QStringLiteral("IDKlient")), found);
    } else {
        QCOMPARE(klient.currentRow(), 2); // stays put
        QCOMPARE(moved.count(), 0);
    }
}

void TestDataset::sort_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<Keys>("order"); // NoDoc

    // Ties keep the source order in both directions, and nulls come first ascending and last
    // descending. Kol ascending runs 0.5 (6), 1 (1, 8), 1.5 (4), 2 (2, 7), 3 (3, 10), 4 (5), 5
    // (9). Descending keeps 1 before 8 and 2 before 7, so it is not the ascending list reversed.
    QTest::newRow("currency asc, ties stable")
        << "Kol" << true << Keys{6, 1, 8, 4, 2, 7, 3, 10, 5, 9};
    QTest::newRow("currency desc") << "Kol" << false << Keys{9, 5, 3, 10, 2, 7, 4, 1, 8, 6};
    QTest::newRow("date asc, null first") << "Date" << true << Keys{9, 1, 2, 3, 4, 5, 10, 6, 7, 8};
    QTest::newRow("date desc, null last")
        << "Date" << false << Keys{8, 7, 6, 10, 5, 4, 3, 2, 1, 9};
    // Price: document 5 has none, 10.5 is on 1, 4, 7 and 10, 12.5 on 2 and 6, 99.99 on 8, and 310
    // on 3 and 9.
    QTest::newRow("currency with null asc")
        << "Price" << true << Keys{5, 1, 4, 7, 10, 2, 6, 8, 3, 9};
    QTest::newRow("currency with null desc") << "Price" << false
                                             << Keys{3, 9, 8, 2, 6, 1, 4, 7, 10, 5};
    QTest::newRow("integer desc") << "NoDoc" << false << Keys{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Names in the order of the alphabet whatever their case, Ё beside Е, nulls first.
    QTest::newRow("lookup asc") << "NewNameKlient" << true << Keys{5, 9, 4, 7, 3, 1, 6, 2, 10, 8};
    QTest::newRow("lookup desc") << "NewNameKlient" << false
                                 << Keys{8, 2, 10, 1, 6, 3, 7, 4, 5, 9};
    // Totals: 5 none, 6 6.25, 1 10.5, 4 15.75, 7 21, 2 25, 10 31.5, 8 99.99, 3 930, 9 1550. The
    // descending row names the field in lower case, and sortField returns it as given.
    QTest::newRow("calculated asc") << "Total" << true << Keys{5, 6, 1, 4, 7, 2, 10, 8, 3, 9};
    QTest::newRow("calculated desc") << "total" << false << Keys{9, 3, 8, 10, 2, 7, 4, 1, 6, 5};
    // An empty field name drops the sort and restores the source order.
    QTest::newRow("source order") << "" << true << Keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

void TestDataset::sort()
{
    QFETCH(QString, field);
    QFETCH(bool, ascending);
    QFETCH(Keys, order);
    Sample s;
    Dataset &rasx = s.rasx;
    rasx.setSort(QStringLiteral("IDKlient"), false); // a previous sort is replaced
    // Only the sort under test is spied on: replacing the previous sort emits exactly one reset.
    QSignalSpy reset(&rasx, &Dataset::reset);
    rasx.setSort(field, ascending);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(keys(rasx, QStringLiteral("NoDoc")), order);
    QCOMPARE(rasx.sortField(), field);
    QCOMPARE(rasx.sortAscending(), ascending);
    // The sort stays through a re-read.
    rasx.requery();
    QCOMPARE(keys(rasx, QStringLiteral("NoDoc")), order);
}

void TestDataset::sortKeepsCurrentRow()
{
    Sample s;
    Dataset &klient = s.klient;
    // Plain text column too: the alphabet, not the code table.
    klient.setSort(QStringLiteral("KlienteName"));
    // Clients by name: 7 has no name and comes first, then апрелев, д'Артаньян, Егоров, Ёлкин,
    // Жуков, иванов, Иванова, Петров, and 10's run of Я last. After reversing, client 4 moves from
    // position 4 to 5 and stays current.
    QCOMPARE(keys(klient, QStringLiteral("IDKlient")), (Keys{7, 8, 9, 5, 4, 6, 3, 1, 2, 10}));
    QVERIFY(klient.locate(QStringLiteral("IDKlient"), 4));
    klient.setSort(QStringLiteral("KlienteName"), false);
    QCOMPARE(keys(klient, QStringLiteral("IDKlient")), (Keys{10, 2, 1, 3, 6, 4, 5, 9, 8, 7}));
    QCOMPARE(klient.integer(QStringLiteral("IDKlient")), 4);
    QCOMPARE(klient.currentRow(), 5);
    // An unknown sort field throws and leaves the previous sort in place.
    QVERIFY_THROWS_EXCEPTION(LirvenaError, klient.setSort(QStringLiteral("NoSuchField")));
    QCOMPARE(klient.sortField(), QStringLiteral("KlienteName"));
}

void TestDataset::tableOrderIsAlphabetical()
{
    TempDatabase t;
    // Lower-case and capital names interleave. Names starting with Е come before those starting
    // with Ё, Ё comes before Ж, and the two банан rows keep their insertion order.
    t->exec(QString::fromUtf8("INSERT INTO MatSklad (NameSklad) VALUES ('Ёршик'), ('банан'), "
                              "('Ель'), ('Апельсин'), ('ёлка'), ('Банан'), ('яблоко'), ('Ж')"));
    Dataset goods(*t, QStringLiteral("Goods"));
    goods.setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
    goods.open();
    QStringList names;
    for (int r = 0; r < goods.rowCount(); ++r)
        names << goods.value(r, QStringLiteral("NameSklad")).toString();
    QCOMPARE(names, QString::fromUtf8("Апельсин банан Банан Ель ёлка Ёршик Ж яблоко").split(u' '));
    // The same order by SQL, for reports that read the table themselves.
    Statement st(*t, QStringLiteral("SELECT NameSklad FROM MatSklad ORDER BY NameSklad "
                                             "COLLATE RU, IDMatSklad"));
    QStringList bySql;
    while (st.step())
        bySql << st.text(0);
    QCOMPARE(bySql, names);
}

void TestDataset::refreshedRowsTakeTheirPlaceInTheTableOrder()
{
    TempDatabase t;
    t->exec(QString::fromUtf8("INSERT INTO MatSklad (NameSklad) VALUES ('Ёршик'), ('банан'), "
                              "('Ель'), ('Апельсин'), ('ёлка'), ('Банан'), ('яблоко'), ('Ж'), "
                              "(NULL)"));
    Dataset goods(*t, QStringLiteral("Goods"));
    goods.setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
    goods.open();
    DatasetModel model(&goods);
    model.setColumns({{QStringLiteral("NameSklad"), QStringLiteral("Наименование"), 100}});
    // The tester checks every signal the model emits while refreshRowIds inserts rows one at a
    // time.
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(goods.locate(QStringLiteral("NameSklad"), QString::fromUtf8("Ж")));
    const auto names = [](const Dataset &ds) {
        QStringList out;
        for (int r = 0; r < ds.rowCount(); ++r) {
            const QVariant v = ds.value(r, QStringLiteral("NameSklad"));
            out << (v.isNull() ? QStringLiteral("(null)") : v.toString());
        }
        return out;
    };
    // fresh opens a new dataset on the table, giving the order a full re-read would produce, to
    // compare with the refreshed one.
    const auto fresh = [&t, &names] {
        Dataset again(*t, QStringLiteral("Again"));
        again.setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
        again.open();
        return names(again);
    };
    // Three new items (one named as an item already there) and one gone, read in one go.
    const qint64 gone =
        t->scalar(QString::fromUtf8("SELECT rowid FROM MatSklad WHERE NameSklad = 'Ель'"))
            .toLongLong();
    t->exec(QStringLiteral("DELETE FROM MatSklad WHERE rowid = :r"), {{"r", gone}});
    QList<qint64> ids{gone};
    for (const char *name : {"Борщ", "банан", "аа"}) {
        t->exec(QStringLiteral("INSERT INTO MatSklad (NameSklad) VALUES (:n)"),
                {{"n", QString::fromUtf8(name)}});
        ids << t->lastInsertId();
    }
    QSignalSpy inserted(&goods, &Dataset::rowInserted);
    QSignalSpy reset(&goods, &Dataset::reset);
    goods.refreshRowIds(ids);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(names(goods), fresh());
    // The null name sorts first. The new банан lands after the two older ones because its key is
    // the highest.
    QCOMPARE(names(goods),
             QString::fromUtf8("(null) аа Апельсин банан Банан банан Борщ ёлка Ёршик Ж яблоко")
                 .split(u' '));
    // The current item stays current; the model shows what the dataset holds.
    QCOMPARE(goods.text(QStringLiteral("NameSklad")), QString::fromUtf8("Ж"));
    for (int r = 0; r < goods.rowCount(); ++r)
        QCOMPARE(model.index(r, 0).data().toString(),
                 goods.value(r, QStringLiteral("NameSklad")).toString());
    // A sort on the client side and back: the source order still holds the new rows in place.
    goods.setSort(QStringLiteral("IDMatSklad"), false);
    goods.setSort(QString());
    QCOMPARE(names(goods), fresh());
    // Under a client-side sort a new row goes where the sort puts it.
    goods.setSort(QStringLiteral("IDMatSklad"), false);
    t->exec(QString::fromUtf8("INSERT INTO MatSklad (NameSklad) VALUES ('Б')"));
    goods.refreshRowIds({t->lastInsertId()});
    QCOMPARE(goods.value(0, QStringLiteral("NameSklad")).toString(), QString::fromUtf8("Б"));
}

void TestDataset::filter_data()
{
    // Expressions use the filter's own syntax. Field names are bare or in brackets, dates are
    // DD.MM.YYYY, decimals take a comma or a point, and text goes in single or double quotes with
    // '' for an apostrophe. not, and and or work in any case, and and binds tighter than or.
    QTest::addColumn<bool>("clients"); // else the sale lines
    QTest::addColumn<QString>("expression");
    QTest::addColumn<Keys>("rows"); // NoDoc or IDKlient

    QTest::newRow("number range") << false << "NoDoc>=5 and NoDoc<=7" << Keys{5, 6, 7};
    // Document 9 has no date, so it matches neither bound.
    QTest::newRow("date range") << false << "Date>=01.03.2026 and Date<=31.03.2026"
                                << Keys{3, 4, 5, 6, 10};
    QTest::newRow("equal") << false << "IDMatSklad=12" << Keys{1, 4, 7, 10};
    QTest::newRow("or") << false << "NoDoc<3 or NoDoc>8" << Keys{1, 2, 9, 10};
    QTest::newRow("not") << false << "not (NoDoc>=2)" << Keys{1};
    QTest::newRow("parentheses") << false << "(NoDoc=1 or NoDoc=2) and IDMatSklad=12" << Keys{1};
    // Read as NoDoc=1 or (NoDoc=2 and IDMatSklad=12). Document 2 sells item 1, so only document 1
    // is left.
    QTest::newRow("and before or") << false << "NoDoc=1 or NoDoc=2 and IDMatSklad=12" << Keys{1};
    QTest::newRow("keywords any case") << false << "NOT NoDoc<>4" << Keys{4};
    QTest::newRow("spaces") << false << "  NoDoc >= 5   AND   NoDoc <= 7  " << Keys{5, 6, 7};
    QTest::newRow("bracketed name") << false << "[Date]<01.03.2026" << Keys{1, 2};
    QTest::newRow("short date") << false << "Date=1.3.2026" << Keys{3};
    QTest::newRow("decimal comma") << false << "Kol>=1,5 and Kol<3" << Keys{2, 4, 7};
    QTest::newRow("decimal point") << false << "Kol=0.5" << Keys{6};
    QTest::newRow("negative number") << false << "NoDoc>-1 and NoDoc<2" << Keys{1};
    // Totals above 100 are 930 (document 3) and 1550 (document 9); document 8's 99.99 falls short.
    QTest::newRow("calculated") << false << "Total>100" << Keys{3, 9};
    // Lookup values compare without regard to case: documents 2 and 10 are sold to Петров Сергей.
    QTest::newRow("lookup any case") << false << "NewNameKlient='петров сергей'" << Keys{2, 10};
    QTest::newRow("double quotes") << false << "NewNameKlient=\"Жуков Олег\"" << Keys{7};
    // Documents 1, 4, 7 and 10 sell item 12. Document 7 is dated 1 April and drops out.
    QTest::newRow("nested not") << false << "IDMatSklad=12 and not (Date>=01.04.2026)"
                                << Keys{1, 4, 10};
    QTest::newRow("empty") << false << "" << Keys{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("quoted apostrophe") << true << "KlienteName='д''Артаньян Шарль'" << Keys{9};
    QTest::newRow("text with yo") << true << "KlienteName='ЁЛКИН артём'" << Keys{4};
    QTest::newRow("text with keywords inside") << true << "KlienteName='not and or'" << Keys{};
    QTest::newRow("currency") << true << "PV>=5" << Keys{1, 2, 6};
    // Client 7's IDTopKlient is null, so it is not counted even though the other clients' 0 and −1
    // pass.
    QTest::newRow("null is no match") << true << "IDTopKlient<=0" << Keys{1, 5, 8, 9, 10};
    QTest::newRow("mixed") << true << "IDKlient=3 or KlienteName='Егоров Иван'" << Keys{3, 5};
}

void TestDataset::filter()
{
    QFETCH(bool, clients);
    QFETCH(QString, expression);
    QFETCH(Keys, rows);
    Sample s;
    Dataset &ds = clients ? s.klient : s.rasx;
    const QString key = clients ? QStringLiteral("IDKlient") : QStringLiteral("NoDoc");
    // Setting the filter emits exactly one reset. The stored text is the trimmed expression, and
    // the cursor goes to row 0, or to none when nothing matches.
    QSignalSpy reset(&ds, &Dataset::reset);
    ds.setFilter(expression);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(keys(ds, key), rows);
    QCOMPARE(ds.filter(), expression.trimmed());
    QCOMPARE(ds.currentRow(), rows.isEmpty() ? -1 : 0);
    // The filter stays through a re-read, and the sort applies within it.
    ds.requery();
    QCOMPARE(keys(ds, key), rows);
    // Keys are unique, so sorting by key descending inside the filter exactly reverses the
    // filtered list.
    ds.setSort(key, false);
    Keys reversed(rows.rbegin(), rows.rend());
    QCOMPARE(keys(ds, key), reversed);
}

void TestDataset::malformedFilter_data()
{
    // Every expression must be refused as a whole. The last two nest 100000 levels deep, and the
    // statement case puts SQL after a semicolon.
    QTest::addColumn<QString>("expression");
    QTest::newRow("no value") << "NoDoc>=";
    QTest::newRow("double operator") << "NoDoc>>5";
    QTest::newRow("no operator") << "NoDoc 5";
    QTest::newRow("unknown field") << "Nosuch=5";
    QTest::newRow("open parenthesis") << "(NoDoc=5";
    QTest::newRow("close parenthesis") << "NoDoc=5)";
    QTest::newRow("empty parentheses") << "()";
    QTest::newRow("open quote") << "NewNameKlient='Петров";
    QTest::newRow("dangling and") << "NoDoc=5 and";
    QTest::newRow("only and") << "and";
    QTest::newRow("leading or") << "or NoDoc=5";
    QTest::newRow("only not") << "not";
    QTest::newRow("unknown word") << "NoDoc=5 xor NoDoc=6";
    QTest::newRow("two values") << "NoDoc = 5 5";
    QTest::newRow("bad number") << "NoDoc=1.2.3.4";
    QTest::newRow("bad date") << "Date>=32.13.2026";
    QTest::newRow("date for a number") << "NoDoc>=01.03.2026";
    QTest::newRow("number for a date") << "Date>=5";
    QTest::newRow("text for a number") << "NoDoc='abc'";
    QTest::newRow("word for a number") << "Kol=abc";
    QTest::newRow("statement") << "NoDoc=5;DELETE FROM RasxSklad";
    QTest::newRow("deep nesting") << QString(100000, u'(');
    QTest::newRow("deep not") << QStringLiteral("not ").repeated(100000)
                                     + QStringLiteral("NoDoc=1");
}

void TestDataset::malformedFilter()
{
    QFETCH(QString, expression);
    Sample s;
    Dataset &rasx = s.rasx;
    // A working filter and a cursor on row 1 are set first. The test then shows that a refused
    // filter changes neither, emits no reset, and leaves all ten rows in RasxSklad.
    rasx.setFilter(QStringLiteral("NoDoc>=5 and NoDoc<=7"));
    rasx.setCurrentRow(1);
    QSignalSpy reset(&rasx, &Dataset::reset);
    try {
        rasx.setFilter(expression);
        QFAIL("a malformed filter was taken");
    } catch (const LirvenaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("фильтр")), qPrintable(e.message()));
        QVERIFY(e.message().size() < 400); // a message for a person, not the whole input
    }
    QCOMPARE(reset.count(), 0);
    QCOMPARE(rasx.filter(), QStringLiteral("NoDoc>=5 and NoDoc<=7"));
    QCOMPARE(keys(rasx, QStringLiteral("NoDoc")), (Keys{5, 6, 7}));
    QCOMPARE(rasx.currentRow(), 1);
    QCOMPARE(count(s.db(), QStringLiteral("RasxSklad")), 10);
}

void TestDataset::filterMessageNamesTitle_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("message");
    // Messages name the field by the title set in filterMessageNamesTitle, not by its column name.
    // A bare word and a quoted string for the same quantity field get different messages. In the
    // last case the count starts at one, so the ')' of NoDoc=5) is character 8.
    QTest::newRow("number beyond any") << "NoDoc>=-99999999999999999999 and NoDoc<=5"
                                       << "Ошибка в фильтре по полю «№ Док.»: неверное число "
                                          "«-99999999999999999999»";
    QTest::newRow("date for a number") << "NoDoc>=01.03.2026"
                                       << "Ошибка в фильтре по полю «№ Док.»: нужно число";
    QTest::newRow("number for a date") << "Date>=01.03.2026 and Date<=5"
                                       << "Ошибка в фильтре по полю «Дата»: нужна дата ДД.ММ.ГГГГ";
    QTest::newRow("impossible date") << "Date>=32.13.2026"
                                     << "Ошибка в фильтре по полю «Дата»: неверная дата "
                                        "«32.13.2026»";
    QTest::newRow("word for a quantity") << "Kol=abc"
                                         << "Ошибка в фильтре по полю «Кол-во»: ожидается значение";
    QTest::newRow("text for a quantity") << "Kol='много'"
                                         << "Ошибка в фильтре по полю «Кол-во»: нужно число";
    QTest::newRow("no operator") << "NoDoc 5"
                                 << "Ошибка в фильтре по полю «№ Док.»: ожидается знак сравнения";
    QTest::newRow("text left over") << "NoDoc=5)" << "Ошибка в фильтре (знак 8): лишний текст";
}

void TestDataset::filterMessageNamesTitle()
{
    QFETCH(QString, expression);
    QFETCH(QString, message);
    Sample s;
    // The titles of the journal's columns, as its grid or the journal itself gives them.
    s.rasx.setFieldTitle(QStringLiteral("NoDoc"), QStringLiteral("№ Док."));
    s.rasx.setFieldTitle(QStringLiteral("Date"), QStringLiteral("Дата"));
    s.rasx.setFieldTitle(QStringLiteral("Kol"), QStringLiteral("Кол-во"));
    try {
        s.rasx.setFilter(expression);
        QFAIL("the filter was taken");
    } catch (const LirvenaError &e) {
        QCOMPARE(e.message(), message);
    }
    // A refused filter on a dataset that had none leaves it with none and all ten rows.
    QCOMPARE(s.rasx.filter(), QString());
    QCOMPARE(s.rasx.rowCount(), 10);
}

void TestDataset::filterReappliedOnReopen()
{
    Sample s;
    Dataset q(s.db(), QStringLiteral("ADOQ"));
    q.setSql(QStringLiteral("SELECT NoDoc, Kol FROM RasxSklad"));
    q.open();
    // Kol of 3 or more matches documents 3 (3), 5 (4), 9 (5) and 10 (3). The same filter is
    // applied again after close and open.
    q.setFilter(QStringLiteral("Kol>=3"));
    QCOMPARE(keys(q, QStringLiteral("NoDoc")), (Keys{3, 5, 9, 10}));
    q.close();
    q.open();
    QCOMPARE(keys(q, QStringLiteral("NoDoc")), (Keys{3, 5, 9, 10}));
    // New statement with other fields: a filter that no longer fits is dropped, never
    // evaluated against the wrong fields.
    q.close();
    q.setSql(QStringLiteral("SELECT IDKlient FROM SprKlient"));
    q.open();
    QCOMPARE(q.rowCount(), 10);
    QCOMPARE(q.filter(), QString());
    // A filter set before opening applies once the fields are known.
    Dataset later(s.db(), QStringLiteral("Later"));
    later.setTable(QStringLiteral("RasxSklad"));
    // A table dataset whose filter is set before open.
    later.setFilter(QStringLiteral("NoDoc<=2"));
    later.open();
    QCOMPARE(keys(later, QStringLiteral("NoDoc")), (Keys{1, 2}));
}

// ---- Editing ---------------------------------------------------------------------------------

void TestDataset::appendPostShowsCounter()
{
    Sample s;
    Dataset &mat = s.mat;
    QSignalSpy inserted(&mat, &Dataset::rowInserted);
    QSignalSpy changed(&mat, &Dataset::rowChanged);
    // append adds the new row at the end (row 5 after five goods) and makes it current. It emits
    // one rowInserted and leaves IDMatSklad null until post writes the row and reads the counter
    // back.
    mat.append();
    QCOMPARE(mat.state(), Dataset::State::Insert);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(mat.rowCount(), 6);
    QCOMPARE(mat.currentRow(), 5);
    QVERIFY(mat.isNull(QStringLiteral("IDMatSklad")));
    mat.setValue(QStringLiteral("NameSklad"), QString::fromUtf8("Новый товар"));
    // Typed text is parsed with a space as group separator and a decimal comma, so 1 234,5 is
    // stored as 12345000 ten-thousandths. money("3") is stored as 30000 and "2" as the integer 2,
    // and typeof shows the price kept as an integer.
    mat.setValue(QStringLiteral("PriceSklad"), QStringLiteral("1 234,5"));
    mat.setValue(QStringLiteral("OstKolVo"), money("3"));
    mat.setValue(QStringLiteral("IDGroup"), QStringLiteral("2"));
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad")), 5); // nothing written before post
    mat.post();
    QCOMPARE(mat.state(), Dataset::State::Browse);
    const qint64 id = mat.integer(QStringLiteral("IDMatSklad"));
    QCOMPARE(id, 6);
    QCOMPARE(id, s.db().lastInsertId());
    QVERIFY(changed.count() >= 1);
    QCOMPARE(mat.currentRowId(), id);
    Statement st(s.db(),
                 QStringLiteral("SELECT NameSklad, PriceSklad, OstKolVo, IDGroup, "
                                "typeof(PriceSklad) FROM MatSklad WHERE IDMatSklad = 6"));
    QVERIFY(st.step());
    QCOMPARE(st.text(0), QString::fromUtf8("Новый товар"));
    QCOMPARE(st.int64(1), 12345000);
    QCOMPARE(st.int64(2), 30000);
    QCOMPARE(st.int64(3), 2);
    QCOMPARE(st.text(4), QStringLiteral("integer"));

    // A second new row gets the next counter, shown as soon as it is posted.
    mat.append();
    mat.setValue(QStringLiteral("NameSklad"), QStringLiteral("X"));
    mat.post();
    // The newer row, id 7, is current, while row 5 still holds id 6: a posted row stays at the end
    // where it was appended rather than moving into name order.
    QCOMPARE(mat.integer(QStringLiteral("IDMatSklad")), 7);
    QCOMPARE(mat.value(5, QStringLiteral("IDMatSklad")).toLongLong(), 6);
    QVERIFY(mat.locate(QStringLiteral("IDMatSklad"), 6));
    QCOMPARE(mat.text(QStringLiteral("NameSklad")), QString::fromUtf8("Новый товар"));

    // A row with nothing typed is still a row.
    mat.append();
    // Posting a new row with nothing typed still inserts it, carrying only its counter, which
    // brings the table to 8 rows.
    mat.post();
    QCOMPARE(mat.integer(QStringLiteral("IDMatSklad")), 8);
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad")), 8);
}

void TestDataset::editWritesChangedColumnsByKey()
{
    Sample s;
    Dataset &mat = s.mat;
    QVERIFY(mat.locate(QStringLiteral("IDMatSklad"), 5)); // the second of two equal rows
    // Someone else changes another column of the row meanwhile.
    s.db().exec(QStringLiteral("UPDATE MatSklad SET Proizved = 'Фабрика' WHERE IDMatSklad = 5"));
    // edit only puts the row in Edit, and setValue changes only the buffer. The stored price stays
    // 125000 (12.5) until post writes 137500 (13.75).
    mat.edit();
    QCOMPARE(mat.state(), Dataset::State::Edit);
    mat.setValue(QStringLiteral("PriceSklad"), QStringLiteral("13,75"));
    QCOMPARE(mat.currency(QStringLiteral("PriceSklad")), Currency::parseOrThrow(u"13.75"));
    QCOMPARE(s.db().scalar(QStringLiteral("SELECT PriceSklad FROM MatSklad WHERE IDMatSklad = 5"))
                 .toLongLong(),
             125000);
    mat.post();
    QCOMPARE(s.db().scalar(QStringLiteral("SELECT PriceSklad FROM MatSklad WHERE IDMatSklad = 5"))
                 .toLongLong(),
             137500);
    // Only the typed column was written: the twin row and the other column are as they were.
    QCOMPARE(s.db().scalar(QStringLiteral("SELECT PriceSklad FROM MatSklad WHERE IDMatSklad = 1"))
                 .toLongLong(),
             125000);
    QCOMPARE(s.db().scalar(QStringLiteral("SELECT Proizved FROM MatSklad WHERE IDMatSklad = 5"))
                 .toString(),
             QString::fromUtf8("Фабрика"));
    // After posting the row shows what is stored.
    QCOMPARE(mat.text(QStringLiteral("Proizved")), QString::fromUtf8("Фабрика"));
    // Clearing a value stores a null.
    mat.setValue(QStringLiteral("PriceSklad"), QString());
    mat.post();
    QVERIFY(!s.db().scalar(QStringLiteral("SELECT PriceSklad FROM MatSklad WHERE IDMatSklad = 5"))
                 .isValid());
}

void TestDataset::cancelEditAndInsert()
{
    Sample s;
    Dataset &mat = s.mat;
    mat.setCurrentRow(2);
    const qint64 id = mat.currentRowId();
    // setValue on a browsing row enters Edit by itself. cancel drops the buffer and nothing
    // reaches the table.
    mat.setValue(QStringLiteral("NameSklad"), QStringLiteral("Изменено"));
    QCOMPARE(mat.state(), Dataset::State::Edit);
    mat.cancel();
    QCOMPARE(mat.state(), Dataset::State::Browse);
    QCOMPARE(mat.text(QStringLiteral("NameSklad")), QString::fromUtf8("Мыло детское"));
    QCOMPARE(
        count(s.db(), QStringLiteral("MatSklad"), QString::fromUtf8("NameSklad = 'Изменено'")), 0);

    QSignalSpy removed(&mat, &Dataset::rowRemoved);
    // Cancelling an appended row removes it with one rowRemoved and returns the cursor to row 2,
    // with the same row id as before the append.
    mat.append();
    mat.setValue(QStringLiteral("NameSklad"), QStringLiteral("Черновик"));
    mat.cancel();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(mat.rowCount(), 5);
    QCOMPARE(mat.state(), Dataset::State::Browse);
    // Back on the row we were on before appending.
    QCOMPARE(mat.currentRow(), 2);
    QCOMPARE(mat.currentRowId(), id);
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad")), 5);
    // Cancel in browse changes nothing.
    mat.cancel();
    QCOMPARE(mat.rowCount(), 5);
}

void TestDataset::removeByKey()
{
    Sample s;
    Dataset &mat = s.mat;
    QVERIFY(mat.locate(QStringLiteral("IDMatSklad"), 1));
    const int pos = mat.currentRow();
    QSignalSpy removed(&mat, &Dataset::rowRemoved);
    // remove deletes the current row by its key. rowRemoved carries the position, and the next
    // row, id 5 (the twin), slides into that position.
    mat.remove();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toInt(), pos);
    QCOMPARE(mat.rowCount(), 4);
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad"), QStringLiteral("IDMatSklad = 1")), 0);
    // Its twin with the same name and price stays, and the cursor moves onto the next row.
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad"), QStringLiteral("IDMatSklad = 5")), 1);
    QCOMPARE(mat.currentRow(), pos);
    QCOMPARE(mat.integer(QStringLiteral("IDMatSklad")), 5);
    // No cascade: the sales of a deleted item stay.
    QCOMPARE(count(s.db(), QStringLiteral("RasxSklad"), QStringLiteral("IDMatSklad = 1")), 2);

    // A table without a key of its own: the row itself goes, not its equal neighbour.
    s.db().exec(QString::fromUtf8("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (1, 'Мыло'), "
                                  "(1, 'Мыло'), (2, 'Кремы')"));
    Dataset groups(s.db(), QStringLiteral("Groups"));
    groups.setTable(QStringLiteral("SprGroup"), QStringLiteral("IDGroup"));
    groups.open();
    groups.setCurrentRow(1);
    groups.remove();
    QCOMPARE(count(s.db(), QStringLiteral("SprGroup")), 2);
    QCOMPARE(count(s.db(), QStringLiteral("SprGroup"), QStringLiteral("IDGroup = 1")), 1);
    // Deleting the last row leaves the cursor on the new last row, then on none.
    groups.last();
    groups.remove();
    QCOMPARE(groups.currentRow(), 0);
    groups.remove();
    QVERIFY(groups.isEmpty());
    QCOMPARE(groups.currentRow(), -1);
    QVERIFY(groups.eof());
    QVERIFY_THROWS_EXCEPTION(LirvenaError, groups.remove());
    QCOMPARE(count(s.db(), QStringLiteral("SprGroup")), 0);
}

void TestDataset::leavingRowPosts()
{
    Sample s;
    Dataset &klient = s.klient;
    klient.first();
    // Each way of leaving a row posts its pending edit first: next, locate, setSort and setFilter.
    // setSort keeps the cursor on client 9, so the edit made after it also goes to client 9.
    klient.setValue(QStringLiteral("info"), QStringLiteral("VIP"));
    klient.next(); // as a grid does when the cursor leaves the row
    QCOMPARE(klient.state(), Dataset::State::Browse);
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT info FROM SprKlient WHERE IDKlient = 1")).toString(),
        QStringLiteral("VIP"));
    klient.setValue(QStringLiteral("info"), QStringLiteral("B"));
    QVERIFY(klient.locate(QStringLiteral("IDKlient"), 9));
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT info FROM SprKlient WHERE IDKlient = 2")).toString(),
        QStringLiteral("B"));
    klient.setValue(QStringLiteral("info"), QStringLiteral("C"));
    klient.setSort(QStringLiteral("KlienteName"));
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT info FROM SprKlient WHERE IDKlient = 9")).toString(),
        QStringLiteral("C"));
    klient.setValue(QStringLiteral("info"), QStringLiteral("D"));
    klient.setFilter(QStringLiteral("IDKlient>0"));
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT info FROM SprKlient WHERE IDKlient = 9")).toString(),
        QStringLiteral("D"));
}

void TestDataset::badValueRefused()
{
    Sample s;
    Dataset &mat = s.mat;
    mat.setCurrentRow(0);
    try {
        // A value that does not convert throws from setValue itself, with a message naming what
        // was typed, and no edit is started.
        mat.setValue(QStringLiteral("PriceSklad"), QStringLiteral("12,5abc"));
        QFAIL("a bad number was taken");
    } catch (const LirvenaError &e) {
        QVERIFY(e.message().contains(QStringLiteral("12,5abc")));
    }
    // Nothing changed and no edit was started.
    QCOMPARE(mat.state(), Dataset::State::Browse);
    QCOMPARE(mat.currency(QStringLiteral("PriceSklad")), Currency::parseOrThrow(u"99.99"));
    // IDGroup is an integer field, so a decimal and a word are both refused. An impossible date,
    // 1e999 for a currency, an unknown field and a lookup field are refused too, and both datasets
    // stay browsing.
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             mat.setValue(QStringLiteral("IDGroup"), QStringLiteral("1,5")));
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             mat.setValue(QStringLiteral("IDGroup"), QStringLiteral("два")));
    QVERIFY_THROWS_EXCEPTION(
        LirvenaError, s.rasx.setValue(QStringLiteral("Date"), QStringLiteral("31.02.2026")));
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             mat.setValue(QStringLiteral("PriceSklad"), QStringLiteral("1e999")));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, mat.setValue(QStringLiteral("NoSuchField"), 1));
    QVERIFY_THROWS_EXCEPTION(
        LirvenaError, s.rasx.setValue(QStringLiteral("NewNameKlient"), QStringLiteral("x")));
    QCOMPARE(mat.state(), Dataset::State::Browse);
    QCOMPARE(s.rasx.state(), Dataset::State::Browse);
    // Dates are taken as people type them.
    s.rasx.setValue(QStringLiteral("Date"), QStringLiteral("05.03.2026"));
    s.rasx.post();
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT Date FROM RasxSklad WHERE NoDoc = 1")).toString(),
        QStringLiteral("2026-03-05"));
}

void TestDataset::overlongTextRefused_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::newRow("new row") << true;
    QTest::newRow("edited row") << false;
}

void TestDataset::overlongTextRefused()
{
    QFETCH(bool, inserting);
    Sample s;
    Dataset &mat = s.mat;
    // Row 4 is Шампунь (id 2). Its stored name is read back afterwards to show the refused edit
    // left it alone.
    mat.setCurrentRow(4);
    const qint64 id = mat.currentRowId();
    if (inserting)
        mat.append();
    // 151 characters, one over NameSklad's size of 150. setValue accepts them, and the refusal
    // comes only at post.
    const QString tooLong(151, QChar(0x0416));
    mat.setValue(QStringLiteral("NameSklad"), tooLong);
    mat.setValue(QStringLiteral("PriceSklad"), QStringLiteral("1"));
    try {
        mat.post();
        QFAIL("an over-long name was stored");
    } catch (const LirvenaError &e) {
        // The database's refusal, named by the field's title.
        QCOMPARE(e.message(),
                 QStringLiteral("Поле «Наименование» не может быть длиннее 150 символов"));
    }
    // After the refusal the row stays in Insert or Edit with the buffer intact. Neither the long
    // name nor the price of 1 (10000 ten-thousandths) reaches the table.
    QCOMPARE(mat.state(), inserting ? Dataset::State::Insert : Dataset::State::Edit);
    QCOMPARE(mat.text(QStringLiteral("NameSklad")), tooLong); // what was typed is still there
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad")), 5);
    QCOMPARE(s.db().scalar(QStringLiteral("SELECT NameSklad FROM MatSklad WHERE IDMatSklad = :id"),
                           {{QStringLiteral("id"), id}}).toString(),
             QString::fromUtf8("Шампунь"));
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad"), QStringLiteral("PriceSklad = 10000")), 0);
    // Leaving the row is refused the same way and keeps the cursor.
    const int row = mat.currentRow();
    QVERIFY_THROWS_EXCEPTION(LirvenaError, mat.first());
    QCOMPARE(mat.currentRow(), row);
    // Shortened, it goes in.
    mat.setValue(QStringLiteral("NameSklad"), tooLong.left(150));
    mat.post();
    QCOMPARE(mat.state(), Dataset::State::Browse);
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad"), QStringLiteral("length(NameSklad) = 150")),
             1);
    QCOMPARE(count(s.db(), QStringLiteral("MatSklad")), inserting ? 6 : 5);
}

void TestDataset::postOfVanishedRowReported()
{
    Sample s;
    Dataset &klient = s.klient;
    klient.first();
    // Client 1 is deleted behind the dataset's back. The write by key then finds no row, so post
    // throws and the row stays in Edit until cancel; nothing is re-inserted, and 9 clients remain.
    s.db().exec(QStringLiteral("DELETE FROM SprKlient WHERE IDKlient = 1"));
    klient.setValue(QStringLiteral("info"), QStringLiteral("lost?"));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, klient.post());
    QCOMPARE(klient.state(), Dataset::State::Edit);
    klient.cancel();
    QCOMPARE(count(s.db(), QStringLiteral("SprKlient")), 9);
}

void TestDataset::readOnlySources()
{
    Sample s;
    // A dataset over SQL refuses edit, append, remove and setValue, stays browsing and leaves the
    // table untouched.
    Dataset q(s.db(), QStringLiteral("ADOQ"));
    q.setSql(QStringLiteral("SELECT * FROM SprKlient"));
    q.open();
    QVERIFY_THROWS_EXCEPTION(LirvenaError, q.edit());
    QVERIFY_THROWS_EXCEPTION(LirvenaError, q.append());
    QVERIFY_THROWS_EXCEPTION(LirvenaError, q.remove());
    QVERIFY_THROWS_EXCEPTION(LirvenaError,
                             q.setValue(QStringLiteral("info"), QStringLiteral("x")));
    QCOMPARE(q.state(), Dataset::State::Browse);
    QCOMPARE(count(s.db(), QStringLiteral("SprKlient")), 10);
    // A table dataset that was never opened refuses append and requery.
    Dataset closed(s.db(), QStringLiteral("Closed"));
    closed.setTable(QStringLiteral("SprKlient"));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, closed.append());
    QVERIFY_THROWS_EXCEPTION(LirvenaError, closed.requery());
}

// ---- Re-reading and signals ------------------------------------------------------------------

void TestDataset::requeryKeepsCursor()
{
    Sample s;
    Dataset &mat = s.mat;
    QVERIFY(mat.locate(QStringLiteral("NameSklad"), QString::fromUtf8("Шампунь")));
    QCOMPARE(mat.currentRow(), 4);
    // Two names that sort before Шампунь push it from row 4 to row 6. requery emits one reset and
    // finds the same row again at its new place.
    s.db().exec(
        QString::fromUtf8("INSERT INTO MatSklad (NameSklad) VALUES ('Апельсины'), ('Бананы')"));
    QSignalSpy reset(&mat, &Dataset::reset);
    mat.requery();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(mat.rowCount(), 7);
    QCOMPARE(mat.text(QStringLiteral("NameSklad")), QString::fromUtf8("Шампунь"));
    QCOMPARE(mat.currentRow(), 6);
    // The current row vanished: the cursor stays near where it was.
    s.db().exec(QStringLiteral("DELETE FROM MatSklad WHERE IDMatSklad = 2"));
    mat.requery();
    QCOMPARE(mat.rowCount(), 6);
    QCOMPARE(mat.currentRow(), 5);
    s.db().exec(QStringLiteral("DELETE FROM MatSklad"));
    mat.requery();
    QVERIFY(mat.isEmpty());
    QCOMPARE(mat.currentRow(), -1);
    QVERIFY(mat.eof());
    // A re-read that fails leaves the rows that were there.
    mat.close();
    s.db().exec(QStringLiteral("INSERT INTO MatSklad (NameSklad) VALUES ('Один')"));
    mat.open();
    // Renaming the table makes the re-read fail; the dataset stays open with its one row and
    // values.
    s.db().exec(QStringLiteral("ALTER TABLE MatSklad RENAME TO MatSklad_old"));
    QVERIFY_THROWS_EXCEPTION(LirvenaError, mat.requery());
    QVERIFY(mat.isOpen());
    QCOMPARE(mat.rowCount(), 1);
    QCOMPARE(mat.text(QStringLiteral("NameSklad")), QString::fromUtf8("Один"));
}

void TestDataset::requeryPostsPendingEdit()
{
    Sample s;
    Dataset &klient = s.klient;
    klient.setCurrentRow(1);
    klient.setValue(QStringLiteral("info"), QStringLiteral("typed"));
    klient.requery(); // typed values are not lost
    QCOMPARE(klient.state(), Dataset::State::Browse);
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT info FROM SprKlient WHERE IDKlient = 2")).toString(),
        QStringLiteral("typed"));
    QCOMPARE(klient.text(QStringLiteral("info")), QStringLiteral("typed"));
    klient.setValue(QStringLiteral("info"), QStringLiteral("again"));
    // refreshCurrent also posts the pending edit before it re-reads the row.
    klient.refreshCurrent();
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT info FROM SprKlient WHERE IDKlient = 2")).toString(),
        QStringLiteral("again"));
}

void TestDataset::refreshCurrent()
{
    Sample s;
    Dataset &klient = s.klient;
    klient.setCurrentRow(2); // client 3
    // PV 990000 in ten-thousandths is 99. Clients 3 and 4 both change in the table, but only the
    // current row, client 3, is re-read, with one rowChanged for row 2. The sale lines hear
    // derivedChanged, so document 3, sold to client 3, shows Re.
    s.db().exec(QStringLiteral("UPDATE SprKlient SET PV = 990000, KlienteName = 'Re' "
                               "WHERE IDKlient IN (3, 4)"));
    QSignalSpy changed(&klient, &Dataset::rowChanged);
    QSignalSpy derived(&s.rasx, &Dataset::derivedChanged);
    klient.refreshCurrent();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 2);
    QVERIFY(derived.count() >= 1);
    QCOMPARE(klient.currency(QStringLiteral("PV")), Currency::fromInt(99));
    QCOMPARE(klient.text(QStringLiteral("KlienteName")), QStringLiteral("Re"));
    // Only the current row is re-read.
    QCOMPARE(klient.value(3, QStringLiteral("KlienteName")).toString(),
             QString::fromUtf8("Ёлкин Артём"));
    QCOMPARE(s.rasx.value(2, QStringLiteral("NewNameKlient")).toString(), QStringLiteral("Re"));
    QCOMPARE(klient.currentRow(), 2);
}

void TestDataset::changeSignals()
{
    Sample s;
    Dataset &mat = s.mat;
    QSignalSpy reset(&mat, &Dataset::reset);
    QSignalSpy changed(&mat, &Dataset::rowChanged);
    QSignalSpy inserted(&mat, &Dataset::rowInserted);
    QSignalSpy removed(&mat, &Dataset::rowRemoved);
    QSignalSpy current(&mat, &Dataset::currentChanged);
    QSignalSpy state(&mat, &Dataset::stateChanged);

    // next from row 0 emits currentChanged(1). The first setValue emits rowChanged(1) and one
    // stateChanged, and post emits a second stateChanged.
    mat.next();
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.takeFirst().first().toInt(), 1);
    mat.setValue(QStringLiteral("PV"), QStringLiteral("2"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.takeFirst().first().toInt(), 1);
    QCOMPARE(state.count(), 1);
    mat.post();
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.last().first().toInt(), 1);
    QCOMPARE(state.count(), 2);
    changed.clear();

    // append emits rowInserted(5) and currentChanged(5). The later post emits rowChanged for row 5
    // and no second rowInserted.
    mat.append();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().first().toInt(), 5);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.takeFirst().first().toInt(), 5);
    mat.setValue(QStringLiteral("NameSklad"), QStringLiteral("N"));
    mat.post();
    QCOMPARE(changed.last().first().toInt(), 5);
    QCOMPARE(inserted.count(), 1);

    mat.setCurrentRow(2);
    current.clear();
    mat.remove();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().toInt(), 2);
    QCOMPARE(reset.count(), 0); // none of this is a reset

    // requery, setSort, setFilter, close and open each emit one reset, five in all, while the
    // edits, appends and removes above emit none.
    mat.requery();
    mat.setSort(QStringLiteral("PV"));
    mat.setFilter(QStringLiteral("PV>=0"));
    mat.close();
    mat.open();
    QCOMPARE(reset.count(), 5);
}

// ---- The grid model --------------------------------------------------------------------------

void TestDataset::modelUnderTester()
{
    Sample s;
    Dataset &rasx = s.rasx;
    DatasetModel model(&rasx);
    // The tester checks the model's consistency on every change that follows.
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 10);
    // By default there is one column per field, lookups and calculated fields included, headed by
    // the field name and showing the dataset's display text.
    QCOMPARE(model.columnCount(), rasx.fieldCount());
    const int priceCol = model.columnOfField(QStringLiteral("Price"));
    const int nameCol = model.columnOfField(QStringLiteral("NewNameKlient"));
    QVERIFY(priceCol >= 0 && nameCol >= 0);
    QCOMPARE(model.data(model.index(0, priceCol)).toString(), QStringLiteral("10,50"));
    QCOMPARE(model.data(model.index(0, nameCol)).toString(), QString::fromUtf8("Иванова Мария"));
    QCOMPARE(model.headerData(priceCol, Qt::Horizontal).toString(), QStringLiteral("Price"));

    // Rows come and go in the middle and at the end.
    QSignalSpy rowsRemoved(&model, &QAbstractItemModel::rowsRemoved);
    // Removing row 4 (document 5) arrives as rowsRemoved starting at row 4, and document 6 moves
    // up into it.
    rasx.setCurrentRow(4);
    rasx.remove();
    QCOMPARE(rowsRemoved.count(), 1);
    QCOMPARE(rowsRemoved.first().at(1).toInt(), 4);
    QCOMPARE(model.rowCount(), 9);
    QCOMPARE(model.data(model.index(4, model.columnOfField(QStringLiteral("NoDoc")))).toString(),
             QStringLiteral("6"));
    // The appended row is added at the end, and its price shows as 3,00 once posted.
    rasx.append();
    QCOMPARE(model.rowCount(), 10);
    rasx.setValue(QStringLiteral("NoDoc"), 11);
    rasx.setValue(QStringLiteral("Price"), QStringLiteral("3"));
    rasx.post();
    QCOMPARE(model.data(model.index(9, priceCol)).toString(), QStringLiteral("3,00"));
    // An append followed by cancel leaves 10 rows; removing the first and last rows brings the
    // model to 8.
    rasx.append();
    rasx.cancel();
    QCOMPARE(model.rowCount(), 10);
    rasx.first();
    rasx.remove();
    rasx.last();
    rasx.remove();
    QCOMPARE(model.rowCount(), 8);

    // Whole changes.
    rasx.setSort(QStringLiteral("Price"), false);
    QCOMPARE(model.data(model.index(0, priceCol)).toString(), QStringLiteral("310,00"));
    rasx.setFilter(QStringLiteral("NoDoc>=5"));
    QCOMPARE(model.rowCount(), rasx.rowCount());
    rasx.requery();
    // Renaming every client and re-reading klient changes the lookup column of every rasx row, and
    // the model shows the new name with no change to rasx's own rows.
    s.db().exec(QString::fromUtf8("UPDATE SprKlient SET KlienteName = 'Новое имя'"));
    s.klient.requery(); // the lookups of every row change
    QCOMPARE(model.data(model.index(0, nameCol)).toString(), QString::fromUtf8("Новое имя"));
    rasx.setFilter(QString());
    // Once closed, the model has no rows and any index gives an invalid value; reopening restores
    // the 8 rows.
    rasx.close();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    rasx.open();
    QCOMPARE(model.rowCount(), 8);

    // Chosen columns with two-level titles.
    model.setColumns({{QStringLiteral("NoDoc"), QString::fromUtf8("Документ|Номер")},
                      {QStringLiteral("Total"), QString::fromUtf8("Документ|Сумма")},
                      {QStringLiteral("NoSuchField"), QStringLiteral("?")}});
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Документ|Сумма"));
    QVERIFY(!model.data(model.index(0, 2)).isValid());
    rasx.requery();
    QCOMPARE(model.columnCount(), 3);
    rasx.setCurrentRow(3);
    rasx.remove();
    QCOMPARE(model.rowCount(), 7);
}

void TestDataset::modelEditing()
{
    Sample s;
    Dataset &rasx = s.rasx;
    DatasetModel model(&rasx);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int priceCol = model.columnOfField(QStringLiteral("Price"));
    const int nameCol = model.columnOfField(QStringLiteral("NewNameKlient"));
    const int totalCol = model.columnOfField(QStringLiteral("Total"));
    // Only stored columns are editable; the lookup and calculated columns are not.
    QVERIFY(model.flags(model.index(0, priceCol)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(0, nameCol)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(0, totalCol)) & Qt::ItemIsEditable));
    // The edit role gives the short decimal text "12,5", where the display role shows "12,50".
    QCOMPARE(model.data(model.index(1, priceCol), Qt::EditRole).toString(),
             QStringLiteral("12,5"));

    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    // setData moves the cursor to the edited row and starts the edit. Total follows the buffer, 2
    // × 20 = 40, while the table still holds 12.5 (125000).
    QVERIFY(model.setData(model.index(1, priceCol), QStringLiteral("20")));
    QVERIFY(dataChanged.count() >= 1);
    QCOMPARE(rasx.currentRow(), 1);
    QCOMPARE(rasx.state(), Dataset::State::Edit);
    QCOMPARE(model.data(model.index(1, priceCol)).toString(), QStringLiteral("20,00"));
    QCOMPARE(model.data(model.index(1, totalCol)).toString(), QStringLiteral("40,00"));
    const QString priceOf2 = QStringLiteral("SELECT Price FROM RasxSklad WHERE NoDoc = 2");
    QCOMPARE(s.db().scalar(priceOf2).toLongLong(), 125000); // not yet written
    // Editing another row posts the first.
    QVERIFY(model.setData(model.index(2, priceCol), QStringLiteral("300")));
    QCOMPARE(s.db().scalar(priceOf2).toLongLong(), 200000);
    rasx.post();

    // A bad number: refused with a message, nothing stored, nothing pending.
    QVERIFY(!model.setData(model.index(3, priceCol), QStringLiteral("десять")));
    QVERIFY(!model.lastError().isEmpty());
    QVERIFY(model.lastError().contains(QString::fromUtf8("десять")));
    QCOMPARE(rasx.state(), Dataset::State::Browse);
    QCOMPARE(model.data(model.index(3, priceCol)).toString(), QStringLiteral("10,50"));
    QCOMPARE(
        s.db().scalar(QStringLiteral("SELECT Price FROM RasxSklad WHERE NoDoc = 4")).toLongLong(),
        105000);
    // A value the database refuses on leaving the row: the message, the row kept in edit.
    Dataset klient(s.db(), QStringLiteral("K"));
    klient.setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
    klient.open();
    DatasetModel km(&klient);
    QAbstractItemModelTester ktester(&km, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int infoCol = km.columnOfField(QStringLiteral("info"));
    // 101 characters exceed info's limit of 100, but setData only fills the buffer. Setting row 1
    // must first leave row 0, whose post the database refuses. setData then fails with that
    // message, the cursor stays on row 0 in Edit, and no info is written.
    QVERIFY(km.setData(km.index(0, infoCol), QString(101, u'x')));
    QVERIFY(!km.setData(km.index(1, infoCol), QStringLiteral("y")));
    QCOMPARE(km.lastError(),
             QStringLiteral("Поле «Доп.информация» не может быть длиннее 100 символов"));
    QCOMPARE(klient.currentRow(), 0);
    QCOMPARE(klient.state(), Dataset::State::Edit);
    QCOMPARE(count(s.db(), QStringLiteral("SprKlient"), QStringLiteral("info IS NOT NULL")), 0);
    klient.cancel();
    // A read-only query gives a read-only grid.
    Dataset q(s.db(), QStringLiteral("Q"));
    q.setSql(QStringLiteral("SELECT NoDoc FROM RasxSklad"));
    q.open();
    DatasetModel qm(&q);
    QVERIFY(!(qm.flags(qm.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!qm.setData(qm.index(0, 0), 5));
}

#include "test_dataset.moc"

// main runs the returned object through QTest::qExec and deletes it afterwards.
QObject *makeTestDataset()
{
    return new TestDataset;
}
