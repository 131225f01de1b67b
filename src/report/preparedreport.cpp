#include "preparedreport.h"

QStringList PreparedReport::texts(int page) const
{
    QStringList out;
    for (const auto &item : pages.at(page).items) {
        if (item.kind == PreparedItem::Kind::Text)
            out.append(item.text);
    }
    return out;
}

std::vector<const PreparedItem *> PreparedReport::textItems(int page) const
{
    std::vector<const PreparedItem *> out;
    for (const auto &item : pages.at(page).items) {
        if (item.kind == PreparedItem::Kind::Text)
            out.push_back(&item);
    }
    return out;
}

std::vector<PreparedReport::Hit> PreparedReport::find(const QString &needle,
                                                      Qt::CaseSensitivity cs) const
{
    std::vector<Hit> hits;
    if (needle.isEmpty())
        return hits;
    for (int p = 0; p < pageCount(); ++p) {
        const auto &items = pages[p].items;
        for (int i = 0; i < int(items.size()); ++i) {
            if (items[i].kind == PreparedItem::Kind::Text && items[i].text.contains(needle, cs))
                hits.push_back({p, i});
        }
    }
    return hits;
}
