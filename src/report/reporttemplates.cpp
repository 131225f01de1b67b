/*
 * Gives access to the report templates compiled into the program as Qt resources under :/reports,
 * one XML file per report. Each function that reads the resources first calls ensureRegistered,
 * which registers the resource bundle once through a function-local static. The first caller pays
 * for the registration, and later calls do nothing. names lists the files, xml reads one template
 * by name, and title maps a known name to the caption the user reads.
 */
#include "reporttemplates.h"

#include <QDir>
#include <QFile>
#include <QHash>

// Outside any namespace, as the resource macro wants; the library is static, so the
// resources are registered on first use rather than by a static initialiser the linker
// may drop.
static void registerReportResources()
{
    Q_INIT_RESOURCE(reports);
}

namespace {

void ensureRegistered()
{
    // The comma expression runs the registration and yields true. C++ initialises a function-local
    // static only once, even with concurrent callers, so Q_INIT_RESOURCE runs a single time
    // however many calls arrive.
    static const bool once = (registerReportResources(), true);
    Q_UNUSED(once);
}

} // namespace

namespace ReportTemplates {

QStringList names()
{
    ensureRegistered();
    QStringList out;
    // QDir::Name sorts the list by name, and only files ending in .xml are listed. chopped(4)
    // drops the ".xml" suffix, so "ROborot.xml" gives "ROborot".
    const auto files = QDir(QStringLiteral(":/reports")).entryList({QStringLiteral("*.xml")},
                                                                   QDir::Files, QDir::Name);
    for (const auto &f : files)
        out.append(f.chopped(4));
    return out;
}

QString xml(const QString &name)
{
    ensureRegistered();
    QFile f(QStringLiteral(":/reports/%1.xml").arg(name));
    // A name with no compiled-in file fails to open and gives an empty string, which callers read
    // as no such template.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString title(const QString &name)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("RAnalizRent"), QStringLiteral("Анализ рентабельности предприятия")},
        {QStringLiteral("RBonusCompare"), QStringLiteral("Сравнение расчетов премиальных")},
        {QStringLiteral("RBonusRun"), QStringLiteral("Пробный расчет премиальных")},
        {QStringLiteral("RChart"), QStringLiteral("Уровень продаж в динамике")},
        {QStringLiteral("RCopyCheck"), QStringLiteral("Копия чека")},
        {QStringLiteral("RGrandManey"), QStringLiteral("Сводный расчет показателей")},
        {QStringLiteral("RGurPrih"), QStringLiteral("Журнал прихода")},
        {QStringLiteral("RGurRasx"), QStringLiteral("Журнал расхода")},
        {QStringLiteral("RNaklad"), QStringLiteral("Накладная")},
        {QStringLiteral("ROborot"), QStringLiteral("Оборотная ведомость")},
        {QStringLiteral("RStructure"), QStringLiteral("Структура сети")},
        {QStringLiteral("RVedGrand"), QStringLiteral("Ведомость вознаграждений")},
        {QStringLiteral("RVedLinePV"), QStringLiteral("Ведомость личной выработки")},
        {QStringLiteral("RVedPV"), QStringLiteral("Ведомость распределения выработки")},
    };
    // A name missing from the table is returned as it stands, so an unknown report still gets a
    // caption.
    return titles.value(name, name);
}

} // namespace ReportTemplates
