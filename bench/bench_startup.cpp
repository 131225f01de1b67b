// Start-up at the size of a large month, each figure measured in a child process of its own
// so that its peak memory is its own and not the generator's:
// - the program's start as a user meets it: the windows created, the data module started,
//   the main window shown, and the first input answered (a key posted as the window comes
//   up, answered after everything the start queued before it); then the stock window opened
//   with its rows painted, and the other windows that read large lists at their first use;
// - the references: the same start with every list read before the main window shows, and
//   the data module alone reading every shared list at once, with the derived goods figures.
#include "bench_startup.h"
#include "app/appsetup.h"
#include "app/appwindows.h"
#include "app/tfzastav.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <sys/resource.h>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// Messages a start meets are printed, never waited for.
class PrintingPrompter : public Prompter
{
public:
    bool ask(Kind, const QString &text) override
    {
        messages << text;
        return false;
    }
    bool askOkCancel(Kind, const QString &text) override
    {
        messages << text;
        return false;
    }
    void tell(Kind, const QString &text) override { messages << text; }
    QStringList messages;
};

// Notes when a widget is first painted and when a key reaches it.
class Watch : public QObject
{
public:
    Watch(QWidget *w, const QElapsedTimer &clock) : m_clock(clock) { w->installEventFilter(this); }
    qint64 painted = -1;
    qint64 keyed = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted < 0)
            painted = m_clock.elapsed();
        if (event->type() == QEvent::KeyPress && keyed < 0)
            keyed = m_clock.elapsed();
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// Lets the events queued by now run, and those they queue, until a window is painted.
void settle(const std::function<bool()> &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

struct Opened {
    qint64 ms = 0;
    qint64 lineAfterMs = -1; // when the reading line came up, -1 when it did not
    int rows = 0;
};

// Opens a window as its button or menu would and waits until painted is painted; rows
// are those of the grid then.
Opened openWindow(const std::function<void()> &open, QWidget *painted, DBGrid *grid)
{
    Opened o;
    QElapsedTimer clock;
    Watch watch(painted, clock);
    QMetaObject::Connection started =
        QObject::connect(DMN, &TDMN::loadStarted, [&] { o.lineAfterMs = clock.elapsed(); });
    clock.start();
    open();
    settle([&] { return watch.painted >= 0; });
    o.ms = clock.elapsed();
    QObject::disconnect(started);
    o.rows = grid->model() ? grid->model()->rowCount() : 0;
    return o;
}

QString openedText(const Opened &o)
{
    return QStringLiteral("%1 %2 %3").arg(o.ms).arg(o.lineAfterMs).arg(o.rows);
}

// key=value words of a child's line.
std::map<QString, QString> fields(const QString &line)
{
    std::map<QString, QString> f;
    for (const QString &word : line.split(u' ', Qt::SkipEmptyParts)) {
        const int eq = word.indexOf(u'=');
        if (eq > 0)
            f[word.left(eq)] = word.mid(eq + 1);
    }
    return f;
}

struct Range {
    double lo = 0, hi = 0;
    bool any = false;
    void add(double v)
    {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    QString text(int decimals = 0) const
    {
        if (!any)
            return QStringLiteral("?");
        const QString a = QString::number(lo, 'f', decimals);
        const QString b = QString::number(hi, 'f', decimals);
        return a == b ? a : a + QStringLiteral("–") + b;
    }
};

// Runs this executable with args; the time from starting it until it prints its first line
// (the program's start as a whole, the system's part of it included) and its lines.
QStringList runChild(const QStringList &args, qint64 *firstLineMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The offscreen platform's notes on what it leaves out would bury the figures.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")) == QLatin1String("offscreen"))
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.warning=false"));
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), args);
    *firstLineMs = -1;
    QByteArray out;
    while (*firstLineMs < 0 && child.waitForReadyRead(-1)) {
        out += child.readAllStandardOutput();
        if (out.contains('\n'))
            *firstLineMs = clock.elapsed();
    }
    child.waitForFinished(-1);
    out += child.readAllStandardOutput();
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

int measureStartupInThisProcess(const QString &dataDir, QTextStream &out)
{
    QElapsedTimer timer;
    timer.start();
    TDMN dmn;
    DMN = &dmn;
    dmn.openOrThrow(dataDir, TDMN::Rows::AtOnce);
    // Touch every derived figure once, as the goods list does when it paints.
    Currency total;
    Dataset *goods = dmn.ADOTMatSklad;
    const int sumEnd = goods->fieldIndex(QStringLiteral("NewSumOstEnd"));
    for (int r = 0; r < goods->rowCount(); ++r) {
        const QVariant v = goods->value(r, sumEnd);
        if (v.isValid())
            total += v.value<Currency>();
    }
    const qint64 ms = timer.elapsed();
    out << "startup_ms=" << ms << " peak_kb=" << peakKilobytes()
        << " clients=" << dmn.ADOTSprKlient->rowCount()
        << " goods=" << goods->rowCount() << " issues=" << dmn.ADOTRasxSklad->rowCount()
        << " receipts=" << dmn.ADOTPrihSklad->rowCount()
        << " stock_value=" << total.toString(Currency::Format::Plain4) << Qt::endl;
    DMN = nullptr;
    return 0;
}

int measureWindowStartupInThisProcess(const QString &dataDir, QTextStream &out,
                                      bool everyListFirst)
{
    QElapsedTimer clock;
    clock.start();
    AppSetup::setupApplication();
    PrintingPrompter prompter;
    Prompter::install(&prompter);
    int result = 0;
    {
        AppWindows windows(dataDir);
        // The reference start: nothing waits for its first use.
        if (everyListFirst)
            DMN->loadDeferred();
        Watch main(FZastav, clock);
        FZastav->show();
        // A key pressed the moment the window comes up waits behind what the start queued.
        QCoreApplication::postEvent(FZastav, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift,
                                                           Qt::NoModifier));
        settle([&] { return main.keyed >= 0 && main.painted >= 0; });
        const qint64 answered = std::max(main.keyed, main.painted);
        const long answeredKb = peakKilobytes();
        const QString status = FZastav->statusText();
        // The parent times the whole start by this line.
        out << "answered_ms=" << answered << " painted_ms=" << main.painted
            << " key_ms=" << main.keyed << " peak_kb=" << answeredKb << Qt::endl;

        const Opened stock =
            openWindow([] { FZastav->button(QStringLiteral("Склад"))->click(); },
                       FMatSklad->grid()->viewport(), FMatSklad->grid());
        const long stockKb = peakKilobytes();
        const Opened clients =
            openWindow([] { FZastav->button(QStringLiteral("Клиенты"))->click(); },
                       FSprKlient->grid()->viewport(), FSprKlient->grid());
        // As the stock window's "Журналы" menu opens it.
        const Opened journal = openWindow([] { FGurRasx->show(); },
                                          FGurRasx->grid()->viewport(), FGurRasx->grid());
        // The sale window shows its lines once a client is chosen; it is up when painted.
        const Opened sale =
            openWindow([] { FZastav->button(QStringLiteral("Реализация"))->click(); }, FReal,
                       FReal->grid());
        out << "stock=" << openedText(stock).replace(u' ', u',')
            << " stock_peak_kb=" << stockKb
            << " clients=" << openedText(clients).replace(u' ', u',')
            << " journal=" << openedText(journal).replace(u' ', u',')
            << " sale=" << openedText(sale).replace(u' ', u',')
            << " peak_kb=" << peakKilobytes()
            << " status_ok=" << (status.startsWith(QStringLiteral("Путь к базе данных: ")) ? 1 : 0)
            << " messages=" << prompter.messages.size() << Qt::endl;
        if (!status.startsWith(QStringLiteral("Путь")) || !prompter.messages.isEmpty())
            result = 1;
    }
    Prompter::install(nullptr);
    return result;
}

void benchStartup(const QString &dataDir, QTextStream &out, int runs)
{
    out << "start-up (large month), " << runs << " runs; cores: "
        << QThread::idealThreadCount() << ", load average before: " << loadAverage()
        << Qt::endl;
    Range answered, answeredInChild, answeredMb, stockMs, stockLine, stockMb, clientsMs,
        journalMs, saleMs, allMb, referenceMs, referenceMb, ratio, beforeMs, beforeMb,
        beforeStockMs, beforeRatio;
    int stockRows = 0, clientRows = 0, journalRows = 0;
    for (int run = 1; run <= runs; ++run) {
        qint64 refFirst = 0;
        const QStringList ref =
            runChild({QStringLiteral("--measure-startup"), dataDir}, &refFirst);
        qint64 beforeFirst = 0;
        const QStringList before = runChild({QStringLiteral("--measure-window-startup"),
                                             dataDir, QStringLiteral("every-list-first")},
                                            &beforeFirst);
        qint64 first = 0;
        const QStringList app =
            runChild({QStringLiteral("--measure-window-startup"), dataDir}, &first);
        if (ref.isEmpty() || app.size() < 2 || before.size() < 2) {
            out << "run " << run << " failed: " << ref.join(u' ') << " | " << app.join(u' ')
                << " | " << before.join(u' ') << Qt::endl;
            continue;
        }
        const auto r = fields(ref.first());
        const auto a = fields(app.at(0));
        const auto w = fields(app.at(1));
        const auto b = fields(before.at(0));
        const auto bw = fields(before.at(1));
        const auto part = [](const QString &v, int i) { return v.section(u',', i, i).toDouble(); };
        answered.add(first);
        answeredInChild.add(a.at(QStringLiteral("answered_ms")).toDouble());
        answeredMb.add(a.at(QStringLiteral("peak_kb")).toDouble() / 1024);
        const QString stock = w.at(QStringLiteral("stock"));
        stockMs.add(part(stock, 0));
        stockLine.add(part(stock, 1));
        stockRows = int(part(stock, 2));
        stockMb.add(w.at(QStringLiteral("stock_peak_kb")).toDouble() / 1024);
        clientsMs.add(part(w.at(QStringLiteral("clients")), 0));
        clientRows = int(part(w.at(QStringLiteral("clients")), 2));
        journalMs.add(part(w.at(QStringLiteral("journal")), 0));
        journalRows = int(part(w.at(QStringLiteral("journal")), 2));
        saleMs.add(part(w.at(QStringLiteral("sale")), 0));
        allMb.add(w.at(QStringLiteral("peak_kb")).toDouble() / 1024);
        referenceMs.add(r.at(QStringLiteral("startup_ms")).toDouble());
        referenceMb.add(r.at(QStringLiteral("peak_kb")).toDouble() / 1024);
        ratio.add(double(first) / std::max(1.0, r.at(QStringLiteral("startup_ms")).toDouble()));
        beforeMs.add(beforeFirst);
        beforeMb.add(b.at(QStringLiteral("peak_kb")).toDouble() / 1024);
        beforeStockMs.add(part(bw.at(QStringLiteral("stock")), 0));
        beforeRatio.add(double(first) / std::max<qint64>(1, beforeFirst));
        out << "  run " << run << ": main window answering " << first << " ms from launch ("
            << a.at(QStringLiteral("answered_ms")) << " ms in the process), stock window "
            << part(stock, 0) << " ms; every list read first: " << beforeFirst
            << " ms; data module alone " << r.at(QStringLiteral("startup_ms")) << " ms; "
            << app.at(1) << Qt::endl;
    }
    out << "start-up to the main window answering input: " << answered.text()
        << " ms from launch (" << answeredInChild.text() << " ms after main), peak "
        << answeredMb.text() << " MB" << Qt::endl;
    out << "  = " << beforeRatio.text(2) << " x the same start reading every list before the "
        << "main window shows: " << beforeMs.text() << " ms, peak " << beforeMb.text()
        << " MB (its stock window then " << beforeStockMs.text() << " ms)" << Qt::endl;
    out << "  = " << ratio.text(2) << " x the data module alone reading every shared list at "
        << "once: " << referenceMs.text() << " ms, peak " << referenceMb.text() << " MB"
        << Qt::endl;
    out << "stock window opened after that, its " << stockRows << " goods read and painted: "
        << stockMs.text() << " ms (reading line shown after " << stockLine.text()
        << " ms), peak " << stockMb.text() << " MB" << Qt::endl;
    out << "then the client directory (" << clientRows << " clients): " << clientsMs.text()
        << " ms; the sales journal (" << journalRows << " lines): " << journalMs.text()
        << " ms; the sale window: " << saleMs.text() << " ms; peak with every list read "
        << allMb.text() << " MB" << Qt::endl;
    out << "load average after: " << loadAverage() << Qt::endl;
}
