#pragma once
// Column titles of a DBGrid. A title "Group|Column" is drawn on two levels: adjacent columns
// that share the group text get one merged upper cell with it, and each its own lower cell;
// a title without a bar fills both levels. Also draws the sort marker and bold titles.
#include <QHeaderView>
#include <QSet>

class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    struct TitleParts {
        QString group;   // empty when the title has no bar
        QString column;
    };
    // Splits at the first bar; "Приход|Кол." gives group "Приход" and column "Кол.".
    static TitleParts splitTitle(const QString &title);

    explicit GridHeader(QWidget *parent = nullptr);

    TitleParts titleParts(int logical) const;
    bool hasTwoLevels() const;
    // First and last visual index of the merged group cell over a section; {-1, -1} when the
    // section's title has no group.
    std::pair<int, int> groupSpan(int logical) const;
    // The merged upper cell in viewport coordinates; empty when the title has no group.
    QRect groupRect(int logical) const;

    // Groups never merge across this visual index (the edge of the frozen columns).
    void setGroupBreak(int visualIndex);
    int groupBreak() const { return m_groupBreak; }

    // The sort marker: one section (or -1) with its direction.
    void setSortMarker(int logical, Qt::SortOrder order);
    int sortMarkerSection() const { return m_sortSection; }
    Qt::SortOrder sortMarkerOrder() const { return m_sortOrder; }

    void setTitleBold(int logical, bool bold);
    bool isTitleBold(int logical) const { return m_bold.contains(logical); }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override;

private:
    int singleLevelHeight() const;
    void drawCell(QPainter *painter, const QRect &cell, const QString &text, int logical,
                  bool withMarker) const;

    int m_groupBreak = -1;
    int m_sortSection = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QSet<int> m_bold;
};
