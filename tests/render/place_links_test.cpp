/*
 * Builds a two-chapter EPUB in a temporary directory and checks that links whose fragment is an
 * EPUB CFI move the view to the place they name: within the chapter, into another chapter's text,
 * or through the package's spine. The fixture opens the first chapter and drains the view's
 * recorded moves, so each test sees only the moves its own loads cause; expectMovedNear then
 * checks the latest one. Addresses that lead nowhere must either leave the page as it was or show
 * the chapter from its top. A last test checks that a navigation document's hidden lists and
 * paragraphs are not painted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestView.h"
#include "ZipBuilder.h"

using test::TestView;

namespace {

// Filler paragraphs, then the one a place points at (the 41st child of the body).
std::string chapter(const std::string& name) {
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "<p>" + name + " line</p>";
    // Element steps in a CFI count element children by even numbers, so /4 is the body and /82 its
    // 41st child, this paragraph.
    body += "<p id=\"deep\">Here is the place</p><p>after</p>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           name + "</title></head><body>" + body + "</body></html>";
}

std::string writeBook(const TempDir& dir) {
    // In the package, /2 is the metadata, /4 the manifest and /6 the spine, whose itemrefs /6/2
    // and /6/4 name the two chapters.
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Places</dc:title></metadata>"
        "<manifest><item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>";
    const std::string path = dir.path + "/places.epub";
    const bool written =
        write_zip(path, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                         {"META-INF/container.xml",
                          "<?xml version=\"1.0\"?><container version=\"1.0\" "
                          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                          "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                          "</rootfiles></container>"},
                         {"OEBPS/content.opf", opf},
                         {"OEBPS/ch1.xhtml", chapter("one")},
                         {"OEBPS/ch2.xhtml", chapter("two")}});
    // An empty path reports a failed write, which SetUp asserts against.
    return written ? path : std::string();
}

class PlaceLinks : public testing::Test {
protected:
    void SetUp() override {
        book = writeBook(dir);
        ASSERT_FALSE(book.empty());
        // Loading the book file opens the book; the next load opens its first chapter by its path
        // inside the book.
        ASSERT_TRUE(view.load_uri(tf::String(book)));
        view.load_uri(tf::String("epub://OEBPS/ch1.xhtml"));
        ASSERT_TRUE(view.document());
        deep = view.find_anchor("deep");
        // deep must lie well below the top so that a move to it can be told apart from staying at
        // the top.
        ASSERT_GT(deep, 400);
        // Drains the moves recorded by the initial loads.
        moves();
    }
    std::vector<int> moves() {
        std::lock_guard<std::mutex> lock(view.mutex);
        // Takes the recorded moves under the view's mutex and leaves the list empty.
        return std::exchange(view.moves, {});
    }
    // The view was moved to about `y` (a mark inside a paragraph stands on its line).
    void expectMovedNear(int y, const std::string& what) {
        const std::vector<int> got = moves();
        ASSERT_FALSE(got.empty()) << what;
        // Only the latest move is compared, with 24 px of slack.
        EXPECT_LE(std::abs(got.back() - y), 24) << what << ": moved to " << got.back() << ", wanted " << y;
    }

    TempDir dir;
    std::string book;
    TestView view; // the real EPUB reader
    int deep = -1;
};

} // namespace

TEST_F(PlaceLinks, ACfiInTheSameChapterScrollsToTheElement) {
    view.load_uri(tf::String("epub://OEBPS/ch1.xhtml#epubcfi(/4/82)"));
    expectMovedNear(deep, "an element");
    EXPECT_EQ(view.current_address().str(), "epub://OEBPS/ch1.xhtml#epubcfi(/4/82)");
    // The page reads as before: the mark adds no text.
    EXPECT_EQ(view.paintedText().find("Here is the place") != std::string::npos, true);

    // Written percent-escaped, as some links are.
    view.load_uri(tf::String("epub://OEBPS/ch1.xhtml"));
    // Reopening the chapter and draining its moves keeps the first load's move from satisfying the
    // next check.
    moves();
    view.load_uri(tf::String("epub://OEBPS/ch1.xhtml#epubcfi%28%2F4%2F82%29"));
    expectMovedNear(deep, "an escaped CFI");
}

TEST_F(PlaceLinks, ACfiIntoTextOfAnotherChapterScrollsToTheCharacter) {
    // After the element steps, [deep] asserts the element's id, and /1:8 names its first text
    // chunk at character offset 8.
    view.load_uri(tf::String("epub://OEBPS/ch2.xhtml#epubcfi(/4/82[deep]/1:8)"));
    EXPECT_EQ(tf::URI(view.current_address()).member().str(), "OEBPS/ch2.xhtml");
    expectMovedNear(view.find_anchor("deep"), "a character");
    EXPECT_NE(view.paintedText().find("two line"), std::string::npos);
}

TEST_F(PlaceLinks, ACfiThroughTheReadingOrderOpensTheChapterItNames) {
    // A link to the book itself: "book.epub#epubcfi(/6/4!/4/82)" resolved in a chapter.
    view.load_uri(tf::String("epub://OEBPS/places.epub#epubcfi(/6/4!/4/82)"));
    // The ! step leaves the package. /6/4 is the second itemref, so ch2 opens and the address is
    // rewritten as a CFI within it.
    EXPECT_EQ(view.current_address().str(), "epub://OEBPS/ch2.xhtml#epubcfi(/4/82)");
    EXPECT_NE(view.paintedText().find("two line"), std::string::npos);
    expectMovedNear(view.find_anchor("deep"), "through the spine");

    // Percent-escaped as links may write it; an id assertion that the index contradicts wins.
    view.load_uri(tf::String("epub://OEBPS/places.epub#epubcfi(%2F6%2F2!%2F4%2F2[deep])"));
    // /6/2 opens ch1. Although /4/2 points at the first filler paragraph, the move goes to the
    // element whose id is deep.
    EXPECT_EQ(tf::URI(view.current_address()).member().str(), "OEBPS/ch1.xhtml");
    expectMovedNear(view.find_anchor("deep"), "by the asserted id");
}

TEST_F(PlaceLinks, APlaceThatLeadsNowhereShowsTheChapterFromItsTop) {
    const auto before = view.document();
    // No such spine item: the address leads nowhere and the page stays.
    view.load_uri(tf::String("epub://OEBPS/places.epub#epubcfi(/6/40!/4/2)"));
    // The spine has two items, so /6/40 names none of them.
    EXPECT_EQ(view.document(), before);
    // Garbage after the chapter's name: the chapter, from its top.
    for (const char* address : {"epub://OEBPS/ch2.xhtml#epubcfi(/4/400/2)", "epub://OEBPS/ch2.xhtml#epubcfi(/4[",
                                "epub://OEBPS/ch2.xhtml#epubcfi(/999999999999)"}) {
        // The step /400 is past the last child, the second address ends in an open bracket, and
        // the third exceeds a 32-bit int. Each must open ch2 and move the view no further down
        // than 100 px.
        view.load_uri(tf::String(address));
        EXPECT_EQ(tf::URI(view.current_address()).member().str(), "OEBPS/ch2.xhtml") << address;
        for (int y : moves())
            EXPECT_LT(y, 100) << address;
    }
}

// A navigation document read as a page of the book: what it hides stays hidden.
TEST(NavigationPage, HiddenListsAreNotShown) {
    TestView view;
    // Two nav elements and one paragraph carry the hidden attribute, once empty and once set to
    // hidden. None of their text may be painted, while the table of contents stays.
    view.load_string("<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                     "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
                     "<nav epub:type=\"toc\"><h1>Contents</h1><ol><li><a href=\"ch1.xhtml\">Chapter one</a></li></ol></nav>"
                     "<nav epub:type=\"page-list\" hidden=\"\"><ol><li><a href=\"ch1.xhtml#p7\">Page seven</a></li></ol></nav>"
                     "<nav epub:type=\"landmarks\" hidden=\"hidden\"><ol><li><a href=\"ch1.xhtml\">Start here</a></li>"
                     "</ol></nav><p hidden=\"\">A hidden paragraph</p></body></html>",
                     "epub://OEBPS");
    const std::string text = view.paintedText();
    EXPECT_NE(text.find("Chapter"), std::string::npos) << text;
    for (const char* hidden : {"seven", "Start", "paragraph"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;
}
