/*
 * Runs the whole bonus calculation, reset and pass, and prints the client count and point total.
 */
#include "bonuscommands.h"

#include "bonus/bonuscalc.h"
#include "db/database.h"

#include <QTextStream>

void runGrandCommand(Database &db, QTextStream &out)
{
    GrandCalculation calc(db);
    const GrandResult r = calc.run();
    out << "Клиентов: " << r.clients << '\n'
        << "Сумма баллов: " << r.totalPoints.toString(Currency::Format::Plain4) << '\n';
}
