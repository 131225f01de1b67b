/*
 * Draws the grid's column titles on one or two levels. splitTitle parses each title from the
 * model. groupSpan walks visual neighbours left and right while they share the group, stopping at
 * m_groupBreak. groupRect turns that span into pixels. paintSection draws every section as a
 * clipped part of the merged upper cell over its own lower cell, and sizeHint doubles the height
 * when any title has a group. The sort marker and the bold set only affect drawing, and their
 * setters repaint the viewport.
 */
#include "gridheader.h"

#include <QPainter>
#include <QStyleOptionHeader>

GridHeader::TitleParts GridHeader::splitTitle(const QString &title)
{
    // Only the first bar splits: "A|B|C" gives group "A" and column "B|C".
    const int bar = title.indexOf(u'|');
    if (bar < 0)
        return {QString(), title};
    return {title.left(bar), title.mid(bar + 1)};
}

GridHeader::GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

GridHeader::TitleParts GridHeader::titleParts(int logical) const
{
    if (!model())
        return {};
    return splitTitle(model()->headerData(logical, orientation(), Qt::DisplayRole).toString());
}

bool GridHeader::hasTwoLevels() const
{
    // Hidden sections count too.
    for (int i = 0; i < count(); ++i)
        if (!titleParts(i).group.isNull())
            return true;
    return false;
}

std::pair<int, int> GridHeader::groupSpan(int logical) const
{
    const QString group = titleParts(logical).group;
    if (group.isNull())
        return {-1, -1};
    // Neighbours are taken in visual order, so moved sections merge where they are shown.
    const int v = visualIndex(logical);
    // Hidden sections take no room, so a group merges across them.
    auto sameGroup = [&](int visual) {
        const int l = logicalIndex(visual);
        return isSectionHidden(l) || titleParts(l).group == group;
    };
    int first = v;
    // The walk stops at the break: with break 2, visual 0–1 and 2 onward never share a cell, since
    // 2 cannot step left and 1 cannot step onto 2.
    while (first > 0 && first != m_groupBreak && sameGroup(first - 1))
        --first;
    int last = v;
    while (last + 1 < count() && last + 1 != m_groupBreak && sameGroup(last + 1))
        ++last;
    // Trim hidden sections at the ends, they belong to no cell.
    while (first < v && isSectionHidden(logicalIndex(first)))
        ++first;
    // Example: visual 0 hidden and 1–2 in group "A" with v = 1: the walk reaches 0, and trimming
    // moves first back to 1.
    while (last > v && isSectionHidden(logicalIndex(last)))
        --last;
    return {first, last};
}

QRect GridHeader::groupRect(int logical) const
{
    const auto [first, last] = groupSpan(logical);
    if (first < 0)
        return {};
    // The span runs from the left edge of the first section to the right edge of the last, in
    // viewport x.
    const int left = sectionViewportPosition(logicalIndex(first));
    const int lastLogical = logicalIndex(last);
    const int right = sectionViewportPosition(lastLogical) + sectionSize(lastLogical);
    // The group cell takes the upper half of the header.
    return QRect(left, 0, right - left, height() / 2);
}

void GridHeader::setGroupBreak(int visualIndex)
{
    m_groupBreak = visualIndex;
    viewport()->update();
}

void GridHeader::setSortMarker(int logical, Qt::SortOrder order)
{
    // An unchanged marker causes no repaint.
    if (logical == m_sortSection && order == m_sortOrder)
        return;
    m_sortSection = logical;
    m_sortOrder = order;
    viewport()->update();
}

void GridHeader::setTitleBold(int logical, bool bold)
{
    if (bold)
        m_bold.insert(logical);
    else
        m_bold.remove(logical);
    viewport()->update();
}

int GridHeader::singleLevelHeight() const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // "Xg" reaches above and below the line, and bold metrics keep bold titles from being clipped.
    opt.text = QStringLiteral("Xg");
    QFont bold = font();
    bold.setBold(true);
    opt.fontMetrics = QFontMetrics(bold);
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this).height();
}

QSize GridHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    const int one = singleLevelHeight();
    // Two levels are exactly twice one level; a single level is never lower than one level.
    s.setHeight(hasTwoLevels() ? 2 * one : std::max(s.height(), one));
    return s;
}

void GridHeader::drawCell(QPainter *painter, const QRect &cell, const QString &text, int logical,
                          bool withMarker) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = cell;
    opt.section = logical;
    opt.text = text;
    opt.textAlignment = Qt::AlignCenter;
    opt.position = QStyleOptionHeader::Middle;
    // Same mapping of order to arrow as QHeaderView, so the marker looks native.
    if (withMarker && logical == m_sortSection)
        opt.sortIndicator = m_sortOrder == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                              : QStyleOptionHeader::SortUp;
    // The style may leave its own clip and our bold font behind.
    painter->save();
    // Only cells that carry the marker turn bold, so a group cell keeps the regular font.
    if (m_bold.contains(logical) && withMarker) {
        QFont f = painter->font();
        f.setBold(true);
        painter->setFont(f);
        opt.fontMetrics = QFontMetrics(f);
    }
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    if (!rect.isValid())
        return;
    const TitleParts parts = titleParts(logical);
    // An ungrouped title, or a header with no groups, gets one full-height cell.
    if (parts.group.isNull() || !hasTwoLevels()) {
        drawCell(painter, rect, parts.column, logical, true);
        return;
    }
    // The upper half is rounded down: a height of 41 gives 20 above and 21 below.
    const int upper = rect.height() / 2;
    const QRect lower(rect.left(), rect.top() + upper, rect.width(), rect.height() - upper);
    // The merged cell is drawn whole by each of its sections, clipped to the section, so it
    // looks like one cell however the sections are scrolled or repainted.
    QRect group = groupRect(logical);
    // The group rect keeps its x-range from groupRect and takes its top from this section.
    group.setTop(rect.top());
    group.setHeight(upper);
    painter->save();
    // IntersectClip keeps any clip already set on the painter.
    painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), upper), Qt::IntersectClip);
    // Without the marker, the group cell draws neither the arrow nor bold text.
    drawCell(painter, group, parts.group, logical, false);
    painter->restore();
    drawCell(painter, lower, parts.column, logical, true);
}
