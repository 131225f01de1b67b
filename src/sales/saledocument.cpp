/*
 * Keeps a sale document in the scratch table _Mat, a copy of the catalogue's items, prices and
 * volumes with a quantity per line, and turns it into issue rows. start rebuilds that table,
 * setQuantity writes one quantity, recount sums the lines, and post checks the header and every
 * line before writing the client stamp and the RasxSklad rows in one transaction. In the Private
 * mode _Mat is a temporary table of this connection. In the Shared mode it is the table the
 * dataset ADOT_Mat shows, so that dataset's pending edit is posted before reading and changed rows
 * are re-read after writing.
 */
#include "saledocument.h"

#include "core/codes.h"
#include "core/error.h"
#include "core/limits.h"
#include "data/dmn.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/statement.h"
#include "db/transaction.h"

SaleDocument::SaleDocument(TDMN &dmn, Scratch scratch) : m_dmn(dmn), m_scratch(scratch) {}

namespace {

// Title of the number field, used in the refusal when the number is out of range.
const char *const kNumberTitle = "Документ №";

// The catalogue keeps 150 characters of a name, the document's lines 100: a longer name is
// cut to what the line holds (substr counts characters, as the column's check does).
QString copiedName()
{
    return QStringLiteral("substr(NameSklad, 1, %1)").arg(SaleDocument::LineNameLength);
}

qint64 nextNumber(Database &db)
{
    // Derived from the highest NoDoc of all issue rows; the NoDoc index start creates in the
    // shared mode keeps this Max from scanning the table.
    return Codes::next(db.scalar(QStringLiteral("SELECT Max(NoDoc) as MaxNoDoc FROM RasxSklad")),
                       QStringLiteral("номер документа"));
}

} // namespace

qint64 SaleDocument::proposedNumber()
{
    return nextNumber(m_dmn.db());
}

QString SaleDocument::renumberedText(qint64 proposed, qint64 posted)
{
    return QStringLiteral("Номер %1 тем временем занял другой документ; документ проведен под "
                          "номером %2.")
        .arg(proposed)
        .arg(posted);
}

void SaleDocument::start()
{
    // Reset first, so a document started but never recounted reports zero totals.
    m_totals = {};
    Database &db = m_dmn.db();
    if (m_scratch == Scratch::Private) {
        // Dropped first so a repeated start on one connection does not meet an existing table; a
        // TEMP table is seen only by this connection.
        db.exec(QStringLiteral("DROP TABLE IF EXISTS temp._Mat"));
        QString create = Schema::createMatSql(db.dialect());
        // The shared schema text is reused with its opening rewritten; replace changes nothing
        // unless the text holds exactly this opening.
        create.replace(QStringLiteral("CREATE TABLE _Mat"),
                       QStringLiteral("CREATE TEMP TABLE _Mat"));
        db.exec(create);
        // Every catalogue item gets a line, with PriceSklad copied into Price so the document
        // keeps the prices of the moment it started.
        db.exec(QStringLiteral("INSERT INTO temp._Mat (IDMatSklad, NameSklad, Price, PV, EdIzm) "
                               "SELECT IDMatSklad, ") + copiedName() + QStringLiteral(
                               ", PriceSklad, PV, EdIzm FROM MatSklad"));
        return;
    }
    // Closed before its table is dropped and reopened only after the commit, so the dataset never
    // reads a half-built table.
    m_dmn.ADOT_Mat->close();
    {
        // Dropped and filled in one go: a failure leaves the last document's table whole.
        Transaction tx(db);
        // Without it every new document would read a million issue lines for its number.
        m_dmn.ADOCommand(QString::fromLatin1(Schema::NoDocIndexSql));
        // The table list is read again so that locate sees whether _Mat exists now, and the drop
        // runs only then.
        if (m_dmn.ADOQListTable->isOpen())
            m_dmn.ADOQListTable->requery();
        else
            m_dmn.ADOQListTable->open();
        if (m_dmn.ADOQListTable->locate(QStringLiteral("Name"), QStringLiteral("_Mat")))
            m_dmn.ADOCommand(QStringLiteral("DROP Table _Mat"));
        m_dmn.ADOCommand(Schema::createMatSql(db.dialect()));
        m_dmn.ADOCommand(QStringLiteral("INSERT INTO _Mat "
                                        "(IDMatSklad, NameSklad, Price, PV, EdIzm) "
                                        "SELECT IDMatSklad, ") + copiedName() + QStringLiteral(
                                        ", PriceSklad, PV, EdIzm FROM MatSklad "));
        tx.commit();
    }
    // Read again after the commit so the list shows the new _Mat.
    m_dmn.ADOQListTable->requery();
    m_dmn.ADOT_Mat->open();
}

void SaleDocument::savePending()
{
    Dataset *lines = m_dmn.ADOT_Mat;
    // Only the shared dataset can hold an edit not yet written; posting it lets the SQL that
    // follows read the quantity typed in the grid.
    if (m_scratch == Scratch::Shared && lines->isOpen()
        && (lines->state() == Dataset::State::Edit || lines->state() == Dataset::State::Insert))
        lines->post();
}

namespace {

// A line's quantity and what it makes with the line's price and volume, within the limits.
QString lineRefusal(Currency quantity, Currency price, Currency pv)
{
    const QString title = QStringLiteral("Кол-во");
    QString why = Limits::refusal(title, quantity, Limits::MaxQuantity);
    if (why.isEmpty())
        why = Limits::productRefusal(title, quantity, price, QStringLiteral("кол-во × цена"));
    if (why.isEmpty())
        why = Limits::productRefusal(title, quantity, pv, QStringLiteral("кол-во × объем"));
    return why;
}

} // namespace

void SaleDocument::setQuantity(qint64 itemId, Currency quantity)
{
    Database &db = m_dmn.db();
    {
        Statement line(db, QStringLiteral("SELECT Price, PV FROM _Mat WHERE IDMatSklad = :id"));
        line.bind(QStringLiteral("id"), itemId);
        // An item missing from _Mat skips the limit check here and is refused below by the
        // update's zero change count.
        if (line.step()) {
            const QString why = lineRefusal(quantity, line.currency(0), line.currency(1));
            if (!why.isEmpty())
                throw LirvenaError(why);
        }
    }
    db.exec(QStringLiteral("UPDATE _Mat SET KolVo = :q WHERE IDMatSklad = :id"),
            {{QStringLiteral("q"), quantity.raw()}, {QStringLiteral("id"), itemId}});
    if (db.changes() == 0)
        throw LirvenaError(QStringLiteral("Товар с кодом %1 не найден").arg(itemId));
    // Only the changed row is re-read into the window's dataset, not the whole table.
    if (m_scratch == Scratch::Shared && m_dmn.ADOT_Mat->isOpen())
        m_dmn.ADOT_Mat->refreshKeys(QStringLiteral("IDMatSklad"), {itemId});
}

SaleDocument::Totals SaleDocument::recount()
{
    savePending();
    Statement st(m_dmn.db(),
                 QStringLiteral("SELECT Sum(cur_mul(KolVo, PV)) as SumPV, "
                                "Sum(cur_mul(KolVo, Price)) as SumGrand FROM _Mat"));
    Totals t;
    // A sum too large for Currency raises NumberOverflow while the sums are read; it becomes a
    // refusal asking to check the lines' quantities.
    try {
        if (st.step()) {
            t.sumPV = st.currency(0);   // a null total reads as 0
            t.sumGrand = st.currency(1);
        }
    } catch (const NumberOverflow &) {
        throw LirvenaError(QStringLiteral("Итог документа не помещается в число: проверьте "
                                          "количества в строках документа"));
    }
    // Stored only after both sums are read, so a failed recount keeps the previous totals.
    m_totals = t;
    return t;
}

std::optional<QString> SaleDocument::clientName(qint64 code)
{
    Statement st(m_dmn.db(),
                 QStringLiteral("SELECT KlienteName FROM SprKlient WHERE IDKlient = :k"));
    st.bind(QStringLiteral("k"), code);
    // nullopt means no client has that code; a found client with an empty name still returns a
    // value.
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

QString SaleDocument::printedLinesSql()
{
    // The same positive-quantity filter post uses for the rows it writes.
    return QStringLiteral("SELECT * FROM _Mat WHERE KolVo>0");
}

SaleDocument::Posted SaleDocument::post(const Header &header)
{
    savePending();
    if (!header.chosenClient)
        throw LirvenaError(QStringLiteral("Клиент не выбран. Введите номер клиента и нажмите "
                                          "Enter или выберите клиента из справочника."));
    // The number may have been edited after the lookup: the rows and the stamp must go to
    // one and the same client.
    if (header.clientField != *header.chosenClient)
        throw LirvenaError(QStringLiteral("Номер клиента %1 в поле не совпадает с найденным "
                                          "клиентом %2. Нажмите Enter в поле номера, чтобы "
                                          "найти клиента, и проведите документ снова.")
                               .arg(header.clientField)
                               .arg(*header.chosenClient));
    // All header checks come before any line is read or written, so a refused header changes
    // nothing.
    if (!header.date.isValid())
        throw LirvenaError(QStringLiteral("Неверная дата документа."));
    if (!Codes::inRange(header.noDoc))
        throw LirvenaError(Codes::refusal(QString::fromUtf8(kNumberTitle)));
    const qint64 client = *header.chosenClient;
    Database &db = m_dmn.db();
    {
        // Every line posted within the limits, however its quantity got into the table.
        Statement lines(db, QStringLiteral("SELECT NameSklad, KolVo, Price, PV FROM _Mat "
                                           "WHERE KolVo>0 ORDER BY rowid"));
        // The first failing line refuses the whole document, naming its item, before the
        // transaction opens.
        while (lines.step()) {
            const QString why =
                lineRefusal(lines.currency(1), lines.currency(2), lines.currency(3));
            if (!why.isEmpty())
                throw LirvenaError(QStringLiteral("%1 (товар «%2»)").arg(why, lines.text(0)));
        }
    }
    Posted posted;
    // A write transaction from its first statement: another process posting at the same
    // moment waits here, so the number read below is still free when the rows are written.
    Transaction tx(db);
    posted.noDoc = header.noDoc;
    // Only a proposed number moves: if any issue row has it, the next number is read inside the
    // transaction. A number given is kept, and its lines join that document.
    if (header.proposed
        && db.scalar(QStringLiteral("SELECT 1 FROM RasxSklad WHERE NoDoc = :n LIMIT 1"),
                     {{QStringLiteral("n"), header.noDoc}})
               .isValid()) {
        posted.noDoc = nextNumber(db);
        posted.renumbered = true;
    }
    const QVariantMap stamp{{QStringLiteral("k"), client},
                            {QStringLiteral("d"), header.date}};
    // The stamp doubles as the check that the client still exists; the throw below leaves the
    // transaction without its commit.
    db.exec(QStringLiteral("UPDATE SprKlient SET DateLastSale = :d WHERE IDKlient = :k"), stamp);
    if (db.changes() == 0)
        throw LirvenaError(QStringLiteral("Клиент с номером %1 не найден: его удалили. "
                                          "Документ не проведен.").arg(client));
    {
        // Collected in the rowid order the insert uses, for the refresh after posting.
        Statement items(db, QStringLiteral("SELECT IDMatSklad FROM _Mat WHERE KolVo>0 "
                                                    "ORDER BY rowid"));
        while (items.step())
            posted.items << items.int64(0);
    }
    // A document with no positive quantity writes no issue rows, only the client stamp.
    if (!posted.items.isEmpty()) {
        // The highest IDRasx before the insert marks where the new rows begin: with 500 before and
        // three lines, the ids read back are the three above 500.
        const qint64 before = db.scalar(QStringLiteral("SELECT ifnull(Max(IDRasx), 0) FROM "
                                                       "RasxSklad")).toLongLong();
        // Sum and PV are computed in SQL with cur_mul from each line's own price and volume, the
        // same expressions recount sums.
        db.exec(QStringLiteral(
            "INSERT INTO RasxSklad (IDKlient, IDMatSklad, Kol, Price, Sum, Date, NoDoc, PV) "
            "SELECT :k, IDMatSklad, KolVo, Price, cur_mul(KolVo, Price), :d, :n, "
            "cur_mul(KolVo, PV) FROM _Mat WHERE KolVo>0 ORDER BY rowid"),
                {{QStringLiteral("k"), client},
                 {QStringLiteral("d"), header.date},
                 {QStringLiteral("n"), posted.noDoc}});
        Statement ids(db,
                      QStringLiteral("SELECT IDRasx FROM RasxSklad WHERE IDRasx > :b"));
        ids.bind(QStringLiteral("b"), before);
        while (ids.step())
            posted.issueIds << ids.int64(0);
        posted.lines = int(posted.issueIds.size());
    }
    tx.commit();
    // Runs after the commit, so a failing refresh cannot undo the stored sale.
    refreshAfterPosting(posted, client);
    return posted;
}

void SaleDocument::refreshAfterPosting(const Posted &posted, qint64 client)
{
    // The sale is stored; what follows only brings the shared lists up to date, and a list
    // that cannot be brought up so is read again whole.
    BooksChange change;
    change.items = posted.items;
    change.issueRows = posted.issueIds;
    change.clients = {client};
    try {
        // A refusal from the refresh is swallowed; the sale stays posted and the result is still
        // returned.
        m_dmn.apply(change);
    } catch (const LirvenaError &) {
    }
}
