#pragma once
// The item model of the structure window: the consultant forest of a ClientStructure as a
// tree, without an object per client. An index carries its client's node; a client's first
// level is a run of one array sorted by the chosen key; long first levels are handed to the
// view in chunks (canFetchMore/fetchMore). A new reading of the books replaces the figures
// in place: the clients the view holds (expanded, current, selected) keep their place, so
// nothing collapses after an edit, a sale or a bonus run.
#include "clients/clientstructure.h"

#include <QAbstractItemModel>
#include <memory>
#include <vector>

class StructureModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column {
        Code,
        Name,
        Own,
        Group,
        Children,
        Downline,
        Level1,
        Level2,
        Level3,
        Points,
        Money,
        LastSale,
        Qualification,
        ColumnCount
    };
    // Children ascending by code or name, descending by own or group volume (ties by code).
    enum class SortKey { Code, Name, Own, Group };
    // The node of an index's client, an int.
    static constexpr int NodeRole = Qt::UserRole + 1;
    static constexpr int DefaultChunk = 1000;

    explicit StructureModel(QObject *parent = nullptr);
    ~StructureModel() override;

    // The first structure, or one after an empty model, resets the model; a later one
    // replaces the figures in place, the clients the view holds staying where they are (a
    // client who is gone drops out; a shown root who is gone gives the whole network back).
    void setStructure(std::shared_ptr<const ClientStructure> structure);
    const ClientStructure *structure() const { return m_data.get(); }
    std::shared_ptr<const ClientStructure> sharedStructure() const { return m_data; }

    // The one top row: node, or -1 for every root. Resets the model.
    void setTop(int node);
    int top() const { return m_top; }

    void setSortKey(SortKey key);
    SortKey sortKey() const { return m_sortKey; }
    static QString sortKeyTitle(SortKey key);

    // Rows handed to the view at a time; the first chunk of the top level comes at once.
    void setChunkSize(int rows);
    int chunkSize() const { return m_chunk; }

    // -1 for an invalid index.
    int nodeOf(const QModelIndex &index) const;
    // The index of node, fetching what its ancestors still hold back; invalid when the
    // node is not in the shown subtree.
    QModelIndex indexOf(int node, int column = 0);
    // Whether node lies in the shown subtree (the top row's, or the whole network).
    bool isShown(int node) const;
    // Clients in the shown subtree, top rows included.
    int shownCount() const;
    // Hands the view every row below parent (all generations): before "expand all".
    void fetchAll(const QModelIndex &parent = {});

    // The shown subtree depth first in the current order: node and generation below the
    // top rows.
    using Line = StructureLine;
    const std::vector<Line> &shownLines() const;

    // Clients of the shown subtree matching text, in the order they are shown; an exact
    // code first. Digits match a code that starts with them; any text a name holding it,
    // regardless of case and reading ё as е. Empty text matches nothing.
    std::vector<int> search(const QString &text) const;

    static QString columnTitle(int column);
    // The text of a cell as shown (for fitting columns and for tests).
    QString cellText(int node, int column) const;
    // The widest text any row shows in a column, as far as numbers go: the extremes.
    QStringList widestTexts(int column) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void endResetQuietly();
    bool isTopRow(int node) const;
    int totalOf(int node) const;  // first-level size; -1 is the top level
    int fetchedOf(int node) const;
    QModelIndex parentIndexOf(int node) const;  // of node's rows; -1 gives the root
    // Hands the view the rows of node's first level up to row (in whole chunks).
    void fetchUpTo(int node, int row);
    void arrange();  // sorts every first level and the top rows, and numbers the rows
    void sortRun(int *first, int *last) const;
    bool before(int a, int b) const;

    std::shared_ptr<const ClientStructure> m_data;
    int m_top = -1;
    SortKey m_sortKey = SortKey::Code;
    int m_chunk = DefaultChunk;
    std::vector<int> m_kids;     // every first level, each run sorted
    std::vector<int> m_topRows;  // the top level, sorted
    std::vector<int> m_rowOf;    // node -> row under its parent (or in the top level)
    std::vector<int> m_fetched;  // node -> rows of its first level handed to the view
    int m_topFetched = 0;
    bool m_handingOut = false;  // rows are being announced
    mutable std::vector<Line> m_lines;  // the shown subtree, built when first asked for
    mutable bool m_linesValid = false;
};
