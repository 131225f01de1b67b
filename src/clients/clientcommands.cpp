#include "clientcommands.h"

#include "clients/checker.h"
#include "clients/treetext.h"
#include "core/error.h"
#include "db/database.h"
#include "db/statement.h"

#include <QFileInfo>
#include <QTextStream>

namespace {

struct TreeArgs {
    qint64 code = 0;
    QString outFile;
    bool haveOut = false;
};

// Parses tree's arguments; an empty message means they are sound.
QString parseTreeArgs(const QStringList &args, TreeArgs *parsed)
{
    QString codeText;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--out")) {
            if (parsed->haveOut || i + 1 >= args.size() || args[i + 1].isEmpty())
                return QStringLiteral("tree: после --out нужно имя файла");
            parsed->outFile = args[++i];
            parsed->haveOut = true;
        } else if (codeText.isNull() && !a.startsWith(QLatin1String("--"))) {
            codeText = a;
        } else {
            return QStringLiteral("tree: лишний параметр %1").arg(a);
        }
    }
    bool ok = false;
    parsed->code = codeText.toLongLong(&ok);
    if (codeText.isNull() || !ok)
        return QStringLiteral("tree: нужен код клиента: tree CODE [--out FILE]");
    return {};
}

} // namespace

int checkTreeArgs(const QStringList &args, QTextStream &err)
{
    TreeArgs parsed;
    const QString message = parseTreeArgs(args, &parsed);
    if (message.isEmpty())
        return 0;
    err << message << Qt::endl;
    return 2;
}

int runTreeCommand(const QStringList &args, Database &db, QTextStream &out, QTextStream &err)
{
    TreeArgs parsed;
    if (const int rc = checkTreeArgs(args, err))
        return rc;
    parseTreeArgs(args, &parsed);
    try {
        Statement st(db.handle(), QStringLiteral("SELECT KlienteName FROM SprKlient "
                                                 "WHERE IDKlient=:k LIMIT 1"));
        st.bind(QStringLiteral("k"), parsed.code);
        if (!st.step()) {
            err << "tree: клиент с кодом " << parsed.code << " не найден" << Qt::endl;
            return 1;
        }
        const QString name = st.text(0);
        const QString dataDir = QFileInfo(db.path()).absolutePath();
        const TreeText::Built built = TreeText::CreateTreeView(db, dataDir, parsed.code, name);
        if (parsed.haveOut) {
            TreeText::save(built.lines, parsed.outFile);
        } else {
            if (!built.text.isEmpty())
                out << built.text << '\n';
            out.flush();
        }
    } catch (const LirvenaError &e) {
        err << "tree: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}

int checkCheckArgs(const QStringList &args, QTextStream &err)
{
    if (args.isEmpty())
        return 0;
    err << "check: лишний параметр " << args.first() << Qt::endl;
    return 2;
}

int runCheckCommand(const QStringList &args, Database &db, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkCheckArgs(args, err))
        return rc;
    try {
        Checker::Hooks hooks;
        hooks.addLine = [&out](const QString &line) { out << line << '\n'; };
        Checker::run(db, hooks);
        out.flush();
    } catch (const LirvenaError &e) {
        out.flush();
        err << "check: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
