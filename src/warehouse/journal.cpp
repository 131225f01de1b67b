/*
 * Turns the journal window's filter, sort and export actions into calls on one Dataset. Each apply
 * method clears the current filter first and only then builds its expression, so a refused bound
 * leaves the rows unfiltered with m_active at None. m_active records which filter apply last set.
 * sortBy and writeCsv work from the field lists kept for each kind.
 */
#include "journal.h"

#include "core/csv.h"
#include "core/dates.h"
#include "core/error.h"
#include "db/dataset.h"

#include <QTextStream>

JournalView::JournalView(Kind kind, Dataset &rows) : m_kind(kind), m_rows(rows)
{
    m_rows.setFieldTitle(QStringLiteral("NoDoc"), QStringLiteral("№ Док."));
    m_rows.setFieldTitle(QStringLiteral("Date"), QStringLiteral("Дата"));
    if (kind == Kind::Sales)
        m_rows.setFieldTitle(QStringLiteral("IDKlient"), QStringLiteral("Код клиента"));
}

QString JournalView::numbersExpression(std::optional<qint64> from, std::optional<qint64> to)
{
    if (!from || !to)
        throw LirvenaError(QString::fromUtf8(NumbersMissingText));
    // Example: 5 and 9 give "NoDoc>=5 and NoDoc<=9". A from greater than to yields an expression
    // that no row meets.
    return QStringLiteral("NoDoc>=%1 and NoDoc<=%2").arg(*from).arg(*to);
}

QString JournalView::datesExpression(const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid())
        throw LirvenaError(QString::fromUtf8(DatesMissingText));
    // Both dates are written in display form through Dates::toDisplay, unlike the CSV export,
    // which uses Dates::toSql.
    return QStringLiteral("Date>=%1 and Date<=%2")
        .arg(Dates::toDisplay(from), Dates::toDisplay(to));
}

QString JournalView::clientExpression(qint64 code)
{
    return QStringLiteral("IDKlient=%1").arg(code);
}

void JournalView::apply(Filter filter, const QString &expression)
{
    // m_active changes only after setFilter returns, so a throwing setFilter leaves it at None, as
    // clearFilter set it.
    m_rows.setFilter(expression);
    m_active = filter;
}

void JournalView::applyNumbers(std::optional<qint64> from, std::optional<qint64> to)
{
    clearFilter();
    apply(Filter::Numbers, numbersExpression(from, to));
}

void JournalView::applyDates(const QDate &from, const QDate &to)
{
    clearFilter();
    apply(Filter::Dates, datesExpression(from, to));
}

void JournalView::applyClient(qint64 code)
{
    if (m_kind != Kind::Sales)
        throw LirvenaError(QStringLiteral("В журнале закупок нет клиентов."));
    clearFilter();
    apply(Filter::Client, clientExpression(code));
}

void JournalView::clearFilter()
{
    // An empty filter is not set again, so clearing an unfiltered list leaves the dataset
    // untouched.
    if (!m_rows.filter().isEmpty())
        m_rows.setFilter(QString());
    m_active = Filter::None;
}

QStringList JournalView::sortFields(Kind kind)
{
    if (kind == Kind::Purchases)
        return {QStringLiteral("NoDoc"), QStringLiteral("Date")};
    return {QStringLiteral("NoDoc"), QStringLiteral("Date"),     QStringLiteral("Kol"),
            QStringLiteral("Price"), QStringLiteral("Sum"),      QStringLiteral("IDKlient"),
            QStringLiteral("PV")};
}

bool JournalView::sortBy(const QString &field)
{
    // Matching ignores case, and the sort uses the list's spelling: "date" sorts by Date. A field
    // outside the list returns false.
    for (const QString &f : sortFields(m_kind))
        if (f.compare(field, Qt::CaseInsensitive) == 0) {
            m_rows.setSort(f, true);
            return true;
        }
    return false;
}

QStringList JournalView::csvFields(Kind kind)
{
    if (kind == Kind::Purchases)
        return {QStringLiteral("NoDoc"), QStringLiteral("Date"), QStringLiteral("NewNameMatSklad"),
                QStringLiteral("Kol"),   QStringLiteral("Price"), QStringLiteral("Sum"),
                QStringLiteral("Postavchik")};
    return {QStringLiteral("NoDoc"),    QStringLiteral("Date"), QStringLiteral("NewNameMatSklad"),
            QStringLiteral("Kol"),      QStringLiteral("Price"), QStringLiteral("Sum"),
            QStringLiteral("IDKlient"), QStringLiteral("NewNameKlient"), QStringLiteral("PV")};
}

void JournalView::writeCsv(QTextStream &out) const
{
    const QStringList fields = csvFields(m_kind);
    // The header row holds the field names, not the column titles.
    out << Csv::line(fields);
    std::vector<int> index;
    for (const QString &f : fields)
        index.push_back(m_rows.fieldIndex(f));
    for (int r = 0; r < m_rows.rowCount(); ++r) {
        QStringList cells;
        for (size_t i = 0; i < index.size(); ++i) {
            // A field the dataset lacks has index -1 and yields an empty cell in every row.
            const QVariant v = index[i] >= 0 ? m_rows.value(r, index[i]) : QVariant();
            // Currency values and dates are written unquoted in fixed forms; only other values
            // pass through Csv::field.
            if (!v.isValid() || v.isNull())
                cells << QString();
            else if (v.metaType() == QMetaType::fromType<Currency>())
                cells << v.value<Currency>().toString(Currency::Format::Plain4, u'.');
            else if (v.metaType().id() == QMetaType::QDate)
                cells << Dates::toSql(v.toDate());
            else
                cells << Csv::field(v.toString());
        }
        out << Csv::line(cells);
    }
}
