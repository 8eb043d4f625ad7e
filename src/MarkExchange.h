#pragma once

#include <string>
#include <vector>

#include "src/Mark.h"

namespace tf {

class MarkBook;
class MarkStore;

// A book's marks out and in: Markdown for people (title, authors, then per
// contents line the highlights as quotes with their notes and the bookmarks
// as list items) and JSON in the W3C Web Annotation model for programs (each
// mark with a TextQuoteSelector and a TextPositionSelector on the entry's
// extracted text, and for an EPUB a CFI FragmentSelector).
//
// Imported JSON is untrusted: its size, nesting, number of marks and the
// length of every text are bounded; a file beyond the bounds is refused
// whole with a message, a single mark of the wrong shape is left out and
// reported.
class MarkExchange {
public:
    static constexpr size_t kMaxFileBytes = 32u << 20;
    static constexpr size_t kMaxMarks = 20000;
    static constexpr size_t kMaxDepth = 64;
    static constexpr size_t kMaxQuoteBytes = 16384; // a highlight of some pages
    static constexpr size_t kMaxNoteBytes = 65536;
    static constexpr size_t kMaxTextBytes = 1024;   // entry names, contexts, styles, CFIs

    // `marks` in reading order (MarkBook::order), placed in this edition.
    static std::string markdown(MarkBook& book, const std::vector<Mark>& marks);
    static std::string json(MarkBook& book, const std::vector<Mark>& marks);

    struct Parsed {
        std::vector<Mark> marks;
        std::vector<std::string> cfis;    // per mark: its CFI, "" when none
        std::vector<std::string> skipped; // why each mark left out was
    };
    // False, `error` set, when the text is refused whole.
    static bool parse(const std::string& text, Parsed& out, std::string& error);

    struct Report {
        int placed = 0, merged = 0, duplicates = 0, notFound = 0, skipped = 0, failed = 0;
        std::vector<std::string> messages; // one per mark not found or skipped
    };
    // Parses, places every mark in `book` (by its quote where the offsets no
    // longer hold it) and merges them into the store; marks not found in this
    // edition are kept and reported. False, `error` set, when refused whole.
    static bool import(const std::string& text, MarkBook& book, MarkStore& store, Report& report, std::string& error);
};

} // namespace tf
