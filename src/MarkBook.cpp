/*
 * Opens a book file through a reader of its own and answers what its marks mean in it. open()
 * checks the file type, opens and parses the book, and builds a text cache over the spine entries
 * plus a contents index from the table of contents. The other methods read through that cache:
 * contentsLine() maps a mark to a contents line, cfi() and cfis() turn offsets back into EPUB CFIs
 * from each entry's markup, place() re-finds marks in this edition and order() sorts them in
 * reading order. The content hash and the per-entry anchor offsets are computed lazily, on first
 * need.
 */
#include "src/MarkBook.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "readers/Cfi.h"
#include "src/MarkAnchor.h"
#include "utility/FoldedText.h"
#include "utility/String.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

std::unique_ptr<MarkBook> MarkBook::open(const std::string& path) {
    // The type comes from the path alone; the file is not read for this check.
    const int type = URI(String(path)).rtype();
    if (type != URI::RT_EPUB && type != URI::RT_FB2 && type != URI::RT_HTML && type != URI::RT_SVG) {
        TF_LOG(LOG_WARN, "not a book file: " << path);
        return nullptr;
    }
    std::unique_ptr<MarkBook> book(new MarkBook());
    try {
        // SVG files pass the check above but get the "html" reader, the same as HTML; create_smart
        // may throw, which is logged and turned into null.
        book->m_reader = BaseReader::create_smart(type == URI::RT_EPUB ? "epub" : type == URI::RT_FB2 ? "fb2" : "html");
    } catch (const std::exception& e) {
        TF_LOG(LOG_ERROR, "no reader for " << path << ": " << e.what());
        return nullptr;
    }
    BaseReader* reader = book->m_reader.get();
    // A reader that opens but fails to parse is refused as well, so every MarkBook returned holds
    // a parsed book.
    if (!reader || !reader->open(path) || !reader->parse()) {
        TF_LOG(LOG_WARN, "the book could not be read for its marks: " << path);
        return nullptr;
    }
    book->m_path = path;
    book->m_epub = type == URI::RT_EPUB;
    book->m_title = reader->get_title();
    book->m_authors = reader->get_authors();
    book->m_key.filename = path;
    book->m_key.identifier = reader->get_identifier();
    const pair_list_t spine = reader->spine();
    std::vector<std::string> entries;
    for (const auto& item : spine)
        entries.push_back(item.first);
    // An HTML file has no spine, so it gets a single entry with an empty name and spineIndex("")
    // is then 0.
    if (entries.empty() && reader->get_type() == "html")
        entries.push_back(std::string());
    // The fetch lambda keeps a raw pointer to the reader; m_text is declared after m_reader, so it
    // is destroyed first and never outlives the reader it calls.
    book->m_text = std::make_unique<BookTextCache>(
        path, std::move(entries),
        [reader](const std::string& entry, std::string& markup) { return BookTextCache::fetchFrom(*reader, entry, markup); });
    book->m_toc = reader->toc();
    book->m_contents = std::make_unique<ContentsPosition>(book->m_toc, spine);
    return book;
}

const MarkStore::Book& MarkBook::key() {
    // The hash reads the whole file, so it is made only on the first call and every later call
    // returns the stored key.
    if (!m_hashed) {
        m_key.hash = MarkStore::contentHash(m_path);
        m_hashed = true;
    }
    return m_key;
}

int MarkBook::contentsLine(const Mark& mark) {
    const long index = spineIndex(mark.entry);
    if (index < 0)
        return -1;
    // Anchor offsets are cached per spine index; the first mark in an entry computes them and
    // later marks in the same entry reuse the map.
    auto found = m_anchors.find(static_cast<size_t>(index));
    if (found == m_anchors.end()) {
        const std::vector<std::string> ids = m_contents->fragmentsOf(mark.entry);
        std::vector<long> offsets;
        m_text->anchors(static_cast<size_t>(index), ids, offsets);
        std::map<std::string, long> anchors;
        // Ids and offsets are paired only up to the shorter list, so an id without an offset is
        // simply absent from the map.
        for (size_t k = 0; k < ids.size() && k < offsets.size(); ++k)
            anchors.emplace(ids[k], offsets[k]);
        found = m_anchors.emplace(static_cast<size_t>(index), std::move(anchors)).first;
    }
    const std::map<std::string, long>& anchors = found->second;
    // The callback gives lineAtText the offset of a contents fragment id in this entry, or -1 when
    // the id was not found in its text.
    return m_contents->lineAtText(static_cast<int>(index), mark.start, [&](const std::string& id) {
        auto it = anchors.find(id);
        return it == anchors.end() ? -1L : it->second;
    });
}

std::string MarkBook::contentsLabel(int line) const {
    // A line of -1 or past the end of the contents gives an empty label, which markdown() prints
    // as "Beginning".
    return line >= 0 && static_cast<size_t>(line) < m_toc.size() ? m_toc[static_cast<size_t>(line)].second
                                                                   : std::string();
}

std::string MarkBook::cfi(const Mark& mark) {
    const long index = spineIndex(mark.entry);
    // Marks that are NOT_FOUND have offsets that no longer match this text, so they get no CFI.
    if (!m_epub || index < 0 || mark.status == Mark::NOT_FOUND)
        return std::string();
    BookTextCache::Text text = m_text->text(static_cast<size_t>(index));
    std::string markup;
    if (!text || !BookTextCache::fetchFrom(*m_reader, mark.entry, markup))
        return std::string();
    // The end is raised to the start when it is smaller: a mark with start 40 and end -1 becomes
    // the empty range 40..40.
    return Cfi::ofTextRange(markup, *text, mark.start, std::max(mark.end, mark.start), static_cast<size_t>(index));
}

std::vector<std::string> MarkBook::cfis(const std::vector<Mark>& marks) {
    std::vector<std::string> out(marks.size());
    if (!m_epub)
        return out;
    // Marks are grouped by spine index so each entry's text and markup are fetched once, however
    // many marks fall in it.
    std::map<long, std::vector<size_t>> byEntry;
    for (size_t i = 0; i < marks.size(); ++i) {
        const long index = spineIndex(marks[i].entry);
        if (index >= 0 && marks[i].status != Mark::NOT_FOUND)
            byEntry[index].push_back(i);
    }
    for (const auto& [index, which] : byEntry) {
        BookTextCache::Text text = m_text->text(static_cast<size_t>(index));
        std::string markup;
        // The markup is fetched by the cache's own entry name for this index, since several marks
        // may share it.
        if (!text || !BookTextCache::fetchFrom(*m_reader, m_text->entryName(static_cast<size_t>(index)), markup))
            continue;
        std::vector<std::pair<long, long>> ranges;
        for (size_t i : which)
            ranges.emplace_back(marks[i].start, std::max(marks[i].end, marks[i].start));
        const std::vector<std::string> found = Cfi::ofTextRanges(markup, *text, ranges, static_cast<size_t>(index));
        // Results go back to each mark's own position in `out`; marks skipped above keep their
        // empty string.
        for (size_t k = 0; k < which.size(); ++k)
            out[which[k]] = found[k];
    }
    return out;
}

std::string MarkBook::entryOfCfi(const std::string& cfi) {
    return Cfi::isCfi(cfi) ? m_reader->entry_name_of_cfi(cfi) : std::string();
}

void MarkBook::place(std::vector<Mark>& marks) {
    // An entry's folded text is made once, for the first mark that moved in it.
    std::map<long, std::unique_ptr<FoldedText>> folded;
    for (Mark& mark : marks) {
        const long index = spineIndex(mark.entry);
        BookTextCache::Text text = index >= 0 ? m_text->text(static_cast<size_t>(index)) : nullptr;
        if (text) {
            // The length is counted in decoded characters, the unit the offsets use.
            const long length = static_cast<long>(FoldedText::decode(mark.quote).size());
            // Fast path: when the stored offsets still fit inside the entry and MarkAnchor::place
            // confirms the quote there, the mark stays as it is.
            if (mark.start >= 0 && mark.start + length <= static_cast<long>(text->size()) &&
                MarkAnchor::place(mark, *text) == Mark::PLACED)
                continue;
            std::unique_ptr<FoldedText>& own = folded[index];
            if (!own)
                own = std::make_unique<FoldedText>(*text, FoldedText::LOOSE);
            // Second try in the same entry against the loose folded text; any result other than
            // NOT_FOUND keeps the mark in this entry.
            if (MarkAnchor::place(mark, *text, own.get()) != Mark::NOT_FOUND)
                continue;
        }
        // Marks whose entry is missing from the spine, or that could not be placed in their own
        // entry, are searched for across the whole book's text.
        MarkAnchor::placeInBook(mark, *m_text);
    }
}

void MarkBook::order(std::vector<Mark>& marks) const {
    auto key = [this](const Mark& m) {
        // A mark that is NOT_FOUND, or whose entry is not in the spine, gets index -1 and
        // therefore sorts after every placed mark.
        const long index = m.status == Mark::NOT_FOUND ? -1 : spineIndex(m.entry);
        // Ties on entry and offsets are broken by end, kind and then id, so the order does not
        // depend on the order the marks came in.
        return std::make_tuple(index < 0 ? 1 : 0, index, m.start, m.end, m.kind, m.id);
    };
    // The sort is stable, so marks whose whole key is equal keep their input order.
    std::stable_sort(marks.begin(), marks.end(), [&](const Mark& a, const Mark& b) { return key(a) < key(b); });
}

} // namespace tf
