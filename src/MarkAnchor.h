#pragma once

#include <string>

#include "src/Mark.h"

namespace tf {

class BookTextCache;
class FoldedText;

// Makes and checks a mark's text anchor against an entry's text (EntryText).
// A mark holds where it stood (offsets) and what it quoted with the text
// around it; when the offsets no longer hold the quote (a new edition of the
// book), the quote is sought again, the context deciding between repeats.
class MarkAnchor {
public:
    // Characters of context kept on each side of a quote.
    static constexpr long kContext = 32;
    // Characters of a bookmark's quote (its first words) at most.
    static constexpr long kBookmarkWords = 60;

    // Fills quote, prefix and suffix from mark.start/end (clamped to the text).
    static void describe(Mark& mark, const std::u32string& text);
    // A bookmark at `offset`: its place and its first words as quote and label.
    static Mark bookmarkAt(const std::string& entry, const std::u32string& text, long offset);

    // Whether the mark's offsets hold its quote in `text`; else seeks the
    // quote (exactly, then with case, accents and white space folded) and
    // moves the offsets there. PLACED, MOVED or NOT_FOUND (offsets kept).
    // `folded`: the text folded LOOSE when the caller keeps it (many marks of one entry).
    static Mark::Status place(Mark& mark, const std::u32string& text, const FoldedText* folded = nullptr);
    // place() in the mark's own entry, then in the other entries of the book
    // (the entry then changes with the offsets).
    static Mark::Status placeInBook(Mark& mark, BookTextCache& book);
};

} // namespace tf
