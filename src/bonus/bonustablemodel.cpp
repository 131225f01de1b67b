/*
 * Fills a Qt table model with either one bonus run set beside the points the books hold now, or
 * two sides of a comparison. Each row keeps a code, a name, a qualification mark, a changed flag
 * and a list of optional numbers. Number and Percent columns find their value by their position
 * among such columns (numberSlot). m_shown holds indices into m_rows that pass the changed-only
 * filter, and sorting reorders only m_shown. Totals add up Number columns over the shown rows
 * only.
 */
#include "bonustablemodel.h"

#include "core/textorder.h"
#include "db/database.h"
#include "db/statement.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Compares two qualification levels (0 to 2): a rise gives "получена", a fall "потеряна", and
// equal levels give empty text, which the callers read as no qualification change.
QString markText(int before, int after)
{
    if (after > before)
        return QStringLiteral("получена");
    if (after < before)
        return QStringLiteral("потеряна");
    return {};
}

} // namespace

BonusTableModel::BonusTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void BonusTableModel::showRun(Database &db, qint64 run)
{
    // Called first so that an unknown run throws before anything is read; the returned info itself
    // goes unused.
    const BonusRuns::RunInfo info = BonusRuns::runOrThrow(db, run);
    const BonusSettings config = BonusSettings::read(db);
    struct Book {
        QString name;
        Currency pv;
    };
    std::unordered_map<qint64, Book> books;
    {
        // A NULL PV counts as zero. Rows come newest first and each assignment overwrites the
        // last, so for a repeated IDKlient the row with the smallest rowid is the one kept.
        Statement st(db, QStringLiteral("SELECT IDKlient, KlienteName, PV FROM SprKlient "
                                        "WHERE IDKlient IS NOT NULL ORDER BY rowid DESC"));
        while (st.step())
            books[st.int64(0)] = {st.text(1), st.isNull(2) ? Currency() : st.currency(2)};
    }
    std::vector<Row> rows;
    for (const BonusRuns::RunLine &l : BonusRuns::lines(db, run)) {
        Row r;
        r.code = l.code;
        const auto it = books.find(l.code);
        // A client absent from SprKlient gets current points 0 and an empty name, so its
        // difference equals the run's points.
        const Currency current = it == books.end() ? Currency() : it->second.pv;
        if (it != books.end())
            r.name = it->second.name;
        // The order must match the seven Number columns below, which take slots 0 to 6.
        r.numbers = {l.own, l.l1, l.l2, l.l3, l.points, current, l.points - current};
        // The books' qualification by Config's thresholds on the same month.
        r.mark = markText(BonusRuns::qualificationLevel(config, l.own),
                          l.qual1 ? (l.qual2 ? 2 : 1) : 0);
        // A row counts as changed when its points differ or its qualification mark is non-empty.
        r.changed = l.points != current || !r.mark.isEmpty();
        rows.push_back(std::move(r));
    }
    Q_UNUSED(info);
    setTable({{QStringLiteral("Код"), QStringLiteral("IDKlient"), Kind::Code},
              {QStringLiteral("Наименование"), QStringLiteral("KlienteName"), Kind::Text},
              {QStringLiteral("Собств. объем"), QStringLiteral("Own"), Kind::Number},
              {QStringLiteral("1-й уровень"), QStringLiteral("L1"), Kind::Number},
              {QStringLiteral("2-й уровень"), QStringLiteral("L2"), Kind::Number},
              {QStringLiteral("3-й уровень"), QStringLiteral("L3"), Kind::Number},
              {QStringLiteral("Баллы"), QStringLiteral("Points"), Kind::Number},
              {QStringLiteral("Текущие баллы"), QStringLiteral("Current"), Kind::Number},
              {QStringLiteral("Разница"), QStringLiteral("Diff"), Kind::Number},
              {QStringLiteral("Квалификация"), QStringLiteral("Qualification"), Kind::Mark}},
             std::move(rows));
}

void BonusTableModel::showComparison(const BonusRuns::Comparison &comparison)
{
    std::vector<Row> rows;
    rows.reserve(comparison.rows.size());
    for (const BonusRuns::ComparisonRow &c : comparison.rows) {
        Row r;
        r.code = c.code;
        r.name = c.name;
        // The fourth value is empty when A is 0 and B is not; such an empty cell shows no text and
        // sorts first.
        r.numbers = {c.a, c.b, c.diff(), c.diffPercent()};
        r.mark = markText(c.qualA, c.qualB);
        r.changed = c.changed();
        rows.push_back(std::move(r));
    }
    setTable({{QStringLiteral("Код"), QStringLiteral("IDKlient"), Kind::Code},
              {QStringLiteral("Наименование"), QStringLiteral("KlienteName"), Kind::Text},
              {QStringLiteral("A"), QStringLiteral("A"), Kind::Number},
              {QStringLiteral("B"), QStringLiteral("B"), Kind::Number},
              {QStringLiteral("Разница"), QStringLiteral("Diff"), Kind::Number},
              {QStringLiteral("Разница, %"), QStringLiteral("DiffPercent"), Kind::Percent},
              {QStringLiteral("Квалификация"), QStringLiteral("Qualification"), Kind::Mark}},
             std::move(rows));
}

void BonusTableModel::clear()
{
    setTable({}, {});
}

// Sort state goes back to the first column ascending without sorting, so rows stay in the order
// given. The changed-only setting carries over from the previous table.
void BonusTableModel::setTable(std::vector<Column> columns, std::vector<Row> rows)
{
    beginResetModel();
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_sortColumn = 0;
    m_sortOrder = Qt::AscendingOrder;
    m_shown.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_changedOnly || m_rows[size_t(i)].changed)
            m_shown.push_back(i);
    endResetModel();
}

void BonusTableModel::setChangedOnly(bool changedOnly)
{
    if (changedOnly == m_changedOnly)
        return;
    m_changedOnly = changedOnly;
    refilter();
}

void BonusTableModel::refilter()
{
    beginResetModel();
    m_shown.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_changedOnly || m_rows[size_t(i)].changed)
            m_shown.push_back(i);
    endResetModel();
    // m_shown is rebuilt in m_rows order, so the chosen sort is applied again to keep it.
    sort(m_sortColumn, m_sortOrder);
}

// Counts the Number and Percent columns to the left of column. Example: in the comparison table
// (Code, Text, A, B, Diff, DiffPercent), column 5 gets slot 3.
int BonusTableModel::numberSlot(int column) const
{
    int slot = 0;
    for (int c = 0; c < column; ++c)
        if (m_columns[size_t(c)].kind == Kind::Number || m_columns[size_t(c)].kind == Kind::Percent)
            ++slot;
    return slot;
}

// Code, Text, Mark and Percent columns stay empty. Empty cells are skipped, so with changed-only
// on, the sums cover only the changed rows.
std::vector<std::optional<Currency>> BonusTableModel::totals() const
{
    std::vector<std::optional<Currency>> out(m_columns.size());
    for (int c = 0; c < int(m_columns.size()); ++c) {
        if (m_columns[size_t(c)].kind != Kind::Number)
            continue;
        const int slot = numberSlot(c);
        Currency sum;
        for (const int i : m_shown)
            if (const auto &v = m_rows[size_t(i)].numbers[size_t(slot)])
                sum += *v;
        out[size_t(c)] = sum;
    }
    return out;
}

QString BonusTableModel::numberText(Currency value)
{
    // The raw value has four fractional digits. At least two are shown, with a comma and grouping,
    // so raw 24000 reads "2,40".
    return BonusRuns::exactText(value.raw(), 4, 2, u',', true);
}

QString BonusTableModel::text(int row, int column) const
{
    const Row &r = shownRow(row);
    switch (m_columns[size_t(column)].kind) {
    case Kind::Code: return QString::number(r.code);
    case Kind::Text: return r.name;
    case Kind::Mark: return r.mark;
    case Kind::Number:
    case Kind::Percent: {
        const auto &v = r.numbers[size_t(numberSlot(column))];
        return v ? numberText(*v) : QString();
    }
    }
    return {};
}

// Measures all rows, not just the shown ones, so a column's width does not shift when the filter
// changes.
QString BonusTableModel::widestText(int column) const
{
    const Kind kind = m_columns[size_t(column)].kind;
    if (kind == Kind::Text || kind == Kind::Mark) {
        QString widest;
        for (const Row &r : m_rows) {
            const QString &t = kind == Kind::Text ? r.name : r.mark;
            if (t.size() > widest.size())
                widest = t;
        }
        return widest;
    }
    quint64 largest = 0;
    bool negative = false;
    const int slot = kind == Kind::Code ? -1 : numberSlot(column);
    for (const Row &r : m_rows) {
        qint64 v = r.code;
        if (slot >= 0) {
            const auto &n = r.numbers[size_t(slot)];
            if (!n)
                continue;
            v = n->raw();
        }
        negative |= v < 0;
        // Taking the magnitude through quint64 keeps even the smallest qint64 from overflowing.
        largest = std::max(largest, v < 0 ? 0 - quint64(v) : quint64(v));
    }
    // Every digit drawn as an 8, the widest digit of most faces, and all four decimals.
    QString digits = kind == Kind::Code
                         ? QString::number(largest)
                         : BonusRuns::exactText(__int128(largest), 4, 4, u',', true);
    for (QChar &c : digits)
        if (c.isDigit())
            c = u'8';
    // A minus sign is added when any value in the column is negative, even if the largest
    // magnitude is positive.
    return negative ? u'-' + digits : digits;
}

int BonusTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int BonusTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant BonusTableModel::data(const QModelIndex &index, int role) const
{
    // Rows beyond the shown count are refused, because shownRow maps only within m_shown.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Kind kind = m_columns[size_t(index.column())].kind;
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int((kind == Kind::Number || kind == Kind::Percent || kind == Kind::Code
                        ? Qt::AlignRight
                        : Qt::AlignLeft)
                   | Qt::AlignVCenter);
    if (role == SortRole) {
        const Row &r = shownRow(index.row());
        switch (kind) {
        case Kind::Code: return r.code;
        case Kind::Text: return r.name;
        case Kind::Mark: return r.mark;
        default: {
            const auto &v = r.numbers[size_t(numberSlot(index.column()))];
            // Sorting uses the raw integer rather than the formatted text, so "10,00" orders after
            // "9,00".
            return v ? QVariant::fromValue(v->raw()) : QVariant();
        }
        }
    }
    return {};
}

QVariant BonusTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[size_t(section)].title;
    return {};
}

void BonusTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    const Kind kind = m_columns[size_t(column)].kind;
    const int slot = numberSlot(column);
    // Compares indices into m_rows. A tie falls back to ascending code whatever the order. An
    // empty cell has c = -1, so it comes first ascending and last descending.
    const auto less = [&](int a, int b) {
        const Row &x = m_rows[size_t(a)];
        const Row &y = m_rows[size_t(b)];
        int c = 0;
        switch (kind) {
        case Kind::Code: c = x.code < y.code ? -1 : (x.code > y.code ? 1 : 0); break;
        case Kind::Text: c = TextOrder::compare(x.name, y.name); break;
        case Kind::Mark: c = TextOrder::compare(x.mark, y.mark); break;
        default: {
            const auto &u = x.numbers[size_t(slot)];
            const auto &v = y.numbers[size_t(slot)];
            // A cell without a value sorts first.
            c = !u ? (v ? -1 : 0) : (!v ? 1 : (*u < *v ? -1 : (*v < *u ? 1 : 0)));
        }
        }
        if (c == 0)
            return x.code < y.code;
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    };
    Q_EMIT layoutAboutToBeChanged();
    // Only m_shown is reordered, so layout signals are enough here instead of a model reset.
    std::stable_sort(m_shown.begin(), m_shown.end(), less);
    Q_EMIT layoutChanged();
}
