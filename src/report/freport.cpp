/*
 * Holds report templates, a name-keyed registry of preparers, and the hooks that show reports and
 * their progress. launchReport() passes a name to prepareReport(), which searches the registered
 * reports first and then the window-only ones. launch() runs the preparer with a progress object
 * published in m_progress for the duration. show() keeps the result as m_last, hands it to the
 * show hook, and then keeps any template edit made there in m_edited. createReport() loads the
 * edited template in preference to the compiled-in one, and dates the report by the closed month
 * when the data module shows one.
 */
#include "freport.h"

#include "reporttemplates.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "core/workprogress.h"
#include "data/dmn.h"

#include <QDateTime>

TFReport *FReport = nullptr;

namespace {

ReportRequest saleDocument(qint64 noDoc, const QDate &date)
{
    ReportRequest r;
    r.noDoc = noDoc;
    r.dateDoc = date;
    return r;
}

ReportRequest period(const QDate &from, const QDate &to)
{
    ReportRequest r;
    r.from = from;
    r.to = to;
    return r;
}

} // namespace

TFReport::TFReport(TDMN &dmn, QObject *parent)
    : QObject(parent)
    , m_dmn(dmn)
{
    setObjectName(QStringLiteral("FReport"));
    // An empty entry at index 0, so that MonthName[m] for m from 1 to 12 is month m.
    MonthName.append(QString());
    for (int m = 1; m <= 12; ++m)
        MonthName.append(Dates::monthName(m));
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
    // The text is parsed first, so a template that throws leaves m_edited, and the old template,
    // untouched.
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
    // The print time becomes the start of the day the month was closed.
    if (const ClosedMonthInfo *closed = m_dmn.closedMonth())
        report->setPrintTime(closed->closedAt.startOfDay());
    return report;
}

void TFReport::registerReport(const QString &name, Preparer preparer, std::vector<Dataset *> needs)
{
    // Registering a name again replaces both its preparer and its needs.
    m_preparers[name] = std::move(preparer);
    m_needs[name] = std::move(needs);
}

void TFReport::registerWindowReport(const QString &name, Preparer preparer)
{
    m_windowReports[name] = std::move(preparer);
}

void TFReport::openDataFor(const QString &name)
{
    // operator[] yields an empty list for a name registered without needs or not at all, and an
    // empty list means the data module's startup datasets.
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
    // std::map iterates in key order, so the names come out sorted. Window-only reports are not
    // included.
    for (const auto &[name, preparer] : m_preparers)
        names.append(name);
    return names;
}

std::unique_ptr<Report> TFReport::prepareReport(const QString &name,
                                                const ReportRequest &request)
{
    // Registered reports are searched before window-only ones, so a name present in both uses the
    // registered preparer.
    for (const auto *preparers : {&m_preparers, &m_windowReports}) {
        const auto it = preparers->find(name);
        if (it != preparers->end())
            return it->second(request);
    }
    throw LirvenaError(QStringLiteral("Неизвестный отчет «%1». Известные отчеты: %2")
                           .arg(name, reportNames().join(QStringLiteral(", "))));
}

TFReport::PeriodUse TFReport::periodUse(const QString &name) const
{
    const auto it = m_periodUse.find(name);
    // A name never given a period use counts as Optional.
    return it == m_periodUse.end() ? PeriodUse::Optional : it->second;
}

void TFReport::show(std::unique_ptr<Report> report)
{
    m_last = std::move(report);
    // Without a hook, the report is only kept as the last one, and no template edit is recorded.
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
        // The progress lives only in this block, so its window is gone before show() opens the
        // preview.
        std::unique_ptr<WorkProgress> progress;
        if (m_progressHook)
            progress = m_progressHook(ReportTemplates::title(name));
        // Restores m_progress to its previous value however the block ends, including by an
        // exception, so a launch nested inside another leaves the outer progress in place.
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

void TFReport::launchReport(const QString &name, const ReportRequest &request)
{
    // The lambda captures by reference, and launch() calls it before launchReport() returns.
    launch(name, [&] { return prepareReport(name, request); });
}

void TFReport::OnROborot()
{
    launchReport(QStringLiteral("ROborot"));
}

void TFReport::OnRCopyCheck(qint64 noDoc, const QDate &date)
{
    launchReport(QStringLiteral("RCopyCheck"), saleDocument(noDoc, date));
}

void TFReport::OnRNaklad(qint64 noDoc, const QDate &date)
{
    launchReport(QStringLiteral("RNaklad"), saleDocument(noDoc, date));
}

void TFReport::OnRGurPrih()
{
    launchReport(QStringLiteral("RGurPrih"));
}

void TFReport::OnRGurRasx()
{
    launchReport(QStringLiteral("RGurRasx"));
}

void TFReport::grandManey()
{
    // When a long operation holds the books, the launch is refused and nothing is prepared.
    if (LongOperation::refusedWithMessage())
        return;
    launchReport(QStringLiteral("RGrandManey"));
}

void TFReport::OnRVedLinePV()
{
    launchReport(QStringLiteral("RVedLinePV"));
}

void TFReport::OnRVedPV()
{
    launchReport(QStringLiteral("RVedPV"));
}

void TFReport::OnRVedGrand()
{
    launchReport(QStringLiteral("RVedGrand"));
}

void TFReport::OnRAnalizRent(const QDate &from, const QDate &to)
{
    launchReport(QStringLiteral("RAnalizRent"), period(from, to));
}

// The chart receives the period as the request's from and to.
void TFReport::OnRChart(const QDate &from, const QDate &to)
{
    launchReport(QStringLiteral("RChart"), period(from, to));
}
