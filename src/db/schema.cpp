#include "schema.h"
#include "database.h"
#include "statement.h"
#include "transaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

ColumnDef column(const char *name, FieldType type)
{
    ColumnDef c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    return c;
}
ColumnDef counter(const char *name)
{
    ColumnDef c = column(name, FieldType::Integer);
    c.counter = true;
    return c;
}
ColumnDef integer(const char *name) { return column(name, FieldType::Integer); }
ColumnDef money(const char *name) { return column(name, FieldType::Currency); }
ColumnDef date(const char *name) { return column(name, FieldType::Date); }
ColumnDef text(const char *name, int size, const char *title)
{
    ColumnDef c = column(name, FieldType::Text);
    c.size = size;
    c.title = QString::fromUtf8(title);
    return c;
}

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

} // namespace

namespace Schema {

const std::vector<TableDef> &tables()
{
    static const std::vector<TableDef> all = buildTables();
    return all;
}

const TableDef *table(const QString &name)
{
    for (const auto &t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const ColumnDef *columnByName(const QString &name)
{
    for (const auto &t : tables())
        for (const auto &c : t.columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
    // The scratch table's own columns.
    static const ColumnDef kolVo = column("KolVo", FieldType::Currency);
    if (name.compare(kolVo.name, Qt::CaseInsensitive) == 0)
        return &kolVo;
    return nullptr;
}

QString createTableSql(const TableDef &table)
{
    QStringList cols;
    for (const auto &c : table.columns) {
        if (c.counter) {
            cols << QStringLiteral("%1 INTEGER PRIMARY KEY AUTOINCREMENT").arg(c.name);
        } else if (c.type == FieldType::Text) {
            cols << QStringLiteral("%1 TEXT CHECK(length(%1) <= %2)").arg(c.name).arg(c.size);
        } else if (c.type == FieldType::Date) {
            cols << QStringLiteral("%1 TEXT").arg(c.name);
        } else {
            cols << QStringLiteral("%1 INTEGER").arg(c.name);
        }
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, cols.join(QStringLiteral(", ")));
}

void create(Database &db)
{
    Transaction tx(db);
    for (const auto &t : tables())
        db.exec(createTableSql(t));
    db.exec(QStringLiteral("CREATE UNIQUE INDEX SprKlient_IDKlient ON SprKlient(IDKlient)"));
    db.exec(QStringLiteral("CREATE INDEX SprKlient_IDTopKlient ON SprKlient(IDTopKlient)"));
    // The per-item indexes also carry the summed columns, so the month's sums per item are
    // read from the index alone (several times faster at a million issue lines).
    db.exec(QStringLiteral("CREATE INDEX RasxSklad_IDKlient ON RasxSklad(IDKlient)"));
    // The sale window proposes Max(NoDoc) + 1 for every new document.
    db.exec(QString::fromLatin1(NoDocIndexSql));
    db.exec(
        QStringLiteral("CREATE INDEX RasxSklad_IDMatSklad ON RasxSklad(IDMatSklad, Kol, Sum)"));
    db.exec(
        QStringLiteral("CREATE INDEX PrihSklad_IDMatSklad ON PrihSklad(IDMatSklad, Kol, Sum)"));
    for (const char *unit : {"шт", "кг", "л", "уп", "м", "компл"})
        db.exec(QStringLiteral("INSERT INTO SprEdIzm (NameEdIzm) VALUES (:n)"),
                {{QStringLiteral("n"), QString::fromUtf8(unit)}});
    db.exec(QStringLiteral(
        "INSERT INTO Config (Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, "
        "ProcMain, ProcOf1Level, ProcOf2Level, ProcOf3Level) "
        "VALUES ('', '', 0, 0, 1, 2, 0, 0, 0, 0, 0)"));
    db.exec(QStringLiteral("INSERT INTO Firm (Name) VALUES ('')"));
    tx.commit();
}

QStringList missingParts(Database &db)
{
    QStringList missing;
    for (const auto &t : tables()) {
        Statement st(db, QStringLiteral("SELECT name FROM pragma_table_info(:t)"));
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

QString textTooLongMessage(const QString &checkFailure)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(CHECK constraint failed: length\((\w+)\) <= (\d+))"));
    const auto match = pattern.match(checkFailure);
    if (!match.hasMatch())
        return {};
    const ColumnDef *column = columnByName(match.captured(1));
    const QString title = column && !column->title.isEmpty() ? column->title
                                                             : match.captured(1);
    return QStringLiteral("Поле «%1» не может быть длиннее %2 символов")
        .arg(title, match.captured(2));
}

QString createMatSql()
{
    return QStringLiteral(
        "CREATE TABLE _Mat (IDMatSklad INTEGER PRIMARY KEY, "
        "NameSklad TEXT CHECK(length(NameSklad) <= 100), KolVo INTEGER, Price INTEGER, "
        "PV INTEGER, EdIzm TEXT CHECK(length(EdIzm) <= 255))");
}

} // namespace Schema
