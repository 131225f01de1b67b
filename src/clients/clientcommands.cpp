/*
 * Implements the command-line tree and check by calling the same tree-building and checking code
 * the windows use, writing the text to a file or to the given stream.
 */
#include "clientcommands.h"

#include "clients/checker.h"
#include "clients/treetext.h"
#include "core/error.h"
#include "db/database.h"
#include "db/statement.h"

#include <QTemporaryDir>
#include <QTextStream>

void runTreeCommand(Database &db, qint64 code, const QString &outFile, QTextStream &out)
{
    Statement st(db, QStringLiteral("SELECT KlienteName FROM SprKlient "
                                             "WHERE IDKlient=:k LIMIT 1"));
    st.bind(QStringLiteral("k"), code);
    // The name is looked up first, so an unknown code throws before any folder or tree is made.
    if (!st.step())
        throw LirvenaError(QStringLiteral("клиент с кодом %1 не найден").arg(code));
    const QString name = st.text(0);
    // QTemporaryDir removes the folder and its files when it goes out of scope.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw LirvenaError(QStringLiteral("не удалось создать временную папку: %1")
                               .arg(scratch.errorString()));
    const TreeText::Built built = TreeText::CreateTreeView(db, scratch.path(), code, name);
    if (!outFile.isEmpty()) {
        TreeText::save(built.lines, outFile);
    } else if (!built.text.isEmpty()) {
        out << built.text << '\n';
    }
}

void runCheckCommand(Database &db, QTextStream &out)
{
    // Only addLine is set; walk skips the unset hooks and takes the current time for the clock.
    Checker::Hooks hooks;
    hooks.addLine = [&out](const QString &line) { out << line << '\n'; };
    Checker::run(db, hooks);
}
