/*
 * Serves the plain text of each reading-order entry of one book, extracting each entry once, on
 * first demand. open gives the cache a reader of its own, lists the book's spine as entries, and
 * wraps fetchFrom as the fetch function. text fetches markup under m_fetchMutex, extracts it
 * outside every lock, and publishes the shared result under m_mutex. m_busy and m_extracted make a
 * second caller for the same entry wait instead of extracting it again. anchors fetches afresh
 * without caching, and lengths reports which entries are done.
 */
#include "src/BookTextCache.h"

#include <exception>

#include "readers/BaseReader.h"
#include "src/EntryText.h"
#include "utility/String.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

// m_entries is declared before m_texts and m_busy, so it is already filled when they are sized,
// and every index below entryCount has a slot.
BookTextCache::BookTextCache(std::string book, std::vector<std::string> entries, Fetch fetch)
    : m_book(std::move(book)), m_entries(std::move(entries)), m_fetch(std::move(fetch)), m_texts(m_entries.size()),
      m_busy(m_entries.size(), false) {}

std::unique_ptr<BookTextCache> BookTextCache::open(const std::string& path) {
    const int type = URI(String(path)).rtype();
    // SVG passes as a book and falls through the format choice below to the "html" reader.
    if (type != URI::RT_EPUB && type != URI::RT_FB2 && type != URI::RT_HTML && type != URI::RT_SVG) {
        TF_LOG(LOG_WARN, "not a book file: " << path);
        return nullptr;
    }
    std::unique_ptr<BaseReader> reader;
    try {
        reader = BaseReader::create_smart(type == URI::RT_EPUB ? "epub" : type == URI::RT_FB2 ? "fb2" : "html");
    } catch (const std::exception& e) {
        TF_LOG(LOG_ERROR, "no reader for " << path << ": " << e.what());
        return nullptr;
    }
    if (!reader || !reader->open(path) || !reader->parse()) {
        TF_LOG(LOG_WARN, "the book could not be read for its text: " << path);
        return nullptr;
    }
    std::vector<std::string> entries;
    for (const auto& item : reader->spine())
        entries.push_back(item.first);
    // A single page is a book of one entry.
    if (entries.empty() && reader->get_type() == "html")
        entries.push_back(std::string());
    // The lambda keeps a raw pointer, which stays valid because the cache takes ownership of that
    // same reader just below.
    BaseReader* raw = reader.get();
    auto cache = std::make_unique<BookTextCache>(
        path, std::move(entries),
        [raw](const std::string& entry, std::string& markup) { return fetchFrom(*raw, entry, markup); });
    cache->m_ownReader = std::move(reader);
    return cache;
}

bool BookTextCache::fetchFrom(BaseReader& reader, const std::string& entry, std::string& markup) {
    markup.clear();
    // For a single-file reader the page comes back as the result, not through `markup`.
    const std::string answer = reader.get_entry(entry, markup);
    // A single-file reader answers the page itself.
    if (markup.empty() && reader.get_type() == "html")
        markup = answer;
    return !markup.empty();
}

long BookTextCache::indexOf(const std::string& entry) const {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i] == entry)
            return static_cast<long>(i);
    }
    // A linear scan; if a name appears twice, the first index is returned.
    return -1;
}

BookTextCache::Text BookTextCache::cached(size_t index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_texts.size() ? m_texts[index] : nullptr;
}

BookTextCache::Text BookTextCache::text(size_t index) {
    // An out-of-range index gets a fresh empty text that is not stored.
    if (index >= m_entries.size())
        return std::make_shared<const std::u32string>();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns at once when a text exists; otherwise waits while another thread holds the
        // entry. It then claims the entry if nobody produced a text.
        m_extracted.wait(lock, [&] { return m_texts[index] || !m_busy[index]; });
        if (m_texts[index])
            return m_texts[index];
        m_busy[index] = true;
    }
    std::string markup;
    bool fetched = false;
    {
        std::lock_guard<std::mutex> lock(m_fetchMutex);
        try {
            // A fetch that fails or throws leaves `fetched` false. The entry is then cached as
            // empty and never fetched again.
            fetched = m_fetch && m_fetch(m_entries[index], markup);
        } catch (const std::exception& e) {
            TF_LOG(LOG_ERROR, "entry " << m_entries[index] << " could not be read: " << e.what());
        }
    }
    if (!fetched)
        TF_LOG(LOG_WARN, "entry " << m_entries[index] << " could not be read; it counts as empty");
    Text made;
    try {
        made = std::make_shared<const std::u32string>(fetched ? EntryText::extract(markup) : std::u32string());
    } catch (const std::exception& e) {
        TF_LOG(LOG_ERROR, "the text of entry " << m_entries[index] << " could not be made: " << e.what());
        made = std::make_shared<const std::u32string>();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts[index] = made;
        m_busy[index] = false;
    }
    // All waiters are woken because they may be waiting on different indices; each one re-checks
    // its own entry.
    m_extracted.notify_all();
    return made;
}

void BookTextCache::anchors(size_t index, const std::vector<std::string>& ids, std::vector<long>& offsets) {
    // Preset to -1, so every early return reports each id as absent.
    offsets.assign(ids.size(), -1);
    if (index >= m_entries.size() || ids.empty())
        return;
    std::string markup;
    {
        std::lock_guard<std::mutex> lock(m_fetchMutex);
        try {
            if (!m_fetch || !m_fetch(m_entries[index], markup))
                return;
        } catch (const std::exception& e) {
            TF_LOG(LOG_ERROR, "entry " << m_entries[index] << " could not be read: " << e.what());
            return;
        }
    }
    try {
        EntryText::extract(markup, ids, offsets);
    } catch (const std::exception& e) {
        TF_LOG(LOG_ERROR, "the anchors of entry " << m_entries[index] << " could not be found: " << e.what());
        // After a failure every offset is reset to -1, whatever extract had written.
        offsets.assign(ids.size(), -1);
    }
}

std::vector<long> BookTextCache::lengths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<long> out;
    out.reserve(m_texts.size());
    for (const Text& t : m_texts)
        out.push_back(t ? static_cast<long>(t->size()) : -1L);
    return out;
}

} // namespace tf
