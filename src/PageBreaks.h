#pragma once

#include <cstddef>
#include <vector>

#include <litehtml.h>

namespace tf {

// A laid-out chapter cut into pages: vertical ranges [top, bottom) of the
// document, each at most a page high, cut between lines, so that no line of
// text, picture, formula or table row is split across two pages. Only a line
// taller than a page is cut, at the page height.
//
// Lines are what the engine lays out: the boxes of the text runs, pictures,
// formulas, inline blocks and table rows; boxes that overlap by half of the
// smaller one make one line (a picture standing on a line of text). A table
// row or inline block taller than a page (a table that lays out a whole
// chapter) breaks between its own lines instead. The
// engine (litehtml 0.6) keeps its line boxes to itself, so a line is the band
// its runs cover; the blank between two lines goes with the page above, and a
// page starts with the ink of its first line (as margins at a page break are
// dropped). A blank stretch before a line is skipped rather than shown as an
// empty page.
//
// Widows and orphans: a break between two lines of one block leaves at least
// `orphans` of its lines above and `widows` below, as its style asks (the
// inherited CSS properties; 2 when not given). When no break within a page
// keeps them, the last break that fits is taken.
//
// A window of a long chapter (ChapterPieces) carries the marks where its
// pieces start; each piece starts a page, so the pages of a piece do not
// depend on which window laid it out (pages of the pieces, never the whole
// chapter at once).
//
// Two columns show two pages side by side, each laid out at the width of a
// column (columnWidth).
//
// Work: one walk over the document's elements and one sort of its lines;
// at most kMaxPages pages (a WARN, the rest left out).
class PageBreaks {
public:
    struct Page {
        int top = 0;
        int bottom = 0;
        bool operator==(const Page& o) const { return top == o.top && bottom == o.bottom; }
    };
    // One band that a page break may not cross.
    struct Line {
        int top = 0;
        int bottom = 0;
        const void* block = nullptr; // the block its text belongs to (widows, orphans), null for none
        int orphans = 2;
        int widows = 2;
    };

    static constexpr size_t kMaxPages = 1000000;
    static constexpr int kDefaultLines = 2;
    // widows and orphans above this are read as this
    static constexpr int kMaxLines = 100;

    // The lines of `doc` that lie between page y `from` and `to`, in order,
    // overlapping boxes merged; rows and inline blocks taller than
    // `pageHeight` (when > 0) are not kept whole.
    static std::vector<Line> lines(const litehtml::document::ptr& doc, int from, int to, int pageHeight = 0);

    // Cuts [from, to) into pages at most `pageHeight` high between `lines`
    // (ordered); `forced`: page ys where a page must start.
    static std::vector<Page> cut(const std::vector<Line>& lines, int from, int to, int pageHeight,
                                 const std::vector<int>& forced = {});

    // The pages of a laid-out document between `from` and `to` (-1: its end),
    // each piece of a window of a long chapter starting a page. An empty
    // document (or none) is one page.
    static std::vector<Page> pages(const litehtml::document::ptr& doc, int pageHeight, int from = 0, int to = -1);

    // Whether page `index` of `pages`, cut from the top of a chapter laid out
    // only in part (a prefix of its markup that ends after a block,
    // PagePrefix), is the page the whole chapter gives: a page depends on the
    // lines that start within a page height below its top only, and those
    // are all there when a later page starts below them. The first pages
    // need no whole layout.
    static bool settled(const std::vector<Page>& pages, size_t index, int pageHeight);

    // The page that shows page y `y`: the last one starting at or above it (0 for none).
    static size_t pageAt(const std::vector<Page>& pages, int y);

    // Two columns: the layout width of each and the gap between them, for a
    // view `width` pixels wide. One column is the whole width.
    static int columnWidth(int width, int columns);
    static int columnGap(int width);
};

} // namespace tf
