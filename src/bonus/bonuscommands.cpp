#include "bonuscommands.h"

#include "bonus/bonuscalc.h"
#include "core/error.h"
#include "db/database.h"

#include <QTextStream>

int checkGrandArgs(const QStringList &args, QTextStream &err)
{
    if (args.isEmpty())
        return 0;
    err << "grand: лишний параметр " << args.first() << Qt::endl;
    return 2;
}

int runGrandCommand(const QStringList &args, Database &db, QTextStream &out, QTextStream &err)
{
    if (const int rc = checkGrandArgs(args, err))
        return rc;
    try {
        GrandCalculation calc(db);
        const GrandResult r = calc.run();
        out << "Клиентов: " << r.clients << '\n'
            << "Сумма баллов: " << r.totalPoints.toString(Currency::Format::Plain4) << '\n';
        out.flush();
    } catch (const LirvenaError &e) {
        err << "grand: " << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
