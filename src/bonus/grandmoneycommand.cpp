#include "grandmoneycommand.h"

#include "bonus/grandmoney.h"
#include "core/error.h"
#include "data/dmn.h"
#include "report/freport.h"

#include <QTextStream>

namespace {

struct Files {
    QString pdf;
    QString csv;
};

// Throws LirvenaError with the usage fault.
Files parse(const QStringList &args)
{
    Files f;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a != QLatin1String("--pdf") && a != QLatin1String("--csv"))
            throw LirvenaError(QStringLiteral("лишний параметр %1").arg(a));
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
            throw LirvenaError(QStringLiteral("%1: не указан файл").arg(a));
        (a == QLatin1String("--pdf") ? f.pdf : f.csv) = args[++i];
    }
    return f;
}

} // namespace

int checkGrandMoneyArgs(const QStringList &args, QTextStream &err)
{
    try {
        parse(args);
    } catch (const LirvenaError &e) {
        err << "grand-money: " << e.message() << Qt::endl;
        return 2;
    }
    return 0;
}

int runGrandMoneyCommand(const QStringList &args, TDMN &dmn, QTextStream &out,
                         QTextStream &err)
{
    if (const int rc = checkGrandMoneyArgs(args, err))
        return rc;
    const Files files = parse(args);
    try {
        std::unique_ptr<TFReport> local;
        TFReport *module = FReport;
        if (!module) {
            local = std::make_unique<TFReport>(dmn);
            module = local.get();
        }
        // The files are written before the money is committed: a file that cannot be
        // written leaves the money as it was.
        const GrandMoneyResult r = runGrandMoney(dmn.db(), [&](const GrandMoneyResult &f) {
            if (files.pdf.isEmpty() && files.csv.isEmpty())
                return;
            const auto report = module->prepareRGrandManey(f);
            if (!files.csv.isEmpty())
                report->exportCsv(files.csv);
            if (!files.pdf.isEmpty())
                report->exportPdf(files.pdf);
        });
        auto plain = [](Currency c) { return c.toString(Currency::Format::Plain4); };
        out << "Dohod=" << plain(r.dohod) << '\n'
            << "SumPV=" << plain(r.sumPV) << '\n'
            << "RasxFirm=" << plain(r.rasxFirm) << '\n'
            << "Koeff=" << plain(r.koeff) << '\n'
            << "SumGrand=" << plain(r.sumGrand) << '\n';
        out.flush();
    } catch (const LirvenaError &e) {
        err << "grand-money: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
