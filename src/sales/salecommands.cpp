#include "salecommands.h"

#include "sales/saledocument.h"

#include "core/dates.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "data/dmn.h"
#include "report/freport.h"

#include <QGuiApplication>
#include <QTextStream>
#include <map>

namespace {

struct SaleArgs {
    QString command;
    std::optional<qint64> client;
    std::optional<qint64> doc;
    QDate date;
    std::map<qint64, Currency> lines; // item -> quantity, in code order
    QString pdf;
};

// An empty message means the arguments are sound. printing: the report's form, where the
// document number and date are required, the client is not asked for and any quantity may
// be given (only positive ones are printed).
QString parseArgs(const QStringList &args, bool printing, SaleArgs *parsed)
{
    const QString cmd = printing ? QStringLiteral("report") : QStringLiteral("sell");
    QStringList words = args;
    if (printing) {
        if (words.isEmpty() || !isSalePrintout(words.first()))
            return QStringLiteral("report: нужен отчет RCopyCheck или RNaklad");
        parsed->command = words.takeFirst();
    }
    bool haveDate = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString &a = words[i];
        if (a == QLatin1String("--client") || a == QLatin1String("--doc")
            || a == QLatin1String("--date") || a == QLatin1String("--pdf")) {
            if (i + 1 >= words.size() || words[i + 1].isEmpty())
                return QStringLiteral("%1: после %2 нужно значение").arg(cmd, a);
            const QString value = words[++i];
            if (a == QLatin1String("--pdf")) {
                if (!printing)
                    return QStringLiteral("%1: неизвестный параметр %2").arg(cmd, a);
                parsed->pdf = value;
                continue;
            }
            if (a == QLatin1String("--date")) {
                const QDate d = Dates::fromSql(value);
                if (!d.isValid() || Dates::toSql(d) != value)
                    return QStringLiteral("%1: неверная дата «%2», нужна ГГГГ-ММ-ДД").arg(cmd, value);
                parsed->date = d;
                haveDate = true;
                continue;
            }
            if (a == QLatin1String("--client") && printing)
                return QStringLiteral("%1: неизвестный параметр %2").arg(cmd, a);
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n <= 0)
                return QStringLiteral("%1: %2 ждет целое число больше нуля, а не «%3»")
                    .arg(cmd, a, value);
            (a == QLatin1String("--client") ? parsed->client : parsed->doc) = n;
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("%1: неизвестный параметр %2").arg(cmd, a);
        } else {
            const int eq = int(a.indexOf(u'='));
            bool ok = false;
            const qint64 item = eq > 0 ? a.left(eq).toLongLong(&ok) : 0;
            if (!ok || item <= 0)
                return QStringLiteral("%1: «%2» не вида КОД_ТОВАРА=КОЛИЧЕСТВО").arg(cmd, a);
            const auto qty = Currency::parse(QStringView(a).mid(eq + 1));
            if (!qty)
                return QStringLiteral("%1: количество «%2» не является числом")
                    .arg(cmd, a.mid(eq + 1));
            if (!printing && *qty <= Currency())
                return QStringLiteral("%1: количество товара %2 должно быть больше нуля")
                    .arg(cmd)
                    .arg(item);
            if (!parsed->lines.emplace(item, *qty).second)
                return QStringLiteral("%1: товар %2 указан дважды").arg(cmd).arg(item);
        }
    }
    if (!printing && !parsed->client)
        return QStringLiteral("sell: нужен клиент: sell --client КОД [--doc N] "
                              "[--date ГГГГ-ММ-ДД] КОД_ТОВАРА=КОЛИЧЕСТВО ...");
    if (printing && (!parsed->doc || !haveDate))
        return QStringLiteral("report: нужны --doc N и --date ГГГГ-ММ-ДД");
    if (printing && parsed->pdf.isEmpty())
        return QStringLiteral("report: не указан файл: --pdf ФАЙЛ");
    if (parsed->lines.empty())
        return QStringLiteral("%1: нужна хотя бы одна строка КОД_ТОВАРА=КОЛИЧЕСТВО").arg(cmd);
    return {};
}

int check(const QStringList &args, bool printing, QTextStream &err)
{
    SaleArgs parsed;
    const QString message = parseArgs(args, printing, &parsed);
    if (message.isEmpty())
        return 0;
    err << message << Qt::endl;
    return 2;
}

// The document of the arguments in this connection's own scratch table.
void fill(SaleDocument &doc, const SaleArgs &a)
{
    doc.start();
    for (const auto &[item, qty] : a.lines)
        doc.setQuantity(item, qty);
}

} // namespace

int checkSellArgs(const QStringList &args, QTextStream &err)
{
    return check(args, false, err);
}

int runSellCommand(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkSellArgs(args, err))
        return rc;
    SaleArgs a;
    parseArgs(args, false, &a);
    try {
        LongOperation::refuseWhileRunning();
        SaleDocument doc(dmn, SaleDocument::Scratch::Private);
        if (!doc.clientName(*a.client)) {
            err << "sell: клиент с кодом " << *a.client << " не найден" << Qt::endl;
            return 1;
        }
        fill(doc, a);
        SaleDocument::Header h;
        h.clientField = *a.client;
        h.chosenClient = *a.client;
        h.noDoc = a.doc ? *a.doc : doc.proposedNumber();
        h.date = a.date.isValid() ? a.date : QDate::currentDate();
        doc.post(h);
        out << h.noDoc << Qt::endl;
    } catch (const LirvenaError &e) {
        err << "sell: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

bool isSalePrintout(const QString &reportName)
{
    return reportName == QLatin1String("RCopyCheck") || reportName == QLatin1String("RNaklad");
}

int checkSalePrintArgs(const QStringList &args, QTextStream &err)
{
    return check(args, true, err);
}

int runSalePrintCommand(const QStringList &args, TDMN &dmn, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkSalePrintArgs(args, err))
        return rc;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        err << "report: для печати отчетов программа должна запускаться с QGuiApplication"
            << Qt::endl;
        return 1;
    }
    SaleArgs a;
    parseArgs(args, true, &a);
    try {
        SaleDocument doc(dmn, SaleDocument::Scratch::Private);
        fill(doc, a);
        std::unique_ptr<TFReport> local;
        TFReport *module = FReport;
        if (!module) {
            local = std::make_unique<TFReport>(dmn);
            module = local.get();
        }
        const auto report = module->prepareSaleDocument(a.command, *a.doc, a.date);
        report->exportPdf(a.pdf);
        out << a.command << ": " << report->pageCount() << " стр., " << a.pdf << Qt::endl;
    } catch (const LirvenaError &e) {
        err << "report: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
