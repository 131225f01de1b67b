#include "freport.h"
#include "datasetsource.h"

#include "reporttemplates.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/prompter.h"
#include "core/workprogress.h"
#include "data/dmn.h"
#include "db/statement.h"

#include <QDateTime>

TFReport *FReport = nullptr;

TFReport::TFReport(TDMN &dmn, QObject *parent)
    : QObject(parent)
    , m_dmn(dmn)
{
    setObjectName(QStringLiteral("FReport"));
    MonthName.append(QString());
    for (int m = 1; m <= 12; ++m)
        MonthName.append(Dates::monthName(m));

    registerReport(
        QStringLiteral("ROborot"),
        [this](const ReportRequest &r) { return prepareROborot(r.to.isValid() ? r.to : r.today); },
        {dmn.ADOTSprGroup, dmn.ADOQSumPrih, dmn.ADOQSumRasx, dmn.ADOTMatSklad, dmn.ADOTFirm});
    registerReport(QStringLiteral("RGurPrih"),
                   [this](const ReportRequest &) { return prepareRGurPrih(); },
                   {dmn.ADOTSprKlient, dmn.ADOTMatSklad, dmn.ADOTPrihSklad, dmn.ADOTFirm});
    registerReport(QStringLiteral("RGurRasx"),
                   [this](const ReportRequest &) { return prepareRGurRasx(); },
                   {dmn.ADOTSprKlient, dmn.ADOTMatSklad, dmn.ADOTRasxSklad, dmn.ADOTFirm});
    setPeriodUse(QStringLiteral("RGurPrih"), PeriodUse::Refused);
    setPeriodUse(QStringLiteral("RGurRasx"), PeriodUse::Refused);
    registerAnalyticsReports();
}

TFReport::~TFReport()
{
    if (FReport == this)
        FReport = nullptr;
}

QString TFReport::templateXml(const QString &name) const
{
    const auto it = m_edited.constFind(name);
    return it != m_edited.constEnd() ? *it : ReportTemplates::xml(name);
}

void TFReport::setTemplateXml(const QString &name, const QString &xml)
{
    parseReportTemplate(xml, name);
    m_edited.insert(name, xml);
}

std::unique_ptr<Report> TFReport::createReport(const QString &name) const
{
    const QString xml = templateXml(name);
    if (xml.isEmpty())
        throw LirvenaError(QStringLiteral("Нет шаблона отчета «%1»").arg(name));
    auto report = std::make_unique<Report>();
    report->loadTemplate(xml, name);
    if (const ClosedMonthInfo *closed = m_dmn.closedMonth())
        report->setPrintTime(closed->closedAt.startOfDay());
    return report;
}

void TFReport::registerReport(const QString &name, Preparer preparer, std::vector<Dataset *> needs)
{
    m_preparers[name] = std::move(preparer);
    m_needs[name] = std::move(needs);
}

void TFReport::openDataFor(const QString &name)
{
    std::vector<Dataset *> needs = m_needs[name];
    if (needs.empty())
        needs = m_dmn.startupDatasets();
    for (Dataset *ds : needs)
        if (!ds->isOpen())
            m_dmn.openDatasets({ds});
}

QStringList TFReport::reportNames() const
{
    QStringList names;
    for (const auto &[name, preparer] : m_preparers)
        names.append(name);
    return names;
}

std::unique_ptr<Report> TFReport::prepareReport(const QString &name,
                                                const ReportRequest &request)
{
    const auto it = m_preparers.find(name);
    if (it == m_preparers.end())
        throw LirvenaError(QStringLiteral("Неизвестный отчет «%1». Известные отчеты: %2")
                               .arg(name, reportNames().join(QStringLiteral(", "))));
    return it->second(request);
}

void TFReport::show(std::unique_ptr<Report> report)
{
    m_last = std::move(report);
    if (!m_showHook)
        return;
    m_showHook(*m_last);
    // The preview may have replaced the template; the edit lasts until the program ends.
    if (m_last->templateXml() != templateXml(m_last->name()))
        m_edited.insert(m_last->name(), m_last->templateXml());
    // Closed, the report keeps no page laid out for showing.
    if (m_last->isPrepared())
        m_last->prepared().releasePages();
}

void TFReport::launch(const QString &name,
                      const std::function<std::unique_ptr<Report>()> &prepare)
{
    std::unique_ptr<Report> report;
    {
        std::unique_ptr<WorkProgress> progress;
        if (m_progressHook)
            progress = m_progressHook(ReportTemplates::title(name));
        struct Current {
            WorkProgress *&slot;
            WorkProgress *saved;
            ~Current() { slot = saved; }
        } current{m_progress, m_progress};
        m_progress = progress.get();
        try {
            report = prepare();
        } catch (const WorkStopped &) {
            return; // the user stopped it: nothing to show or say
        } catch (const LirvenaError &e) {
            progress.reset(); // the message is not hidden behind the progress
            Prompter::instance().error(e.message());
            return;
        }
    }
    show(std::move(report));
}

std::unique_ptr<Report> TFReport::prepareROborot(const QDate &printDate)
{
    if (!m_dmn.ADOTMatSklad->isOpen())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    // No statement printed with figures that do not add up.
    m_dmn.checkStockFigures();
    auto report = createReport(QStringLiteral("ROborot"));
    const QDate titled = m_dmn.closedMonth() ? m_dmn.closedMonth()->month() : printDate;
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(m_dmn.firmName()));
    report->setVariable(QStringLiteral("Month"),
                        ReportValue::text(MonthName.value(titled.month())));
    report->setVariable(QStringLiteral("Year"), ReportValue::integer(titled.year()));
    report->setDataSource(QStringLiteral("frxDBOborot"),
                          std::make_shared<DatasetSource>(*m_dmn.ADOTMatSklad));
    report->prepare(m_progress);
    return report;
}

void TFReport::OnROborot()
{
    launch(QStringLiteral("ROborot"), [this] { return prepareROborot(QDate::currentDate()); });
}

namespace {

std::unique_ptr<Report> prepareJournal(TFReport &module, TDMN &dmn, const char *name,
                                       const char *datasetName, Dataset *rows)
{
    if (!rows->isOpen())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    auto report = module.createReport(QString::fromLatin1(name));
    // The organisation heads the journals as it heads every other printout.
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(dmn.firmName()));
    report->setDataSource(QString::fromLatin1(datasetName),
                          std::make_shared<DatasetSource>(*rows));
    report->prepare(module.progress());
    return report;
}

} // namespace

std::unique_ptr<Report> TFReport::prepareRGurPrih()
{
    return prepareJournal(*this, m_dmn, "RGurPrih", "frxDBGurPrih", m_dmn.ADOTPrihSklad);
}

std::unique_ptr<Report> TFReport::prepareRGurRasx()
{
    return prepareJournal(*this, m_dmn, "RGurRasx", "frxDBGurRasx", m_dmn.ADOTRasxSklad);
}

void TFReport::OnRGurPrih()
{
    launch(QStringLiteral("RGurPrih"), [this] { return prepareRGurPrih(); });
}

void TFReport::OnRGurRasx()
{
    launch(QStringLiteral("RGurRasx"), [this] { return prepareRGurRasx(); });
}

std::unique_ptr<Report> TFReport::prepareSaleDocument(const QString &name, qint64 noDoc,
                                                      const QDate &date)
{
    const bool waybill = name == QLatin1String("RNaklad");
    if (!waybill && name != QLatin1String("RCopyCheck"))
        throw LirvenaError(QStringLiteral("Неизвестный отчет «%1»").arg(name));
    if (!m_dmn.isConnected())
        throw LirvenaError(QStringLiteral("База данных не открыта"));
    auto report = createReport(name);
    // The organisation's texts go in as values: an apostrophe or a quote prints as typed.
    QString firm[5];
    Statement f(m_dmn.db(),
                QStringLiteral("SELECT Name, INN, RS, Adress, Tel FROM Firm LIMIT 1"));
    if (f.step())
        for (int i = 0; i < 5; ++i)
            firm[i] = f.text(i);
    report->setVariable(QStringLiteral("Firm"), ReportValue::text(firm[0]));
    if (waybill) {
        report->setVariable(QStringLiteral("INN"), ReportValue::text(firm[1]));
        report->setVariable(QStringLiteral("RS"), ReportValue::text(firm[2]));
        report->setVariable(QStringLiteral("Adres"), ReportValue::text(firm[3]));
        report->setVariable(QStringLiteral("Tel"), ReportValue::text(firm[4]));
    }
    report->setVariable(QStringLiteral("NoDoc"), ReportValue::integer(noDoc));
    report->setVariable(QStringLiteral("DateDoc"), ReportValue::date(date));
    auto lines = std::make_shared<MemorySource>(
        QStringList{QStringLiteral("IDMatSklad"), QStringLiteral("NameSklad"),
                    QStringLiteral("KolVo"), QStringLiteral("Price"), QStringLiteral("PV"),
                    QStringLiteral("EdIzm")});
    Statement st(m_dmn.db(),
                 QStringLiteral("SELECT IDMatSklad, NameSklad, KolVo, Price, PV, EdIzm "
                                "FROM _Mat WHERE KolVo>0"));
    while (st.step()) {
        auto money = [&st](int i) {
            return st.isNull(i) ? ReportValue() : ReportValue::decimal(st.currency(i));
        };
        lines->addRow({ReportValue::integer(st.int64(0)), ReportValue::text(st.text(1)),
                       money(2), money(3), money(4), ReportValue::text(st.text(5))});
    }
    report->setDataSource(QStringLiteral("frxDBNaklad"), lines);
    report->prepare(m_progress);
    return report;
}

void TFReport::OnRCopyCheck(qint64 noDoc, const QDate &date)
{
    launch(QStringLiteral("RCopyCheck"), [=, this] {
        return prepareSaleDocument(QStringLiteral("RCopyCheck"), noDoc, date);
    });
}

void TFReport::OnRNaklad(qint64 noDoc, const QDate &date)
{
    launch(QStringLiteral("RNaklad"), [=, this] {
        return prepareSaleDocument(QStringLiteral("RNaklad"), noDoc, date);
    });
}
