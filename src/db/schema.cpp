/*
 * Describes the books' schema as data and turns it into SQL: the eight current tables, the
 * closed-month history tables, their indexes, and the scratch and bonus-run tables written as
 * fixed text. The TableDef and IndexDef lists are built once, on first use, in function-local
 * statics, and the lookups hand out pointers into them that stay valid while the program runs.
 * create builds new books in one transaction through the connection's SqlDialect, while addHistory
 * and ensureBonusRunTables add later parts to existing books and can be run again. missingParts
 * and foreignObjects compare a database against these definitions, and textTooLongMessage turns a
 * failed length check into a message naming the field's caption.
 */
#include "schema.h"
#include "database.h"
#include "sqldialect.h"
#include "statement.h"
#include "transaction.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Every column starts from here: the name is read as Latin-1 and every other ColumnDef field keeps
// its default, so only text() sets a size and a title.
ColumnDef column(const char *name, FieldType type)
{
    ColumnDef c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    return c;
}
// An Integer column flagged as the table's counter; how a counter is declared is left to the
// dialect's columnSql, and on the server rowIdColumnSql takes its value as the row number.
ColumnDef counter(const char *name)
{
    ColumnDef c = column(name, FieldType::Integer);
    c.counter = true;
    return c;
}
ColumnDef integer(const char *name) { return column(name, FieldType::Integer); }
ColumnDef money(const char *name) { return column(name, FieldType::Currency); }
ColumnDef date(const char *name) { return column(name, FieldType::Date); }
// size is the character limit that textSize reports and the too-long message quotes; title is the
// caption that message shows instead of the column name.
ColumnDef text(const char *name, int size, const char *title)
{
    ColumnDef c = column(name, FieldType::Text);
    c.size = size;
    c.title = QString::fromUtf8(title);
    return c;
}

// The order here is the order create makes the tables in and missingParts reports them in; the
// Russian strings are the captions of the text fields.
std::vector<TableDef> buildTables()
{
    return {
        {QStringLiteral("SprKlient"),
         {integer("IDKlient"), text("KlienteName", 100, "Наименование"),
          text("KlienteAdress", 100, "Адрес"), text("Passport", 100, "Паспорт"),
          integer("IDTopKlient"), text("info", 100, "Доп.информация"), money("PV"),
          money("Grand"), date("DateLastSale")}},
        {QStringLiteral("MatSklad"),
         {counter("IDMatSklad"), text("NameSklad", 150, "Наименование"), money("PriceSklad"),
          text("EdIzm", 10, "Ед.измерения"), money("PV"), money("OstKolVo"), money("OstSum"),
          text("NameKlient", 100, "Поставщик"), text("Proizved", 50, "Производитель"),
          integer("IDGroup"), money("Ves"), money("PriceZakup")}},
        {QStringLiteral("PrihSklad"),
         {counter("IDPrih"), integer("IDMatSklad"), money("Kol"), money("Price"), money("Sum"),
          date("Date"), text("Postavchik", 50, "Поставщик"), integer("NoDoc")}},
        {QStringLiteral("RasxSklad"),
         {counter("IDRasx"), integer("IDMatSklad"), money("Kol"), money("Price"), money("Sum"),
          date("Date"), integer("NoDoc"), integer("IDKlient"), money("PV")}},
        {QStringLiteral("SprGroup"),
         {integer("IDGroup"), text("NameGroup", 100, "Наименование группы")}},
        {QStringLiteral("SprEdIzm"), {text("NameEdIzm", 20, "Ед.измерения")}},
        {QStringLiteral("Config"),
         {counter("IDConfig"), text("Kval1", 50, "Первая квалификация"),
          text("Kval2", 50, "Вторая квалификация"), money("Kval1Stav"), money("Kva2Stav"),
          integer("Level1"), integer("Level2"), money("RasxFirm"), money("ProcMain"),
          money("ProcOf1Level"), money("ProcOf2Level"), money("ProcOf3Level")}},
        {QStringLiteral("Firm"),
         {text("Name", 150, "Наименование организации"), text("RS", 50, "Р/с"),
          text("INN", 20, "ИНН"), text("KPP", 20, "КПП"), text("FIOBuh", 100, "ФИО бухгалтера"),
          text("FIORuk", 100, "ФИО руководителя"), text("Adress", 200, "Адрес организации"),
          text("Bank", 150, "Наименование банка"), text("KS", 50, "К/с"),
          text("Bik", 20, "Бик"), text("Tel", 50, "Телефон")}},
    };
}

// The closed months: what the month close moved out of the current tables, with the clients,
// goods, groups, organisation and settings as they stood, so that a closed month stays
// readable. Every row carries the IDClose of its close.
std::vector<TableDef> buildHistoryTables()
{
    // IDClose is a counter only in ClosedMonth; in each Arx table it is a plain integer naming the
    // close the row belongs to.
    return {
        {QStringLiteral("ClosedMonth"),
         {counter("IDClose"), text("Period", 7, "Период"), date("ClosedAt"),
          integer("Receipts"), integer("Issues"), money("Revenue"), money("Points"),
          money("Paid"), text("Kval1", 50, "Первая квалификация"),
          text("Kval2", 50, "Вторая квалификация"), money("Kval1Stav"), money("Kva2Stav"),
          integer("Level1"), integer("Level2"), money("RasxFirm"), money("ProcMain"),
          money("ProcOf1Level"), money("ProcOf2Level"), money("ProcOf3Level")}},
        {QStringLiteral("ArxPrihSklad"),
         {integer("IDClose"), integer("IDPrih"), integer("IDMatSklad"), money("Kol"),
          money("Price"), money("Sum"), date("Date"), text("Postavchik", 50, "Поставщик"),
          integer("NoDoc")}},
        {QStringLiteral("ArxRasxSklad"),
         {integer("IDClose"), integer("IDRasx"), integer("IDMatSklad"), money("Kol"),
          money("Price"), money("Sum"), date("Date"), integer("NoDoc"), integer("IDKlient"),
          money("PV")}},
        {QStringLiteral("ArxKlient"),
         {integer("IDClose"), integer("IDKlient"), integer("IDTopKlient"),
          text("KlienteName", 100, "Наименование"), money("PV"), money("Grand"),
          date("DateLastSale")}},
        {QStringLiteral("ArxMatSklad"),
         {integer("IDClose"), integer("IDMatSklad"), text("NameSklad", 150, "Наименование"),
          integer("IDGroup"), text("EdIzm", 10, "Ед.измерения"),
          text("Proizved", 50, "Производитель"), text("NameKlient", 100, "Поставщик"),
          money("PriceSklad"), money("PriceZakup"), money("PV"), money("OstKolVo"),
          money("OstSum"), money("OstKolVoEnd"), money("OstSumEnd")}},
        {QStringLiteral("ArxGroup"),
         {integer("IDClose"), integer("IDGroup"), text("NameGroup", 100, "Наименование группы")}},
        {QStringLiteral("ArxFirm"),
         {integer("IDClose"), text("Name", 150, "Наименование организации"),
          text("RS", 50, "Р/с"), text("INN", 20, "ИНН"), text("KPP", 20, "КПП"),
          text("FIOBuh", 100, "ФИО бухгалтера"), text("FIORuk", 100, "ФИО руководителя"),
          text("Adress", 200, "Адрес организации"), text("Bank", 150, "Наименование банка"),
          text("KS", 50, "К/с"), text("Bik", 20, "Бик"), text("Tel", 50, "Телефон")}},
    };
}

} // namespace

namespace Schema {

// Built on the first call; the vector lives until the program ends, so references and pointers
// into it stay valid.
const std::vector<TableDef> &historyTables()
{
    static const std::vector<TableDef> all = buildHistoryTables();
    return all;
}

// Unlike indexes(), every statement here carries IF NOT EXISTS, so addHistory can run again on
// books that already have some of them.
const std::vector<IndexDef> &historyIndexes()
{
    static const std::vector<IndexDef> all = [] {
        const auto ix = [](const char *name, const char *table, const char *sql) {
            return IndexDef{QString::fromLatin1(name), QString::fromLatin1(table),
                            QString::fromLatin1(sql)};
        };
        // A closed month's rows are found by their IDClose: its first and last row, which
        // enclose them (a close appends them together), and its per-item sums, read from
        // the index alone as the current tables' are.
        return std::vector<IndexDef>{
            ix("ArxPrihSklad_IDClose", "ArxPrihSklad",
               "CREATE INDEX IF NOT EXISTS ArxPrihSklad_IDClose ON ArxPrihSklad(IDClose)"),
            ix("ArxPrihSklad_IDMatSklad", "ArxPrihSklad",
               "CREATE INDEX IF NOT EXISTS ArxPrihSklad_IDMatSklad "
               "ON ArxPrihSklad(IDClose, IDMatSklad, Kol, Sum)"),
            ix("ArxRasxSklad_IDClose", "ArxRasxSklad",
               "CREATE INDEX IF NOT EXISTS ArxRasxSklad_IDClose ON ArxRasxSklad(IDClose)"),
            ix("ArxRasxSklad_IDMatSklad", "ArxRasxSklad",
               "CREATE INDEX IF NOT EXISTS ArxRasxSklad_IDMatSklad "
               "ON ArxRasxSklad(IDClose, IDMatSklad, Kol, Sum)"),
            ix("ArxKlient_IDClose", "ArxKlient",
               "CREATE INDEX IF NOT EXISTS ArxKlient_IDClose ON ArxKlient(IDClose)"),
            ix("ArxMatSklad_IDClose", "ArxMatSklad",
               "CREATE INDEX IF NOT EXISTS ArxMatSklad_IDClose ON ArxMatSklad(IDClose)"),
            ix("ArxGroup_IDClose", "ArxGroup",
               "CREATE INDEX IF NOT EXISTS ArxGroup_IDClose ON ArxGroup(IDClose)"),
            ix("ArxFirm_IDClose", "ArxFirm",
               "CREATE INDEX IF NOT EXISTS ArxFirm_IDClose ON ArxFirm(IDClose)"),
        };
    }();
    return all;
}

// Only the prefix changes: "CREATE TABLE ArxGroup (...)" becomes "CREATE TABLE IF NOT EXISTS
// ArxGroup (...)", so a table that is already present is passed over instead of failing.
QString createHistoryTableSql(const TableDef &table, const SqlDialect &dialect)
{
    return createTableSql(table, dialect).replace(QStringLiteral("CREATE TABLE "),
                                         QStringLiteral("CREATE TABLE IF NOT EXISTS "));
}

// True only when all seven history tables exist; a single missing one gives false, and addHistory
// then makes just what is absent.
bool hasHistory(Database &db)
{
    for (const auto &t : historyTables())
        if (!db.hasTable(t.name))
            return false;
    return true;
}

// Opens no transaction of its own: inside create it runs in create's transaction, and any other
// caller gets one statement at a time. Tables come before the indexes built on them.
void addHistory(Database &db)
{
    for (const auto &t : historyTables())
        db.exec(createHistoryTableSql(t, db.dialect()));
    for (const auto &ix : historyIndexes())
        db.exec(ix.sql);
}

const std::vector<TableDef> &tables()
{
    static const std::vector<TableDef> all = buildTables();
    return all;
}

// A case-insensitive match over the current tables only; a history, bonus-run or scratch table
// gives null.
const TableDef *table(const QString &name)
{
    for (const auto &t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Only Text columns of current tables count; any other pair fails the assertion in a debug build
// and gives 0 otherwise.
int textSize(const QString &table, const QString &column)
{
    if (const TableDef *t = Schema::table(table))
        for (const auto &c : t->columns)
            if (c.type == FieldType::Text && c.name.compare(column, Qt::CaseInsensitive) == 0)
                return c.size;
    Q_ASSERT_X(false, "Schema::textSize", "no such text column");
    return 0;
}

// Searches the current tables, then the history tables, and the first column of that name wins
// whatever table the caller meant: "PV" answers with SprKlient's definition and "Name" with
// Firm's.
const ColumnDef *columnByName(const QString &name)
{
    for (const auto &t : tables())
        for (const auto &c : t.columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
    // The scratch table's own columns.
    for (const auto &t : historyTables())
        for (const auto &c : t.columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
    // KolVo belongs to the _Mat scratch table, which has no TableDef, so it is declared here as a
    // Currency column for lookups by name to find it.
    static const ColumnDef kolVo = column("KolVo", FieldType::Currency);
    if (name.compare(kolVo.name, Qt::CaseInsensitive) == 0)
        return &kolVo;
    return nullptr;
}

// Columns in their listed order, then the dialect's row-id column when it gives one (it gives none
// on SQLite); SprEdIzm on SQLite becomes "CREATE TABLE SprEdIzm (" plus NameEdIzm's columnSql plus
// ")".
QString createTableSql(const TableDef &table, const SqlDialect &dialect)
{
    QStringList cols;
    for (const auto &c : table.columns)
        cols << dialect.columnSql(c);
    if (const QString rowId = dialect.rowIdColumnSql(table); !rowId.isEmpty())
        cols << rowId;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, cols.join(QStringLiteral(", ")));
}

// Everything runs inside one Transaction committed only at the end, so an exec that throws leaves
// before the commit. The dialect's functions and books mark come first, and both lists are empty
// on SQLite; then the tables, their indexes, the history part and the starting rows.
void create(Database &db)
{
    Transaction tx(db);
    for (const QString &sql : db.dialect().functionsSql())
        db.exec(sql);
    for (const QString &sql : db.dialect().booksMarkSql(Version))
        db.exec(sql);
    for (const auto &t : tables())
        db.exec(createTableSql(t, db.dialect()));
    for (const auto &ix : indexes())
        db.exec(ix.sql);
    addHistory(db);
    // Six starting units of measure, each inserted with its name bound as :n.
    for (const char *unit : {"шт", "кг", "л", "уп", "м", "компл"})
        db.exec(QStringLiteral("INSERT INTO SprEdIzm (NameEdIzm) VALUES (:n)"),
                {{QStringLiteral("n"), QString::fromUtf8(unit)}});
    // Config gets its single row: levels 1 and 2, every rate zero and both qualification names
    // empty.
    db.exec(QStringLiteral(
        "INSERT INTO Config (Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, "
        "ProcMain, ProcOf1Level, ProcOf2Level, ProcOf3Level) "
        "VALUES ('', '', 0, 0, 1, 2, 0, 0, 0, 0, 0)"));
    // Firm starts with one row whose name is empty.
    db.exec(QStringLiteral("INSERT INTO Firm (Name) VALUES ('')"));
    tx.commit();
}

// The statements written here lack IF NOT EXISTS, so they run once, from create on new books; a
// second run fails on the existing index.
const std::vector<IndexDef> &indexes()
{
    static const std::vector<IndexDef> all = [] {
        const auto ix = [](const char *name, const char *table, const char *sql) {
            return IndexDef{QString::fromLatin1(name), QString::fromLatin1(table),
                            QString::fromLatin1(sql)};
        };
        return std::vector<IndexDef>{
            ix("SprKlient_IDKlient", "SprKlient",
               "CREATE UNIQUE INDEX SprKlient_IDKlient ON SprKlient(IDKlient)"),
            ix("SprKlient_IDTopKlient", "SprKlient",
               "CREATE INDEX SprKlient_IDTopKlient ON SprKlient(IDTopKlient)"),
            ix("RasxSklad_IDKlient", "RasxSklad",
               "CREATE INDEX RasxSklad_IDKlient ON RasxSklad(IDKlient)"),
            // The sale window proposes Max(NoDoc) + 1 for every new document.
            ix("RasxSklad_NoDoc", "RasxSklad", NoDocIndexSql),
            // The per-item indexes also carry the summed columns, so the month's sums per
            // item are read from the index alone (several times faster at a million issue
            // lines).
            ix("RasxSklad_IDMatSklad", "RasxSklad",
               "CREATE INDEX RasxSklad_IDMatSklad ON RasxSklad(IDMatSklad, Kol, Sum)"),
            ix("PrihSklad_IDMatSklad", "PrihSklad",
               "CREATE INDEX PrihSklad_IDMatSklad ON PrihSklad(IDMatSklad, Kol, Sum)"),
        };
    }();
    return all;
}

// For each current table the dialect's column query runs with :t bound to its name. No rows means
// the table is absent, and it is listed by name alone; otherwise each absent column is listed as
// Table.Column, e.g. "MatSklad.PriceZakup". Names are compared in lower case, and neither history
// tables nor indexes are checked here.
QStringList missingParts(Database &db)
{
    QStringList missing;
    for (const auto &t : tables()) {
        Statement st(db, db.dialect().columnNamesSql());
        st.bind(QStringLiteral("t"), t.name);
        QStringList have;
        while (st.step())
            have << st.text(0).toLower();
        if (have.isEmpty()) {
            missing << t.name;
            continue;
        }
        for (const auto &c : t.columns)
            if (!have.contains(c.name.toLower()))
                missing << t.name + u'.' + c.name;
    }
    return missing;
}

// Reads SQLite's check-failure text and gives an empty string when it does not match. For example,
// "CHECK constraint failed: length(NameSklad) <= 150" yields NameSklad and 150, and NameSklad is
// first found in MatSklad with the caption «Наименование».
QString textTooLongMessage(const QString &checkFailure)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(CHECK constraint failed: length\((\w+)\) <= (\d+))"));
    const auto match = pattern.match(checkFailure);
    if (!match.hasMatch())
        return {};
    return textTooLongMessage(match.captured(1), match.captured(2).toInt());
}

// Integer and money columns, KolVo and unknown names have no title, so the message names them by
// the column name as given.
QString textTooLongMessage(const QString &columnName, int size)
{
    const ColumnDef *column = columnByName(columnName);
    const QString title = column && !column->title.isEmpty() ? column->title : columnName;
    return QStringLiteral("Поле «%1» не может быть длиннее %2 символов").arg(title).arg(size);
}

// The arguments are pasted into the text, not bound: ("ArxPrihSklad", "K", "S", "IDClose = :c")
// gives "SELECT IDMatSklad, Sum(Kol) AS K, Sum(Sum) AS S FROM ArxPrihSklad WHERE IDClose = :c
// GROUP BY IDMatSklad", which reads only columns that ArxPrihSklad_IDMatSklad carries.
QString itemSumsSql(const QString &table, const QString &kolAs, const QString &sumAs,
                    const QString &where)
{
    QString sql = QStringLiteral("SELECT IDMatSklad, Sum(Kol) AS %1, Sum(Sum) AS %2 FROM %3")
                      .arg(kolAs, sumAs, table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql + QStringLiteral(" GROUP BY IDMatSklad");
}

// When the dialect gives a row-id column, keyed by IDMatSklad through a one-column counter
// TableDef, it is spliced in before the final parenthesis at sql.size() - 1; on SQLite the text
// stays as written.
QString createMatSql(const SqlDialect &dialect)
{
    QString sql = QStringLiteral(
        "CREATE TABLE _Mat (IDMatSklad INTEGER PRIMARY KEY, "
        "NameSklad TEXT CHECK(length(NameSklad) <= 100), KolVo INTEGER, Price INTEGER, "
        "PV INTEGER, EdIzm TEXT CHECK(length(EdIzm) <= 255))");
    // Its rows are known by the item, as SQLite's rowid of an INTEGER PRIMARY KEY is.
    const TableDef keyed{QStringLiteral("_Mat"), {counter("IDMatSklad")}};
    if (const QString rowId = dialect.rowIdColumnSql(keyed); !rowId.isEmpty())
        sql.insert(sql.size() - 1, QStringLiteral(", ") + rowId);
    return sql;
}

// Each statement has to begin with "CREATE TABLE IF NOT EXISTS name", because foreignObjects reads
// the table's name from that prefix.
const QStringList &bonusRunSql()
{
    static const QStringList all = {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS BonusRun (IDRun INTEGER PRIMARY KEY AUTOINCREMENT, "
            "Created TEXT, Kind TEXT CHECK(length(Kind) <= 10), "
            "Note TEXT CHECK(length(Note) <= 100), Kval1Stav INTEGER, Kva2Stav INTEGER, "
            "ProcMain INTEGER, ProcOf1Level INTEGER, ProcOf2Level INTEGER, "
            "ProcOf3Level INTEGER, Fingerprint TEXT, Clients INTEGER, Points INTEGER)"),
        // Keyed by run and client, so a run's lines are written and read in one stretch.
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS BonusRunLine (IDRun INTEGER NOT NULL, "
            "IDKlient INTEGER NOT NULL, Own INTEGER, L1 INTEGER, L2 INTEGER, L3 INTEGER, "
            "Qual1 INTEGER, Qual2 INTEGER, Points INTEGER, PRIMARY KEY (IDRun, IDKlient)) "
            "WITHOUT ROWID"),
    };
    return all;
}

// Nothing runs when both tables exist; otherwise both statements run in one transaction, and IF
// NOT EXISTS passes over the one already present.
void ensureBonusRunTables(Database &db)
{
    if (db.hasTable(QStringLiteral("BonusRun")) && db.hasTable(QStringLiteral("BonusRunLine")))
        return;
    Transaction tx(db);
    for (const QString &sql : bonusRunSql())
        db.exec(sql);
    tx.commit();
}

namespace {

// A definition as SQLite keeps it: "IF NOT EXISTS" is not stored, spacing and case vary.
QString definition(QString sql)
{
    // Only the phrase with a space on each side is removed; then runs of whitespace collapse to
    // one space and the text is lowered, so "CREATE  INDEX IF NOT EXISTS Ix ON T(A)" becomes
    // "create index ix on t(a)".
    sql.replace(QStringLiteral(" IF NOT EXISTS "), QStringLiteral(" "), Qt::CaseInsensitive);
    return sql.simplified().toLower();
}

} // namespace

// Reads the SQLite catalogue. Every expected table (current, _Mat, bonus-run, history) and index
// is turned into its normalised definition, then each catalogue entry, in rowid order, is matched
// by lower-case name and compared by normalised text. The result lists in Russian each unknown or
// differing table and index, every trigger and view, and any other object.
QStringList foreignObjects(Database &db)
{
    QHash<QString, QString> tablesOurs; // lower-case name -> definition
    for (const auto &t : tables())
        tablesOurs.insert(t.name.toLower(), definition(createTableSql(t)));
    // _Mat has no TableDef, so its expected text comes from createMatSql.
    tablesOurs.insert(QStringLiteral("_mat"), definition(createMatSql()));
    static const QRegularExpression tableName(
        QStringLiteral("^create table if not exists (\\w+)"));
    for (const QString &sql : bonusRunSql())
        tablesOurs.insert(tableName.match(sql.toLower()).captured(1), definition(sql));
    for (const auto &t : historyTables())
        tablesOurs.insert(t.name.toLower(), definition(createTableSql(t)));
    QHash<QString, QString> indexesOurs;
    for (const auto &ix : indexes())
        indexesOurs.insert(ix.name.toLower(), definition(ix.sql));
    for (const auto &ix : historyIndexes())
        indexesOurs.insert(ix.name.toLower(), definition(ix.sql));
    // sqlite_sequence appears once a table with AUTOINCREMENT such as BonusRun exists, and
    // sqlite_stat1 to 4 are made by ANALYZE; both belong to SQLite itself.
    static const QRegularExpression sqliteOwn(QStringLiteral("^sqlite_(sequence|stat[1-4])$"),
                                              QRegularExpression::CaseInsensitiveOption);

    QStringList foreign;
    Statement st(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                    "ORDER BY rowid"));
    while (st.step()) {
        const QString type = st.text(0);
        const QString name = st.text(1);
        const QString key = name.toLower();
        const QString table = st.text(2).toLower();
        // Taken before the text is normalised, since only a null definition marks an index that
        // SQLite made itself.
        const bool noSql = st.isNull(3);
        const QString sql = definition(st.text(3));
        if (type == QLatin1String("table")) {
            if (sqliteOwn.match(name).hasMatch())
                continue;
            const auto ours = tablesOurs.constFind(key);
            // An unknown name is listed as such; a known name whose normalised text differs is
            // listed as changed.
            if (ours == tablesOurs.constEnd())
                foreign << QStringLiteral("таблица «%1»").arg(name);
            else if (*ours != sql)
                foreign << QStringLiteral("таблица «%1» с другим описанием").arg(name);
        } else if (type == QLatin1String("index")) {
            // SQLite makes these for a table's own constraints; the table is checked itself.
            if (noSql && key.startsWith(QLatin1String("sqlite_autoindex_"))
                && tablesOurs.contains(table))
                continue;
            const auto ours = indexesOurs.constFind(key);
            if (ours == indexesOurs.constEnd())
                foreign << QStringLiteral("индекс «%1»").arg(name);
            else if (*ours != sql)
                foreign << QStringLiteral("индекс «%1» с другим описанием").arg(name);
        } else if (type == QLatin1String("trigger")) {
            // These books define no triggers or views, so each one found is reported.
            foreign << QStringLiteral("триггер «%1»").arg(name);
        } else if (type == QLatin1String("view")) {
            foreign << QStringLiteral("представление «%1»").arg(name);
        } else {
            foreign << QStringLiteral("объект «%1» (%2)").arg(name, type);
        }
    }
    return foreign;
}

} // namespace Schema
