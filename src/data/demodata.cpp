/*
 * Fills an open database with a demonstration set of books inside one transaction. Config and Firm
 * are replaced by one row each. Then come three groups, thirty clients in a tree of consultants,
 * and twenty goods with opening stock, one receipt per good, and forty sales documents in the
 * current month. The goods' generated ids, kept in goodIds in the order of the goods table, tie
 * the receipts and sales to their goods. Each sales document also stamps its client's last sale
 * date, and the commit comes last.
 */
#include "demodata.h"

#include "core/currency.h"
#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"

#include <QDate>

namespace {

Currency money(const char *text)
{
    // Amounts are written as decimal text, such as "4.5", and parsed into Currency.
    return Currency::parseOrThrow(QString::fromLatin1(text));
}

} // namespace

namespace DemoData {

void fill(Database &db)
{
    Transaction tx(db);
    const QDate today = QDate::currentDate();
    // Receipt and sale dates are all counted in days from the first of the current month.
    const QDate monthStart(today.year(), today.month(), 1);

    // Only Config and Firm are emptied first. Groups and clients are inserted with fixed codes
    // (1–3 and 1–30) into tables that are not cleared.
    db.exec(QStringLiteral("DELETE FROM Config"));
    db.exec(QStringLiteral(
        "INSERT INTO Config (Kval1, Kval2, Kval1Stav, Kva2Stav, Level1, Level2, RasxFirm, "
        "ProcMain, ProcOf1Level, ProcOf2Level, ProcOf3Level) "
        "VALUES (:k1, :k2, :s1, :s2, 1, 2, :rf, :pm, :p1, :p2, :p3)"),
            {{"k1", QStringLiteral("Консультант")}, {"k2", QStringLiteral("Директор")},
             {"s1", QVariant::fromValue(money("20"))}, {"s2", QVariant::fromValue(money("60"))},
             {"rf", QVariant::fromValue(money("15000"))}, {"pm", QVariant::fromValue(money("5"))},
             {"p1", QVariant::fromValue(money("3"))}, {"p2", QVariant::fromValue(money("2"))},
             {"p3", QVariant::fromValue(money("1"))}});
    db.exec(QStringLiteral("DELETE FROM Firm"));
    db.exec(QStringLiteral(
        "INSERT INTO Firm (Name, RS, INN, KPP, FIOBuh, FIORuk, Adress, Bank, KS, Bik, Tel) VALUES "
        "('ООО \"Вердина\"', '40702810900000012345', '7701234567', '770101001', 'Смирнова О. П.', "
        "'Кузнецов А. В.', 'г. Москва, ул. Лесная, д. 7', 'АО \"Банк Развитие\"', "
        "'30101810400000000225', '044525225', '+7 495 123-45-67')"));

    const char *groups[] = {"Косметика", "Витамины", "Бытовая химия"};
    // The group codes g + 1 are the numbers 1–3 that the goods table below uses for its groups.
    for (int g = 0; g < 3; ++g)
        db.exec(QStringLiteral("INSERT INTO SprGroup (IDGroup, NameGroup) VALUES (:id, :n)"),
                {{"id", g + 1}, {"n", QString::fromUtf8(groups[g])}});

    // Clients: code, name, consultant. Four and more generations under two tops.
    struct ClientRow { int id; const char *name; int top; };
    // A top of 0 means no consultant. Every other top is a smaller code, so each client's
    // consultant is inserted before the client.
    const ClientRow clients[] = {
        {1, "Иванова Мария Петровна", 0},    {2, "Петров Сергей Иванович", 1},
        {3, "Сидорова Анна Львовна", 1},     {4, "Козлов Дмитрий Олегович", 2},
        {5, "Морозова Елена Викторовна", 2}, {6, "Новиков Андрей Павлович", 3},
        {7, "Волкова Ирина Сергеевна", 4},   {8, "Соловьёв Павел Андреевич", 4},
        {9, "Лебедева Ольга Николаевна", 5}, {10, "Егоров Максим Юрьевич", 7},
        {11, "Павлова Татьяна Ивановна", 7}, {12, "Фёдоров Игорь Алексеевич", 10},
        {13, "Михайлова Наталья Петровна", 10}, {14, "Алексеев Роман Викторович", 12},
        {15, "Николаева Светлана Юрьевна", 6}, {16, "Орлов Константин Ильич", 6},
        {17, "Белова Юлия Андреевна", 15},   {18, "Григорьев Артём Сергеевич", 0},
        {19, "Зайцева Дарья Михайловна", 18}, {20, "Тарасов Николай Петрович", 18},
        {21, "Комарова Вера Алексеевна", 19}, {22, "Киселёв Олег Викторович", 19},
        {23, "Макарова Людмила Ивановна", 21}, {24, "Андреев Виктор Павлович", 23},
        {25, "Ковалёва Галина Сергеевна", 8}, {26, "Ильин Евгений Олегович", 8},
        {27, "Гусева Ксения Романовна", 9},   {28, "Титов Степан Андреевич", 11},
        {29, "Кузьмина Алла Борисовна", 13},  {30, "Белов Ярослав Игоревич", 0},
    };
    Statement insClient(db, QStringLiteral(
        "INSERT INTO SprKlient (IDKlient, KlienteName, KlienteAdress, Passport, IDTopKlient, info, "
        "PV, Grand) VALUES (:id, :n, :a, :p, :t, '', 0, 0)"));
    for (const auto &c : clients) {
        // The prepared statement is reset before each row's bindings, so one statement serves all
        // thirty rows.
        insClient.reset();
        insClient.bind("id", c.id);
        insClient.bind("n", QString::fromUtf8(c.name));
        insClient.bind("a", QStringLiteral("г. Москва, ул. Садовая, д. %1").arg(c.id * 3));
        // Address and passport are made from the code. The passport's number part is 100000 + 7919
        // × code: 139595 for code 5.
        insClient.bind("p", QStringLiteral("45 0%1 %2").arg(c.id % 10).arg(100000 + c.id * 7919));
        insClient.bind("t", c.top);
        insClient.step();
    }

    struct Good { const char *name; int group; const char *unit; const char *price;
                  const char *zakup; const char *pv; const char *ost; };
    // Per good: name, group, unit, sale price, purchase price, points per unit and opening
    // quantity, all amounts as text.
    const Good goods[] = {
        {"Крем для лица увлажняющий", 1, "шт", "450", "300", "4.5", "20"},
        {"Крем для рук с алоэ", 1, "шт", "220", "140", "2", "35"},
        {"Шампунь травяной", 1, "шт", "310", "200", "3", "25"},
        {"Бальзам для волос", 1, "шт", "330", "210", "3", "18"},
        {"Маска для лица глиняная", 1, "уп", "520", "350", "5", "12"},
        {"Гель для душа цитрусовый", 1, "шт", "270", "170", "2.5", "30"},
        {"Зубная паста с прополисом", 1, "шт", "180", "110", "1.5", "40"},
        {"Витамин C 500 мг", 2, "уп", "390", "250", "4", "22"},
        {"Омега-3 рыбий жир", 2, "уп", "890", "600", "9", "15"},
        {"Комплекс витаминов группы B", 2, "уп", "640", "420", "6.5", "14"},
        {"Магний B6", 2, "уп", "560", "370", "5.5", "16"},
        {"Кальций с витамином D3", 2, "уп", "480", "310", "4.8", "19"},
        {"Коллаген питьевой", 2, "уп", "1250", "850", "12.5", "8"},
        {"Чай травяной успокаивающий", 2, "уп", "240", "150", "2.4", "26"},
        {"Средство для посуды", 3, "л", "190", "120", "1.2", "40"},
        {"Порошок стиральный концентрат", 3, "кг", "560", "380", "5", "20"},
        {"Кондиционер для белья", 3, "л", "340", "220", "3.4", "18"},
        {"Очиститель для стёкол", 3, "шт", "210", "130", "2", "24"},
        {"Губки кухонные", 3, "уп", "90", "50", "0.5", "60"},
        {"Средство для ванной", 3, "шт", "280", "180", "2.8", "21"},
    };
    Statement insGood(db, QStringLiteral(
        "INSERT INTO MatSklad (NameSklad, PriceSklad, EdIzm, PV, OstKolVo, OstSum, NameKlient, "
        "Proizved, IDGroup, Ves, PriceZakup) "
        "VALUES (:n, :p, :u, :pv, :ok, :os, :sup, :mk, :g, 0, :z)"));
    QList<qint64> goodIds;
    for (const auto &g : goods) {
        insGood.reset();
        const Currency zakup = money(g.zakup);
        const Currency ost = money(g.ost);
        insGood.bind("n", QString::fromUtf8(g.name));
        insGood.bind("p", QVariant::fromValue(money(g.price)));
        insGood.bind("u", QString::fromUtf8(g.unit));
        insGood.bind("pv", QVariant::fromValue(money(g.pv)));
        insGood.bind("ok", QVariant::fromValue(ost));
        // Opening sum is quantity × purchase price: 20 × 300 = 6000 for the first good.
        insGood.bind("os", QVariant::fromValue(ost * zakup));
        // Supplier and maker depend only on the group.
        insGood.bind("sup", g.group == 3 ? QStringLiteral("ООО \"Чистый дом\"")
                                         : QStringLiteral("ООО \"Натура Плюс\""));
        insGood.bind("mk", g.group == 2 ? QStringLiteral("Фармвит")
                                        : QStringLiteral("Лесная поляна"));
        insGood.bind("g", g.group);
        insGood.bind("z", QVariant::fromValue(zakup));
        insGood.step();
        // IDMatSklad is not given, so lastInsertId() returns the generated id. goodIds[i] belongs
        // to goods[i].
        goodIds << db.lastInsertId();
    }

    // Receipts: two documents in the first days of the month.
    Statement insPrih(db, QStringLiteral(
        "INSERT INTO PrihSklad (IDMatSklad, Kol, Price, Sum, Date, Postavchik, NoDoc) "
        "VALUES (:m, :k, :p, :s, :d, :sup, :doc)"));
    for (int i = 0; i < goodIds.size(); ++i) {
        insPrih.reset();
        // Quantity 10 + (7i mod 20) runs from 10 to 29: i = 2 gives 24, i = 3 gives 11.
        const Currency kol = Currency::fromInt(10 + (i * 7) % 20);
        const Currency price = money(goods[i].zakup);
        insPrih.bind("m", goodIds[i]);
        insPrih.bind("k", QVariant::fromValue(kol));
        insPrih.bind("p", QVariant::fromValue(price));
        insPrih.bind("s", QVariant::fromValue(kol * price));
        // The first ten goods come on document 1, on the month's second day; the rest come on
        // document 2, on its fourth day. Both use the purchase price.
        insPrih.bind("d", monthStart.addDays(i < 10 ? 1 : 3));
        insPrih.bind("sup", goods[i].group == 3 ? QStringLiteral("ООО \"Чистый дом\"")
                                                : QStringLiteral("ООО \"Натура Плюс\""));
        insPrih.bind("doc", i < 10 ? 1 : 2);
        insPrih.step();
    }

    // Sales: about forty documents across the month, one to four lines each.
    Statement insRasx(db, QStringLiteral(
        "INSERT INTO RasxSklad (IDMatSklad, Kol, Price, Sum, Date, NoDoc, IDKlient, PV) "
        "VALUES (:m, :k, :p, :s, :d, :doc, :c, :pv)"));
    Statement stampClient(db, QStringLiteral(
        "UPDATE SprKlient SET DateLastSale = :d WHERE IDKlient = :c "
        "AND (DateLastSale IS NULL OR DateLastSale < :d)")); // the latest sale wins
    // today.day() is the number of days up to and including today. Taking (5·doc) mod days as the
    // offset keeps every sale between the first of the month and today: on day 12, document 7
    // falls on day 12.
    const int days = std::max(1, today.day());
    for (int doc = 1; doc <= 40; ++doc) {
        // Client 1 + (17·doc mod 30): document 1 goes to 18 and document 2 to 5. Because 17 and 30
        // share no factor, documents 1–30 reach every client once, and 31–40 repeat the clients of
        // 1–10.
        const int client = 1 + (doc * 17) % 30;
        const QDate date = monthStart.addDays((doc * 5) % days);
        // Documents have 1 to 4 lines: document 1 has 2 lines and document 4 has 1.
        const int lines = 1 + doc % 4;
        for (int l = 0; l < lines; ++l) {
            const int gi = (doc * 3 + l * 7) % goodIds.size();
            const Currency kol = Currency::fromInt(1 + (doc + l) % 3);
            const Currency price = money(goods[gi].price);
            insRasx.reset();
            insRasx.bind("m", goodIds[gi]);
            insRasx.bind("k", QVariant::fromValue(kol));
            insRasx.bind("p", QVariant::fromValue(price));
            insRasx.bind("s", QVariant::fromValue(kol * price));
            insRasx.bind("d", date);
            insRasx.bind("doc", doc);
            insRasx.bind("c", client);
            // A line's points are its quantity times the good's points per unit.
            insRasx.bind("pv", QVariant::fromValue(kol * money(goods[gi].pv)));
            insRasx.step();
        }
        // Stamped once per document, after its lines, with that document's date.
        stampClient.reset();
        stampClient.bind("d", date);
        stampClient.bind("c", client);
        stampClient.step();
    }
    tx.commit();
}

} // namespace DemoData
