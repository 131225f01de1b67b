#pragma once
// The purchase and sales journals without their windows: the three filters of which at most
// one is active, the sortable columns, and the journal's rows as CSV. A filter whose bounds
// are missing is refused with a message and leaves the list unfiltered.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class Dataset;
class QTextStream;

class JournalView
{
public:
    enum class Kind { Purchases, Sales };
    enum class Filter { None, Numbers, Dates, Client };

    static constexpr const char *NumbersMissingText =
        "Укажите оба номера документов: с какого и по какой.";
    static constexpr const char *DatesMissingText =
        "Укажите обе даты документов: с какой и по какую.";

    // rows: the journal's dataset (receipts or issues). Its filter fields get the journal's
    // column titles, so that a message about them names them as the window does.
    JournalView(Kind kind, Dataset &rows);

    Kind kind() const { return m_kind; }
    Dataset &rows() const { return m_rows; }
    Filter active() const { return m_active; }

    // Each first removes the filter that is on; a refusal (LirvenaError) leaves none on.
    void applyNumbers(std::optional<qint64> from, std::optional<qint64> to);
    void applyDates(const QDate &from, const QDate &to);
    void applyClient(qint64 code);
    void clearFilter();

    static QString numbersExpression(std::optional<qint64> from, std::optional<qint64> to);
    static QString datesExpression(const QDate &from, const QDate &to);
    static QString clientExpression(qint64 code);

    // The fields whose titles sort the journal.
    static QStringList sortFields(Kind kind);
    // Sorts ascending by field; false (and nothing changes) for a field that does not sort.
    bool sortBy(const QString &field);

    // The CSV header and columns of the journal.
    static QStringList csvFields(Kind kind);
    // Writes the rows as shown (filtered and sorted) as CSV: UTF-8, RFC 4180, dates
    // YYYY-MM-DD, numbers with four decimals and '.'.
    void writeCsv(QTextStream &out) const;

private:
    void apply(Filter filter, const QString &expression);

    Kind m_kind;
    Dataset &m_rows;
    Filter m_active = Filter::None;
};
