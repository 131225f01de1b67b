/*
 * Holds a report's pages in one of two ways: pages kept in memory, or a PageSource that lays each
 * page out when it is asked for. Whether m_source is set decides which one pageCount, page and
 * find read. Pages laid out from a source go into a small cache guarded by a mutex; a page that is
 * asked for again moves to the newest end, and the oldest page is dropped once the cache is full.
 * Copies and moves share the source and page pointers, but each object gets its own empty cache.
 * addPage and setPageSource each clear the other kind of storage, so one report never mixes the
 * two.
 */
#include "preparedreport.h"

#include "core/workprogress.h"

#include <QMutex>
#include <stdexcept>

namespace {

// Pages laid out and kept: the one on view, those next to it, and what a printer or a PDF
// writer has just painted.
constexpr size_t kKeptPages = 8;

} // namespace

// The pages laid out last, newest at the end.
struct PreparedReport::Cache {
    QMutex mutex;
    // Page number and laid-out page, ordered by last use: the front entry is the one asked for
    // longest ago.
    std::vector<std::pair<int, std::shared_ptr<const PreparedPage>>> pages;
};

PreparedReport::PreparedReport() : m_cache(std::make_unique<Cache>()) {}

PreparedReport::~PreparedReport() = default;

PreparedReport::PreparedReport(const PreparedReport &other)
    : name(other.name)
    , pageSize(other.pageSize)
    , landscape(other.landscape)
    , styles(other.styles)
    , charts(other.charts)
    , m_pages(other.m_pages)
    , m_source(other.m_source)
    , m_cache(std::make_unique<Cache>())
{
}

PreparedReport &PreparedReport::operator=(const PreparedReport &other)
{
    if (this != &other) {
        // The copy is made first, so a copy that throws leaves this report as it was. The move
        // assignment then takes the copy over.
        PreparedReport copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PreparedReport::PreparedReport(PreparedReport &&other) noexcept
    : name(std::move(other.name))
    , pageSize(other.pageSize)
    , landscape(other.landscape)
    , styles(std::move(other.styles))
    , charts(std::move(other.charts))
    , m_pages(std::move(other.m_pages))
    , m_source(std::move(other.m_source))
    , m_cache(std::make_unique<Cache>())
{
}

PreparedReport &PreparedReport::operator=(PreparedReport &&other) noexcept
{
    name = std::move(other.name);
    pageSize = other.pageSize;
    landscape = other.landscape;
    styles = std::move(other.styles);
    charts = std::move(other.charts);
    m_pages = std::move(other.m_pages);
    m_source = std::move(other.m_source);
    // The cache stays with this object, but its pages came from the old source, so they are
    // forgotten.
    releasePages();
    return *this;
}

bool PreparedReport::operator==(const PreparedReport &other) const
{
    if (name != other.name || pageSize != other.pageSize || landscape != other.landscape
        || styles != other.styles || charts != other.charts || pageCount() != other.pageCount())
        return false;
    // Compares page contents, so a report read from a file can equal one laid out from a source.
    // On the source side, each page may be laid out again.
    for (int n = 0; n < pageCount(); ++n) {
        if (*page(n) != *other.page(n))
            return false;
    }
    return true;
}

int PreparedReport::pageCount() const
{
    return m_source ? m_source->pageCount() : int(m_pages.size());
}

std::shared_ptr<const PreparedPage> PreparedReport::page(int n) const
{
    if (n < 0 || n >= pageCount())
        throw std::out_of_range("PreparedReport::page");
    if (!m_source)
        return m_pages[size_t(n)];
    {
        QMutexLocker lock(&m_cache->mutex);
        auto &kept = m_cache->pages;
        // A hit is moved to the end, which makes it the newest entry and the last to be dropped.
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->first == n) {
                auto found = std::move(*it);
                kept.erase(it);
                kept.push_back(found);
                return found.second;
            }
        }
    }
    // Laid out outside the lock: a page takes a while, and the source is safe to share.
    auto laidOut = std::make_shared<const PreparedPage>(m_source->layOut(n));
    QMutexLocker lock(&m_cache->mutex);
    auto &kept = m_cache->pages;
    // With eight pages kept, a ninth distinct page drops the page not asked for longest.
    if (kept.size() >= kKeptPages)
        kept.erase(kept.begin());
    kept.emplace_back(n, laidOut);
    return laidOut;
}

void PreparedReport::addPage(PreparedPage page)
{
    m_source.reset();
    m_pages.push_back(std::make_shared<const PreparedPage>(std::move(page)));
}

void PreparedReport::setPageSource(std::shared_ptr<const PageSource> source)
{
    // Only one kind of storage is used: held pages give way to the source.
    m_pages.clear();
    m_source = std::move(source);
    releasePages();
}

void PreparedReport::releasePages() const
{
    QMutexLocker lock(&m_cache->mutex);
    m_cache->pages.clear();
    // shrink_to_fit also hands back the vector's storage, not only its entries.
    m_cache->pages.shrink_to_fit();
}

QStringList PreparedReport::texts(int n) const
{
    QStringList out;
    for (const auto &item : page(n)->items) {
        if (item.kind == PreparedItem::Kind::Text)
            out.append(item.text);
    }
    return out;
}

PreparedReport::TextItems PreparedReport::textItems(int n) const
{
    TextItems out;
    // The shared pointer keeps the page alive, so the item pointers stay valid even after the
    // cache drops that page.
    out.page = page(n);
    for (const auto &item : out.page->items) {
        if (item.kind == PreparedItem::Kind::Text)
            out.push_back(&item);
    }
    return out;
}

std::vector<PreparedReport::Hit> PreparedReport::find(const QString &needle,
                                                      Qt::CaseSensitivity cs,
                                                      WorkProgress *progress) const
{
    std::vector<Hit> hits;
    // An empty needle returns no hits without starting a progress stage.
    if (needle.isEmpty())
        return hits;
    const int count = pageCount();
    Progress::stage(progress, QStringLiteral("Поиск «%1»").arg(needle), count, true);
    for (int p = 0; p < count; ++p) {
        // Read through once, not kept: the pages on view stay in the cache.
        const auto held = m_source ? std::make_shared<const PreparedPage>(m_source->layOut(p))
                                   : m_pages[size_t(p)];
        const auto &items = held->items;
        // The index i is the item's position in the page's items, which is what Hit.item refers
        // to.
        for (int i = 0; i < int(items.size()); ++i) {
            if (items[i].kind == PreparedItem::Kind::Text && items[i].text.contains(needle, cs))
                hits.push_back({p, i});
        }
        // Progress is reported after each page, so a stop is noticed between pages.
        Progress::advance(progress, p + 1);
    }
    return hits;
}
