#include "checker.h"

#include "db/database.h"
#include "db/dataset.h"
#include "db/statement.h"

#include <QLocale>
#include <unordered_set>

namespace {

QDateTime nowOf(const Checker::Hooks &hooks)
{
    return hooks.now ? hooks.now() : QDateTime::currentDateTime();
}

QString timeText(const QTime &time)
{
    // The long time format without a time zone name: the check's clock shows local time only.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return time.toString(format.trimmed());
}

} // namespace

QString Checker::headerLine(const QDateTime &at)
{
    return QStringLiteral("Анализ информации ")
           + QLocale().toString(at.date(), QLocale::ShortFormat) + u' ' + timeText(at.time());
}

QString Checker::errorLine(qint64 code, const QString &name)
{
    return QStringLiteral("ОШИБКА-> ") + QString::number(code) + u'-' + name
           + QStringLiteral("- Отсутствует установленный консультант");
}

QString Checker::ruleLine()
{
    return QString(102, u'-');
}

QString Checker::endLine(const QDateTime &at)
{
    return QStringLiteral("Анализ завершен.  ") + timeText(at.time());
}

QString Checker::totalLine(int errors)
{
    return QStringLiteral("Всего ошибок.     ") + QString::number(errors);
}

int Checker::walk(Database &db, const Hooks &hooks,
                  const std::function<bool(qint64 *, qint64 *, QString *)> &next)
{
    if (hooks.clear)
        hooks.clear();
    const auto add = [&hooks](const QString &line) {
        if (hooks.addLine)
            hooks.addLine(line);
    };
    add(headerLine(nowOf(hooks)));
    add(QString());
    if (hooks.show)
        hooks.show();
    if (hooks.processEvents)
        hooks.processEvents();

    std::unordered_set<qint64> codes;
    {
        Statement st(db, QStringLiteral("SELECT IDKlient FROM SprKlient "
                                                 "WHERE IDKlient IS NOT NULL ORDER BY IDKlient"));
        while (st.step())
            codes.insert(st.int64(0));
    }

    // Errors are counted as they are found rather than from the list's length: another
    // operation may append its own lines while events are processed.
    int errors = 0;
    qint64 code = 0;
    qint64 top = 0;
    QString name;
    while (next(&code, &top, &name)) {
        if (top > 0 && !codes.contains(top)) {
            add(errorLine(code, name));
            ++errors;
        }
        if (hooks.processEvents)
            hooks.processEvents();
    }
    add(ruleLine());
    add(endLine(nowOf(hooks)));
    add(totalLine(errors));
    return errors;
}

int Checker::run(Database &db, Dataset &list, const Hooks &hooks)
{
    // The walk keeps its own position: a click in the directory's grid while events pass
    // moves the shared cursor, and must not make the check skip or repeat clients.
    int row = 0;
    return walk(db, hooks, [&](qint64 *code, qint64 *top, QString *name) {
        if (row >= list.rowCount())
            return false;
        list.setCurrentRow(row); // the grid follows the walk
        *code = list.value(row, QStringLiteral("IDKlient")).toLongLong();
        *top = list.value(row, QStringLiteral("IDTopKlient")).toLongLong();
        *name = list.value(row, QStringLiteral("KlienteName")).toString();
        ++row;
        return true;
    });
}

int Checker::run(Database &db, const Hooks &hooks)
{
    Statement st(db, QStringLiteral("SELECT IDKlient, IDTopKlient, KlienteName "
                                             "FROM SprKlient ORDER BY IDKlient, rowid"));
    return walk(db, hooks, [&](qint64 *code, qint64 *top, QString *name) {
        if (!st.step())
            return false;
        *code = st.int64(0);
        *top = st.int64(1);
        *name = st.text(2);
        return true;
    });
}
