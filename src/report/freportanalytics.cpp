// The analytics of the report module: the summary indicators with their page.
#include "freport.h"

#include "bonus/grandmoney.h"
#include "core/error.h"
#include "data/dmn.h"

void TFReport::registerAnalyticsReports()
{
}

std::unique_ptr<Report> TFReport::prepareRGrandManey(const GrandMoneyResult &f)
{
    auto report = createReport(QStringLiteral("RGrandManey"));
    auto set = [&](const char *name, const ReportValue &value) {
        report->setVariable(QString::fromLatin1(name), value);
    };
    // Names are values, never expressions: a quote in a qualification name prints as typed.
    set("Kval1", ReportValue::text(f.kval1));
    set("Kval2", ReportValue::text(f.kval2));
    set("Kval1Stav", ReportValue::decimal(f.kval1Stav));
    set("Kval2Stav", ReportValue::decimal(f.kva2Stav));
    set("RasxFirm", ReportValue::decimal(f.rasxFirm));
    set("ProcMain", ReportValue::decimal(f.procMain));
    set("ProcOf1Level", ReportValue::decimal(f.procOf1Level));
    set("ProcOf2Level", ReportValue::decimal(f.procOf2Level));
    set("ProcOf3Level", ReportValue::decimal(f.procOf3Level));
    set("Dohod", ReportValue::decimal(f.dohod));
    set("SumPV", ReportValue::decimal(f.sumPV));
    set("Koeff", ReportValue::decimal(f.koeff));
    set("SumGrand", ReportValue::decimal(f.sumGrand));
    report->prepare();
    return report;
}

void TFReport::grandManey()
{
    launch([this] {
        if (!m_dmn.isConnected())
            throw LirvenaError(QStringLiteral("База данных не открыта"));
        const GrandMoneyResult figures = runGrandMoney(m_dmn.db());
        // Open windows show the new money at once.
        if (m_dmn.ADOTSprKlient->isOpen())
            m_dmn.ADOTSprKlient->requery();
        return prepareRGrandManey(figures);
    });
}
