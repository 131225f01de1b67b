#pragma once
// One sale document without its window: the catalogue snapshot in the scratch table _Mat,
// the quantities, the recount of the totals and the posting of the document as one
// transaction. The sale window, the printouts and the command line's sell all go through it.
#include "core/currency.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class TDMN;

class SaleDocument
{
public:
    static constexpr const char *NotFoundText = "Клиент не найден ->...";
    // Characters of a goods name the document's lines hold (_Mat.NameSklad).
    static constexpr int LineNameLength = 100;

    // Where the lines live. Shared: the table _Mat of the database, shown by ADOT_Mat (the
    // window). Private: a temporary _Mat of this connection only, so a command-line sale
    // never touches the document a running window holds.
    enum class Scratch { Shared, Private };

    struct Totals {
        Currency sumPV;    // "Объем"
        Currency sumGrand; // "Сумма"
    };

    struct Header {
        qint64 clientField = 0;             // the number in the client field
        std::optional<qint64> chosenClient; // the client found or chosen last
        qint64 noDoc = 0;
        // noDoc is the number proposed for the document, not one the user typed: if another
        // document has taken it meanwhile, the sale gives way and takes the next free one.
        // A typed number is kept even when used, and the lines join that document.
        bool proposed = false;
        QDate date;
    };

    struct Posted {
        int lines = 0;           // issue rows written
        QList<qint64> items;     // the goods sold
        QList<qint64> issueIds;  // the IDRasx written
        qint64 noDoc = 0;        // the number posted
        bool renumbered = false; // the proposed number was taken and gave way to noDoc
    };

    explicit SaleDocument(TDMN &dmn, Scratch scratch = Scratch::Shared);

    // "SELECT Max(NoDoc)" + 1; 1 while no issue row exists.
    qint64 proposedNumber();
    // The one line that tells the user a proposed number gave way.
    static QString renumberedText(qint64 proposed, qint64 posted);

    // A new document: _Mat is built afresh from the catalogue (names, prices, volumes and
    // units as they are now, no quantities) and, when shared, ADOT_Mat opened over it. The
    // totals go back to 0.
    void start();

    // Writes the quantity being typed into the current line of ADOT_Mat, if any.
    void savePending();

    // The quantity of one line (the command line); an item not in the document is refused.
    void setQuantity(qint64 itemId, Currency quantity);

    // Sums KolVo*PV and KolVo*Price over the lines with a quantity (negative ones too).
    Totals recount();
    Totals totals() const { return m_totals; }

    // The client of a number: its name, or nothing when there is no such client.
    std::optional<QString> clientName(qint64 code);

    // Stamps the client's last-sale date and writes one issue row per line with a positive
    // quantity, all in one write transaction, which also settles the number: a proposed one
    // taken meanwhile becomes the next free one, so two desks posting at once never share a
    // number. The client in the field must be the client found or chosen; otherwise, or on
    // any failure, nothing is written and LirvenaError is thrown with the reason. Afterwards
    // the stock figures, the issue list and the client list of the data module show the sale
    // (only the goods sold are summed again).
    Posted post(const Header &header);

    // The lines the printouts and the posting take: KolVo > 0, in the table's order.
    static QString printedLinesSql();

private:
    void refreshAfterPosting(const Posted &posted, qint64 client);

    TDMN &m_dmn;
    Scratch m_scratch;
    Totals m_totals;
};
