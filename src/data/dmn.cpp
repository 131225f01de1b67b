/*
 * Holds the single database connection and the named datasets that the windows read the books
 * through. It defines their tables, lookups, calculated closing balances and value limits, then
 * opens them with a column check. The tables that grow are opened without rows and read on first
 * use, together with the lists they look values up in, with progress signals. Changes made by this
 * program come in through apply. Changes made by another program are noticed through the
 * database's data version and the first and last row ids of the movement tables. A monthly sum
 * that overflows is recorded in m_sumsProblem, and the closing balances stay empty until that
 * record is cleared.
 */
#include "dmn.h"
#include "bookslocation.h"
#include "core/error.h"
#include "core/limits.h"
#include "core/prompter.h"
#include "db/schema.h"
#include "db/sqldialect.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <utility>

// Global access point; the destructor resets it only when it still points at the instance being
// destroyed.
TDMN *DMN = nullptr;

namespace {

// Display format with two decimals, applied to every money and quantity column shown.
const QString kMoney = QStringLiteral("0.00");

// Returns base + plus − minus, or nullopt when Currency arithmetic throws NumberOverflow. For
// example, 100 opening + 20 received − 30 issued gives 90.
std::optional<Currency> balance(Currency base, Currency plus, Currency minus)
{
    try {
        return base + plus - minus;
    } catch (const NumberOverflow &) {
        return std::nullopt;
    }
}

QVariant sumOf(const RowRef &row, const char *base, const char *plus, const char *minus)
{
    // An empty operand counts as 0; every operand already has four decimals, so no rounding.
    // A balance that does not fit shows nothing (stockFiguresProblem says why).
    const auto v = balance(row.currency(QString::fromLatin1(base)),
                           row.currency(QString::fromLatin1(plus)),
                           row.currency(QString::fromLatin1(minus)));
    // An invalid QVariant shows as an empty cell rather than as a wrong number.
    return v ? QVariant::fromValue(*v) : QVariant();
}

// The limits of the stored values, titled as the windows that edit them show them.
struct ValueRule {
    // Matched case-insensitively against the dataset's table name by valueRule.
    const char *table;
    // Matched case-insensitively against the edited field's name.
    const char *column;
    // UTF-8 caption used in refusal messages unless the caller supplies its own.
    const char *title;
    // Bounds handed to Limits::check and Limits::refusal for this column.
    Currency min, max;
};

// Negates the raw value, so a rule built as minus(MaxPrice), MaxPrice is symmetric around zero.
Currency minus(Currency c)
{
    return Currency::fromRaw(-c.raw());
}

// Built once on first call. The percentages start at a default-constructed Currency rather than a
// negated maximum.
const std::vector<ValueRule> &valueRules()
{
    using namespace Limits;
    static const std::vector<ValueRule> rules = {
        {"MatSklad", "PriceZakup", "Цена закуп.", minus(MaxPrice), MaxPrice},
        {"MatSklad", "PriceSklad", "Цена реализ.", minus(MaxPrice), MaxPrice},
        {"MatSklad", "PV", "Объем", minus(MaxVolume), MaxVolume},
        {"MatSklad", "OstKolVo", "Остатки на 1-е, Кол.", minus(MaxQuantity), MaxQuantity},
        {"MatSklad", "OstSum", "Остатки на 1-е, Сумма", minus(MaxSum), MaxSum},
        {"PrihSklad", "Kol", "Кол-во", minus(MaxQuantity), MaxQuantity},
        {"PrihSklad", "Price", "Цена", minus(MaxPrice), MaxPrice},
        {"PrihSklad", "Sum", "Сумма", minus(MaxSum), MaxSum},
        {"RasxSklad", "Kol", "Кол-во", minus(MaxQuantity), MaxQuantity},
        {"RasxSklad", "Price", "Цена", minus(MaxPrice), MaxPrice},
        {"RasxSklad", "Sum", "Сумма", minus(MaxSum), MaxSum},
        {"RasxSklad", "PV", "PV", minus(MaxSum), MaxSum},
        {"_Mat", "KolVo", "Кол-во", minus(MaxQuantity), MaxQuantity},
        {"Config", "Kval1Stav", "Квалификация 2 ур.", minus(MaxSetting), MaxSetting},
        {"Config", "Kva2Stav", "Квалификация 3 ур.", minus(MaxSetting), MaxSetting},
        {"Config", "RasxFirm", "Накладные расходы", minus(MaxSetting), MaxSetting},
        {"Config", "ProcMain", "% С собственного объема", Currency(), MaxPercent},
        {"Config", "ProcOf1Level", "% С 1-го уровня", Currency(), MaxPercent},
        {"Config", "ProcOf2Level", "% С 2-го уровня", Currency(), MaxPercent},
        {"Config", "ProcOf3Level", "% С 3-го уровня", Currency(), MaxPercent},
    };
    // A reference to the static table, so pointers returned by valueRule stay valid for the
    // program's whole run.
    return rules;
}

// Linear search that returns the first matching rule; nullptr means the column has no limit and
// nothing is checked.
const ValueRule *valueRule(const QString &table, const QString &column)
{
    for (const ValueRule &r : valueRules())
        if (table.compare(QLatin1String(r.table), Qt::CaseInsensitive) == 0
            && column.compare(QLatin1String(r.column), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

// A line's quantity times its price or volume, a sale line's as the sale window shows it.
struct ProductRule {
    // Name of the column holding the line's quantity; the product rule pairs it with the factor
    // column.
    const char *table;
    const char *quantity;
    // Name of the column that multiplies the quantity: price or volume.
    const char *factor;
    // Names the product in the message Limits::checkProduct produces.
    const char *what;
};

// _Mat has two rules, so a sale line's KolVo is checked against both price and volume. Its
// PriceSklad and PV have no ValueRule, so edits to those columns stop before reaching these rules.
const ProductRule kProductRules[] = {
    {"PrihSklad", "Kol", "Price", "кол-во × цена"},
    {"RasxSklad", "Kol", "Price", "кол-во × цена"},
    {"_Mat", "KolVo", "PriceSklad", "кол-во × цена"},
    {"_Mat", "KolVo", "PV", "кол-во × объем"},
};

// Runs the range check for the edited column, then every product rule naming that column as
// quantity or factor. For example, PrihSklad.Kol = 5 is checked against its range, then as 5 × the
// row's Price under "кол-во × цена".
void checkRowValue(const QString &table, const RowRef &row, const QString &field,
                   const QVariant &value)
{
    // Only Currency values are checked; empty, text and other values pass untouched.
    if (!value.isValid() || value.metaType() != QMetaType::fromType<Currency>())
        return;
    const Currency v = value.value<Currency>();
    const ValueRule *rule = valueRule(table, field);
    if (!rule)
        return;
    const QString title = QString::fromUtf8(rule->title);
    Limits::check(title, v, rule->min, rule->max);
    for (const ProductRule &p : kProductRules) {
        if (table.compare(QLatin1String(p.table), Qt::CaseInsensitive) != 0)
            continue;
        const QString quantity = QString::fromLatin1(p.quantity);
        const QString factor = QString::fromLatin1(p.factor);
        const bool isQuantity = field.compare(quantity, Qt::CaseInsensitive) == 0;
        if (!isQuantity && field.compare(factor, Qt::CaseInsensitive) != 0)
            continue;
        // The partner column of the product, read from the same row.
        const QString other = isQuantity ? factor : quantity;
        Limits::checkProduct(title, v, row.currency(other), QString::fromUtf8(p.what));
    }
}

} // namespace

// Only defines the datasets; none is opened until a connect call.
TDMN::TDMN(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMN"));
    defineDatasets();
}

TDMN::~TDMN()
{
    // Leaves DMN alone if another instance has since taken its place.
    if (DMN == this)
        DMN = nullptr;
}

// Creates every dataset on m_db with this object as parent. It gives each its table or SQL, adds
// lookups, calculated fields and formats, installs value checks, and finally sets the DS aliases
// to the same objects.
void TDMN::defineDatasets()
{
    // Each dataset is named after its member so it can be told apart by name.
    auto make = [this](const char *name) {
        return new Dataset(m_db, QString::fromLatin1(name), this);
    };
    ADOTSprKlient = make("ADOTSprKlient");
    ADOTMatSklad = make("ADOTMatSklad");
    ADOTPrihSklad = make("ADOTPrihSklad");
    ADOTRasxSklad = make("ADOTRasxSklad");
    ADOQSumPrih = make("ADOQSumPrih");
    ADOQSumRasx = make("ADOQSumRasx");
    ADOQListTable = make("ADOQListTable");
    ADOTSprEdIzm = make("ADOTSprEdIzm");
    ADOTSprGroup = make("ADOTSprGroup");
    ADOTConfig = make("ADOTConfig");
    ADOTFirm = make("ADOTFirm");
    ADOT_Mat = make("ADOT_Mat");
    ADOTSprKlientTOP = make("ADOTSprKlientTOP");
    ADOQ = make("ADOQ");
    ADOQAll = make("ADOQAll");

    ADOTSprKlient->setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
    // A second dataset over the same client table with its own rows; apply refreshes both when
    // clients change.
    ADOTSprKlientTOP->setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
    ADOTMatSklad->setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
    ADOTPrihSklad->setTable(QStringLiteral("PrihSklad"));
    ADOTRasxSklad->setTable(QStringLiteral("RasxSklad"));
    ADOTSprEdIzm->setTable(QStringLiteral("SprEdIzm"));
    ADOTSprGroup->setTable(QStringLiteral("SprGroup"), QStringLiteral("IDGroup"));
    ADOTConfig->setTable(QStringLiteral("Config"));
    ADOTFirm->setTable(QStringLiteral("Firm"));

    // Per-item sums of one movement table; the result columns are typed Currency so lookups and
    // balance read them as Currency.
    ADOQSumPrih->setSql(Schema::itemSumsSql(QStringLiteral("PrihSklad"), QStringLiteral("KolPrih"),
                                            QStringLiteral("SumPrih")));
    ADOQSumPrih->setFieldType(QStringLiteral("KolPrih"), FieldType::Currency);
    ADOQSumPrih->setFieldType(QStringLiteral("SumPrih"), FieldType::Currency);
    ADOQSumRasx->setSql(Schema::itemSumsSql(QStringLiteral("RasxSklad"), QStringLiteral("KolRasx"),
                                            QStringLiteral("SumRasx")));
    ADOQSumRasx->setFieldType(QStringLiteral("KolRasx"), FieldType::Currency);
    ADOQSumRasx->setFieldType(QStringLiteral("SumRasx"), FieldType::Currency);
    // The catalogue of tables, its column named Name as the sale window expects; its SQL is
    // the engine's, set once connected.
    ADOQListTable->setFieldType(QStringLiteral("Name"), FieldType::Text);

    // Goods: the month's movements looked up in the two grouped queries, and the balance.
    const auto cur = FieldType::Currency;
    const QString id = QStringLiteral("IDMatSklad");
    // Each item's month figures are found by IDMatSklad in the grouped sums. An item with no
    // movements gets an empty value, which sumOf counts as 0.
    ADOTMatSklad->addLookupField(QStringLiteral("NewKolPrih"), cur, id, ADOQSumPrih, id,
                                 QStringLiteral("KolPrih"));
    ADOTMatSklad->addLookupField(QStringLiteral("NewSumPrih"), cur, id, ADOQSumPrih, id,
                                 QStringLiteral("SumPrih"));
    ADOTMatSklad->addLookupField(QStringLiteral("NewKolRasx"), cur, id, ADOQSumRasx, id,
                                 QStringLiteral("KolRasx"));
    ADOTMatSklad->addLookupField(QStringLiteral("NewSumRasx"), cur, id, ADOQSumRasx, id,
                                 QStringLiteral("SumRasx"));
    // Without the month's sums a closing figure would be the opening balance passed off as
    // the closing one: it stays empty.
    ADOTMatSklad->addCalculatedField(QStringLiteral("NewKolOstEnd"), cur,
                                     [this](const RowRef &r) {
        // A non-empty m_sumsProblem means a sums query overflowed. For example, OstKolVo 100,
        // NewKolPrih 20 and NewKolRasx 30 give 90.
        return m_sumsProblem.isEmpty() ? sumOf(r, "OstKolVo", "NewKolPrih", "NewKolRasx")
                                       : QVariant();
    });
    ADOTMatSklad->addCalculatedField(QStringLiteral("NewSumOstEnd"), cur,
                                     [this](const RowRef &r) {
        return m_sumsProblem.isEmpty() ? sumOf(r, "OstSum", "NewSumPrih", "NewSumRasx")
                                       : QVariant();
    });
    // Group name looked up by IDGroup, as text of size 50.
    ADOTMatSklad->addLookupField(QStringLiteral("NewNameGroup"), FieldType::Text,
                                 QStringLiteral("IDGroup"), ADOTSprGroup, QStringLiteral("IDGroup"),
                                 QStringLiteral("NameGroup"), 50);
    // Both stored and looked-up money columns of the goods list get two decimals.
    for (const char *f : {"NewKolPrih", "NewSumPrih", "NewKolRasx", "NewSumRasx", "NewKolOstEnd",
                          "NewSumOstEnd", "PriceSklad", "OstKolVo", "PriceZakup"})
        ADOTMatSklad->setDisplayFormat(QString::fromLatin1(f), kMoney);

    // Receipt and sale lines show the item's name looked up by IDMatSklad; sale lines also show
    // the client's name.
    ADOTPrihSklad->addLookupField(QStringLiteral("NewNameMatSklad"), FieldType::Text, id,
                                  ADOTMatSklad, id, QStringLiteral("NameSklad"), 50);
    ADOTRasxSklad->addLookupField(QStringLiteral("NewNameMatSklad"), FieldType::Text, id,
                                  ADOTMatSklad, id, QStringLiteral("NameSklad"), 50);
    ADOTRasxSklad->addLookupField(QStringLiteral("NewNameKlient"), FieldType::Text,
                                  QStringLiteral("IDKlient"), ADOTSprKlient,
                                  QStringLiteral("IDKlient"), QStringLiteral("KlienteName"), 50);

    // Sale lines: the table keeps the quantity; what is shown beside it is the item's now.
    ADOT_Mat->setTable(QStringLiteral("_Mat"), QStringLiteral("NameSklad"));
    // Only these three columns belong to _Mat itself; every other column below is looked up.
    ADOT_Mat->setTableColumns({id, QStringLiteral("NameSklad"), QStringLiteral("KolVo")});
    ADOT_Mat->setDisplayFormat(QStringLiteral("KolVo"), kMoney);
    // One lookup into the goods list: field name, type, source column and size, with 0 for
    // Currency fields.
    struct L { const char *name; FieldType type; const char *result; int size; };
    const L matLookups[] = {
        {"EdIzm", FieldType::Text, "EdIzm", 10},
        {"PriceSklad", cur, "PriceSklad", 0},
        {"PV", cur, "PV", 0},
        {"OstKolVo", cur, "OstKolVo", 0},
        {"OstSum", cur, "OstSum", 0},
        {"NewKolOstEnd", cur, "NewKolOstEnd", 0},
        {"NewSumOstEnd", cur, "NewSumOstEnd", 0},
        {"NewProizved", FieldType::Text, "Proizved", 100},
        {"NewPostavchik", FieldType::Text, "NameKlient", 100},
    };
    // Every lookup goes through ADOTMatSklad, including its calculated closing balances. So
    // ensureLoaded reads the goods and their own sources before a sale line needs them.
    for (const auto &l : matLookups) {
        ADOT_Mat->addLookupField(QString::fromLatin1(l.name), l.type, id, ADOTMatSklad, id,
                                 QString::fromLatin1(l.result), l.size);
        if (l.type == cur)
            ADOT_Mat->setDisplayFormat(QString::fromLatin1(l.name), kMoney);
    }

    // Placed after every setTable call, since installValueChecks decides by the dataset's table
    // name.
    for (Dataset *ds : {ADOTMatSklad, ADOTPrihSklad, ADOTRasxSklad, ADOT_Mat, ADOTConfig})
        installValueChecks(ds);

    // Aliases pointing at the very same objects as the ADO* members.
    DSKlient = ADOTSprKlient;
    DSMatSklad = ADOTMatSklad;
    DSPrihSklad = ADOTPrihSklad;
    DSRasxSklad = ADOTRasxSklad;
    DSQSumPrih = ADOQSumPrih;
    DSSumRasx = ADOQSumRasx;
    DSListTable = ADOQListTable;
    DSSprEdIzm = ADOTSprEdIzm;
    DSSprGroup = ADOTSprGroup;
    DSConfig = ADOTConfig;
    DSFirm = ADOTFirm;
    DS_Mat = ADOT_Mat;
    DSSprKlientTOP = ADOTSprKlientTOP;
    DSQ = ADOQ;
    DSAll = ADOQAll;
}

// A table missing one of its columns is refused as the database would refuse it.
static void checkColumns(Dataset *ds)
{
    // Only tables Schema knows are checked, so plain queries pass. The table name is kept before
    // close, and the dataset is closed so a faulty one is never left open.
    if (const TableDef *t = Schema::table(ds->tableName())) {
        for (const auto &c : t->columns)
            if (ds->fieldIndex(c.name) < 0) {
                const QString table = ds->tableName();
                ds->close();
                throw LirvenaError(QStringLiteral("В таблице %1 базы данных нет столбца %2: файл "
                                                  "повреждён или не подходит к программе")
                                       .arg(table, c.name));
            }
    }
}

static void openChecked(Dataset *ds)
{
    // Opens first so the fields exist, then verifies them against the schema.
    ds->open();
    checkColumns(ds);
}

// Normalises the folder to an absolute clean path, then opens the server named for it if there is
// one, else the database file inside it. For a server DBFileName stays empty, and the history
// upgrade below is never run.
void TDMN::connectOnly(const QString &workDir, bool readOnly)
{
    WorkDir = QDir::cleanPath(QDir(workDir).absolutePath());
    DBFileName.clear();
    if (const QString server = BooksLocation::server(WorkDir); !server.isEmpty()) {
        m_db.open(server, readOnly ? Database::Mode::ReadOnly : Database::Mode::OpenExisting);
        // The catalogue's SQL comes from the connected engine's dialect, so it is set only once
        // connected.
        ADOQListTable->setSql(m_db.dialect().tableNamesSql());
        return;
    }
    // The file lives directly in the working folder under Database::FileName.
    const QString path = WorkDir + QLatin1Char('/') + QLatin1String(Database::FileName);
    if (!QFileInfo(path).isFile())
        throw LirvenaError(QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !"));
    DBFileName = path;
    m_db.open(DBFileName, readOnly ? Database::Mode::ReadOnly : Database::Mode::OpenExisting);
    ADOQListTable->setSql(m_db.dialect().tableNamesSql());
    // A file made before the closed months were kept gets their tables, empty; only our own
    // books, never another program's database opened by mistake.
    if (!readOnly && m_db.hasTable(QStringLiteral("SprKlient")) && !Schema::hasHistory(m_db)) {
        // The history tables are added in one transaction. On any failure the connection is closed
        // before rethrowing, so the caller is never left with an open connection after the error.
        try {
            Transaction tx(m_db);
            Schema::addHistory(m_db);
            tx.commit();
        } catch (...) {
            m_db.close();
            throw;
        }
    }
}

// Requires an open database. It shows the closed month, remembers it in m_closed, and gives both
// sums queries SQL that reads that month's movements.
void TDMN::showClosedMonth(qint64 id)
{
    if (!m_db.isOpen())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    ClosedMonths::show(m_db, id);
    m_closed = ClosedMonths::find(m_db, id);
    ADOQSumPrih->setSql(ClosedMonths::sumsSql("PrihSklad", id));
    ADOQSumRasx->setSql(ClosedMonths::sumsSql("RasxSklad", id));
}

// Anything other than the receipt sums gets the issues text.
QString TDMN::sumsOverflowText(const Dataset *sums) const
{
    return sums == ADOQSumPrih
               ? QStringLiteral("Сумма прихода товаров за месяц не помещается в число: "
                                "проверьте количества и суммы в журнале прихода")
               : QStringLiteral("Сумма расхода товаров за месяц не помещается в число: "
                                "проверьте количества и суммы в журнале расхода");
}

// Requeries sums already open, otherwise opens them with the column check. On overflow it closes
// them, records the message in m_sumsProblem and throws it, which empties the goods' closing
// balances.
void TDMN::openSums(Dataset *sums)
{
    try {
        if (sums->isOpen())
            sums->requery();
        else
            openChecked(sums);
    } catch (const NumberOverflow &) {
        // Rows read before no longer match the movements: none are shown.
        sums->close();
        m_sumsProblem = sumsOverflowText(sums);
        throw NumberOverflow(m_sumsProblem);
    }
}

// Swallows only the overflow; m_sumsProblem keeps the message for stockFiguresProblem.
void TDMN::openStartupSums(Dataset *sums)
{
    // The program still starts: the goods are listed and corrected, their figures wait.
    try {
        openSums(sums);
    } catch (const NumberOverflow &) {
    }
}

// Clears the recorded problem and rereads the sums not waiting for first use. If the receipt sums
// overflow, the exception stops the loop and the issue sums are not reread.
void TDMN::reopenSums()
{
    m_sumsProblem.clear();
    for (Dataset *sums : {ADOQSumPrih, ADOQSumRasx})
        if (!isDeferred(sums))
            openSums(sums);
}

// Connects, takes the data version and both movement marks, then either prepares or opens each
// startup dataset. Any earlier list of deferred datasets is discarded.
void TDMN::openOrThrow(const QString &workDir, Rows rows)
{
    m_deferred.clear();
    connectOnly(workDir);
    m_sumsProblem.clear();
    // Taken before the rows are read: a change in between reads them once more, never less.
    m_seenVersion = m_db.dataVersion();
    try {
        // Marks of both movement tables, later compared by followOutsideChanges to find new rows.
        m_prihMark = movementMark("PrihSklad");
        m_rasxMark = movementMark("RasxSklad");
    } catch (const LirvenaError &) {
        // A table missing is reported below, by the list that reads it.
        m_prihMark = m_rasxMark = MovementMark();
    }
    // With Rows::OnFirstUse the growing tables only get their fields and column check now; their
    // rows wait in m_deferred.
    for (Dataset *ds : startupDatasets()) {
        if (rows == Rows::OnFirstUse && readsOnFirstUse(ds)) {
            prepareChecked(ds);
            m_deferred.push_back(ds);
        } else if (ds == ADOQSumPrih || ds == ADOQSumRasx) {
            openStartupSums(ds);
        } else {
            openChecked(ds);
        }
    }
}

// These six are the only datasets that can wait for first use.
bool TDMN::readsOnFirstUse(const Dataset *ds) const
{
    // The tables that grow with the business; the others hold a few rows each.
    return ds == ADOTSprKlient || ds == ADOTMatSklad || ds == ADOTPrihSklad
           || ds == ADOTRasxSklad || ds == ADOQSumPrih || ds == ADOQSumRasx;
}

// Builds the fields without reading rows, so a missing column is found before any rows are read.
void TDMN::prepareChecked(Dataset *ds)
{
    ds->prepareFields();
    checkColumns(ds);
}

// Linear search of the few deferred datasets.
bool TDMN::isDeferred(const Dataset *dataset) const
{
    return std::find(m_deferred.begin(), m_deferred.end(), dataset) != m_deferred.end();
}

// Progress caption for a dataset being read; any other dataset gets a generic word.
QString TDMN::loadTitle(const Dataset *ds) const
{
    if (ds == ADOTSprKlient)
        return QStringLiteral("справочник клиентов");
    if (ds == ADOTMatSklad)
        return QStringLiteral("товары на складе");
    if (ds == ADOTPrihSklad)
        return QStringLiteral("журнал прихода");
    if (ds == ADOTRasxSklad)
        return QStringLiteral("журнал расхода");
    if (ds == ADOQSumPrih)
        return QStringLiteral("приход товаров за месяц");
    if (ds == ADOQSumRasx)
        return QStringLiteral("расход товаров за месяц");
    return QStringLiteral("данные");
}

// Estimates rows from the row-id span, so deleted rows make it an overestimate. For example, ids 5
// to 104 give 100; an empty table gives 0, as does a failed query or a dataset outside these four
// tables.
qint64 TDMN::expectedRows(const Dataset *ds)
{
    // The span of row ids, whose ends are found in the table's tree at once; a sum reads
    // every row of its movement table.
    const char *table = ds == ADOQSumPrih || ds == ADOTPrihSklad   ? "PrihSklad"
                        : ds == ADOQSumRasx || ds == ADOTRasxSklad ? "RasxSklad"
                        : ds == ADOTSprKlient                      ? "SprKlient"
                        : ds == ADOTMatSklad                       ? "MatSklad"
                                                                   : nullptr;
    if (!table)
        return 0;
    try {
        const MovementMark span = movementMark(table);
        return span.last > 0 ? span.last - span.first + 1 : 0;
    } catch (const LirvenaError &) {
        return 0;
    }
}

void TDMN::loadOne(Dataset *ds)
{
    // Removed before reading and put back on any failure, so a later call tries again.
    // datasetLoaded is emitted only on success.
    std::erase(m_deferred, ds);
    try {
        if (ds == ADOQSumPrih || ds == ADOQSumRasx) {
            // Taken before the rows are read: a change in between reads them once more.
            const MovementMark mark = movementMark(ds == ADOQSumPrih ? "PrihSklad" : "RasxSklad");
            (ds == ADOQSumPrih ? m_prihMark : m_rasxMark) = mark;
            // An overflow is swallowed here, so such sums still count as loaded and are not
            // retried by ensureLoaded.
            openStartupSums(ds);
        } else {
            openChecked(ds);
        }
    } catch (...) {
        m_deferred.push_back(ds);
        throw;
    }
    Q_EMIT datasetLoaded(ds);
}

// Reads the deferred datasets among those given and among their lookup sources, sources first,
// with progress signals when the work is large. Nothing happens when nothing waits or the database
// is closed.
void TDMN::ensureLoaded(const std::vector<Dataset *> &datasets)
{
    if (m_deferred.empty() || !m_db.isOpen())
        return;
    // The datasets a row looks its values up in are read before it.
    std::vector<Dataset *> order;
    std::vector<const Dataset *> seen;
    // Depth-first walk over lookupSources that adds a dataset after its sources, with seen
    // stopping repeats and cycles. For ADOT_Mat the deferred sums come before ADOTMatSklad;
    // ADOT_Mat itself is not deferred and is not added.
    std::function<void(Dataset *)> collect = [&](Dataset *ds) {
        if (!ds || std::find(seen.begin(), seen.end(), ds) != seen.end())
            return;
        seen.push_back(ds);
        for (Dataset *source : ds->lookupSources())
            collect(source);
        if (isDeferred(ds))
            order.push_back(ds);
    };
    for (Dataset *ds : datasets)
        collect(ds);
    if (order.empty())
        return;

    std::vector<qint64> expected;
    qint64 total = 0;
    for (Dataset *ds : order) {
        // At least 1 per dataset, so total is never 0 in percent and every dataset moves the bar.
        expected.push_back(std::max<qint64>(expectedRows(ds), 1));
        total += expected.back();
    }
    // Progress is signalled only when the estimated rows reach m_busyRows.
    const bool shown = total >= m_busyRows;
    // Runs on normal exit and on an exception. It detaches the progress callback from the dataset
    // still being read, and emits loadFinished if loadStarted was emitted.
    struct Finish {
        TDMN *dmn;
        Dataset *reading = nullptr;
        bool shown;
        ~Finish()
        {
            if (reading)
                reading->setReadProgress({});
            if (shown)
                Q_EMIT dmn->loadFinished();
        }
    } finish{this, nullptr, shown};
    if (shown)
        Q_EMIT loadStarted();
    qint64 done = 0;
    // For example, total 400 and 100 rows done give 25; clamping keeps the result between 0 and
    // 100.
    const auto percent = [total](qint64 rows) {
        return int(std::clamp<qint64>(rows * 100 / total, 0, 100));
    };
    for (size_t i = 0; i < order.size(); ++i) {
        Dataset *ds = order[i];
        if (!isDeferred(ds)) // read meanwhile by a call made while this one showed progress
            continue;
        if (shown) {
            const QString what = loadTitle(ds);
            Q_EMIT loadProgress(what, percent(done));
            const qint64 before = done, share = expected[i];
            // Reads are capped at this dataset's share, so an underestimate never eats into the
            // next one's part. For example, before 100, share 300 and read 500 give percent(400).
            ds->setReadProgress([this, what, before, share, percent](qint64 read, qint64) {
                Q_EMIT loadProgress(what, percent(before + std::min(read, share)));
            });
            finish.reading = ds;
        }
        loadOne(ds);
        ds->setReadProgress({});
        finish.reading = nullptr;
        done += expected[i];
    }
    // Ends at 100 even when the estimates were too high.
    if (shown)
        Q_EMIT loadProgress(loadTitle(order.back()), 100);
}

void TDMN::loadDeferred()
{
    // Passes a copy, since loadOne erases from and may push back onto m_deferred during the load.
    ensureLoaded(std::vector<Dataset *>(m_deferred));
}

// Returns the table's smallest and largest rowid, each 0 when the table is empty. The table name
// is placed into the SQL text, and the callers pass only fixed table names.
TDMN::MovementMark TDMN::movementMark(const char *table)
{
    // Each end is found in the table's tree at once, where a count would read every row.
    const QString t = QLatin1String(table);
    MovementMark mark;
    mark.first = m_db.scalar(QStringLiteral("SELECT ifnull(min(rowid), 0) FROM %1").arg(t))
                     .toLongLong();
    mark.last = m_db.scalar(QStringLiteral("SELECT ifnull(max(rowid), 0) FROM %1").arg(t))
                    .toLongLong();
    return mark;
}

// Returns true when the sums must be read whole. Returns false when nothing changed, or when the
// items touched by rows past seen.last were appended to items. For example, seen {1,50} and now
// {1,57} collect the items of rows 51 to 57.
bool TDMN::followMovements(const char *table, const MovementMark &seen,
                           const MovementMark &now, QList<qint64> *items)
{
    if (now == seen)
        return false;
    // Another program only adds movements (a receipt, a sale) or deletes them all (the month
    // close), and row ids are never reused: rows past the last one seen are all that is new.
    if (seen.last <= 0 || now.first != seen.first || now.last < seen.last)
        return true;
    Statement st(m_db, QStringLiteral("SELECT DISTINCT IDMatSklad FROM %1 WHERE rowid > :r "
                                      "AND IDMatSklad IS NOT NULL")
                           .arg(QLatin1String(table)));
    st.bind(QStringLiteral("r"), seen.last);
    while (st.step())
        *items << st.int64(0);
    return false;
}

// Does nothing until a version has been taken or when it is unchanged. Every early return and
// every exception leaves m_seenVersion as it was, so the next call tries again.
void TDMN::followOutsideChanges()
{
    if (!m_db.isOpen() || m_seenVersion < 0)
        return;
    const qint64 version = m_db.dataVersion();
    if (version == m_seenVersion)
        return;
    // A row being edited stays as it is; the next showing tries again.
    for (Dataset *ds : {ADOQSumPrih, ADOQSumRasx, ADOTSprGroup, ADOTMatSklad})
        if (ds->isOpen() && ds->state() != Dataset::State::Browse)
            return;
    // Sums still waiting for their first use are read as they are then; their marks are
    // taken at that read.
    const bool prihRead = !isDeferred(ADOQSumPrih);
    const bool rasxRead = !isDeferred(ADOQSumRasx);
    // Sums still deferred get an empty mark and are left alone.
    const MovementMark prih = prihRead ? movementMark("PrihSklad") : MovementMark();
    const MovementMark rasx = rasxRead ? movementMark("RasxSklad") : MovementMark();
    QList<qint64> items;
    // The sums first: the goods look their movements up there.
    // openSums also reopens sums that did not fit before, and closes them when they no
    // longer fit.
    if (prihRead && followMovements("PrihSklad", m_prihMark, prih, &items))
        openSums(ADOQSumPrih);
    if (rasxRead && followMovements("RasxSklad", m_rasxMark, rasx, &items))
        openSums(ADOQSumRasx);
    // Receipts and sales may name the same item; sorting and removing duplicates refreshes each
    // item once.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    // Marks are stored only after the refresh succeeds, so a failure here makes the next call
    // compare against the old marks.
    refreshItems(items);
    if (prihRead)
        m_prihMark = prih;
    if (rasxRead)
        m_rasxMark = rasx;
    // Groups and goods are reread whole, catching edits to the goods themselves.
    for (Dataset *ds : {ADOTSprGroup, ADOTMatSklad})
        if (ds->isOpen())
            ds->requery();
    m_seenVersion = version;
}

// The sale lines, the second client list and the two free queries are not opened at start;
// openDatasets opens them.
std::vector<Dataset *> TDMN::startupDatasets() const
{
    return {ADOTSprKlient, ADOTMatSklad, ADOTPrihSklad, ADOTRasxSklad, ADOQSumPrih, ADOQSumRasx,
            ADOQListTable, ADOTSprEdIzm, ADOTSprGroup, ADOTConfig, ADOTFirm};
}

// Deferred datasets go through ensureLoaded, which reads their sources first. Sums go through
// openSums, so an overflow here is recorded and thrown, not swallowed.
void TDMN::openDatasets(std::initializer_list<Dataset *> datasets)
{
    for (Dataset *ds : datasets) {
        if (isDeferred(ds))
            ensureLoaded({ds});
        else if (ds == ADOQSumPrih || ds == ADOQSumRasx)
            openSums(ds);
        else
            openChecked(ds);
    }
}

// Makes the folder current and opens the books if a database file is there or a server is named
// for it. Errors are shown through Prompter and not thrown, and the status line is written only
// after a successful attempt.
void TDMN::DataModuleCreate(const QString &workDir,
                            const std::function<void(const QString &)> &setStatus)
{
    if (!QDir::setCurrent(workDir)) {
        Prompter::instance().error(
            QStringLiteral("Не удалось сделать текущей папку %1").arg(workDir));
        return;
    }
    WorkDir = QDir::cleanPath(QDir::currentPath());
    const QString path = WorkDir + QLatin1Char('/') + QLatin1String(Database::FileName);
    // Empty when the folder holds no database file; the status then reports the database as
    // missing unless a server connects.
    DBFileName = QFileInfo(path).isFile() ? path : QString();
    QString server;
    try {
        server = BooksLocation::server(WorkDir);
        if (!DBFileName.isEmpty() || !server.isEmpty())
            openOrThrow(WorkDir, Rows::OnFirstUse);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return; // the status line stays unwritten, the remaining datasets closed
    }
    if (setStatus)
        setStatus(!isConnected()     ? QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !")
                  : server.isEmpty() ? QStringLiteral("Путь к базе данных: ") + DBFileName
                                     : QStringLiteral("Книги на сервере: ") + m_db.name());
}

// Runs the statement as given; no dataset is refreshed here.
void TDMN::ADOCommand(const QString &sql, const QVariantMap &params)
{
    m_db.exec(sql, params);
}

// Brings each open list up to date with a change made by this program. The first error is kept and
// thrown only after booksChanged, so listeners still hear of the change.
void TDMN::apply(const BooksChange &change)
{
    QString failure;
    // Each list on its own: one that fails is read again whole, and the rest still follow.
    const auto follow = [&failure](Dataset *ds, const std::function<void()> &refresh) {
        if (!ds || !ds->isOpen())
            return;
        try {
            refresh();
            return;
        } catch (const LirvenaError &e) {
            if (failure.isEmpty())
                failure = e.message();
        }
        try {
            ds->requery();
        } catch (const LirvenaError &) {
        }
    };
    const auto whole = [&follow](Dataset *ds) { follow(ds, [ds] { ds->requery(); }); };
    // A touched table is read whole; otherwise only the listed row ids are refreshed, if any.
    const auto wholeOrRows = [&](Dataset *ds, BooksChange::Table t, const QList<qint64> &rows) {
        if (change.touches(t))
            whole(ds);
        else if (!rows.isEmpty())
            follow(ds, [ds, &rows] { ds->refreshRowIds(rows); });
    };
    const auto clientsOf = [&](Dataset *ds) {
        if (change.touches(BooksChange::Clients))
            whole(ds);
        else if (!change.clients.isEmpty())
            follow(ds, [ds, &change] { ds->refreshKeys(QStringLiteral("IDKlient"), change.clients); });
    };
    // Runs a step and keeps the first error, with no fallback.
    const auto capture = [&failure](const std::function<void()> &step) {
        try {
            step();
        } catch (const LirvenaError &e) {
            if (failure.isEmpty())
                failure = e.message();
        }
    };

    // The sums first: the goods look their movements up there.
    const bool receipts = change.touches(BooksChange::Receipts);
    const bool issues = change.touches(BooksChange::Issues);
    // A recorded sums problem makes any movement change reread both sums; otherwise only the
    // touched, open sums are reread.
    if ((receipts || issues) && !m_sumsProblem.isEmpty()) {
        // Sums that did not fit are read whole again: the change may have mended them.
        capture([this] { reopenSums(); });
    } else {
        for (auto [sums, touched] : {std::pair{ADOQSumPrih, receipts}, std::pair{ADOQSumRasx, issues}})
            if (touched && sums->isOpen())
                capture([this, sums] { openSums(sums); });
    }
    // The goods are reread whole after any movement change, since their looked-up sums and closing
    // balances depend on it. Otherwise only the listed items are refreshed, and on failure sums
    // and goods are requeried whole.
    if (change.touches(BooksChange::Goods) || receipts || issues) {
        whole(ADOTMatSklad);
    } else if (!change.items.isEmpty()) {
        try {
            refreshItems(change.items);
        } catch (const LirvenaError &e) {
            if (failure.isEmpty())
                failure = e.message();
            for (Dataset *ds : {ADOQSumPrih, ADOQSumRasx, ADOTMatSklad})
                if (ds->isOpen())
                    capture([ds] { ds->requery(); });
        }
    }
    wholeOrRows(ADOTPrihSklad, BooksChange::Receipts, change.receiptRows);
    wholeOrRows(ADOTRasxSklad, BooksChange::Issues, change.issueRows);
    clientsOf(ADOTSprKlient);
    clientsOf(ADOTSprKlientTOP);
    // Settings are reread only while not being edited, so an edit in progress is kept; the window
    // then sits on the first row.
    if (change.touches(BooksChange::Settings) && ADOTConfig->isOpen()
        && ADOTConfig->state() == Dataset::State::Browse) {
        follow(ADOTConfig, [this] {
            ADOTConfig->requery();
            ADOTConfig->first();
        });
    }
    if (change.touches(BooksChange::Firm))
        whole(ADOTFirm);

    Q_EMIT booksChanged(change);
    if (!failure.isEmpty())
        throw LirvenaError(failure);
}

// Refreshes the goods rows of the given items, then their sums rows with SQL limited to those ids.
// For example, ids 3 and 7 give the list "3,7". When a sums problem is recorded, both sums are
// reread whole instead.
void TDMN::refreshItems(const QList<qint64> &itemIds)
{
    if (itemIds.isEmpty())
        return;
    QStringList ids;
    for (qint64 id : itemIds)
        ids << QString::number(id);
    const QString in = ids.join(u',');
    const QString id = QStringLiteral("IDMatSklad");
    if (ADOTMatSklad->isOpen())
        ADOTMatSklad->refreshKeys(id, itemIds);
    // Sums that did not fit are read whole again: a correction may have mended them.
    if (!m_sumsProblem.isEmpty()) {
        reopenSums();
        return;
    }
    // An overflow closes the sums, records the problem and throws it as LirvenaError, which
    // apply's handlers catch.
    const auto refresh = [&](Dataset *sums, const QString &sql) {
        if (!sums->isOpen())
            return;
        try {
            sums->refreshKeys(id, itemIds, sql.arg(in));
        } catch (const NumberOverflow &) {
            sums->close();
            m_sumsProblem = sumsOverflowText(sums);
            throw LirvenaError(m_sumsProblem);
        }
    };
    // The %1 left in the filter is filled with the id list inside refresh.
    const QString these = QStringLiteral("IDMatSklad IN (%1)");
    refresh(ADOQSumPrih, Schema::itemSumsSql(QStringLiteral("PrihSklad"), QStringLiteral("KolPrih"),
                                             QStringLiteral("SumPrih"), these));
    refresh(ADOQSumRasx, Schema::itemSumsSql(QStringLiteral("RasxSklad"), QStringLiteral("KolRasx"),
                                             QStringLiteral("SumRasx"), these));
}

// Name from the first row of the firm table; empty when it is closed or has no rows.
QString TDMN::firmName() const
{
    if (!ADOTFirm->isOpen() || ADOTFirm->isEmpty())
        return {};
    return ADOTFirm->value(0, QStringLiteral("Name")).toString();
}

// Returns the recorded sums problem if there is one. Otherwise it checks each goods row's closing
// quantity and sum, and the four column totals, returning the first overflow found. Empty means
// every figure fits, or the goods are closed.
QString TDMN::stockFiguresProblem() const
{
    if (!m_sumsProblem.isEmpty())
        return m_sumsProblem;
    const Dataset *goods = ADOTMatSklad;
    if (!goods->isOpen())
        return {};
    // The closing balance of each item, and the totals the turnover statement prints.
    const auto field = [goods](const char *name) {
        return goods->fieldIndex(QString::fromLatin1(name));
    };
    const int name = field("NameSklad");
    const int ostKol = field("OstKolVo"), kolPrih = field("NewKolPrih");
    const int kolRasx = field("NewKolRasx"), ostSum = field("OstSum");
    const int sumPrih = field("NewSumPrih"), sumRasx = field("NewSumRasx");
    const auto cur = [goods](int row, int f) { return goods->value(row, f).value<Currency>(); };
    // Running totals of opening sum, receipts, issues and closing sum over all rows.
    Currency totals[4];
    for (int r = 0; r < goods->rowCount(); ++r) {
        const auto kol = balance(cur(r, ostKol), cur(r, kolPrih), cur(r, kolRasx));
        const auto sum = balance(cur(r, ostSum), cur(r, sumPrih), cur(r, sumRasx));
        if (!kol || !sum)
            return QStringLiteral("Остаток товара «%1» на конец месяца не помещается в число: "
                                  "проверьте его остаток на 1-е число, приходы и расходы")
                .arg(goods->value(r, name).toString());
        // The closing sum comes from balance, so the fourth total uses the same figure the row
        // shows.
        const Currency row[4] = {cur(r, ostSum), cur(r, sumPrih), cur(r, sumRasx), *sum};
        try {
            for (int i = 0; i < 4; ++i)
                totals[i] += row[i];
        } catch (const NumberOverflow &) {
            return QStringLiteral("Итог сумм по всем товарам не помещается в число: проверьте "
                                  "остатки на 1-е число и суммы движений товаров");
        }
    }
    return {};
}

// Turns a found problem into an exception; no problem means no throw.
void TDMN::checkStockFigures() const
{
    const QString problem = stockFiguresProblem();
    if (!problem.isEmpty())
        throw LirvenaError(problem);
}

// Attaches a check only when some rule names this dataset's table. The table name is captured now,
// so the check follows the name set at install time.
void TDMN::installValueChecks(Dataset *dataset)
{
    const QString table = dataset->tableName();
    bool any = false;
    for (const ValueRule &r : valueRules())
        any = any || table.compare(QLatin1String(r.table), Qt::CaseInsensitive) == 0;
    if (!any)
        return;
    dataset->setValueCheck([table](const RowRef &row, const QString &field, const QVariant &v) {
        checkRowValue(table, row, field, v);
    });
}

// Builds the refusal text for a value checked outside a dataset. It is empty for a column with no
// rule, and uses the caller's title when one is given, else the rule's own.
QString TDMN::valueRefusal(const QString &table, const QString &column, Currency value,
                           const QString &title)
{
    const ValueRule *rule = valueRule(table, column);
    if (!rule)
        return {};
    return Limits::refusal(title.isEmpty() ? QString::fromUtf8(rule->title) : title, value,
                           rule->min, rule->max);
}
