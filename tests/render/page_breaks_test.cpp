// A chapter cut into pages: no line, picture or table row across two pages,
// every run of text on exactly one page, widows and orphans as the style asks.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestView.h"
#include "corpus.h"
#include "engine-additions/TextRange.h"
#include "src/ChapterPieces.h"
#include "src/PageBreaks.h"

using test::TestView;
using tf::PageBreaks;
using Pages = std::vector<PageBreaks::Page>;

namespace {

// Builds one line box from top to bottom. A null block stands for a line outside any block, and 2
// is the initial CSS value of both widows and orphans.
PageBreaks::Line line(int top, int bottom, const void* block = nullptr, int orphans = 2, int widows = 2) {
    PageBreaks::Line l;
    l.top = top;
    l.bottom = bottom;
    l.block = block;
    l.orphans = orphans;
    l.widows = widows;
    return l;
}

// Writes each page as a half-open interval "[top,bottom) " for failure messages; no pages give an
// empty string.
std::string show(const Pages& pages) {
    std::string s;
    for (const auto& p : pages)
        s += "[" + std::to_string(p.top) + "," + std::to_string(p.bottom) + ") ";
    return s;
}

// Lines of 20 px every 25 px from y 0: `n` of them, all of one block.
std::vector<PageBreaks::Line> paragraph(int n, const void* block, int orphans = 2, int widows = 2, int from = 0) {
    std::vector<PageBreaks::Line> out;
    for (int i = 0; i < n; ++i)
        out.push_back(line(from + 25 * i, from + 25 * i + 20, block, orphans, widows));
    return out;
}

// Only the addresses of these two constants are used, as two distinct block identities.
const char kBlockA = 'a', kBlockB = 'b';

// The pages of a laid-out document against its runs of text: each page at most
// a page high, in order; every run on exactly one page (none cut, lost or
// repeated), unless it is taller than a page. Returns how many runs were checked.
size_t expectSoundPages(const litehtml::document::ptr& doc, const Pages& pages, int pageHeight,
                        const std::string& what, int from = 0, int to = -1) {
    EXPECT_FALSE(pages.empty()) << what;
    // A negative `to`, the default, stands for the document's full height.
    if (to < 0)
        to = doc->height();
    // Pages may leave blank gaps between them, but each must be non-empty and at most pageHeight
    // tall, and no page may overlap or go back before the one above it.
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_LT(pages[i].top, pages[i].bottom) << what << " page " << i + 1;
        EXPECT_LE(pages[i].bottom - pages[i].top, pageHeight) << what << " page " << i + 1;
        if (i > 0) {
            EXPECT_LE(pages[i - 1].bottom, pages[i].top) << what << " page " << i + 1;
        }
    }
    tf::text_range_t runs;
    tf::create_range(doc, runs);
    std::string all, joined;
    size_t checked = 0;
    for (const auto& run : runs) {
        const int top = run.pos.y, bottom = run.pos.y + run.pos.height;
        // Zero-height runs, runs wholly outside [from, to) and runs taller than a page, which no
        // page can hold, are not checked.
        if (run.pos.height <= 0 || bottom <= from || top >= to || run.pos.height > pageHeight)
            continue;
        all += tf::run_text(run);
        ++checked;
        // The page that pageAt returns for the run's top must also hold the run's bottom, or the
        // run is cut.
        const auto& page = pages[PageBreaks::pageAt(pages, top)];
        EXPECT_TRUE(page.top <= top && bottom <= page.bottom)
            << what << ": the run \"" << tf::run_text(run) << "\" at " << top << "-" << bottom
            << " is cut by the page " << page.top << "-" << page.bottom;
    }
    // This is a second pass, page by page. The texts of runs lying wholly inside each page, joined
    // in page order, must equal `all`, which is in document order. A run that is dropped, repeated
    // or placed out of order makes the two strings differ.
    for (const auto& page : pages)
        for (const auto& run : runs) {
            const int top = run.pos.y, bottom = run.pos.y + run.pos.height;
            if (run.pos.height > 0 && run.pos.height <= pageHeight && top >= page.top && bottom <= page.bottom)
                joined += tf::run_text(run);
        }
    EXPECT_EQ(joined, all) << what << ": the pages' texts joined are the chapter's: " << show(pages);
    // The count lets callers require a minimum number of checked runs.
    return checked;
}

// A book's reading-order entries.
std::vector<std::string> spineOf(TestView& view) {
    std::vector<std::string> out;
    // The spine is read under the reader's lock, and with no reader the list stays empty. Only the
    // first member of each spine pair is kept, which the corpus test uses as a chapter address.
    auto lock = view.lockReader();
    if (view.getReader())
        for (const auto& item : view.getReader()->spine())
            out.push_back(item.first);
    return out;
}

} // namespace

// The cutting itself, on lines given by hand.
TEST(PageBreaks, CutsBetweenLines) {
    // `to` is the bottom of the range cut from 0, `height` the page height, and `forced` the
    // positions where a page must begin.
    struct Case {
        const char* what;
        std::vector<PageBreaks::Line> lines;
        int to, height;
        std::vector<int> forced;
        Pages expected;
    };
    // Takes `a` by value and appends `b`, so a block's lines can follow lines built by hand.
    auto join = [](std::vector<PageBreaks::Line> a, const std::vector<PageBreaks::Line>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"lines that fit: one page", paragraph(4, &kBlockA), 100, 200, {}, {{0, 100}}},
        {"a break before the first line that does not fit",
         {line(0, 20), line(30, 50), line(60, 80), line(90, 110)}, 110, 75, {}, {{0, 60}, {60, 110}}},
        {"a line exactly at the page's end stays on it", {line(0, 40), line(40, 80), line(80, 100)}, 100, 80, {},
         {{0, 80}, {80, 100}}},
        {"a picture taller than a page starts a page and is cut at the page height",
         {line(0, 20), line(30, 280), line(290, 310)}, 310, 100, {},
         {{0, 30}, {30, 130}, {130, 230}, {230, 310}}},
        {"lines set tighter than their fonts: the break that cuts neither",
         {line(0, 20), line(25, 45), line(42, 62), line(65, 85)}, 85, 60, {}, {{0, 25}, {25, 85}}},
        {"orphans: one line of a block is not left at a page's bottom",
         join({line(0, 50), line(55, 95)}, paragraph(4, &kBlockA, 2, 2, 100)), 195, 130, {},
         {{0, 100}, {100, 195}}},
        {"widows: one line of a block is not left at the next page's top", paragraph(5, &kBlockA), 120, 100, {},
         {{0, 75}, {75, 120}}},
        {"widows 3 asked for by the style", paragraph(6, &kBlockA, 2, 3), 145, 130, {}, {{0, 75}, {75, 145}}},
        {"widows that cannot be kept: the last break that fits",
         paragraph(10, &kBlockA, 2, 9), 245, 100, {}, {{0, 100}, {100, 200}, {200, 245}}},
        {"two blocks: a break between them needs no lines kept",
         join(paragraph(3, &kBlockA), paragraph(3, &kBlockB, 2, 2, 75)), 145, 100, {}, {{0, 75}, {75, 145}}},
        {"a forced break (a piece of a long chapter starts)", paragraph(6, &kBlockA, 1, 1), 145, 1000, {75},
         {{0, 75}, {75, 145}}},
        {"a blank stretch taller than a page is left out", {line(0, 20), line(500, 520)}, 520, 100, {},
         {{0, 100}, {500, 520}}},
        {"nothing: an empty chapter is one page", {}, 0, 100, {}, {{0, 0}}},
        {"only blank: one page", {}, 300, 100, {}, {{0, 100}}},
    };
    for (const Case& c : cases) {
        // The forced break at 75 cuts lines that would all fit on a 1000 px page. An empty range
        // still yields the single page [0,0), and a range with no lines yields one page from 0 to
        // the page height.
        const Pages pages = PageBreaks::cut(c.lines, 0, c.to, c.height, c.forced);
        EXPECT_EQ(pages, c.expected) << c.what << ": " << show(pages);
    }
}

// Laid-out pages built here: text, a picture taller than a page, table rows,
// the style's widows and orphans, a chapter with no text.
TEST(PageBreaks, LaidOutPagesKeepLinesWhole) {
    // The loads below resolve relative URLs against this directory's path.
    TempDir dir;
    std::string prose;
    // Forty long paragraphs at a 300 px width wrap to several lines each, which is enough for many
    // pages at either page height.
    for (int i = 0; i < 40; ++i)
        prose += "<p>Paragraph " + std::to_string(i) +
                 " holds enough words to run over a few lines at the width of this narrow page here.</p>";
    std::string rows;
    // The second cell of each row holds two lines split by <br/>, so each row is two lines tall.
    for (int i = 0; i < 30; ++i)
        rows += "<tr><td>Row " + std::to_string(i) + "</td><td>two lines of text<br/>in this cell</td></tr>";
    struct Case {
        const char* what;
        std::string body;
        int height;
    };
    const std::vector<Case> cases = {
        {"prose", prose, 300},
        {"prose, short pages", prose, 70},
        {"a picture taller than a page", "<p>Before the picture.</p><p><img src='tall.png' width='100' "
                                         "height='900'/></p><p>After it.</p>" + prose.substr(0, 400),
         250},
        {"table rows", "<table>" + rows + "</table>", 200},
    };
    for (const Case& c : cases) {
        TestView view;
        view.width = 300;
        // The trailing slash makes the directory the base for relative URLs such as the picture's.
        view.load_string("<html><body>" + c.body + "</body></html>", tf::String(dir.path + "/"));
        const auto doc = view.document();
        ASSERT_TRUE(doc) << c.what;
        const Pages pages = PageBreaks::pages(doc, c.height);
        EXPECT_GT(pages.size(), 1u) << c.what;
        // Requiring more than five checked runs keeps the soundness check from passing on a nearly
        // empty layout.
        EXPECT_GT(expectSoundPages(doc, pages, c.height, c.what), 5u) << c.what;
        // No table row across two pages.
        for (const auto& l : PageBreaks::lines(doc, 0, doc->height(), c.height))
            if (l.bottom - l.top <= c.height) {
                // Every line unit that fits on a page must lie wholly within the page found for
                // its top; units taller than a page are skipped because they have to be cut.
                const auto& page = pages[PageBreaks::pageAt(pages, l.top)];
                EXPECT_TRUE(page.top <= l.top && l.bottom <= page.bottom) << c.what << " " << l.top;
            }
    }
    {
        // The picture: it starts a page, and the page after it is cut at the page height.
        TestView view;
        view.width = 300;
        view.load_string("<html><body><p>Before the picture.</p><p><img width='100' height='900'/></p><p>After it."
                         "</p></body></html>",
                         tf::String(dir.path + "/"));
        // No src is given here: the width and height attributes alone make the picture 900 px tall
        // against 250 px pages.
        const Pages pages = PageBreaks::pages(view.document(), 250);
        const auto lines = PageBreaks::lines(view.document(), 0, view.document()->height());
        // The tall line is the one at least 900 px high. The page holding its top must start there
        // and end exactly 250 px below.
        auto tall = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.bottom - l.top >= 900; });
        ASSERT_NE(tall, lines.end());
        const auto& first = pages[PageBreaks::pageAt(pages, tall->top)];
        EXPECT_EQ(first.top, tall->top) << show(pages);
        EXPECT_EQ(first.bottom, tall->top + 250) << show(pages);
    }
    {
        // An empty chapter is one page.
        TestView view;
        view.load_string("<html><body></body></html>", tf::String(dir.path + "/"));
        EXPECT_EQ(PageBreaks::pages(view.document(), 500).size(), 1u);
        // A null document, like an empty body, still gives one page.
        EXPECT_EQ(PageBreaks::pages(nullptr, 500).size(), 1u);
    }
}

// The style's widows and orphans reach the lines of their block.
TEST(PageBreaks, WidowsAndOrphansFromTheStyle) {
    TestView view;
    view.width = 300;
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "word" + std::to_string(i) + " ";
    // widows and orphans are inherited properties. The paragraph gets 4 and 3, while the div sets
    // widows 1 and keeps the initial orphans value of 2.
    view.load_string("<html><head><style>p { widows: 4; orphans: 3 } div { widows: 1 }</style></head><body>"
                     "<h1>Title</h1><p>" + text + "</p><div>" + text + "</div></body></html>",
                     "./");
    const auto doc = view.document();
    const auto lines = PageBreaks::lines(doc, 0, doc->height());
    ASSERT_GT(lines.size(), 10u);
    // lines[0] is taken to be the title's single line, so lines[1] is the paragraph's first line
    // and lines.back() is the div's last line.
    const PageBreaks::Line& p = lines[1];
    EXPECT_EQ(p.widows, 4);
    EXPECT_EQ(p.orphans, 3);
    EXPECT_EQ(lines.back().widows, 1);
    EXPECT_EQ(lines.back().orphans, 2);
    // Every page height: a break inside the paragraph leaves 3 of its lines above and 4 below.
    const size_t count = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.block == p.block;
    }));
    ASSERT_GT(count, 8u);
    // Page heights from 100 to 393 in steps of 7 place breaks at many different lines of the
    // paragraph.
    for (int height = 100; height < 400; height += 7) {
        const Pages pages = PageBreaks::pages(doc, height);
        expectSoundPages(doc, pages, height, "height " + std::to_string(height));
        for (const auto& page : pages)
            for (size_t k = 1; k < count; ++k)
                if (lines[1 + k].top == page.top) {
                    // A page starting at lines[1 + k] leaves k paragraph lines above the break and
                    // count - k below. With count 10 and k 3 that is 3 and 7, which meets orphans
                    // 3 and widows 4.
                    EXPECT_GE(k, 3u) << height;
                    EXPECT_GE(count - k, 4u) << height;
                }
    }
}

// Corpus chapters of different books: prose, pictures, tables, a dictionary.
TEST(PageBreaks, CorpusChapters) {
    struct Case {
        const char* book;
        const char* entry;
        int width, height;
        size_t runs; // at least this many checked
    };
    const std::vector<Case> cases = {
        {"epub2-pg11-alice.epub", nullptr, 600, 800, 1000},
        {"fb2-fb2document-_Test_1-en.fb2", "section-6", 500, 700, 20},
        {"fb2-fb2document-_Test_1-en.fb2", "section-7", 700, 600, 100},
        {"epub3-se-devils-dictionary.epub", "epub/text/a.xhtml", 400, 500, 1000},
    };
    for (const Case& c : cases) {
        TestView view;
        view.width = c.width;
        ASSERT_TRUE(view.load_uri(tf::String(corpus_path(c.book)))) << c.book;
        const auto spine = spineOf(view);
        ASSERT_GT(spine.size(), 2u) << c.book;
        // A null entry means the book's third spine item.
        const std::string entry = c.entry ? c.entry : spine[2];
        const bool fb2 = std::string(c.book).rfind("fb2", 0) == 0;
        // This second load opens the chapter inside the book that was just loaded.
        view.load_uri(tf::String((fb2 ? "fb2://" : "epub://") + entry));
        const auto doc = view.document();
        ASSERT_TRUE(doc) << c.book;
        const Pages pages = PageBreaks::pages(doc, c.height);
        const std::string what = std::string(c.book) + " " + entry;
        EXPECT_GT(pages.size(), 2u) << what;
        EXPECT_GE(expectSoundPages(doc, pages, c.height, what), c.runs) << what;
    }
}

// A long chapter laid out a window of pieces at a time: each piece starts a
// page, and a piece's pages are the same in every window that holds it.
TEST(PageBreaks, LongChapterPagesByPiece) {
    TempDir dir;
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += "<p id='p" + std::to_string(i) + "'>Paragraph " + std::to_string(i) +
                " has a few words in it, enough to wrap once or twice at this width.</p>\n";
    const std::string file = dir.write("long.html", "<html><head><style>p { margin: 0.5em 0 }</style></head><body>"
                                                    "<div>" + body + "</div></body></html>");
    TestView view;
    view.width = 500;
    // A 16 KiB threshold against a 400-paragraph body makes the view lay out the chapter one
    // window at a time.
    view.windowThreshold = 16 * 1024;
    view.load_uri(tf::String(file));
    constexpr int kHeight = 300;
    // A piece's pages, relative to the piece's top, from the window shown.
    auto piecePages = [&](std::map<size_t, Pages>& out) {
        tf::Renderer::WindowSpan span;
        EXPECT_TRUE(view.window_span(span));
        const auto doc = view.document();
        const Pages pages = PageBreaks::pages(doc, kHeight, span.top, span.bottom);
        expectSoundPages(doc, pages, kHeight, "window", span.top, span.bottom);
        const auto tops = tf::ChapterPieces::tops(doc);
        for (size_t t = 0; t + 1 < tops.size(); ++t)
            for (const auto& page : pages)
                if (page.top >= tops[t].second && page.bottom <= tops[t + 1].second)
                    out[tops[t].first].push_back({page.top - tops[t].second, page.bottom - tops[t].second});
        for (const auto& top : tops) {
            if (top.second < span.bottom) {
                // Every piece top above the window's bottom must be exactly the top of a page.
                EXPECT_EQ(pages[PageBreaks::pageAt(pages, top.second)].top, top.second) << "a piece starts a page";
            }
        }
        return span;
    };
    std::map<size_t, Pages> first, second;
    const auto span = piecePages(first);
    // below says there is more chapter past the window. Moving the window to 100 px above its
    // bottom makes the two windows share pieces.
    ASSERT_TRUE(span.below);
    ASSERT_TRUE(view.move_window(span.bottom - 100));
    piecePages(second);
    // Pieces seen in both windows must have identical relative pages, and at least two pieces must
    // be shared.
    size_t common = 0;
    for (const auto& piece : second)
        if (first.count(piece.first)) {
            ++common;
            EXPECT_EQ(first[piece.first], piece.second) << "piece " << piece.first;
        }
    EXPECT_GE(common, 2u);
}

TEST(PageBreaks, Columns) {
    // One column takes the whole width, and two columns plus one gap fill 1200 exactly. Even a
    // width of 1 gives a column at least 1 wide.
    EXPECT_EQ(PageBreaks::columnWidth(800, 1), 800);
    const int column = PageBreaks::columnWidth(1200, 2);
    EXPECT_EQ(2 * column + PageBreaks::columnGap(1200), 1200);
    EXPECT_GT(PageBreaks::columnGap(1200), 0);
    EXPECT_GE(PageBreaks::columnWidth(1, 2), 1);
}

// The first pages cut from a prefix of a long chapter are the whole chapter's.
TEST(PageBreaks, FirstPagesFromAPrefix) {
    TempDir dir;
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body += "<p>Paragraph " + std::to_string(i) + " has a few words in it, enough to wrap once or twice.</p>\n";
    const std::string file =
        dir.write("long.html", "<html><head><style>p { widows: 3 }</style></head><body>" + body + "</body></html>");
    TestView whole, top;
    whole.width = top.width = 400;
    // A 600 px preview height makes `top` lay out only a prefix of the 1000 paragraphs; the
    // assertion below checks that it is under a quarter of the whole height.
    top.set_preview_height(600);
    whole.load_uri(tf::String(file));
    top.load_uri(tf::String(file));
    const int laidOut = top.document()->height();
    ASSERT_LT(laidOut, whole.document()->height() / 4) << "a prefix";
    for (int height : {170, 250, 333}) {
        const Pages all = PageBreaks::pages(whole.document(), height);
        const Pages first = PageBreaks::pages(top.document(), height);
        size_t settled = 0;
        for (size_t i = 0; i < first.size(); ++i)
            if (PageBreaks::settled(first, i, height)) {
                // Every page that settled reports for the prefix must equal the whole chapter's
                // page at the same index, and at least two pages must qualify at each height.
                ++settled;
                EXPECT_EQ(first[i], all[i]) << height << " page " << i;
            }
        EXPECT_GE(settled, 2u) << height;
        EXPECT_FALSE(PageBreaks::settled(first, first.size() - 1, height)) << "the prefix's last page";
    }
}
