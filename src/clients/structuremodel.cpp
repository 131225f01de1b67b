/*
 * Presents a ClientStructure as a Qt tree model. arrange() copies each client's first level into
 * one array, m_kids, sorts each run by the chosen key and records every node's row, and index(),
 * parent() and rowCount() read only those arrays, with the node carried in each index's internal
 * id. The rows handed to the view are counted per first level in m_fetched and m_topFetched, and
 * fetchUpTo is the only place that grows them, always to the end of a chunk. setStructure and
 * setSortKey rebuild the arrays inside a layout change and move the view's persistent indexes to
 * their clients' new rows, handing out enough rows to keep those indexes valid. m_handingOut stops
 * any fetching while views are being told of a change.
 */
#include "structuremodel.h"

#include "core/textorder.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <algorithm>
#include <charconv>

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);

// Whole numbers grouped by thousands, as the volumes are.
QString groupedWhole(qint64 n)
{
    // Spaces go in every three digits, counting from the right. For 1234567, i runs 4 then 1,
    // giving "1 234 567". digitsStart keeps a space from landing right after a minus sign, so -123
    // stays "-123" while -1234 becomes "-1 234".
    QString text = QString::number(n);
    const int digitsStart = n < 0 ? 1 : 0;
    for (qsizetype i = text.size() - 3; i > digitsStart; i -= 3)
        text.insert(i, u' ');
    return text;
}

QString volumeText(Currency v)
{
    return v.toString(Currency::Format::Grouped2);
}

// These columns are aligned left; every other column is aligned right as a number.
bool isNumberColumn(int column)
{
    return column != StructureModel::Name && column != StructureModel::LastSale
           && column != StructureModel::Qualification;
}

} // namespace

StructureModel::StructureModel(QObject *parent) : QAbstractItemModel(parent) {}

StructureModel::~StructureModel() = default;

QString StructureModel::columnTitle(int column)
{
    switch (column) {
    case Code: return QStringLiteral("Код");
    case Name: return QStringLiteral("Наименование");
    case Own: return QStringLiteral("Личный объем");
    case Group: return QStringLiteral("Групповой объем");
    case Children: return QStringLiteral("1-я линия");
    case Downline: return QStringLiteral("Вся структура");
    case Level1: return QStringLiteral("Объем 1 ур.");
    case Level2: return QStringLiteral("Объем 2 ур.");
    case Level3: return QStringLiteral("Объем 3 ур.");
    case Points: return QStringLiteral("Баллы");
    case Money: return QStringLiteral("Вознаграждение");
    case LastSale: return QStringLiteral("Последняя продажа");
    case Qualification: return QStringLiteral("Квалификация");
    default: return {};
    }
}

QString StructureModel::sortKeyTitle(SortKey key)
{
    switch (key) {
    case SortKey::Code: return QStringLiteral("по коду");
    case SortKey::Name: return QStringLiteral("по наименованию");
    case SortKey::Own: return QStringLiteral("по личному объему");
    case SortKey::Group: return QStringLiteral("по групповому объему");
    }
    return {};
}

// ---- Arrangement ---------------------------------------------------------------------------

bool StructureModel::before(int a, int b) const
{
    // Gives a strict order for std::sort. Name ascends through TextOrder, while own and group
    // volume descend. Any tie, and the Code key, fall through to comparing node numbers.
    const ClientStructure &s = *m_data;
    switch (m_sortKey) {
    case SortKey::Code:
        break;
    case SortKey::Name: {
        const int c = TextOrder::compare(s.name(a), s.name(b));
        if (c != 0)
            return c < 0;
        break;
    }
    case SortKey::Own:
        if (s.own(a) != s.own(b))
            return s.own(b) < s.own(a);
        break;
    case SortKey::Group:
        if (s.group(a) != s.group(b))
            return s.group(b) < s.group(a);
        break;
    }
    return a < b;  // nodes stand in code order
}

void StructureModel::sortRun(int *first, int *last) const
{
    // With the Code key, or a run shorter than two, each run keeps the order that child() and
    // roots() gave it.
    if (m_sortKey == SortKey::Code || last - first < 2)
        return;
    std::sort(first, last, [this](int a, int b) { return before(a, b); });
}

void StructureModel::arrange()
{
    // Any new arrangement invalidates the cached shownLines.
    m_linesValid = false;
    m_lines.clear();
    const int n = m_data ? m_data->size() : 0;
    // childSlot(n) is used as the total length of all runs, so every node's run fits at
    // childSlot(v).
    m_kids.assign(size_t(n ? m_data->childSlot(n) : 0), 0);
    m_rowOf.assign(size_t(n), 0);
    m_fetched.assign(size_t(n), 0);
    m_topRows.clear();
    if (!n) {
        m_top = -1;
        m_topFetched = 0;
        return;
    }
    const ClientStructure &s = *m_data;
    for (int v = 0; v < n; ++v) {
        const int slot = s.childSlot(v);
        const int count = s.childCount(v);
        for (int i = 0; i < count; ++i)
            m_kids[size_t(slot + i)] = s.child(v, i);
        sortRun(m_kids.data() + slot, m_kids.data() + slot + count);
        for (int i = 0; i < count; ++i)
            m_rowOf[size_t(m_kids[size_t(slot + i)])] = i;
        // Each first level starts with its first chunk already handed out. With a chunk of 1000, a
        // client with 2500 children shows 1000 rows until more are fetched.
        m_fetched[size_t(v)] = std::min(count, m_chunk);
    }
    // A chosen top row stands alone in the top level. Numbering the top level after the runs
    // overwrites that node's row under its parent with 0, which is the row its index must carry.
    if (m_top >= 0)
        m_topRows.push_back(m_top);
    else
        m_topRows = s.roots();
    sortRun(m_topRows.data(), m_topRows.data() + m_topRows.size());
    for (int i = 0; i < int(m_topRows.size()); ++i)
        m_rowOf[size_t(m_topRows[size_t(i)])] = i;
    m_topFetched = std::min(int(m_topRows.size()), m_chunk);
}

void StructureModel::setStructure(std::shared_ptr<const ClientStructure> structure)
{
    const bool wasEmpty = !m_data || m_data->isEmpty();
    // An empty old or new structure leaves no held rows worth keeping, so a plain reset is done.
    // The top row is still looked up again by code in the new structure.
    if (wasEmpty || !structure || structure->isEmpty()) {
        beginResetModel();
        const qint64 topCode = m_data && m_top >= 0 ? m_data->code(m_top) : 0;
        const bool hadTop = m_data && m_top >= 0;
        m_data = std::move(structure);
        m_top = hadTop && m_data ? m_data->find(topCode) : -1;
        arrange();
        endResetQuietly();
        return;
    }

    // What the view holds, by code: the clients of its persistent indexes, and how far each
    // first level was handed out.
    Q_EMIT layoutAboutToBeChanged();
    // Persistent indexes are remembered by client code, not by node, because node numbers can
    // differ in the new structure.
    const QModelIndexList held = persistentIndexList();
    std::vector<qint64> heldCodes;
    heldCodes.reserve(size_t(held.size()));
    for (const QModelIndex &i : held)
        heldCodes.push_back(i.isValid() ? m_data->code(nodeOf(i)) : 0);
    struct Handed {
        qint64 code;
        int rows;
        bool whole;
    };
    std::vector<Handed> handed;
    // Only first levels longer than one chunk are remembered, because arrange() hands every
    // shorter one out in full.
    for (int v = 0; v < m_data->size(); ++v) {
        const int count = m_data->childCount(v);
        if (count > m_chunk)
            handed.push_back({m_data->code(v), m_fetched[size_t(v)], m_fetched[size_t(v)] >= count});
    }
    const bool topWhole = m_topFetched >= int(m_topRows.size());
    const int topHanded = m_topFetched;
    const qint64 topCode = m_top >= 0 ? m_data->code(m_top) : 0;
    const bool hadTop = m_top >= 0;

    m_data = std::move(structure);
    // If the top client is gone, find gives -1 and the whole network is shown.
    m_top = hadTop ? m_data->find(topCode) : -1;
    arrange();
    for (const Handed &h : handed) {
        const int v = m_data->find(h.code);
        if (v >= 0) {
            const int count = m_data->childCount(v);
            // A fully handed-out level stays full even if it has grown. Otherwise the old count is
            // kept, but never below the first chunk or above the new size: 2000 rows handed out of
            // a level now holding 1800 become 1800.
            m_fetched[size_t(v)] = h.whole ? count : std::clamp(h.rows, std::min(count, m_chunk), count);
        }
    }
    const int topCount = int(m_topRows.size());
    m_topFetched = topWhole ? topCount : std::clamp(topHanded, std::min(topCount, m_chunk), topCount);

    // The held clients where they stand now; the rows above them handed out, so that their
    // indexes are valid. Each client's ancestors are covered once, however deep the chain.
    QModelIndexList moved;
    moved.reserve(held.size());
    std::vector<unsigned char> covered(size_t(m_data->size()), 0);
    for (qsizetype k = 0; k < held.size(); ++k) {
        const int v = held[k].isValid() ? m_data->find(heldCodes[size_t(k)]) : -1;
        // A client who has left the structure, or now falls outside the shown subtree, gets an
        // invalid index.
        if (v < 0 || !isShown(v)) {
            moved.append(QModelIndex());
            continue;
        }
        // The walk goes up from the held client and hands out each row on the way, rounding up to
        // the end of its chunk. Row 2350 with a chunk of 1000 needs 3000 rows, capped at the
        // level's size. The walk stops at an already covered node, since that node's chain above
        // was handled when it was covered.
        for (int c = v; !covered[size_t(c)]; ) {
            covered[size_t(c)] = 1;
            const int row = m_rowOf[size_t(c)];
            if (isTopRow(c)) {
                if (m_topFetched <= row)
                    m_topFetched = std::min(topCount, (row / m_chunk + 1) * m_chunk);
                break;
            }
            const int p = m_data->parent(c);
            if (m_fetched[size_t(p)] <= row)
                m_fetched[size_t(p)] =
                    std::min(m_data->childCount(p), (row / m_chunk + 1) * m_chunk);
            c = p;
        }
        // The row is read after arrange(), so it is the client's position in the new sort.
        moved.append(createIndex(m_rowOf[size_t(v)], held[k].column(), quintptr(v)));
    }
    // changePersistentIndexList maps held[k] to moved[k], which is why an invalid entry is still
    // appended for every held index that is dropped.
    changePersistentIndexList(held, moved);
    m_handingOut = true;  // no fetching while the views learn of the new layout
    Q_EMIT layoutChanged();
    m_handingOut = false;
}

void StructureModel::endResetQuietly()
{
    // Rows are fetched once the views have taken the reset in, not while they are told.
    m_handingOut = true;
    // Views may call canFetchMore or fetchMore while handling the reset. Both do nothing here
    // until the flag is cleared.
    endResetModel();
    m_handingOut = false;
}

void StructureModel::setTop(int node)
{
    beginResetModel();
    // An out-of-range node, or no structure, falls back to showing every root.
    m_top = m_data && node >= 0 && node < m_data->size() ? node : -1;
    arrange();
    endResetQuietly();
}

void StructureModel::setSortKey(SortKey key)
{
    if (key == m_sortKey)
        return;
    // With nothing shown there is no layout to announce; the key is simply stored for the next
    // arrange().
    if (!m_data || m_data->isEmpty()) {
        m_sortKey = key;
        return;
    }
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList held = persistentIndexList();
    // The structure stays the same here, so node numbers remain valid across the re-sort and are
    // kept as they are.
    std::vector<int> heldNodes;
    heldNodes.reserve(size_t(held.size()));
    for (const QModelIndex &i : held)
        heldNodes.push_back(nodeOf(i));
    const std::vector<int> fetched = m_fetched;
    const int topFetched = m_topFetched;
    m_sortKey = key;
    arrange();
    // arrange() cut every level back to its first chunk, so the old counts are put back.
    m_fetched = fetched;  // as many rows of each first level as before, in the new order
    m_topFetched = topFetched;
    QModelIndexList moved;
    moved.reserve(held.size());
    for (qsizetype k = 0; k < held.size(); ++k) {
        const int v = heldNodes[size_t(k)];
        if (v < 0) {
            moved.append(QModelIndex());
            continue;
        }
        // A held client moved past the rows handed out: hand out the rows up to him.
        const int row = m_rowOf[size_t(v)];
        if (isTopRow(v)) {
            m_topFetched = std::max(m_topFetched, std::min(int(m_topRows.size()),
                                                           (row / m_chunk + 1) * m_chunk));
        } else {
            const int p = m_data->parent(v);
            m_fetched[size_t(p)] = std::max(
                m_fetched[size_t(p)], std::min(m_data->childCount(p), (row / m_chunk + 1) * m_chunk));
        }
        moved.append(createIndex(row, held[k].column(), quintptr(v)));
    }
    changePersistentIndexList(held, moved);
    m_handingOut = true;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    m_handingOut = false;
}

void StructureModel::setChunkSize(int rows)
{
    beginResetModel();
    // A chunk is always at least one row. The reset cuts every level back to one chunk of the new
    // size.
    m_chunk = std::max(1, rows);
    arrange();
    endResetQuietly();
}

// ---- Navigation ----------------------------------------------------------------------------

int StructureModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? int(index.internalId()) : -1;
}

bool StructureModel::isTopRow(int node) const
{
    // With a chosen top node, only that node counts as a top row, even though it may have a parent
    // in the structure.
    return m_top >= 0 ? node == m_top : m_data->parent(node) < 0;
}

int StructureModel::totalOf(int node) const
{
    // Node -1 stands for the top level in this method and in fetchedOf, fetchUpTo and
    // parentIndexOf.
    return node < 0 ? int(m_topRows.size()) : m_data->childCount(node);
}

int StructureModel::fetchedOf(int node) const
{
    return node < 0 ? m_topFetched : m_fetched[size_t(node)];
}

QModelIndex StructureModel::parentIndexOf(int node) const
{
    return node < 0 ? QModelIndex() : createIndex(m_rowOf[size_t(node)], 0, quintptr(node));
}

bool StructureModel::isShown(int node) const
{
    if (!m_data || node < 0 || node >= m_data->size())
        return false;
    if (m_top < 0)
        return true;
    // A subtree occupies a contiguous range in preorder. A top row at preorder 10 with a downline
    // of 4 covers positions 10 to 14.
    const int from = m_data->preorder(m_top);
    const int at = m_data->preorder(node);
    return at >= from && at <= from + m_data->downline(m_top);
}

int StructureModel::shownCount() const
{
    if (!m_data)
        return 0;
    // The shown count is the top client plus his downline, or every client when no top row is
    // chosen.
    return m_top >= 0 ? 1 + m_data->downline(m_top) : m_data->size();
}

void StructureModel::fetchUpTo(int node, int row)
{
    const int total = totalOf(node);
    const int fetched = fetchedOf(node);
    // Nothing happens if the row is already handed out, the level is complete, or a change is
    // being announced.
    if (row < fetched || fetched >= total || m_handingOut)
        return;
    // The row is rounded up to the end of its chunk. Row 2350 with a chunk of 1000 and 2600
    // children hands out rows 1000 to 2599.
    const int upTo = std::min(total, (row / m_chunk + 1) * m_chunk);
    // Whoever watches the announcement may not fetch the same rows again meanwhile.
    m_handingOut = true;
    beginInsertRows(parentIndexOf(node), fetched, upTo - 1);
    if (node < 0)
        m_topFetched = upTo;
    else
        m_fetched[size_t(node)] = upTo;
    endInsertRows();
    m_handingOut = false;
}

QModelIndex StructureModel::indexOf(int node, int column)
{
    if (!isShown(node) || column < 0 || column >= ColumnCount)
        return {};
    // The chain from the top row down to the node, collected without recursion.
    std::vector<int> chain;
    // The chain is built from the node up until a top row is reached. isShown guarantees that the
    // walk ends there.
    for (int v = node;; v = m_data->parent(v)) {
        chain.push_back(v);
        if (isTopRow(v))
            break;
    }
    // Rows are fetched from the top down, so each parent's row exists before rows are inserted
    // under it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int v = *it;
        fetchUpTo(isTopRow(v) ? -1 : m_data->parent(v), m_rowOf[size_t(v)]);
    }
    return createIndex(m_rowOf[size_t(node)], column, quintptr(node));
}

void StructureModel::fetchAll(const QModelIndex &parent)
{
    if (!m_data || m_data->isEmpty())
        return;
    // The range is a preorder span: the parent's own subtree, or else the shown subtree. An empty
    // to of -1 stays unused only when parent is valid.
    int from = 0, to = -1;
    if (parent.isValid()) {
        const int p = nodeOf(parent);
        from = m_data->preorder(p);
        to = from + m_data->downline(p);
    } else {
        fetchUpTo(-1, int(m_topRows.size()) - 1);
        if (m_top >= 0) {
            from = m_data->preorder(m_top);
            to = from + m_data->downline(m_top);
        } else {
            to = m_data->size() - 1;
        }
    }
    // Depth first, so a client's own row is handed out before his first level is.
    for (int k = from; k <= to; ++k) {
        const int v = m_data->atPreorder(k);
        fetchUpTo(v, m_data->childCount(v) - 1);
    }
}

const std::vector<StructureModel::Line> &StructureModel::shownLines() const
{
    if (m_linesValid)
        return m_lines;
    m_lines.clear();
    if (m_data) {
        m_lines.reserve(size_t(shownCount()));
        std::vector<Line> stack;
        // Top rows, and then each node's children, are pushed in reverse so that they pop in the
        // current sort order. Depth 0 is a top row.
        for (auto it = m_topRows.rbegin(); it != m_topRows.rend(); ++it)
            stack.push_back({*it, 0});
        while (!stack.empty()) {
            const Line l = stack.back();
            stack.pop_back();
            m_lines.push_back(l);
            const int slot = m_data->childSlot(l.node);
            for (int i = m_data->childCount(l.node) - 1; i >= 0; --i)
                stack.push_back({m_kids[size_t(slot + i)], l.depth + 1});
        }
    }
    m_linesValid = true;
    return m_lines;
}

std::vector<int> StructureModel::search(const QString &text) const
{
    std::vector<int> hits;
    const QString t = text.trimmed();
    if (t.isEmpty() || !m_data || m_data->isEmpty())
        return hits;
    const ClientStructure &s = *m_data;
    // Eighteen digits always fit in a qint64, so toLongLong cannot overflow. Longer or non-digit
    // text is searched only among names.
    bool digits = t.size() <= 18;
    for (QChar c : t)
        digits = digits && c >= u'0' && c <= u'9';
    std::vector<unsigned char> hit(size_t(s.size()), 0);
    // Names: one pass over every folded name at once.
    if (!t.contains(u'\n')) {
        const QString needle = ClientStructure::folded(t);
        const QStringView names = s.foldedNames();
        // foldedNames is one string holding every name. Each match's offset is mapped to its node,
        // and the search resumes at the next name's start, so a name is counted once however often
        // it holds the text.
        for (qsizetype at = names.indexOf(needle); at >= 0;) {
            const int v = s.nodeAtFolded(int(at));
            hit[size_t(v)] = 1;
            at = names.indexOf(needle, s.foldedStart(v + 1));  // on with the next name
        }
    }
    int exact = -1;
    QByteArray latin;
    if (digits) {
        latin = t.toLatin1();
        exact = s.find(t.toLongLong());
        // An exact code outside the shown subtree is dropped rather than listed first.
        if (exact >= 0 && isShown(exact))
            hits.push_back(exact);
        else
            exact = -1;
    }
    // Walking shownLines limits hits to the shown subtree and puts them in display order. The
    // exact match is skipped so that it appears only once.
    for (const Line &l : shownLines()) {
        if (l.node == exact)
            continue;
        bool found = hit[size_t(l.node)];
        if (!found && digits) {
            char buffer[24];
            // The code is printed and compared as a prefix: "12" matches 12, 120 and 1234 but not
            // 312.
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, s.code(l.node));
            found = r.ptr - buffer >= latin.size()
                    && std::equal(latin.begin(), latin.end(), buffer);
        }
        if (found)
            hits.push_back(l.node);
    }
    return hits;
}

// ---- Cells ---------------------------------------------------------------------------------

QString StructureModel::cellText(int node, int column) const
{
    const ClientStructure &s = *m_data;
    switch (column) {
    case Code: return QString::number(s.code(node));
    case Name: return s.name(node).toString();
    case Own: return volumeText(s.own(node));
    case Group: return volumeText(s.group(node));
    case Children: return groupedWhole(s.childCount(node));
    case Downline: return groupedWhole(s.downline(node));
    case Level1: return volumeText(s.levelVolume(node, 1));
    case Level2: return volumeText(s.levelVolume(node, 2));
    case Level3: return volumeText(s.levelVolume(node, 3));
    case Points: return volumeText(s.points(node));
    case Money: return volumeText(s.money(node));
    case LastSale: {
        const QDate d = s.lastSale(node);
        // A client with no sale gets an invalid date and an empty cell.
        return d.isValid() ? QLocale().toString(d, QLocale::ShortFormat) : QString();
    }
    case Qualification: {
        const int q = s.qualification(node);
        // Qualification 0 shows an empty cell rather than a name.
        return q ? s.qualificationName(q) : QString();
    }
    default: return {};
    }
}

QStringList StructureModel::widestTexts(int column) const
{
    if (!m_data || m_data->isEmpty())
        return {};
    // Both the largest and the smallest value are returned for volumes, because a negative minimum
    // such as -12 000.00 can print wider than the maximum.
    const ClientStructure::Extremes &e = m_data->extremes();
    const auto pair = [](Currency hi, Currency lo) {
        return QStringList{volumeText(hi), volumeText(lo)};
    };
    switch (column) {
    case Code: return {QString::number(e.maxCode), QString::number(e.minCode)};
    case Own: return pair(e.own, e.minOwn);
    case Group: return pair(e.group, e.minGroup);
    case Children: return {groupedWhole(e.maxChildren)};
    case Downline: return {groupedWhole(e.maxDownline)};
    case Level1: return pair(e.level1, e.minLevel1);
    case Level2: return pair(e.level2, e.minLevel2);
    case Level3: return pair(e.level3, e.minLevel3);
    case Points: return pair(e.points, e.minPoints);
    case Money: return pair(e.money, e.minMoney);
    // The two qualification names stand in for the widest text of that column.
    case Qualification: return {m_data->qualificationName(1), m_data->qualificationName(2)};
    default: return {};
    }
}

// ---- QAbstractItemModel ----------------------------------------------------------------------

QModelIndex StructureModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!m_data || row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // The top level is indexed through m_topRows and deeper levels through the parent's run in
    // m_kids. Rows beyond the handed-out count do not exist for the view yet.
    if (!parent.isValid()) {
        if (row >= m_topFetched)
            return {};
        return createIndex(row, column, quintptr(m_topRows[size_t(row)]));
    }
    // Only column 0 carries children, which matches the flags and rowCount.
    if (parent.column() != 0 || parent.model() != this)
        return {};
    const int p = nodeOf(parent);
    if (row >= m_fetched[size_t(p)])
        return {};
    return createIndex(row, column, quintptr(m_kids[size_t(m_data->childSlot(p) + row)]));
}

QModelIndex StructureModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !m_data)
        return {};
    const int v = nodeOf(child);
    // A top row has no parent in the model, even when its client has one in the structure.
    if (isTopRow(v))
        return {};
    const int p = m_data->parent(v);
    return createIndex(m_rowOf[size_t(p)], 0, quintptr(p));
}

int StructureModel::rowCount(const QModelIndex &parent) const
{
    if (!m_data)
        return 0;
    // Row counts cover only the rows handed out, while hasChildren counts the full first level, so
    // a branch shows an expand mark before any fetch.
    if (!parent.isValid())
        return m_topFetched;
    if (parent.column() != 0)
        return 0;
    return m_fetched[size_t(nodeOf(parent))];
}

int StructureModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool StructureModel::hasChildren(const QModelIndex &parent) const
{
    if (!m_data)
        return false;
    if (!parent.isValid())
        return !m_topRows.empty();
    return parent.column() == 0 && m_data->childCount(nodeOf(parent)) > 0;
}

bool StructureModel::canFetchMore(const QModelIndex &parent) const
{
    if (!m_data || m_handingOut)
        return false;
    if (!parent.isValid())
        return m_topFetched < int(m_topRows.size());
    if (parent.column() != 0)
        return false;
    const int p = nodeOf(parent);
    return m_fetched[size_t(p)] < m_data->childCount(p);
}

void StructureModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int node = parent.isValid() ? nodeOf(parent) : -1;
    // Asking for the row just past those handed out fetches the next chunk: 1000 rows handed out
    // with a chunk of 1000 grow to 2000, or to the level's size if that is smaller.
    fetchUpTo(node, fetchedOf(node));
}

Qt::ItemFlags StructureModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Leaves and every column other than the first are marked as never having children, which
    // spares the view from asking.
    if (m_data->childCount(nodeOf(index)) == 0 || index.column() != 0)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant StructureModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_data)
        return {};
    const int node = nodeOf(index);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(node, column);
    case NodeRole:
        return node;
    case Qt::TextAlignmentRole:
        if (column == LastSale)
            return int(Qt::AlignCenter);
        return int((isNumberColumn(column) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (column == Code)
            return kMaroon;
        return {};
    case Qt::FontRole:
        // A client heading a loop in the consultant chain is shown as a top row, so his name is
        // set in italics and explained in the tooltip.
        if (column == Name && m_data->headsLoop(node)) {
            QFont f;
            f.setItalic(true);
            return f;
        }
        return {};
    case Qt::ToolTipRole:
        if (column == Name && m_data->headsLoop(node))
            return QStringLiteral("Цепочка консультантов замыкается: консультант этого клиента "
                                  "(код %1) стоит в его же структуре, поэтому он показан "
                                  "вершиной.")
                .arg(m_data->consultant(node));
        if (column == Qualification) {
            return QStringLiteral("По личному объему: %1 — от %2, %3 — от %4")
                .arg(m_data->qualificationName(1),
                     volumeText(m_data->qualificationThreshold(1)),
                     m_data->qualificationName(2),
                     volumeText(m_data->qualificationThreshold(2)));
        }
        return {};
    default:
        return {};
    }
}

QVariant StructureModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers are given; vertical sections get nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return columnTitle(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case Own: return QStringLiteral("Сумма PV строк расхода клиента за месяц");
        case Group: return QStringLiteral("Личный объем клиента и всех поколений под ним");
        case Children: return QStringLiteral("Клиенты, приведенные этим клиентом");
        case Downline: return QStringLiteral("Все клиенты под этим клиентом, во всех поколениях");
        case Level1:
        case Level2:
        case Level3:
            // section - Level1 + 1 numbers the generations 1, 2 and 3 for the three level columns.
            return QStringLiteral("Объем %1-го поколения под клиентом, как его считает "
                                  "расчет премиальных")
                .arg(section - Level1 + 1);
        case Points: return QStringLiteral("Баллы последнего расчета премиальных");
        case Money: return QStringLiteral("Вознаграждение по сводному расчету");
        case Qualification: return QStringLiteral("Квалификации, достигнутые личным объемом");
        default: return {};
        }
    }
    return {};
}
