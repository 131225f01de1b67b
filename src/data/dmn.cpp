#include "dmn.h"
#include "core/error.h"
#include "core/prompter.h"
#include "db/schema.h"
#include "db/statement.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

TDMN *DMN = nullptr;

namespace {

const QString kMoney = QStringLiteral("0.00");

QVariant sumOf(const RowRef &row, const char *base, const char *plus, const char *minus)
{
    // An empty operand counts as 0; every operand already has four decimals, so no rounding.
    return QVariant::fromValue(row.currency(QString::fromLatin1(base))
                               + row.currency(QString::fromLatin1(plus))
                               - row.currency(QString::fromLatin1(minus)));
}

} // namespace

TDMN::TDMN(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMN"));
    defineDatasets();
}

TDMN::~TDMN()
{
    if (DMN == this)
        DMN = nullptr;
}

void TDMN::defineDatasets()
{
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
    ADOTSprKlientTOP->setTable(QStringLiteral("SprKlient"), QStringLiteral("IDKlient"));
    ADOTMatSklad->setTable(QStringLiteral("MatSklad"), QStringLiteral("NameSklad"));
    ADOTPrihSklad->setTable(QStringLiteral("PrihSklad"));
    ADOTRasxSklad->setTable(QStringLiteral("RasxSklad"));
    ADOTSprEdIzm->setTable(QStringLiteral("SprEdIzm"));
    ADOTSprGroup->setTable(QStringLiteral("SprGroup"), QStringLiteral("IDGroup"));
    ADOTConfig->setTable(QStringLiteral("Config"));
    ADOTFirm->setTable(QStringLiteral("Firm"));

    ADOQSumPrih->setSql(QStringLiteral("SELECT IDMatSklad, Sum(Kol) as KolPrih, "
                                       "Sum(Sum) as SumPrih\n"
                                       "FROM PrihSklad \n"
                                       "Group By IDMatSklad"));
    ADOQSumPrih->setFieldType(QStringLiteral("KolPrih"), FieldType::Currency);
    ADOQSumPrih->setFieldType(QStringLiteral("SumPrih"), FieldType::Currency);
    ADOQSumRasx->setSql(QStringLiteral("SELECT IDMatSklad, Sum(Kol) as KolRasx, "
                                       "Sum(Sum) as SumRasx\n"
                                       "FROM RasxSklad\n"
                                       "Group By IDMatSklad"));
    ADOQSumRasx->setFieldType(QStringLiteral("KolRasx"), FieldType::Currency);
    ADOQSumRasx->setFieldType(QStringLiteral("SumRasx"), FieldType::Currency);
    // The catalogue of tables, its column named Name as the sale window expects.
    ADOQListTable->setSql(QStringLiteral("SELECT name AS Name\n"
                                         "FROM sqlite_master\n"
                                         "WHERE type='table'"));
    ADOQListTable->setFieldType(QStringLiteral("Name"), FieldType::Text);

    // Goods: the month's movements looked up in the two grouped queries, and the balance.
    const auto cur = FieldType::Currency;
    const QString id = QStringLiteral("IDMatSklad");
    ADOTMatSklad->addLookupField(QStringLiteral("NewKolPrih"), cur, id, ADOQSumPrih, id,
                                 QStringLiteral("KolPrih"));
    ADOTMatSklad->addLookupField(QStringLiteral("NewSumPrih"), cur, id, ADOQSumPrih, id,
                                 QStringLiteral("SumPrih"));
    ADOTMatSklad->addLookupField(QStringLiteral("NewKolRasx"), cur, id, ADOQSumRasx, id,
                                 QStringLiteral("KolRasx"));
    ADOTMatSklad->addLookupField(QStringLiteral("NewSumRasx"), cur, id, ADOQSumRasx, id,
                                 QStringLiteral("SumRasx"));
    ADOTMatSklad->addCalculatedField(QStringLiteral("NewKolOstEnd"), cur, [](const RowRef &r) {
        return sumOf(r, "OstKolVo", "NewKolPrih", "NewKolRasx");
    });
    ADOTMatSklad->addCalculatedField(QStringLiteral("NewSumOstEnd"), cur, [](const RowRef &r) {
        return sumOf(r, "OstSum", "NewSumPrih", "NewSumRasx");
    });
    ADOTMatSklad->addLookupField(QStringLiteral("NewNameGroup"), FieldType::Text,
                                 QStringLiteral("IDGroup"), ADOTSprGroup, QStringLiteral("IDGroup"),
                                 QStringLiteral("NameGroup"), 50);
    for (const char *f : {"NewKolPrih", "NewSumPrih", "NewKolRasx", "NewSumRasx", "NewKolOstEnd",
                          "NewSumOstEnd", "PriceSklad", "OstKolVo", "PriceZakup"})
        ADOTMatSklad->setDisplayFormat(QString::fromLatin1(f), kMoney);

    ADOTPrihSklad->addLookupField(QStringLiteral("NewNameMatSklad"), FieldType::Text, id,
                                  ADOTMatSklad, id, QStringLiteral("NameSklad"), 50);
    ADOTRasxSklad->addLookupField(QStringLiteral("NewNameMatSklad"), FieldType::Text, id,
                                  ADOTMatSklad, id, QStringLiteral("NameSklad"), 50);
    ADOTRasxSklad->addLookupField(QStringLiteral("NewNameKlient"), FieldType::Text,
                                  QStringLiteral("IDKlient"), ADOTSprKlient,
                                  QStringLiteral("IDKlient"), QStringLiteral("KlienteName"), 50);

    // Sale lines: the table keeps the quantity; what is shown beside it is the item's now.
    ADOT_Mat->setTable(QStringLiteral("_Mat"), QStringLiteral("NameSklad"));
    ADOT_Mat->setTableColumns({id, QStringLiteral("NameSklad"), QStringLiteral("KolVo")});
    ADOT_Mat->setDisplayFormat(QStringLiteral("KolVo"), kMoney);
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
    for (const auto &l : matLookups) {
        ADOT_Mat->addLookupField(QString::fromLatin1(l.name), l.type, id, ADOTMatSklad, id,
                                 QString::fromLatin1(l.result), l.size);
        if (l.type == cur)
            ADOT_Mat->setDisplayFormat(QString::fromLatin1(l.name), kMoney);
    }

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

static void openChecked(Dataset *ds)
{
    ds->open();
    // A table missing one of its columns is refused as the database would refuse it.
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

void TDMN::connectOnly(const QString &workDir, bool readOnly)
{
    WorkDir = QDir::cleanPath(QDir(workDir).absolutePath());
    DBFileName.clear();
    const QString path = WorkDir + QLatin1Char('/') + QLatin1String(Database::FileName);
    if (!QFileInfo(path).isFile())
        throw LirvenaError(QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !"));
    DBFileName = path;
    m_db.open(DBFileName, readOnly ? Database::Mode::ReadOnly : Database::Mode::OpenExisting);
}

void TDMN::openOrThrow(const QString &workDir)
{
    connectOnly(workDir);
    // Taken before the rows are read: a change in between reads them once more, never less.
    m_seenVersion = m_db.dataVersion();
    try {
        m_prihMark = movementMark("PrihSklad");
        m_rasxMark = movementMark("RasxSklad");
    } catch (const LirvenaError &) {
        // A table missing is reported below, by the list that reads it.
        m_prihMark = m_rasxMark = MovementMark();
    }
    for (Dataset *ds : startupDatasets())
        openChecked(ds);
}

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
    const MovementMark prih = movementMark("PrihSklad");
    const MovementMark rasx = movementMark("RasxSklad");
    QList<qint64> items;
    // The sums first: the goods look their movements up there.
    if (followMovements("PrihSklad", m_prihMark, prih, &items) && ADOQSumPrih->isOpen())
        ADOQSumPrih->requery();
    if (followMovements("RasxSklad", m_rasxMark, rasx, &items) && ADOQSumRasx->isOpen())
        ADOQSumRasx->requery();
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    refreshItems(items);
    m_prihMark = prih;
    m_rasxMark = rasx;
    for (Dataset *ds : {ADOTSprGroup, ADOTMatSklad})
        if (ds->isOpen())
            ds->requery();
    m_seenVersion = version;
}

std::vector<Dataset *> TDMN::startupDatasets() const
{
    return {ADOTSprKlient, ADOTMatSklad, ADOTPrihSklad, ADOTRasxSklad, ADOQSumPrih, ADOQSumRasx,
            ADOQListTable, ADOTSprEdIzm, ADOTSprGroup, ADOTConfig, ADOTFirm};
}

void TDMN::openDatasets(std::initializer_list<Dataset *> datasets)
{
    for (Dataset *ds : datasets)
        openChecked(ds);
}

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
    DBFileName = QFileInfo(path).isFile() ? path : QString();
    try {
        if (!DBFileName.isEmpty())
            openOrThrow(WorkDir);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return; // the status line stays unwritten, the remaining datasets closed
    }
    if (setStatus)
        setStatus(isConnected() ? QStringLiteral("Путь к базе данных: ") + DBFileName
                                : QStringLiteral("БАЗА ДАННЫХ НЕ НАЙДЕНА !"));
}

void TDMN::ADOCommand(const QString &sql, const QVariantMap &params)
{
    m_db.exec(sql, params);
}

void TDMN::refreshItems(const QList<qint64> &itemIds)
{
    if (itemIds.isEmpty())
        return;
    QStringList ids;
    for (qint64 id : itemIds)
        ids << QString::number(id);
    const QString in = ids.join(u',');
    const QString id = QStringLiteral("IDMatSklad");
    if (ADOQSumPrih->isOpen())
        ADOQSumPrih->refreshKeys(id, itemIds,
                                 QStringLiteral("SELECT IDMatSklad, Sum(Kol) as KolPrih, "
                                                "Sum(Sum) as SumPrih FROM PrihSklad "
                                                "WHERE IDMatSklad IN (%1) Group By IDMatSklad")
                                     .arg(in));
    if (ADOQSumRasx->isOpen())
        ADOQSumRasx->refreshKeys(id, itemIds,
                                 QStringLiteral("SELECT IDMatSklad, Sum(Kol) as KolRasx, "
                                                "Sum(Sum) as SumRasx FROM RasxSklad "
                                                "WHERE IDMatSklad IN (%1) Group By IDMatSklad")
                                     .arg(in));
    if (ADOTMatSklad->isOpen())
        ADOTMatSklad->refreshKeys(id, itemIds);
}

QString TDMN::firmName() const
{
    if (!ADOTFirm->isOpen() || ADOTFirm->isEmpty())
        return {};
    return ADOTFirm->value(0, QStringLiteral("Name")).toString();
}
