/*
 * Anchors marks by quote and context. describe records the quote and up to kContext characters on
 * each side from a mark's offsets. place trusts the offsets first. Next it seeks the quote
 * exactly, with the context choosing among repeats. Last it searches a loosely folded copy mapped
 * back to source offsets. placeInBook tries the mark's own entry, then each other entry. Every
 * move describes the mark again, so its context fits the new text.
 */
#include "src/MarkAnchor.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "src/BookTextCache.h"
#include "utility/FoldedText.h"

namespace tf {

namespace {

// Repeats of a quote weighed at most (a one-letter quote in a long chapter).
constexpr size_t kMaxCandidates = 20000;

// Characters `before` shares with the end of text[0, at).
long sharedBefore(const std::u32string& text, size_t at, const std::u32string& before) {
    // Counts backwards from at and stops at the start of either string: with text "the cat", at 4
    // and before "a the ", it gives 4.
    long n = 0;
    while (n < static_cast<long>(before.size()) && static_cast<size_t>(n) < at &&
           text[at - 1 - n] == before[before.size() - 1 - n])
        ++n;
    return n;
}

// Characters `after` shares with the start of text[at, ...).
long sharedAfter(const std::u32string& text, size_t at, const std::u32string& after) {
    long n = 0;
    while (n < static_cast<long>(after.size()) && at + n < text.size() && text[at + n] == after[n])
        ++n;
    return n;
}

// The occurrence of `quote` in `text` whose surroundings match best (ties:
// nearest to `near`); npos when there is none. `score`: the characters of
// context that matched.
size_t best(const std::u32string& text, const std::u32string& quote, const std::u32string& before,
            const std::u32string& after, size_t near, long& score) {
    size_t found = std::u32string::npos;
    long bestScore = -1;
    size_t bestDistance = 0;
    size_t seen = 0;
    // Each search restarts one past the last hit, so overlapping repeats count; hits after
    // kMaxCandidates are not weighed.
    for (size_t at = text.find(quote); at != std::u32string::npos && seen < kMaxCandidates;
         at = text.find(quote, at + 1), ++seen) {
        // A full score equals before.size() + after.size(), which place requires for an exact
        // move.
        const long score = sharedBefore(text, at, before) + sharedAfter(text, at + quote.size(), after);
        const size_t distance = at > near ? at - near : near - at;
        if (score > bestScore || (score == bestScore && distance < bestDistance)) {
            found = at;
            bestScore = score;
            bestDistance = distance;
        }
    }
    score = bestScore;
    return found;
}

// Folded for a loose comparison; block breaks count as spaces (a quote may span blocks).
std::u32string loose(const std::u32string& text) {
    std::u32string out = FoldedText(text, FoldedText::LOOSE).text();
    std::replace(out.begin(), out.end(), U'\n', U' ');
    return out;
}

} // namespace

void MarkAnchor::describe(Mark& mark, const std::u32string& text) {
    const long size = static_cast<long>(text.size());
    // start is clamped first, then end between start and the size, so a reversed range becomes
    // empty.
    mark.start = std::clamp(mark.start, 0L, size);
    mark.end = std::clamp(mark.end, mark.start, size);
    mark.quote = FoldedText::encode(text, mark.start, mark.end);
    mark.prefix = FoldedText::encode(text, std::max(0L, mark.start - kContext), mark.start);
    mark.suffix = FoldedText::encode(text, mark.end, std::min(size, mark.end + kContext));
}

Mark MarkAnchor::bookmarkAt(const std::string& entry, const std::u32string& text, long offset) {
    Mark mark;
    mark.kind = Mark::BOOKMARK;
    mark.entry = entry;
    const long size = static_cast<long>(text.size());
    mark.start = std::clamp(offset, 0L, size);
    long end = mark.start;
    long lastSpace = -1;
    while (end < size && end - mark.start < kBookmarkWords && text[end] != U'\n') {
        if (text[end] == U' ')
            lastSpace = end;
        ++end;
    }
    // Whole words when the text goes on.
    if (end < size && text[end] != U'\n' && text[end] != U' ' && lastSpace > mark.start)
        end = lastSpace;
    mark.end = end;
    describe(mark, text);
    mark.label = mark.quote;
    return mark;
}

Mark::Status MarkAnchor::place(Mark& mark, const std::u32string& text, const FoldedText* folded) {
    const std::u32string quote = FoldedText::decode(mark.quote);
    const long size = static_cast<long>(text.size());
    // An empty quote, such as a bookmark at a block break, has nothing to seek, so its offset
    // stands if it is in range.
    if (quote.empty()) {
        if (mark.start >= 0 && mark.start <= size) {
            mark.end = mark.start;
            return mark.status = Mark::PLACED;
        }
        return mark.status = Mark::NOT_FOUND;
    }
    const long length = static_cast<long>(quote.size());
    // The offsets still hold the exact quote; the context is not checked, and prefix and suffix
    // stay as stored.
    if (mark.start >= 0 && mark.start + length <= size && text.compare(mark.start, length, quote) == 0) {
        mark.end = mark.start + length;
        return mark.status = Mark::PLACED;
    }
    const size_t near = static_cast<size_t>(std::max(0L, mark.start));
    const std::u32string before = FoldedText::decode(mark.prefix);
    const std::u32string after = FoldedText::decode(mark.suffix);
    long score = -1;
    const size_t at = best(text, quote, before, after, near, score);
    // An exact hit is taken at once only with all context matching; a partial one stays in at, to
    // be weighed against the loose search.
    if (at != std::u32string::npos && score == static_cast<long>(before.size() + after.size())) {
        mark.start = static_cast<long>(at);
        mark.end = mark.start + length;
        describe(mark, text);
        return mark.status = Mark::MOVED;
    }
    // Changed in case, accents, quotes or spacing; or a repeat of the quote
    // that only matched exactly while its own place changed.
    const std::u32string wanted = FoldedText::query(mark.quote, FoldedText::LOOSE);
    size_t looseAt = std::u32string::npos;
    long looseScore = -1;
    std::unique_ptr<FoldedText> own;
    if (!wanted.empty()) {
        if (!folded) {
            own = std::make_unique<FoldedText>(text, FoldedText::LOOSE);
            folded = own.get();
        }
        std::u32string haystack = folded->text();
        std::replace(haystack.begin(), haystack.end(), U'\n', U' ');
        // The search needs sourceOffset to grow with the folded position; ties in the loose search
        // are then measured in folded positions.
        size_t low = 0, high = folded->size(); // the first folded position at or after `near`
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (folded->sourceOffset(mid) < near)
                low = mid + 1;
            else
                high = mid;
        }
        const size_t foldedNear = low;
        looseAt = best(haystack, wanted, loose(before), loose(after), foldedNear, looseScore);
    }
    // The loose hit wins only with strictly more matched context; on a tie the exact hit is used.
    if (looseAt != std::u32string::npos && (at == std::u32string::npos || looseScore > score)) {
        mark.start = static_cast<long>(folded->sourceOffset(looseAt));
        mark.end = static_cast<long>(folded->sourceEnd(looseAt + wanted.size()));
    } else if (at != std::u32string::npos) {
        mark.start = static_cast<long>(at);
        mark.end = mark.start + length;
    } else {
        return mark.status = Mark::NOT_FOUND;
    }
    describe(mark, text);
    return mark.status = Mark::MOVED;
}

Mark::Status MarkAnchor::placeInBook(Mark& mark, BookTextCache& book) {
    // In the other entries start is set to -1, which skips the offset check and makes near 0, so
    // among equal matches the earliest wins. The first entry in book order with any match takes
    // the mark.
    const long own = book.indexOf(mark.entry);
    if (own >= 0) {
        BookTextCache::Text text = book.text(static_cast<size_t>(own));
        if (text && place(mark, *text) != Mark::NOT_FOUND)
            return mark.status;
    }
    for (size_t i = 0; i < book.entryCount(); ++i) {
        if (static_cast<long>(i) == own)
            continue;
        BookTextCache::Text text = book.text(i);
        Mark moved = mark;
        moved.start = -1; // offsets of another entry mean nothing here
        if (text && place(moved, *text) != Mark::NOT_FOUND) {
            moved.entry = book.entryName(i);
            moved.status = Mark::MOVED;
            mark = moved;
            return mark.status;
        }
    }
    return mark.status = Mark::NOT_FOUND;
}

} // namespace tf
