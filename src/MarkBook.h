#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "readers/BaseReader.h"
#include "src/BookTextCache.h"
#include "src/ContentsPosition.h"
#include "src/Mark.h"
#include "src/MarkStore.h"

namespace tf {

// A book opened for its marks, with a reader of its own: its text per entry,
// its contents, its identity in the library, and what a mark means in it
// (the contents line it falls under, its EPUB CFI, its place in reading order).
//
// Threads: one at a time.
class MarkBook {
public:
    // Null when the file is no book we can read (logged).
    static std::unique_ptr<MarkBook> open(const std::string& path);

    const std::string& path() const { return m_path; }
    const std::string& title() const { return m_title; }
    const std::string& authors() const { return m_authors; }
    bool isEpub() const { return m_epub; }
    // Path, identifier and content hash (the hash made on first use).
    const MarkStore::Book& key();
    BookTextCache& text() { return *m_text; }

    // The reading-order index of an entry, -1 when it is none.
    long spineIndex(const std::string& entry) const { return m_text->indexOf(entry); }
    // The contents line a mark falls under (-1: none) and its label.
    int contentsLine(const Mark& mark);
    std::string contentsLabel(int line) const;
    // The range CFI of a highlight, or the place of a bookmark; "" when not an EPUB or not placeable.
    std::string cfi(const Mark& mark);
    // cfi() of every mark, each entry's markup read once.
    std::vector<std::string> cfis(const std::vector<Mark>& marks);
    // The entry a CFI leads into; "" when none.
    std::string entryOfCfi(const std::string& cfi);
    // Each mark placed in this edition (MarkAnchor::placeInBook).
    void place(std::vector<Mark>& marks);
    // Reading order: entry, then offset; marks not found last.
    void order(std::vector<Mark>& marks) const;

private:
    MarkBook() = default;

    std::string m_path, m_title, m_authors;
    bool m_epub = false;
    MarkStore::Book m_key;
    bool m_hashed = false;
    std::unique_ptr<BaseReader> m_reader;
    std::unique_ptr<BookTextCache> m_text;
    pair_list_t m_toc;
    std::unique_ptr<ContentsPosition> m_contents;
    std::map<size_t, std::map<std::string, long>> m_anchors; // per entry: where the contents' ids start
};

} // namespace tf
