/*
 * Drives the book widget through the test view and checks what each call leaves behind: the
 * content returned for an address, the reader in place, the painted text, the log, the journal of
 * reader opens and closes, and the loads queued for later. Fake books are registered in the view's
 * `books` map by type, each with entries, a spine, an id map and the `openOk` and `parseOk` flags
 * that decide whether opening it succeeds. Most tests build an `EpubView`, which opens the fake
 * EPUB first. Later tests open a real zipped EPUB and files on disk whose names hold "#", "?" and
 * spaces. The order of calls matters throughout, because the open book, the current address and
 * the book-loaded flag carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TempDir.h"
#include "ZipBuilder.h"
#include "TestView.h"
#include "utility/text.h"

using test::TestView;

namespace {

void write_file(const std::string& path, const std::string& bytes) {
    // The casts only adapt the string's buffer and size to the pointer and `long` parameters that
    // `tf::file_put_contents` takes.
    tf::file_put_contents(path, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                          static_cast<long>(bytes.size()));
}

test::FakeBook epubBook() {
    // Entries are keyed by their path inside the package. Only the two chapters are in the spine,
    // so `top.xhtml` and the pictures can be fetched but are never stepped to.
    test::FakeBook book;
    book.entries = {
        {"OEBPS/Text/ch1.xhtml", "<html><body><p>one</p></body></html>"},
        {"OEBPS/Text/ch2.xhtml", "<html><body><p>two</p></body></html>"},
        {"top.xhtml", "<html><body><p>top</p></body></html>"},
        {"OEBPS/style.css", "p { color: red }"},
        {"OEBPS/img/a.png", "PIC:1x1"},
        {"OEBPS/img/a.jpg", "PIC:2x2"},
        {"OEBPS/img/a.gif", "PIC:3x3"},
        {"OEBPS/img/a.bmp", "PIC:4x4"},
        {"OEBPS/page.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
    };
    // The spine fixes the reading order, ch1 then ch2, that `stepChapterNext`, `stepChapterPrev`
    // and `neighbourEntry` walk.
    book.spine = {"OEBPS/Text/ch1.xhtml", "OEBPS/Text/ch2.xhtml"};
    return book;
}

test::FakeBook fb2Book() {
    // The fb2 book maps ids to the entries holding them. The `"#pic"` and `"anything#pic"` entries
    // let addresses whose fragment names a picture return its data64 text.
    test::FakeBook book;
    book.type = "fb2";
    book.entries = {{"home", "<html><body><p>body</p></body></html>"},
                    {"notes", "<html><body><p id=\"n1\">note</p></body></html>"},
                    {"#pic", "data64:image/png:UElDOjZ4Nw=="},
                    {"anything#pic", "data64:image/png:UElDOjZ4Nw=="}};
    book.spine = {"home", "notes"};
    // `ids` is what `fragmentAddress` consults to send `#n1` to the `notes` entry.
    book.ids = {{"n1", "notes"}};
    return book;
}

// A view with the fake EPUB open (cover page not shown).
struct EpubView : TestView {
    // Both books are registered before `load_uri`, so a test can later open `/books/tale.fb2` in
    // the same view without registering it again.
    EpubView() {
        books["epub"] = epubBook();
        books["fb2"] = fb2Book();
        opened = load_uri(tf::String("/books/novel.epub"));
    }
    // This holds `load_uri`'s answer for the book file. Tests assert on it before they rely on the
    // book being open.
    bool opened = false;
};

} // namespace

TEST(ContentLookup, EveryKindOfAddress) {
    // The files on disk are written before the view exists, so the plain-path cases find real
    // bytes.
    TempDir dir;
    write_file(dir.path + "/s.css", "css bytes");
    write_file(dir.path + "/d.xml", "xml bytes");
    write_file(dir.path + "/p.png", "png bytes");
    const std::string sep = "/";
    struct Case {
        std::string address;
        std::string root;   // "" = refused
        std::string out;
        std::string log;    // expected in the log when not empty
    } cases[] = {
        {"epub://OEBPS/Text/ch1.xhtml", "epub://OEBPS/Text", "<html><body><p>one</p></body></html>", ""},
        {"epub://OEBPS/Text/ch1.xhtml#a/b", "epub://OEBPS/Text", "<html><body><p>one</p></body></html>", ""},
        {"epub://top.xhtml", "epub://", "<html><body><p>top</p></body></html>", ""},
        {"epub://OEBPS/style.css", "epub://OEBPS", "p { color: red }", ""},
        {"epub://OEBPS/img/a.png", "epub://OEBPS/img", "PIC:1x1", ""},
        {"epub://OEBPS/img/a.jpg", "epub://OEBPS/img", "PIC:2x2", ""},
        {"epub://OEBPS/img/a.gif", "epub://OEBPS/img", "PIC:3x3", ""},
        {"epub://OEBPS/page.svg", "epub://OEBPS", "<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
        {"epub://OEBPS/img/a.bmp", "", "", "invalid uri to get: epub://OEBPS/img/a.bmp"},
        {"content://cover.png", "content:/", "PIC:95x120", ""},
        {dir.path + "/s.css", dir.path, "css bytes", ""},
        {dir.path + "/d.xml", dir.path, "xml bytes", ""},
        {dir.path + "/p.png", dir.path, "png bytes", ""},
        {dir.path + "/p.bmp", "", "", "invalid uri to get: "},
        {"cmd://delete_all", "", "", "invalid uri to get: cmd://delete_all"},
        // A picture or style sheet reference never opens (and so replaces) a book.
        {dir.path + "/other.epub", "", "", "invalid uri to get: "},
        {dir.path + "/other.html", "", "", "invalid uri to get: "},
    };
    // Every case is looked up against this one view, with the EPUB open.
    EpubView view;
    ASSERT_TRUE(view.opened);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string out;
        testing::internal::CaptureStderr();
        tf::String root = view.uri_content(tf::String(c.address), out);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(root, tf::String(c.root));
        EXPECT_EQ(out, c.out);
        // An empty `log` field means the log is not checked at all, not that it must be empty.
        if (!c.log.empty()) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
    {
        // The reader is only read while `lockReader`'s guard is held. The guard is released at the
        // end of the braces.
        auto lock = view.lockReader();
        EXPECT_EQ(view.getReader()->get_type(), "epub") << "the book stayed open";
    }

    // FictionBook addresses: the entry's name, with the fragment where there is
    // one (the reader tells a picture behind it); "#pic" alone is a picture.
    ASSERT_TRUE(view.load_uri(tf::String("/books/tale.fb2")));
    const std::pair<const char*, const char*> fb2[] = {
        {"fb2://home", "<html><body><p>body</p></body></html>"},
        {"fb2://#pic", "data64:image/png:UElDOjZ4Nw=="},
        {"fb2://anything#pic", "data64:image/png:UElDOjZ4Nw=="},
    };
    for (const auto& c : fb2) {
        SCOPED_TRACE(c.first);
        std::string out;
        EXPECT_EQ(view.uri_content(tf::String(c.first), out), tf::String("fb2://"));
        EXPECT_EQ(out, c.second);
    }
}

TEST(ContentLookup, PackageAddressWithoutBookIsRefused) {
    // This is a fresh view, so no book has ever been opened.
    TestView view;
    std::string out;
    testing::internal::CaptureStderr();
    // Without an open book, the package address is refused with an empty root, and the log names
    // the address.
    EXPECT_EQ(view.uri_content(tf::String("epub://OEBPS/a.xhtml"), out), tf::String());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no book file is open: epub://OEBPS/a.xhtml"), std::string::npos) << log;
}

TEST(OpenBook, EachBookTypeThroughLoadUri) {
    // The plain page and the SVG are real files. The book paths exist only as fake books chosen by
    // their extension.
    TempDir dir;
    write_file(dir.path + "/page.html", "<html><body><p>plain page</p></body></html>");
    write_file(dir.path + "/pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'><text>drawing</text></svg>");
    struct Case {
        std::string address;
        bool opens;        // the fake book file opens and parses
        bool opened;       // load_uri's answer and the book flag
        std::string type;  // reader type afterwards
        std::string shown; // text painted afterwards ("" = the page before)
        int fontLoads;
    } cases[] = {
        {dir.path + "/page.html", true, true, "html", "plain page", 0},
        {dir.path + "/pic.svg", true, true, "html", "drawing", 0},
        {"/books/novel.epub", true, true, "epub", "before", 1},
        {"/books/bad.epub", false, false, "epub", "before", 0},
        {"/books/tale.fb2", true, true, "fb2", "before", 0},
        {"/books/tale.fb2.zip", true, true, "fb2", "before", 0},
        // A file its reader refuses is no book, whatever its kind.
        {"/books/bad.fb2", false, false, "fb2", "before", 0},
        {dir.path + "/missing.html", true, false, "html", "before", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        TestView view;
        view.books["epub"] = epubBook();
        // Both flags follow `opens`. Only the book whose kind matches the address is actually
        // opened, so the other flag has no effect in that case.
        view.books["epub"].openOk = c.opens;
        view.books["fb2"] = fb2Book();
        view.books["fb2"].parseOk = c.opens;
        // A page is shown first so that each case can tell whether the display changed. Opening a
        // book file keeps "before" painted, while an HTML or SVG file replaces it.
        view.load_string("<p>before</p>", "./");
        // `missing.html` shows that a file that does not exist is not opened even though the fake
        // books are willing.
        EXPECT_EQ(view.load_uri(tf::String(c.address)), c.opened);
        EXPECT_EQ(view.isBook(), c.opened);
        {
            // A file that fails to open leaves no reader in place of the one there was (none).
            auto lock = view.lockReader();
            if (c.opened) {
                ASSERT_NE(view.getReader(), nullptr);
                EXPECT_EQ(view.getReader()->get_type(), c.type);
            } else {
                // After a failed open, no reader is left: the failed one is not kept.
                EXPECT_EQ(view.getReader(), nullptr);
            }
        }
        EXPECT_EQ(view.paintedText(), c.shown);
        // Only the EPUB open is expected to load fonts, once.
        EXPECT_EQ(view.fontLoads, c.fontLoads);
        // The view stays where it was when nothing opened.
        EXPECT_EQ(view.current_address(), c.opened ? tf::String(c.address) : tf::String());
    }
}

TEST(OpenBook, NewBookClosesAndReplacesThePrevious) {
    EpubView view;
    // The journal is cleared so that only the replacement's entries are counted.
    view.journal.clear();
    view.load_uri(tf::String("/books/tale.fb2"));
    // The new book is opened before the previous one is closed.
    ASSERT_EQ(view.journal.size(), size_t(2));
    // The journal holds exactly two entries: the open of the new file first, then the close of the
    // old book. So the old book stays open until the new one has opened.
    EXPECT_EQ(view.journal.front(), "open:/books/tale.fb2");
    EXPECT_EQ(view.journal.back(), "close");
    auto lock = view.lockReader();
    EXPECT_EQ(view.getReader()->get_type(), "fb2");
}

TEST(OpenBook, AFileThatFailsLeavesTheOpenBookAsItWas) {
    for (const char* failing : {"/books/bad.epub", "/books/bad.fb2"}) {
        SCOPED_TRACE(failing);
        EpubView view;
        ASSERT_TRUE(view.opened);
        // Taking the flag clears it, so the later `isBook()` reflects only the failed load.
        ASSERT_TRUE(view.takeBookLoaded());
        const tf::String chapter("epub://OEBPS/Text/ch2.xhtml");
        view.load_uri(chapter);
        // The flags are turned off after the EPUB has opened, so only the next open fails. The
        // epub flag governs `bad.epub` and the fb2 flag governs `bad.fb2`.
        view.books["epub"].openOk = false;
        view.books["fb2"].parseOk = false;
        view.journal.clear();
        EXPECT_FALSE(view.load_uri(tf::String(failing)));
        EXPECT_FALSE(view.isBook());
        // Exactly one close is expected: the close of the reader that failed. The open EPUB is
        // never closed.
        EXPECT_EQ(std::count(view.journal.begin(), view.journal.end(), "close"), 1) << "only the failed reader";
        EXPECT_TRUE(view.isBookOpen());
        EXPECT_EQ(view.bookType(), "epub");
        EXPECT_EQ(view.current_address(), chapter);
        EXPECT_EQ(view.paintedText(), "two");
        // The failure is kept as a message, while the address and the painted chapter stay those
        // of ch2.
        EXPECT_FALSE(view.openError().empty());
        // And the book goes on being read.
        EXPECT_EQ(view.neighbourEntry("OEBPS/Text/ch2.xhtml", false), "OEBPS/Text/ch1.xhtml");
    }
}

TEST(OpenBook, AChapterThatCannotBeReadIsShownAsAPageSayingSo) {
    EpubView view;
    ASSERT_TRUE(view.opened);
    const tf::String gone("epub://OEBPS/Text/gone.xhtml");
    view.load_uri(gone);
    // The missing chapter still becomes the current address, so stepping and refresh work from it.
    EXPECT_EQ(view.current_address(), gone);
    // (The test view's text joins runs at its line ends without a space.)
    EXPECT_EQ(view.paintedText().rfind("This chapter could not be read: the file is", 0), 0u) << view.paintedText();
    // Only pages: a picture or style sheet that is not there stays empty.
    std::string out;
    // Only page entries get the explanatory page. A missing picture gives an empty `out`.
    view.uri_content(tf::String("epub://OEBPS/img/gone.png"), out);
    EXPECT_TRUE(out.empty());
}

TEST(BookFlag, LoadReportsItsOwnOpeningEvenWhenTheFlagIsTaken) {
    EpubView view;
    EXPECT_TRUE(view.opened);
    // The flag is taken here, and `load_uri` below still returns false. So its answer reports only
    // whether that call itself opened a book.
    EXPECT_TRUE(view.takeBookLoaded());
    EXPECT_FALSE(view.isBook());
    EXPECT_FALSE(view.load_uri(tf::String("epub://OEBPS/Text/ch1.xhtml"))) << "a chapter opens no book";
    // The cover is shown from the open reader even after the flag has been taken.
    view.showCoverPage();
    EXPECT_EQ(view.paintedText(), "Cover page") << "the cover does not depend on the flag";
}

TEST(Zoom, StepsWithinBounds) {
    // Traced from the cases: each step changes the size by 2, within 8 to 40. From 38, bigger
    // gives 40. From 40 it stays 40. From 9, smaller gives 8. From 8 it stays 8.
    struct Case {
        int start;
        bool bigger;
        int expected;
    } cases[] = {{38, true, 40}, {40, true, 40}, {20, true, 22}, {9, false, 8}, {8, false, 8}, {20, false, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EpubView view;
        // `setFontSize` returns the size it set. This lets each case start from a known size.
        EXPECT_EQ(view.setFontSize(c.start), c.start);
        EXPECT_EQ(c.bigger ? view.makeFontBigger() : view.makeFontSmaller(), c.expected);
        EXPECT_EQ(view.get_default_font_size(), c.expected);
    }
    EpubView view;
    view.setFontSize(3);
    // Only the stepping calls clamp the size. A direct set of 3 is kept as it is.
    EXPECT_EQ(view.get_default_font_size(), 3) << "setFontSize has no bounds";
    // Reset returns 20, the same default that the refused case below checks is left untouched.
    EXPECT_EQ(view.resetFontSize(), 20);
}

TEST(Zoom, RefusedWithoutAnOpenBook) {
    TempDir dir;
    write_file(dir.path + "/page.html", "<p>x</p>");
    TestView view;
    // Opening the page on disk succeeds, but no book counts as open, so zoom has nothing to act
    // on.
    view.load_uri(tf::String(dir.path + "/page.html")); // the HTML reader never reports itself open
    testing::internal::CaptureStderr();
    // -1 marks a refusal. Each refusal also logs the method's name, and the size stays 20.
    EXPECT_EQ(view.makeFontBigger(), -1);
    EXPECT_EQ(view.makeFontSmaller(), -1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("makeFontBigger(): no book file is open"), std::string::npos) << log;
    EXPECT_NE(log.find("makeFontSmaller(): no book file is open"), std::string::npos) << log;
    EXPECT_EQ(view.get_default_font_size(), 20);
}

TEST(Tasks, RunOncePerNameInQueueOrder) {
    TestView view;
    // Two tasks share the name "scroll.set". `processTask` runs the oldest pending one of the name
    // it is given.
    view.queueTask("scroll.set", tf::String("100"));
    view.queueTask("open.uri", tf::String("a.html"));
    view.queueTask("scroll.set", tf::String("200"));
    view.processTask("scroll.set");
    view.processTask("scroll.set");
    // `tasks` records the tasks that ran, in order, with their parameters. So the first run took
    // "100" and the second took "200".
    ASSERT_EQ(view.tasks.size(), 2u);
    EXPECT_EQ(view.tasks[0].param, tf::String("100"));
    EXPECT_EQ(view.tasks[1].param, tf::String("200"));
    // Running one name leaves the tasks of other names queued.
    EXPECT_EQ(view.pendingTaskCount(), 1u) << "other names keep waiting";
    view.processTask("open.uri");
    ASSERT_EQ(view.tasks.size(), 3u);
    EXPECT_EQ(view.tasks[2].name, "open.uri");
    EXPECT_EQ(view.pendingTaskCount(), 0u);
}

TEST(Tasks, ATaskMayQueueAndRunTasksWhileRunning) {
    TestView view;
    // The hook runs while "open.uri" is being processed. It queues a task and runs it from inside,
    // so the runs nest.
    view.onTask = [&view](const TestView::Task& t) {
        if (t.name == "open.uri") {
            view.queueTask("scroll.set", tf::String("0"));
            view.processTask("scroll.set");
        }
    };
    view.queueTask("open.uri", tf::String("x"));
    view.processTask("open.uri");
    // The outer task is recorded at index 0, ahead of the nested "scroll.set". So a task is
    // recorded before its hook runs.
    ASSERT_EQ(view.tasks.size(), 2u);
    EXPECT_EQ(view.tasks[1].name, "scroll.set");
}

TEST(Tasks, CallThreadRunsTheTaskLastAskedFor) {
    TestView view;
    // This asks for "remove.file" before any task of that name is queued. The request is
    // remembered.
    view.processTask("remove.file");
    view.queueTask("remove.file", tf::String("/b/x.epub"));
    view.queueTask("scroll.set", tf::String("5"));
    // `callThread` runs only the task last asked for, "remove.file", taking its queued parameter.
    // "scroll.set" is not run.
    tf::BookWidget::callThread(&view);
    ASSERT_EQ(view.tasks.size(), 1u);
    EXPECT_EQ(view.tasks[0].param, tf::String("/b/x.epub"));
}

TEST(Data64, RecognisesAndDecodes) {
    struct Case {
        std::string text;
        bool ok;
        std::string mime;
        std::string data;
    } cases[] = {
        {"data64:", false, "-", "-"},
        {"data64:image/png:aGVsbG8=", true, "image/png", "hello"},
        {"data64:image/jpeg:aGVs\nbG8=", true, "image/jpeg", "hello"},
        {"data64:image/png", false, "-", "-"},
        {"data65:image/png:aGVsbG8=", false, "-", "-"},
        {"", false, "-", "-"},
    };
    TestView view;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The "-" values show whether the outputs were touched. Every refused input must leave
        // both as they were.
        std::string mime = "-", data = "-";
        // A newline inside the base64 text is skipped, as the jpeg case shows. A missing second
        // colon, as in "data64:image/png", or a wrong prefix is refused.
        EXPECT_EQ(view.isDataBase64Encoded(c.text, mime, data), c.ok);
        EXPECT_EQ(mime, c.mime);
        EXPECT_EQ(data, c.data);
    }
}

TEST(Stepping, WalksTheReadingOrder) {
    EpubView view;
    view.stepChapterNext(); // from the book file: the first entry
    view.stepChapterPrev(); // the EPUB rule: also the first entry
    // Both steps from the book file queue the first spine entry. `takeAsyncLoads` returns the
    // queued addresses and empties the list.
    EXPECT_EQ(view.takeAsyncLoads(),
              (std::vector<tf::String>{tf::String("epub://OEBPS/Text/ch1.xhtml"), tf::String("epub://OEBPS/Text/ch1.xhtml")}));
    // The fragment does not hide that ch2 is the last entry. So next queues nothing, and previous
    // queues ch1 without the fragment.
    view.load_uri(tf::String("epub://OEBPS/Text/ch2.xhtml#x"));
    view.stepChapterNext(); // last entry: nothing
    view.stepChapterPrev();
    EXPECT_EQ(view.takeAsyncLoads(), std::vector<tf::String>{tf::String("epub://OEBPS/Text/ch1.xhtml")});

    view.load_uri(tf::String("/books/tale.fb2"));
    view.stepChapterNext();
    EXPECT_EQ(view.takeAsyncLoads(), std::vector<tf::String>{tf::String("fb2://home")});
    view.load_uri(tf::String("fb2://home"));
    EXPECT_EQ(view.paintedText(), "body");
    view.stepChapterNext();
    EXPECT_EQ(view.takeAsyncLoads(), std::vector<tf::String>{tf::String("fb2://notes")});
    view.load_uri(tf::String("fb2://notes"));
    view.stepChapterNext();
    // From "notes", the last spine entry, next queues nothing.
    EXPECT_TRUE(view.takeAsyncLoads().empty()) << "the last entry";

    TestView none;
    // With no book open, stepping queues nothing.
    none.stepChapterNext();
    EXPECT_TRUE(none.takeAsyncLoads().empty());
}

TEST(Links, SamePageFragmentLeadsToTheEntryHoldingTheId) {
    EpubView view;
    view.load_uri(tf::String("/books/tale.fb2"));
    // The current fragment "#top" is replaced by the link's fragment, not added to.
    view.load_uri(tf::String("fb2://home#top"));
    struct Case {
        const char* href;
        const char* address;
    } cases[] = {
        {"#n1", "fb2://notes#n1"},       // a note in another entry
        {"#nowhere", "fb2://home#nowhere"},  // no such id: the page itself
    };
    // An id found in the book's `ids` map leads to the entry holding it. An unknown id stays on
    // the current entry, "home".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        EXPECT_EQ(view.fragmentAddress(c.href), tf::String(c.address));
    }
    // Followed, the note's entry is shown.
    view.load_uri(view.fragmentAddress("#n1"));
    EXPECT_EQ(view.paintedText(), "note");

    // Other books keep the page's own address.
    EpubView epub;
    epub.load_uri(tf::String("epub://OEBPS/Text/ch1.xhtml"));
    // Even with an id map that names ch2, an EPUB fragment stays on the page that holds the link.
    epub.books["epub"].ids = {{"n1", "OEBPS/Text/ch2.xhtml"}};
    EXPECT_EQ(epub.fragmentAddress("#n1"), tf::String("epub://OEBPS/Text/ch1.xhtml#n1"));
}

TEST(Position, GetInfoUriByAddress) {
    struct Case {
        std::string address;
        bool ok;
        std::string scheme;
        std::string entry;
    } cases[] = {
        {"/b/novel.epub", true, "epub", ""},
        {"/b/tale.fb2", true, "fb2", ""},
        {"epub://OEBPS/Text/ch1.xhtml", true, "epub", "OEBPS/Text/ch1.xhtml"},
        {"epub://OEBPS/page.svg", true, "epub", "OEBPS/page.svg"},
        {"fb2://home", true, "fb2", "home"},
        {"epub://OEBPS/style.css", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EpubView view;
        // The style sheet entry is given markup here, so loading it shows something. `GetInfoUri`
        // is still expected to answer false with empty outputs for it.
        view.books["epub"].entries["OEBPS/style.css"] = "<p>x</p>";
        view.load_uri(tf::String(c.address));
        std::string entry, scheme;
        // For a book file, the scheme is the book's type and the entry is empty. For a chapter or
        // SVG, the entry is the path inside the package.
        EXPECT_EQ(view.GetInfoUri(entry, scheme), c.ok);
        EXPECT_EQ(scheme, c.scheme);
        EXPECT_EQ(entry, c.entry);
    }
    TestView fresh;
    std::string entry, scheme;
    // A view that has loaded nothing has no position to report.
    EXPECT_FALSE(fresh.GetInfoUri(entry, scheme));
}

TEST(CoverPage, ShowsTheReadersPageAndKeepsTheAddress) {
    EpubView view;
    view.showCoverPage();
    EXPECT_EQ(view.paintedText(), "Cover page");
    EXPECT_EQ(view.document_root(), tf::String("epub://"));
    EXPECT_EQ(view.current_address(), tf::String("/books/novel.epub"));

    TestView none;
    testing::internal::CaptureStderr();
    // With no book open, the call only logs, and no document is created.
    none.showCoverPage();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("showCoverPage(): no book file is open: "), std::string::npos) << log;
    EXPECT_FALSE(none.has_document());
}

TEST(Refresh, ReloadsTheCurrentAddress) {
    EpubView view;
    view.load_uri(tf::String("epub://OEBPS/Text/ch2.xhtml"));
    // Loads queued by the earlier `load_uri` are drained, so only the refresh's load is counted.
    view.takeAsyncLoads();
    view.load_refresh();
    // Refresh queues the current address again, for loading later, rather than rebuilding now.
    EXPECT_EQ(view.takeAsyncLoads(), std::vector<tf::String>{tf::String("epub://OEBPS/Text/ch2.xhtml")});
    TestView fresh;
    fresh.load_refresh();
    // With nothing loaded, there is no address to reload.
    EXPECT_TRUE(fresh.takeAsyncLoads().empty());
}

TEST(LoadString, MalformedXhtmlIsLoggedAndShownAnyway) {
    TestView view;
    testing::internal::CaptureStderr();
    // The `<b>` is never closed before `</p>`. The page is logged as invalid XHTML but still
    // parsed and painted.
    view.load_string("<p>unclosed <b>bold</p>", "./");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("content is not a valid xhtml file"), std::string::npos) << log;
    EXPECT_EQ(view.paintedText(), "unclosed bold");
}

namespace {

// A real EPUB whose entries are named with "#", "?" and spaces, written
// percent-encoded in the package and in the pages' references.
std::string writeOddNamesEpub(const TempDir& dir) {
    // The manifest hrefs are the percent-encoded forms of the zip entry names written below. So
    // the reader must decode them to find the entries.
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Odd names</dc:title>"
        "<dc:identifier id=\"id\">odd</dc:identifier></metadata><manifest>"
        "<item id=\"c1\" href=\"Text/ch%231.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"Text/what%3F%20now.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"p\" href=\"Images/pic%20%232%3F.png\" media-type=\"image/png\"/>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "</manifest><spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>";
    // The table of contents points at the first chapter by its encoded href.
    const std::string ncx =
        "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
        "<navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>One</text></navLabel>"
        "<content src=\"Text/ch%231.xhtml\"/></navPoint></navMap></ncx>";
    // The picture is referenced relative to the Text folder, and the link carries the fragment
    // "#end" of the second chapter.
    const std::string ch1 =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>first page</p>"
        "<img src=\"../Images/pic%20%232%3F.png\"/>"
        "<p><a href=\"what%3F%20now.xhtml#end\">on</a></p></body></html>";
    const std::string ch2 = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p id=\"end\">second page</p></body></html>";
    const std::string path = dir.path + "/odd.epub";
    // Following the EPUB container format, "mimetype" comes first and is stored uncompressed.
    // `container.xml` names the package file.
    const bool written = write_zip(
        path, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
               {"META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                "</rootfiles></container>"},
               {"OEBPS/content.opf", opf},
               {"OEBPS/toc.ncx", ncx},
               {"OEBPS/Text/ch#1.xhtml", ch1},
               {"OEBPS/Text/what? now.xhtml", ch2},
               {"OEBPS/Images/pic #2?.png", "PIC:40x30"}});
    // An empty path tells the caller that writing failed, and the test stops there.
    return written ? path : std::string();
}

} // namespace

TEST(BookAddresses, EntriesNamedWithHashAndQuestionMarkOpenAndShowTheirTargets) {
    TempDir dir;
    const std::string book = writeOddNamesEpub(dir);
    ASSERT_FALSE(book.empty());
    // No entry is added to `books`, so the view opens the zip with the real EPUB reader.
    TestView view;  // no fake book: the real EPUB reader
    ASSERT_TRUE(view.load_uri(tf::String(book)));

    tf::BookWidget::Contents contents;
    ASSERT_TRUE(view.bookContents(contents));
    EXPECT_EQ(contents.title, "Odd names");
    ASSERT_EQ(contents.spine.size(), 2u);
    // The spine reports decoded entry names, such as "ch#1.xhtml", not the encoded hrefs.
    EXPECT_EQ(contents.spine[0].first, "OEBPS/Text/ch#1.xhtml");
    EXPECT_EQ(view.bookFilename(), book);
    EXPECT_EQ(view.bookType(), "epub");
    EXPECT_EQ(view.bookTitle(), "Odd names");
    std::string title, coverEntry, coverBytes;
    // `bookCover` answers only for the path of the book that is open.
    EXPECT_FALSE(view.bookCover(dir.path + "/another.epub", title, coverEntry, coverBytes)) << "not the book open";
    EXPECT_TRUE(view.bookCover(book, title, coverEntry, coverBytes));
    EXPECT_EQ(title, "Odd names");

    // The chapter opens under the address made from its entry name, and shows its picture.
    const tf::String first = tf::URI::entryAddress("epub", contents.spine[0].first);
    // The address comes from `entryAddress` applied to the decoded name, and it opens the chapter.
    view.load_uri(first);
    EXPECT_EQ(view.current_address(), first);
    EXPECT_NE(view.paintedText().find("first page"), std::string::npos);
    litehtml::element::ptr img, link;
    {
        // The document is only inspected while its lock is held.
        auto lock = view.lockDocument();
        ASSERT_TRUE(view.document());
        img = test::find_tag(view.document()->root(), "img");
        link = test::find_tag(view.document()->root(), "a");
        ASSERT_TRUE(img && link);
        // The placement matches the picture's 40x30 size, so the encoded `src` was found.
        EXPECT_EQ(img->get_placement().width, 40);
        EXPECT_EQ(img->get_placement().height, 30);
    }
    // The image key shows the expected spelling: the space is decoded, while "#" and "?" stay
    // encoded as %23 and %3F.
    EXPECT_EQ(view.images.count("epub://OEBPS/Images/pic %232%3F.png"), 1u);

    std::string entry, scheme;
    ASSERT_TRUE(view.GetInfoUri(entry, scheme));
    EXPECT_EQ(entry, "OEBPS/Text/ch#1.xhtml");
    // `neighbourEntry` walks the spine by decoded names. Next after ch#1 is "what? now.xhtml".
    EXPECT_EQ(view.neighbourEntry(entry, true), "OEBPS/Text/what? now.xhtml");

    // The link leads to the other oddly named entry, at its fragment.
    const tf::String target = view.resolve(tf::String(link->get_attr("href")));
    // The resolved link keeps "?" encoded as %3F and decodes the space, so the fragment "#end"
    // stays separate.
    EXPECT_EQ(target.str(), "epub://OEBPS/Text/what%3F now.xhtml#end");
    view.load_uri(target);
    EXPECT_NE(view.paintedText().find("second page"), std::string::npos);
    tf::URI shown;
    ASSERT_TRUE(view.current_uri(shown));
    EXPECT_EQ(shown.m_hash.str(), "end");
    // The current URI's member is the raw entry name, and its hash is the link's fragment.
    EXPECT_EQ(shown.member().str(), "OEBPS/Text/what? now.xhtml");
    // The same entry spelled otherwise is the same page: only a scroll, no new build.
    const auto before = view.document();
    // This spelling encodes the space as well, yet it names the same entry. So the document
    // pointer is unchanged and no new document is built.
    view.load_uri(tf::String("epub://OEBPS/Text/what%3F%20now.xhtml#end"));
    EXPECT_EQ(view.document(), before);

    // Stepping back names the first entry by an address that opens it.
    view.stepChapterPrev();
    // Stepping back queues exactly one load: the address made from the first entry's name.
    const auto loads = view.takeAsyncLoads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], first);
}

TEST(BookAddresses, WithoutAnOpenBookTheWindowsQuestionsAnswerNothing) {
    // No book has been opened in this view.
    TestView view;
    tf::BookWidget::Contents contents;
    // With no book, every question about it answers false or an empty string.
    EXPECT_FALSE(view.bookContents(contents));
    EXPECT_EQ(view.bookFilename(), "");
    EXPECT_EQ(view.bookTitle(), "");
    EXPECT_EQ(view.neighbourEntry("a", true), "");
    std::string title, cover, data;
    EXPECT_FALSE(view.bookCover("/books/a.epub", title, cover, data));
}

TEST(BookAddresses, APageOnDiskNamedWithHashAndQuestionMarkShowsItsPicture) {
    TempDir dir;
    // Both files on disk carry the raw "#", "?" and space in their names.
    write_file(dir.path + "/pic #1?.png", "PIC:20x10");
    const std::string page = dir.path + "/page #1?.html";
    write_file(page, "<html><body><p>on disk</p><img src=\"pic%20%231%3F.png\"/></body></html>");
    TestView view;
    // The page's own path is opened as given, without decoding.
    ASSERT_TRUE(view.load_uri(tf::String(page)));
    EXPECT_NE(view.paintedText().find("on disk"), std::string::npos);
    // The picture's encoded `src` resolves to the plain file path, and that path is the image key.
    EXPECT_EQ(view.images.count(dir.path + "/pic #1?.png"), 1u);
    auto lock = view.lockDocument();
    ASSERT_TRUE(view.document());
    const auto img = test::find_tag(view.document()->root(), "img");
    ASSERT_TRUE(img);
    // A width of 20 comes from the picture's bytes, so the file was found and read.
    EXPECT_EQ(img->get_placement().width, 20);
}
