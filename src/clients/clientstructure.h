#pragma once
// The consultant network of every client at once, for the structure window and
// `lirvena-cli downline`: one read of the clients and of the month's issue lines into flat
// arrays, the forest they form and each client's figures over his whole downline.
//
// The roots are the clients whose consultant is 0 (or less, or empty) or no client at all,
// and, for each consultant loop, its member with the lowest code: the loop then hangs under
// him as a chain, every client once. Nothing here recurses, so a chain of any depth costs
// what a short one does.
#include "core/currency.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

class Database;

// One client of a listing of the structure and his generation below the listing's first
// client (or its top rows).
struct StructureLine {
    int node;
    int depth;
};

class ClientStructure
{
public:
    // Reads the books at dbPath on read-only connections of its own, the issue lines split
    // into parts read side by side (threads: how many; 0 takes the machine's cores, at most
    // four, and one for a short month). Throws LirvenaError, with one Russian line when a sum
    // does not fit.
    static std::shared_ptr<const ClientStructure> read(const QString &dbPath, int threads = 0);
    // The same on an open connection, in this thread.
    static std::shared_ptr<const ClientStructure> read(Database &db);

    // Clients are nodes 0..size()-1 in ascending code order.
    int size() const { return int(m_code.size()); }
    bool isEmpty() const { return m_code.empty(); }
    // The node of a code; -1 when no client has it.
    int find(qint64 code) const;

    qint64 code(int node) const { return m_code[size_t(node)]; }
    QStringView name(int node) const;
    // Every name, one after another.
    QStringView allNames() const { return m_names; }
    // IDTopKlient as stored (an empty value reads 0).
    qint64 consultant(int node) const { return m_consultant[size_t(node)]; }
    // The sum of the client's issue lines' PV.
    Currency own(int node) const { return Currency::fromRaw(m_own[size_t(node)]); }
    // Own volume plus the own volumes of the whole downline.
    Currency group(int node) const { return Currency::fromRaw(m_group[size_t(node)]); }
    // The volumes one, two and three generations below, counted along the consultant links
    // as the bonus calculation counts them: a client in a loop is counted at every level at
    // which he comes round again. level is 1, 2 or 3.
    Currency levelVolume(int node, int level) const;
    Currency points(int node) const { return Currency::fromRaw(m_points[size_t(node)]); }
    Currency money(int node) const { return Currency::fromRaw(m_money[size_t(node)]); }
    QDate lastSale(int node) const;

    // The forest.
    int parent(int node) const { return m_parent[size_t(node)]; }  // -1 for a root
    int childCount(int node) const;
    // The i-th client of the first level, in code order.
    int child(int node, int i) const { return m_children[size_t(m_childStart[size_t(node)] + i)]; }
    // Where the node's first level starts in one array of every first level, node after node
    // (childSlot(node) + i holds child(node, i)); size() gives the array's length.
    int childSlot(int node) const { return m_childStart[size_t(node)]; }
    // Everyone below, each once.
    int downline(int node) const { return m_downline[size_t(node)]; }
    // Generations below the client's root (0 for a root).
    int depth(int node) const { return m_depth[size_t(node)]; }
    // A root because his consultant chain comes back to him and his code is the loop's lowest.
    bool headsLoop(int node) const { return m_flags[size_t(node)] & HeadsLoop; }
    int rootCount() const { return int(m_roots.size()); }
    int root(int i) const { return m_roots[size_t(i)]; }
    const std::vector<int> &roots() const { return m_roots; }

    // Depth first, children in code order: a client's downline is the run of positions
    // preorder(node) + 1 .. preorder(node) + downline(node).
    int preorder(int node) const { return m_pre[size_t(node)]; }
    int atPreorder(int position) const { return m_order[size_t(position)]; }
    // The client and everyone below him down to maxDepth generations (all when negative),
    // depth first, children in code order.
    std::vector<StructureLine> downlineLines(int node, int maxDepth = -1) const;
    // The roots in code order, each at depth 0.
    std::vector<StructureLine> rootLines() const;

    // The names as search compares them: case folded, ё read as е, each ended by a line feed
    // (which no search text holds, so no hit spans two names); node v's name starts at
    // foldedStart(v).
    static QString folded(QStringView text);
    QStringView foldedNames() const { return m_folded; }
    int foldedStart(int node) const { return m_foldedStart[size_t(node)]; }
    // The node whose folded name holds the character at position.
    int nodeAtFolded(int position) const;

    // Qualifications reached by own volume: 0 none, 1 the first (Kval1Stav), 2 the second as
    // well (Kva2Stav), which counts only inside the first, as the bonus calculation has it.
    int qualification(int node) const;
    // The names of the settings (Kval1, Kval2); a generic name when a name is empty.
    QString qualificationName(int level) const;
    Currency qualificationThreshold(int level) const;

    // The largest magnitude of each figure, so that a window can make its columns wide
    // enough for every number before it shows a row.
    struct Extremes {
        Currency own, group, level1, level2, level3, points, money;  // signed extremes
        Currency minOwn, minGroup, minLevel1, minLevel2, minLevel3, minPoints, minMoney;
        qint64 minCode = 0, maxCode = 0;
        int maxChildren = 0;
        int maxDownline = 0;
        int maxDepth = 0;
    };
    const Extremes &extremes() const { return m_extremes; }

    // The qualifications of the settings.
    struct Settings {
        QString kval1, kval2;
        Currency kval1Stav, kva2Stav;
    };

private:
    enum Flag : unsigned char { HeadsLoop = 1 };
    class Builder;

    std::vector<qint64> m_code, m_consultant, m_own, m_group, m_level1, m_level2, m_level3,
        m_points, m_money;
    QString m_names;                 // every name, one after another
    std::vector<int> m_nameStart;    // size()+1 offsets into m_names
    QString m_folded;
    std::vector<int> m_foldedStart;  // size()+1 offsets into m_folded
    std::vector<int> m_lastSale;     // Julian day, 0 for none
    std::vector<int> m_parent, m_childStart, m_children, m_downline, m_depth, m_pre, m_order;
    std::vector<int> m_roots;
    std::vector<unsigned char> m_flags;
    Settings m_settings;
    Extremes m_extremes;
};
