// The W3C EPUB 3 reading-system tests this reader claims to pass, each checked
// the way its book says a pass looks: one row per test id, the book read from
// the shared suite beside the repository (never copied).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestView.h"
#include "ZipBuilder.h"

#include "readers/EPUBReader.h"
#include "src/NoteExtract.h"
#include "utility/URI.h"

using test::TestView;

namespace {

// The path of a suite book by test id. It is resolved against the source directory, in a shared
// folder beside it, and the book is read from there.
std::string suiteBook(const std::string& id) {
    return std::string(ORINEL_SOURCE_DIR) + "/../shared/w3c-epub-tests/books/" + id + ".epub";
}

// kRle opens and kPdf closes the text in the expected titles and authors that the package marks
// right-to-left.
const std::string kRle = "\xE2\x80\xAB";
const std::string kPdf = "\xE2\x80\xAC";

// Drops every white-space byte, so checks can search for run-together phrases such as
// "Testpassesifyouseethistext". The unsigned char cast keeps UTF-8 bytes above 127 out of the
// negative range that isspace does not accept.
std::string withoutSpace(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// The book opened in a view the way the window opens it.
struct Opened {
    TestView view;
    // The reader's reading order, copied once at open. Each pair's first member is the entry path
    // used to load it. It stays empty when there is no reader, and chapterText then reports a
    // missing entry.
    std::vector<std::pair<std::string, std::string>> spine;

    // The spine is read only while holding the reader lock, as the fixture test below also does.
    explicit Opened(const std::string& id) {
        view.load_uri(tf::String(suiteBook(id)));
        auto lock = view.lockReader();
        if (view.getReader())
            spine = view.getReader()->spine();
    }
    // The text painted for reading-order entry `index` (from 0).
    std::string chapterText(size_t index) {
        // An index past the spine returns a marker text instead of loading anything, so a check on
        // it fails on content instead of reading out of range.
        if (index >= spine.size())
            return "(no entry " + std::to_string(index) + ")";
        // Loads the entry into the same view, replacing the page that was shown before.
        view.load_uri(tf::URI::entryAddress("epub", spine[index].first));
        return withoutSpace(view.paintedText());
    }
    // The table of contents as the view builds it for the open book. It is rebuilt on every call.
    tf::BookWidget::Contents contents() {
        tf::BookWidget::Contents out;
        view.bookContents(out);
        return out;
    }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One parameter row: the suite's test id and the check run on the opened book.
struct SuiteCase {
    const char* id;
    std::function<void(Opened&)> check;
};

// gtest prints a failing parameter through PrintTo, found by argument lookup. Printing the id
// alone keeps the message readable instead of dumping the std::function's bytes.
void PrintTo(const SuiteCase& c, std::ostream* os) {
    *os << c.id;
}

// The function-local static builds the table once, on its first call from
// INSTANTIATE_TEST_SUITE_P's ValuesIn.
const std::vector<SuiteCase>& suiteCases() {
    static const std::vector<SuiteCase> cases = {
        // ---- package metadata ----
        {"pkg-title-order", [](Opened& b) { EXPECT_EQ(b.view.bookTitle(), "pkg-title-order"); }},
        {"pkg-dir_rtl-root-ltr",
         [](Opened& b) { EXPECT_EQ(b.view.bookTitle(), kRle + "CSS: \xD7\x94\xD7\xA8\xD7\xA4\xD7\xAA\xD7\xA7\xD7\x94 \xD7\x97\xD7\x93\xD7\xA9\xD7\x94!" + kPdf); }},
        {"pkg-dir_rtl-root-unset", [](Opened& b) { EXPECT_EQ(b.view.bookTitle().rfind(kRle, 0), 0u); }},
        {"pkg-dir_unset-root-rtl", [](Opened& b) { EXPECT_EQ(b.view.bookTitle().rfind(kRle, 0), 0u); }},
        {"pkg-dir_creator-rtl", [](Opened& b) { EXPECT_EQ(b.view.bookAuthors(), kRle + "Dave Cramer" + kPdf); }},

        // ---- fallbacks ----
        // An item the reader cannot show goes down its fallback chain: the
        // spine entry, its page and the contents line are the fallback's.
        {"pub-foreign_json-spine",
         [](Opened& b) {
             // The json item is replaced in the spine by its fallback, so the single entry is the
             // XHTML page.
             ASSERT_EQ(b.spine.size(), 1u);
             EXPECT_EQ(b.spine[0].first, "EPUB/content_001.xhtml");
             EXPECT_TRUE(has(b.chapterText(0), "Testpassesifyouseethistext"));
             // The contents line points at the fallback's path as well.
             ASSERT_EQ(b.contents().toc.size(), 1u);
             EXPECT_EQ(b.contents().toc[0].first, "EPUB/content_001.xhtml");
         }},
        {"pub-foreign_xml-spine", [](Opened& b) { EXPECT_TRUE(has(b.chapterText(0), "Testpassesifyouseethistext")); }},
        {"pub-foreign_xml-suffix-spine",
         [](Opened& b) { EXPECT_TRUE(has(b.chapterText(0), "Testpassesifyouseethistext")); }},
        {"scr-support-fallback",
         [](Opened& b) {
             const std::string text = b.chapterText(0);
             EXPECT_TRUE(has(text, "followedthroughthescriptedcontentfallback")) << text;
         }},
        // A picture in a page goes down the manifest chain to one the view decodes.
        {"pub-foreign_image",
         [](Opened& b) {
             std::string bytes;
             // The manifest lists a .psd. What comes back for its address must be the fallback's
             // bytes, whose first four bytes must match the literal.
             b.view.uri_content(tf::String("epub://EPUB/p009-star.psd"), bytes);
             EXPECT_EQ(bytes.substr(0, 4), "\x89PNG");
         }},

        // ---- navigation ----
        {"nav-non-text_img",
         [](Opened& b) {
             // The second contents entry's link holds only a picture, so its label must come from
             // that picture's description text.
             const auto toc = b.contents().toc;
             ASSERT_EQ(toc.size(), 2u);
             EXPECT_EQ(toc[1].second, "Description of the Abbey of S\xC3\xA9nanque");
         }},
        {"nav-non-text_img_title",
         [](Opened& b) {
             // Here the label's exact text is not fixed, but it must not be empty.
             const auto toc = b.contents().toc;
             ASSERT_EQ(toc.size(), 2u);
             EXPECT_FALSE(toc[1].second.empty());
         }},
        {"nav-spine_in-spine-hidden-toc-html",
         [](Opened& b) {
             // The first spine entry must paint the first link but not the second, while the
             // contents still hold two entries.
             const std::string text = b.chapterText(0);
             EXPECT_TRUE(has(text, "Thefirstlink"));
             EXPECT_FALSE(has(text, "Thesecondlink"));
             EXPECT_EQ(b.contents().toc.size(), 2u);
         }},

        // A title in the head marked as a footnote is no note to pop up.
        {"pss-support_ignore-title",
         [](Opened& b) {
             // The second entry holds the footnote-marked title in its head, and the first has the
             // note in its body. The same id is looked up in each entry's raw markup.
             ASSERT_EQ(b.spine.size(), 2u);
             std::string markup;
             // bookEntry fills `markup` with an entry's raw markup. The second call replaces what
             // the first one read.
             ASSERT_TRUE(b.view.bookEntry(b.spine[1].first, markup));
             EXPECT_FALSE(tf::NoteExtract::extract(markup, "the_note").found);
             ASSERT_TRUE(b.view.bookEntry(b.spine[0].first, markup));
             EXPECT_TRUE(tf::NoteExtract::extract(markup, "the_note").found) << "a note in the body still is one";
         }},

        // ---- resources ----
        {"pkg-manifest-unlisted-resource",
         [](Opened& b) {
             // The first page is shown first, so the lookup runs after a page of the book has
             // loaded, not only on a freshly opened book.
             b.chapterText(0);
             std::string bytes;
             b.view.uri_content(tf::String("epub://EPUB/red.png"), bytes);
             EXPECT_TRUE(bytes.empty()) << "a picture the manifest does not list";
         }},
    };
    return cases;
}

// A parameterised fixture with no state of its own; each row opens its book anew inside the test
// body.
class W3cSuite : public testing::TestWithParam<SuiteCase> {};

// gtest names allow only letters, digits and underscores, so every other character becomes '_'.
// For example, "pkg-title-order" gives "pkg_title_order".
std::string caseName(const testing::TestParamInfo<SuiteCase>& info) {
    std::string name;
    for (const char* c = info.param.id; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

} // namespace

TEST_P(W3cSuite, PassesAsItsBookSays) {
    // Capture starts before opening and ends before ASSERT_TRUE. A failing assert returns from the
    // test, and it must not leave the capture running.
    testing::internal::CaptureStderr();
    Opened book(GetParam().id);
    const bool open = book.view.isBookOpen();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(open) << suiteBook(GetParam().id);
    // The check runs only once the book is known to be open.
    GetParam().check(book);
}

// Generated names take the form Claimed/W3cSuite.PassesAsItsBookSays/ followed by caseName's
// result.
INSTANTIATE_TEST_SUITE_P(Claimed, W3cSuite, testing::ValuesIn(suiteCases()), caseName);

// The suite's picture-in-the-spine books are too large to keep; their
// structure, rebuilt small: pictures as spine items (one with an XHTML
// fallback, one without), and an item with nothing to show.
TEST(W3cSuiteFixtures, PicturesAndForeignItemsInTheSpineArePages) {
    // A.png falls back to A.xhtml, while B.jpg and the json item have no fallback. All three are
    // in the spine.
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Pictures</dc:title></metadata>"
        "<manifest>"
        "<item id=\"a_html\" href=\"fallbacks/A.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"a_img\" fallback=\"a_html\" href=\"images/A.png\" media-type=\"image/png\"/>"
        "<item id=\"b_img\" href=\"images/B.jpg\" media-type=\"image/jpeg\"/>"
        "<item id=\"data\" href=\"data/table.json\" media-type=\"application/json\"/>"
        "</manifest><spine><itemref idref=\"a_img\"/><itemref idref=\"b_img\"/><itemref idref=\"data\"/></spine>"
        "</package>";
    TempDir dir;
    const std::string path = dir.path + "/pictures.epub";
    // mimetype is the first entry and is stored uncompressed, as EPUB containers expect. The
    // picture entries hold "PIC:" text giving their width and height.
    ASSERT_TRUE(write_zip(path, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                                 {"META-INF/container.xml",
                                  "<?xml version=\"1.0\"?><container version=\"1.0\" "
                                  "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                  "<rootfile full-path=\"package.opf\" media-type=\"application/oebps-package+xml\"/>"
                                  "</rootfiles></container>"},
                                 {"package.opf", opf},
                                 {"fallbacks/A.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>A text</p></body></html>"},
                                 {"images/A.png", "PIC:40x30"},
                                 {"images/B.jpg", "PIC:2000x1000"},
                                 {"data/table.json", "{\"a\": 1}"}}));
    TestView view;
    view.load_uri(tf::String(path));
    tf::pair_list_t spine;
    {
        // The spine is read under the reader lock in its own block, so the lock is released before
        // the pages below are loaded.
        auto lock = view.lockReader();
        ASSERT_NE(view.getReader(), nullptr);
        spine = view.getReader()->spine();
    }
    // Unlike the json item in the suite book, each picture keeps its own spine entry, even the one
    // that has a fallback.
    ASSERT_EQ(spine.size(), 3u);
    EXPECT_EQ(spine[0].first, "images/A.png");
    EXPECT_EQ(spine[1].first, "images/B.jpg");
    EXPECT_EQ(spine[2].first, "data/table.json");

    // A picture is a page holding it, scaled down to the page's width.
    for (const auto& [entry, width] : std::vector<std::pair<std::string, int>>{{"images/A.png", 40}, {"images/B.jpg", 600 - 60}}) {
        view.load_uri(tf::URI::entryAddress("epub", entry));
        auto img = test::find_tag(view.document() ? view.document()->root() : nullptr, "img");
        ASSERT_NE(img, nullptr) << entry;
        EXPECT_EQ(std::string(img->get_attr("src", "")), "epub://" + entry);
        EXPECT_EQ(img->get_placement().width, width) << entry;
        // The painted text must not contain the searched byte, so none of the picture's data is
        // painted as text.
        EXPECT_EQ(view.paintedText().find("\x89"), std::string::npos);
    }
    // Nothing to show: a page that says what the item is.
    view.load_uri(tf::URI::entryAddress("epub", "data/table.json"));
    // White space is removed so the phrase checks do not depend on where lines wrap.
    const std::string text = withoutSpace(view.paintedText());
    EXPECT_NE(text.find("cannotbeshown"), std::string::npos) << text;
    EXPECT_NE(text.find("table.json"), std::string::npos) << text;
    // Stepping goes through all three.
    EXPECT_EQ(view.neighbourEntry("images/A.png", true), "images/B.jpg");
    EXPECT_EQ(view.neighbourEntry("images/B.jpg", true), "data/table.json");
}
