/*
 * Builds a deterministic, month-sized data set for the benchmarks from one seeded generator.
 * fillLargeMonth works inside one transaction: it drops the indexes of the three bulk tables,
 * writes the settings, firm and groups, then clients, goods, receipts and sales in that order,
 * rebuilds the indexes and commits. Goods prices and points are kept in vectors so the receipt and
 * sale lines can reuse them. Every value comes from the same Random in a fixed sequence of calls.
 * generateLargeMonth wraps this with a new database file and the schema.
 */
#include "largemonth.h"

#include "core/currency.h"
#include "core/error.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QDate>
#include <QStringList>
#include <vector>

namespace {

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The state advances by a fixed step on each call, so the sequence depends only on the
        // seed and how many numbers were drawn.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    qint64 below(qint64 n) { return n <= 0 ? 0 : qint64(next() % quint64(n)); }
    // Inclusive at both ends: between(1, 9) is 1 + below(9), so 1..9. If hi is less than lo, below
    // gets a non-positive n and returns 0, giving lo.
    qint64 between(qint64 lo, qint64 hi) { return lo + below(hi - lo + 1); }

private:
    // Full generator state; copying a Random copies its position in the sequence.
    quint64 m_state;
};

const char *const kSurnames[] = {
    "Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов",
    "Михайлов", "Новиков", "Федоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семенов",
    "Егоров", "Павлов", "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров",
    "Никитин", "Захаров", "Зайцев", "Соловьев", "Борисов", "Яковлев", "Григорьев", "Романов"};
const char *const kInitials = "АБВГДЕИКЛМНОПРСТ";
const char *const kGoods[] = {"Чай травяной", "Крем для рук", "Шампунь", "Витамины",
                              "Бальзам", "Мыло", "Капсулы", "Масло массажное", "Сироп",
                              "Гель для душа", "Зубная паста", "Фиточай", "Коктейль"};

// Indexes are rebuilt after the rows are in: one sort instead of a million random inserts.
struct IndexSql {
    QString name;
    QString sql;
};

// Returns the CREATE statements of the dropped indexes so the caller can run them again. Indexes
// whose sql is NULL are skipped, which in SQLite are those made by UNIQUE or PRIMARY KEY
// constraints and cannot be dropped. Table names match case-insensitively, as SQLite's do.
std::vector<IndexSql> dropIndexes(Database &db, const QStringList &tables)
{
    std::vector<IndexSql> out;
    {
        // Scoped so the read of sqlite_master is finished before any DROP changes the schema it
        // lists.
        Statement st(db, QStringLiteral("SELECT name, sql, tbl_name FROM sqlite_master "
                                                 "WHERE type='index' AND sql IS NOT NULL"));
        while (st.step())
            if (tables.contains(st.text(2), Qt::CaseInsensitive))
                out.push_back({st.text(0), st.text(1)});
    }
    for (const auto &ix : out)
        db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(ix.name));
    return out;
}

} // namespace

void fillLargeMonth(Database &db, const LargeMonthSizes &sizes)
{
    // Each later value depends on how many numbers were drawn before it, so adding, removing or
    // reordering a call changes all data that follows for the same seed.
    Random rnd(sizes.seed);
    const int n = std::max(0, sizes.clients);
    // At least one good, so rnd.between(1, goods) always names an existing row.
    const int goods = std::max(1, sizes.goods);
    QStringList dates;
    const QDate first(2026, 3, 1);
    for (int d = 0; d < 31; ++d)
        dates << first.addDays(d).toString(Qt::ISODate);

    // The index drop, every insert and the index rebuild all fall inside this transaction and
    // become visible together at commit.
    Transaction tx(db);
    const std::vector<IndexSql> indexes =
        dropIndexes(db, {QStringLiteral("SprKlient"), QStringLiteral("RasxSklad"),
                         QStringLiteral("PrihSklad")});

    db.exec(QStringLiteral(
        "UPDATE Config SET Kval1='Консультант', Kval2='Директор', Kval1Stav=1000000, "
        "Kva2Stav=2000000, Level1=1, Level2=2, RasxFirm=1500000000, ProcMain=50000, "
        "ProcOf1Level=30000, ProcOf2Level=20000, ProcOf3Level=10000"));
    db.exec(QStringLiteral(
        "UPDATE Firm SET Name='ООО \"Вердина\"', RS='40702810900000012345', INN='7701234567', "
        "KPP='770101001', FIOBuh='Смирнова А.В.', FIORuk='Орлов П.С.', "
        "Adress='г. Москва, ул. Лесная, д. 7', Bank='ПАО Сбербанк', "
        "KS='30101810400000000225', Bik='044525225', Tel='(495) 123-45-67'"));
    // Twenty groups, matching the 1 + g % 20 group codes given to goods.
    for (int g = 1; g <= 20; ++g)
        db.exec(QStringLiteral("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (:g, :n)"),
                {{"g", g}, {"n", QStringLiteral("Группа %1").arg(g)}});

    // Clients: mostly a tree grown from earlier clients, with roots, orphans (consultants
    // nobody holds), self-consultants, loops, negative and empty consultant codes.
    {
        Statement st(db, QStringLiteral("INSERT INTO SprKlient (IDKlient, KlienteName, "
                                        "KlienteAdress, Passport, IDTopKlient, info, PV, "
                                        "Grand, DateLastSale) VALUES (?,?,?,?,?,?,0,0,?)"));
        // Indexed by client code 1..n; entry 0 is not used.
        std::vector<qint64> tops(n + 2, 0);
        std::vector<bool> nullTop(n + 2, false);
        for (int i = 1; i <= n; ++i) {
            // One draw from 0..999 picks the kind of consultant: under 15 a root (also client 1),
            // 15..19 a code above n, 20..22 the client itself, 23..24 a code from -1 to -5, 25..26
            // NULL, 27..36 any client, 37..599 any earlier client, the rest one of the up to 50
            // clients just before.
            const qint64 r = rnd.below(1000);
            qint64 top = 0;
            if (i == 1 || r < 15)
                top = 0;
            else if (r < 20)
                top = n + 1 + rnd.below(1000);
            else if (r < 23)
                top = i;
            else if (r < 25)
                top = -1 - rnd.below(5);
            else if (r < 27)
                nullTop[i] = true;
            else if (r < 37)
                top = 1 + rnd.below(n);  // anyone, later clients too: loops appear
            else if (r < 600)
                top = 1 + rnd.below(i - 1);
            else
                top = std::max<qint64>(1, i - 1 - rnd.below(std::min(i - 1, 50)));
            tops[i] = top;
        }
        // Clients 4999 and 5000, 9999 and 10000 and so on name each other, overriding the random
        // draw; with fewer than 5000 clients no pair is made.
        for (int i = 4999; i + 1 <= n; i += 5000) {  // pairs naming each other
            tops[i] = i + 1;
            tops[i + 1] = i;
            nullTop[i] = nullTop[i + 1] = false;
        }
        for (int i = 1; i <= n; ++i) {
            // The indexes 32 and 16 match the sizes of kSurnames and kInitials.
            const QString name =
                (QString::fromUtf8(kSurnames[rnd.below(32)]) + u' '
                 + QString::fromUtf8(kInitials).at(int(rnd.below(16))) + u'.'
                 + QString::fromUtf8(kInitials).at(int(rnd.below(16))) + u'.')
                    ;
            st.bindInt(1, i);
            st.bindText(2, name);
            st.bindText(3, QStringLiteral("г. Самара, ул. Садовая, д. %1").arg(1 + i % 200)
                                );
            st.bindText(4, QStringLiteral("36 0%1 %2").arg(i % 10).arg(100000 + i));
            if (nullTop[i])
                st.bindNull(5);
            else
                st.bindInt(5, tops[i]);
            st.bindText(6, QString());
            // About seven clients in ten get a last sale date on one of the month's days; the rest
            // get NULL.
            if (rnd.below(10) < 7)
                st.bindText(7, dates[rnd.below(31)]);
            else
                st.bindNull(7);
            st.run();
        }
    }

    // Goods.
    std::vector<qint64> price(goods + 1), purchase(goods + 1), points(goods + 1);
    {
        Statement st(db, QStringLiteral("INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, "
                                        "PV, OstKolVo, OstSum, NameKlient, Proizved, "
                                        "IDGroup, Ves, PriceZakup) "
                                        "VALUES (?,?,'шт',?,?,?,'',?,?,?,?)"));
        for (int g = 1; g <= goods; ++g) {
            // A whole number of Currency::Scale units plus below(100) * 100 raw units.
            price[g] = rnd.between(50, 5000) * Currency::Scale + rnd.below(100) * 100;
            // Division comes first: a price of 12345 gives 1234 * 7 = 8638.
            purchase[g] = price[g] / 10 * 7;
            points[g] = rnd.between(1, 40) * Currency::Scale + (rnd.below(4) == 0 ? 5000 : 0);
            const qint64 rest = rnd.between(0, 200);
            const QString name =
                QStringLiteral("%1 №%2").arg(QString::fromUtf8(kGoods[g % 13])).arg(g);
            st.bindText(1, name);
            st.bindInt(2, price[g]);
            st.bindInt(3, points[g]);
            st.bindInt(4, rest * Currency::Scale);
            // The stock sum is the quantity times the purchase price per unit.
            st.bindInt(5, rest * purchase[g]);
            st.bindText(6, QStringLiteral("Фабрика %1").arg(1 + g % 37));
            st.bindInt(7, 1 + g % 20);
            st.bindInt(8, rnd.between(1, 50) * 1000);
            st.bindInt(9, purchase[g]);
            st.run();
        }
    }

    // Receipts: documents of about ten lines from one supplier each.
    {
        // Receipt lines use the purchase price of the good.
        Statement st(db, QStringLiteral("INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, "
                                        "Date, Postavchik, NoDoc) VALUES (?,?,?,?,?,?,?)"));
        int doc = 0;
        QString supplier;
        int day = 0;
        for (int i = 0; i < sizes.receiptLines; ++i) {
            if (i % 10 == 0) {
                ++doc;
                supplier = QStringLiteral("Поставщик %1").arg(1 + rnd.below(60));
                // Documents are spread over the month: with 100000 lines the divisor is 10001, so
                // document 1 falls on day 0 and document 10000 on day 30.
                day = int(qint64(doc) * 31 / (sizes.receiptLines / 10 + 1));
            }
            const int g = int(rnd.between(1, goods));
            const qint64 kol = rnd.between(1, 100);
            st.bindInt(1, g);
            st.bindInt(2, kol * Currency::Scale);
            st.bindInt(3, purchase[g]);
            st.bindInt(4, kol * purchase[g]);
            // The clamp keeps the day inside the 31 dates.
            st.bindText(5, dates[std::min(day, 30)]);
            st.bindText(6, supplier);
            st.bindInt(7, doc);
            st.run();
        }
    }

    // Sales: documents of one to nine lines for one client; seven clients in ten buy, and a
    // few lines belong to clients deleted since.
    {
        Statement st(db, QStringLiteral("INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, "
                                        "Date, NoDoc, IDKlient, PV) "
                                        "VALUES (?,?,?,?,?,?,?,?)"));
        // Seventy percent of the clients, at least one, can appear as buyers.
        const qint64 buyers = std::max<qint64>(1, qint64(n) * 7 / 10);
        int doc = 0;
        int left = 0;
        qint64 client = 1;
        int day = 0;
        for (int i = 0; i < sizes.issueLines; ++i) {
            if (left == 0) {
                ++doc;
                left = int(rnd.between(1, 9));
                // One document in a thousand goes to a code above n + 5000, which no client has.
                // Otherwise the buyer index is multiplied and wrapped into 1..n, which scatters
                // buyers over the codes instead of taking the first ones.
                client = rnd.below(1000) == 0 ? n + 5000 + rnd.below(100)
                                              : 1 + (rnd.below(buyers) * 7919) % std::max(n, 1);
                day = int(qint64(i) * 31 / std::max(sizes.issueLines, 1));
            }
            --left;
            const int g = int(rnd.between(1, goods));
            const qint64 kol = rnd.between(1, 5);
            st.bindInt(1, g);
            st.bindInt(2, kol * Currency::Scale);
            st.bindInt(3, price[g]);
            st.bindInt(4, kol * price[g]);
            st.bindText(5, dates[std::min(day, 30)]);
            st.bindInt(6, doc);
            st.bindInt(7, client);
            // The points of a line are its quantity times the good's points.
            st.bindInt(8, kol * points[g]);
            st.run();
        }
    }

    // Rebuilt from the saved SQL after all rows are in.
    for (const auto &ix : indexes)
        db.exec(ix.sql);
    tx.commit();
}

// The file is opened in CreateNew mode and given the schema before fillLargeMonth, which needs the
// empty tables Schema::create makes.
void generateLargeMonth(const QString &dbPath, const LargeMonthSizes &sizes)
{
    Database db;
    db.open(dbPath, Database::Mode::CreateNew);
    Schema::create(db);
    fillLargeMonth(db, sizes);
    db.close();
}
