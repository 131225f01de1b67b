// The foundation's commands: creating a database and listing the stock (its CSV lines end
// in a bare line feed, as the rest of what the commands print on standard output).
#include "clicommand.h"

#include "core/csv.h"
#include "data/bookslocation.h"
#include "data/dmn.h"
#include "data/newdatabase.h"

#include <QTextStream>

namespace {

// Without a server for dataDir, creates a database file in dataDir and prints its path. With a
// server, creates the books there and prints what createOnServer returns. Each branch prints one
// line, with a demo suffix when --demo is set.
int init(CliCall &call, QTextStream &out)
{
    const bool demo = call.isSet(QStringLiteral("demo"));
    // The if-initializer keeps server scoped to the check; an empty string means no server is
    // configured for the directory.
    if (const QString server = BooksLocation::server(call.dataDir); !server.isEmpty()) {
        out << "Созданы книги в базе данных " << NewDatabase::createOnServer(server, demo)
            << (demo ? " (демонстрационные)" : "") << '\n';
        return 0;
    }
    const QString path = NewDatabase::create(call.dataDir, demo);
    out << "Создана база данных " << path << (demo ? " (демонстрационная)" : "") << '\n';
    return 0;
}

// Prints ADOTMatSklad as CSV: a header of the ten field names, then one line per row in the
// dataset's order.
int stock(CliCall &call, QTextStream &out)
{
    TDMN &dmn = *call.dmn;
    // Only ADOTMatSklad is printed; the other three datasets are opened with it before
    // checkStockFigures runs.
    dmn.openDatasets({dmn.ADOTSprGroup, dmn.ADOQSumPrih, dmn.ADOQSumRasx, dmn.ADOTMatSklad});
    dmn.checkStockFigures();
    Dataset &ds = *dmn.ADOTMatSklad;
    const QStringList fields = {"IDMatSklad", "NameSklad", "OstKolVo", "OstSum", "NewKolPrih",
                                "NewSumPrih", "NewKolRasx", "NewSumRasx", "NewKolOstEnd",
                                "NewSumOstEnd"};
    out << fields.join(u',') << '\n';
    // Each column index is looked up once by name, in the header's order, so the cells of every
    // row line up with the header.
    std::vector<int> index;
    for (const QString &f : fields)
        index.push_back(ds.fieldIndex(f));
    for (int r = 0; r < ds.rowCount(); ++r) {
        QStringList cells;
        for (int i : index) {
            const QVariant v = ds.value(r, i);
            // An invalid value gives an empty cell. Currency is written in Plain4 form and not
            // passed through Csv::field. Everything else goes through Csv::field.
            if (!v.isValid())
                cells << QString();
            else if (v.metaType() == QMetaType::fromType<Currency>())
                cells << v.value<Currency>().toString(Currency::Format::Plain4);
            else
                cells << Csv::field(v.toString());
        }
        out << cells.join(u',') << '\n';
    }
    return 0;
}

} // namespace

void addFoundationCommands(CliRunner &cli)
{
    CliCommand c;
    c.name = QStringLiteral("init");
    c.synopsis = QStringLiteral("[--demo]");
    c.summary = QStringLiteral("создать новую базу данных (существующий файл не трогается) или, "
                               "с --db, книги в пустой базе данных на сервере");
    c.options = {{QStringLiteral("demo"), {},
                  QStringLiteral("заполнить её небольшим демонстрационным предприятием")}};
    // None because init makes the database rather than opening one.
    c.access = CliAccess::None;
    c.run = init;
    cli.add(c);

    c = CliCommand();
    c.name = QStringLiteral("stock");
    c.summary = QStringLiteral("товары с их оборотами за месяц, CSV в стандартный вывод");
    c.access = CliAccess::ReadOnly;
    c.run = stock;
    cli.add(c);
}
