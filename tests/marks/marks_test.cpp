/*
 * Exercises marks over their whole life: placing them in book text, writing their CFIs, storing
 * them, and exporting and importing them. Test books are built in temporary directories, either as
 * an EPUB zipped from chapter markup, container, OPF and NCX, or as a FictionBook string written
 * to a file. MarkBook::open turns either into per-entry text. The highlight helper picks one
 * occurrence of a quote in that text and lets MarkAnchor::describe record it, so each test starts
 * from a mark as a reader would make it. Library pairs a data file with a MarkStore whose tables
 * are created up front, and storage and exchange tests share it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "ZipBuilder.h"
#include "readers/Cfi.h"
#include "src/EntryText.h"
#include "src/Mark.h"
#include "src/MarkAnchor.h"
#include "src/MarkBook.h"
#include "src/MarkExchange.h"
#include "src/MarkStore.h"
#include "utility/DataStore.h"
#include "utility/FoldedText.h"

using tf::FoldedText;
using tf::Mark;
using tf::MarkAnchor;

namespace {

// The first chapter holds an entity, inline elements inside one paragraph, ids on the heading and
// the second paragraph, and "The cat sat" twice, so repeats must be told apart. The CFI cases
// depend on this exact element layout.
const char* const kChapter1 =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>One</title></head><body>\n"
    "<h1 id=\"c1\">Chapter One</h1>\n"
    "<p>Caf&#233; au <em>lait</em> tail of the line.</p>\n"
    "<p id=\"p2\">The cat sat. The cat sat again, later.</p>\n"
    "</body></html>";
// The h2 id is the target of the NCX's third contents line, and the bold "start" lets a mark end
// inside a child element.
const char* const kChapter2 =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Two</title></head><body>\n"
    "<h1>Chapter Two</h1>\n"
    "<p>Some words before.</p>\n"
    "<h2 id=\"s2\">A Section</h2>\n"
    "<p>Words after the section <b>start</b>.</p>\n"
    "</body></html>";

// The one rootfile named here is the OPF that writeEpub stores at OEBPS/content.opf.
std::string container() {
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
           "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// A small EPUB of two chapters; the second has a section in the contents.
std::string writeEpub(const TempDir& dir, const std::string& name, const std::string& chapter1 = kChapter1,
                      const std::string& identifier = "book-1") {
    // unique-identifier points at the dc:identifier, so the identifier argument becomes the book
    // key's identifier. Passing "book-1" with changed markup makes a new edition of the same book.
    // The spine order c1, c2 gives spine indices 0 and 1.
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"uid\" "
        "version=\"2.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Marked Book</dc:title>"
        "<dc:creator>Ann Writer</dc:creator><dc:identifier id=\"uid\">" +
        identifier +
        "</dc:identifier></metadata><manifest>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "</manifest><spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>";
    // Each navPoint label becomes a contents line, which the Markdown export later uses as a
    // heading.
    auto point = [](const char* id, const char* label, const char* src) {
        return std::string("<navPoint id=\"") + id + "\"><navLabel><text>" + label + "</text></navLabel><content src=\"" +
               src + "\"/></navPoint>";
    };
    // The third point carries a fragment, so a contents line starts partway through chapter two.
    const std::string ncx = "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
                            point("n1", "One", "ch1.xhtml") + point("n2", "Two", "ch2.xhtml") +
                            point("n3", "Section", "ch2.xhtml#s2") + "</navMap></ncx>";
    const std::string path = dir.path + "/" + name;
    // mimetype goes first and uncompressed, as EPUB containers require. EXPECT is used because
    // gtest's ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(write_zip(path, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                                 {"META-INF/container.xml", container()},
                                 {"OEBPS/content.opf", opf},
                                 {"OEBPS/toc.ncx", ncx},
                                 {"OEBPS/ch1.xhtml", chapter1},
                                 {"OEBPS/ch2.xhtml", kChapter2}}));
    return path;
}

// The body named "notes" holds section n1, the target of the note link in the main body. The
// document-info id is what the book key's identifier is later checked against.
const char* const kFb2 =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
    "<description><title-info><author><first-name>Ann</first-name><last-name>Writer</last-name></author>"
    "<book-title>Notes Book</book-title></title-info><document-info><id>fb-id-1</id></document-info></description>"
    "<body><section><title><p>First</p></title><p>Text with a note<a l:href=\"#n1\" type=\"note\">1</a> here."
    "</p></section></body>"
    "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>The note&#8217;s own text.</p></section>"
    "</body></FictionBook>";

// A highlight of the `nth` occurrence of `quote` in `text`.
Mark highlight(const std::string& entry, const std::u32string& text, const std::string& quote, int nth = 0) {
    // Decoding to UTF-32 makes positions count code points, the unit of mark.start and mark.end.
    const std::u32string q = FoldedText::decode(quote);
    size_t at = text.find(q);
    // Each search resumes one past the previous hit, so nth = 1 on "The cat sat" lands on the
    // occurrence followed by " again".
    for (int i = 0; i < nth && at != std::u32string::npos; ++i)
        at = text.find(q, at + 1);
    // On a miss the mark is still built from npos and the failing quote is printed, because ASSERT
    // cannot be used in a function returning Mark.
    EXPECT_NE(at, std::u32string::npos) << quote;
    Mark mark;
    mark.entry = entry;
    mark.start = static_cast<long>(at);
    mark.end = static_cast<long>(at + q.size());
    // describe records the text between start and end as the quote, which the anchoring test
    // checks against the input string.
    MarkAnchor::describe(mark, text);
    return mark;
}

// Re-encodes the marked code points to UTF-8 so a placed mark can be compared with a quote string.
std::string slice(const std::u32string& text, const Mark& mark) {
    return FoldedText::encode(text, mark.start, mark.end);
}

} // namespace

// Marks over the kinds of text a book holds: each is described, then found
// exactly where it was; after the text before it grows, found again by its
// quote (the context choosing among repeats); changed in case and accents,
// found loosely; gone, reported and left where it was.
TEST(MarkAnchors, HoldAndAreFoundAgainWhenTheTextShifts) {
    // About six thousand paragraphs of roughly forty characters each put the quoted last one near
    // a quarter million characters in.
    std::string longChapter = "<html><body>";
    for (int i = 0; i < 6000; ++i)
        longChapter += "<p>Paragraph " + std::to_string(i) + " of a long chapter, in pieces.</p>";
    longChapter += "<p>The very end of the long chapter.</p></body></html>";
    struct Case {
        const char* what;
        std::string markup;
        std::string quote;
        int nth;
    } cases[] = {
        {"across elements", kChapter1, "au lait tail", 0},
        {"an entity", kChapter1, "Caf\xc3\xa9 au", 0},
        {"across blocks", kChapter1, "line.\nThe cat", 0},
        {"a repeated phrase, second", kChapter1, "The cat sat", 1},
        {"a repeated phrase, first", kChapter1, "The cat sat", 0},
        {"deep in a long chapter", longChapter, "Paragraph 5999 of a long", 0},
        {"right to left", "<html><body><p>\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d "
                          "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d</p></body></html>",
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", 1},
    };
    // Each case is placed four times: in unchanged text, after an inserted paragraph, with the
    // quote upper-cased, and in text without the quote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u32string text = tf::EntryText::extract(c.markup);
        Mark mark = highlight("e", text, c.quote, c.nth);
        EXPECT_EQ(mark.quote, c.quote);
        Mark same = mark;
        // In unchanged text the stored offsets still hold, so the status is PLACED and start does
        // not move.
        EXPECT_EQ(MarkAnchor::place(same, text), Mark::PLACED);
        EXPECT_EQ(same.start, mark.start);

        // A new paragraph before everything: offsets no longer hold.
        const std::string grown = "<p>An added opening paragraph, a new edition.</p>";
        std::string markup = c.markup;
        // Inserting just past "<body>" (six characters) shifts every character, headings included.
        // Every markup in the cases contains that tag.
        markup.insert(markup.find("<body>") + 6, grown);
        const std::u32string shifted = tf::EntryText::extract(markup);
        Mark moved = mark;
        // MOVED means the old offsets no longer fit and the quote was found elsewhere.
        EXPECT_EQ(MarkAnchor::place(moved, shifted), Mark::MOVED);
        EXPECT_EQ(slice(shifted, moved), c.quote);
        // The ten characters after the mark prove which repeat was chosen. For "The cat sat",
        // occurrence 0 is followed by ". The cat " and occurrence 1 by " again, la".
        EXPECT_EQ(FoldedText::encode(shifted, moved.end, moved.end + 10),
                  FoldedText::encode(text, mark.end, mark.end + 10)); // the same occurrence

        // Changed case: found loosely.
        std::u32string upper = shifted;
        // Only ASCII a–z inside the match are raised, by the ASCII case gap of 32. In the
        // right-to-left case nothing changes, and MOVED comes from the shift alone.
        for (long i = moved.start; i < moved.end; ++i)
            if (upper[i] >= U'a' && upper[i] <= U'z')
                upper[i] -= 32;
        Mark loose = mark;
        // The loose match must land where the exact match did in the same shifted text.
        EXPECT_EQ(MarkAnchor::place(loose, upper), Mark::MOVED);
        EXPECT_EQ(loose.start, moved.start);

        // Gone: kept where it stood.
        Mark lost = mark;
        // NOT_FOUND keeps start and quote unchanged, so a lost mark keeps everything it had.
        EXPECT_EQ(MarkAnchor::place(lost, U"Nothing of it is left."), Mark::NOT_FOUND);
        EXPECT_EQ(lost.start, mark.start);
        EXPECT_EQ(lost.quote, mark.quote);
    }
}

// A FictionBook's notes are an entry of their own; a mark there holds, and a
// mark whose entry is gone is found in another one.
TEST(MarkAnchors, FictionBookNotesAndOtherEntries) {
    TempDir dir;
    auto book = tf::MarkBook::open(dir.write("notes.fb2", kFb2));
    ASSERT_TRUE(book);
    long notes = -1;
    // The notes body becomes an entry of its own. It is found by name, and the last matching entry
    // wins.
    for (size_t i = 0; i < book->text().entryCount(); ++i)
        if (book->text().entryName(i).find("notes") != std::string::npos)
            notes = static_cast<long>(i);
    ASSERT_GE(notes, 0);
    const std::string entry = book->text().entryName(static_cast<size_t>(notes));
    const std::u32string text = *book->text().text(static_cast<size_t>(notes));
    Mark mark = highlight(entry, text, "note\xe2\x80\x99s own");
    std::vector<Mark> marks{mark};
    // A mark on the entry it was made in is PLACED.
    book->place(marks);
    EXPECT_EQ(marks[0].status, Mark::PLACED);
    Mark elsewhere = mark;
    elsewhere.entry = "fb2://section-9";
    EXPECT_EQ(MarkAnchor::placeInBook(elsewhere, book->text()), Mark::MOVED);
    EXPECT_EQ(elsewhere.entry, entry);
    EXPECT_EQ(elsewhere.start, mark.start);
    EXPECT_EQ(book->key().identifier, "fb-id-1");
}

// The CFI of a mark, against CFIs written by hand for the chapter.
TEST(MarkCfi, MatchesHandMadeCfis) {
    TempDir dir;
    auto book = tf::MarkBook::open(writeEpub(dir, "cfi.epub"));
    ASSERT_TRUE(book);
    // Entries 0 and 1 are ch1 and ch2, in spine order.
    const std::u32string one = *book->text().text(0);
    const std::u32string two = *book->text().text(1);
    struct Case {
        const std::u32string* text;
        const char* entry;
        const char* quote;
        int nth;
        const char* cfi;
    } cases[] = {
        {&one, "OEBPS/ch1.xhtml", "lait", 0, "epubcfi(/6/2!/4/4/2,/1:0,/1:4)"},
        {&one, "OEBPS/ch1.xhtml", "Caf\xc3\xa9 au", 0, "epubcfi(/6/2!/4/4,/1:0,/1:7)"},
        {&one, "OEBPS/ch1.xhtml", "au lait tail", 0, "epubcfi(/6/2!/4/4,/1:5,/3:5)"},
        {&one, "OEBPS/ch1.xhtml", "The cat sat", 1, "epubcfi(/6/2!/4/6[p2],/1:13,/1:24)"},
        {&one, "OEBPS/ch1.xhtml", "Chapter", 0, "epubcfi(/6/2!/4/2[c1],/1:0,/1:7)"},
        {&one, "OEBPS/ch1.xhtml", "line.\nThe", 0, "epubcfi(/6/2!/4,/4/3:13,/6[p2]/1:3)"},
        {&two, "OEBPS/ch2.xhtml", "section start", 0, "epubcfi(/6/4!/4/8,/1:16,/2/1:5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quote);
        Mark mark = highlight(c.entry, *c.text, c.quote, c.nth);
        // The case's text pointer decides which spine index the entry must map to.
        ASSERT_EQ(book->spineIndex(c.entry), c.text == &one ? 0 : 1);
        const std::string cfi = book->cfi(mark);
        EXPECT_EQ(cfi, c.cfi);
        // Each CFI must parse as valid and lead back to the entry it was made from.
        EXPECT_TRUE(tf::Cfi(cfi).valid());
        EXPECT_EQ(book->entryOfCfi(cfi), c.entry);
    }
}

namespace {

// Members initialise in declaration order, so the directory exists before the store opens its
// file, and the store exists before MarkStore uses it.
struct Library {
    TempDir dir;
    tf::DataStore store{dir.path + "/data.db"};
    tf::MarkStore marks{store};
    Library() { EXPECT_TRUE(tf::MarkStore::createTables(store)); }
};

} // namespace

// The tables are made once; running the set-up again keeps every mark. A
// book is found by its content when moved, by its identifier when a new
// edition takes its place.
TEST(MarkStorage, TablesBooksAndChanges) {
    Library lib;
    // The fields are path, identifier and content hash. Lookups below match on different subsets
    // of them.
    const tf::MarkStore::Book book{"/books/a.epub", "id-a", "hash-a"};
    // true creates the book when it is missing; false only looks it up and gives 0 when nothing
    // matches.
    const long long id = lib.marks.bookId(book, true);
    ASSERT_GT(id, 0);
    Mark mark;
    mark.entry = "ch1.xhtml";
    mark.start = 3;
    mark.end = 9;
    mark.quote = "quoted";
    mark.note = "line one\nline two";
    ASSERT_TRUE(lib.marks.add(id, mark));
    // add writes the new row's id back into the mark. update and remove later rely on it.
    EXPECT_GT(mark.id, 0);
    // Running table creation a second time must succeed and leave the stored mark in place.
    EXPECT_TRUE(tf::MarkStore::createTables(lib.store));
    ASSERT_EQ(lib.marks.marks(id).size(), 1u);
    EXPECT_EQ(lib.marks.marks(id)[0].note, "line one\nline two");

    EXPECT_EQ(lib.marks.bookId({"/elsewhere/renamed.epub", "id-a", "hash-a"}, false), id);       // moved
    // With an empty identifier and a new hash, only the path can match. That path is the one from
    // the previous lookup, so this passes only if that lookup recorded the new path.
    EXPECT_EQ(lib.marks.bookId({"/elsewhere/renamed.epub", "", "hash-new"}, false), id);         // edited in place
    EXPECT_EQ(lib.marks.bookId({"/third/place.epub", "id-a", "hash-newer"}, false), id);         // new edition
    // Nothing shared with the stored book gives 0.
    EXPECT_EQ(lib.marks.bookId({"/other.epub", "id-b", "hash-b"}, false), 0);

    mark.style = Mark::UNDERLINE;
    mark.note = "changed";
    ASSERT_TRUE(lib.marks.update(mark));
    EXPECT_EQ(lib.marks.marks(id)[0].style, Mark::UNDERLINE);
    EXPECT_EQ(lib.marks.marks(id)[0].note, "changed");
    ASSERT_TRUE(lib.marks.remove(mark.id));
    EXPECT_TRUE(lib.marks.marks(id).empty());
}

// A reader killed right after making a highlight keeps it: the save is done
// when the call returns. Two threads saving at once lose nothing.
TEST(MarkStorage, KilledRightAfterAndConcurrentSaves) {
    Library lib;
    const std::string path = lib.dir.path + "/data.db";
    // The child opens its own store on the same file and adds a mark. It then kills itself with
    // SIGKILL, so no destructor or normal exit runs after add returns.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tf::DataStore store(path);
        tf::MarkStore marks(store);
        Mark mark;
        mark.entry = "ch1.xhtml";
        mark.quote = "kept";
        const long long id = marks.bookId({"/b.epub", "", "h"}, true);
        const bool added = marks.add(id, mark);
        kill(getpid(), SIGKILL);
        // This line runs only if kill fails, and its exit code then reports whether add succeeded.
        _exit(added ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms the child died by the signal, so the mark read back was saved before add returned.
    ASSERT_TRUE(WIFSIGNALED(status));
    const long long id = lib.marks.bookId({"/b.epub", "", "h"}, false);
    ASSERT_GT(id, 0);
    ASSERT_EQ(lib.marks.marks(id).size(), 1u);
    EXPECT_EQ(lib.marks.marks(id)[0].quote, "kept");

    // Both threads share one MarkStore. Starts 0–29 and 1000–1029 keep their marks distinct, so 1
    // kept + 2 × 30 = 61.
    auto save = [&](int from) {
        for (int i = 0; i < 30; ++i) {
            Mark mark;
            mark.entry = "ch2.xhtml";
            mark.start = from + i;
            mark.end = from + i + 1;
            mark.quote = "x";
            EXPECT_TRUE(lib.marks.add(id, mark));
        }
    };
    std::thread a(save, 0), b(save, 1000);
    a.join();
    b.join();
    EXPECT_EQ(lib.marks.marks(id).size(), 61u);
}

namespace {

// Holds the fields a reader sees, without id or status, so re-imported marks with new ids compare
// equal to the originals.
struct Compared {
    int kind;
    std::string entry;
    long start, end;
    std::string quote, note, label;
    int style;
    bool operator==(const Compared& o) const {
        return kind == o.kind && entry == o.entry && start == o.start && end == o.end && quote == o.quote &&
               note == o.note && label == o.label && style == o.style;
    }
};

std::vector<Compared> compared(std::vector<Mark> marks) {
    std::vector<Compared> out;
    for (const Mark& m : marks)
        out.push_back({m.kind, m.entry, m.start, m.end, m.quote, m.note, m.label, m.style});
    // Sorting by entry, start and kind makes the comparison independent of storage order.
    std::sort(out.begin(), out.end(), [](const Compared& a, const Compared& b) {
        return std::tie(a.entry, a.start, a.kind) < std::tie(b.entry, b.start, b.kind);
    });
    return out;
}

} // namespace

// Export, wipe, import: the same marks at the same places; importing again
// adds nothing. The Markdown lists them under their contents lines.
TEST(MarkExchange, RoundTripAndMarkdown) {
    Library lib;
    // The same round trip runs on the EPUB and the FictionBook, with quotes chosen per format.
    for (const char* name : {"book.epub", "notes.fb2"}) {
        SCOPED_TRACE(name);
        const std::string path =
            std::string(name) == "book.epub" ? writeEpub(lib.dir, name) : lib.dir.write(name, kFb2);
        auto book = tf::MarkBook::open(path);
        ASSERT_TRUE(book);
        const long long id = lib.marks.bookId(book->key(), true);
        std::vector<Mark> made;
        const size_t last = book->text().entryCount() - 1;
        const std::u32string first = *book->text().text(0), end = *book->text().text(last);
        const std::string firstEntry = book->text().entryName(0), lastEntry = book->text().entryName(last);
        made.push_back(highlight(firstEntry, first, book->isEpub() ? "au lait tail" : "with a note"));
        made.back().note = "A note\nof two lines";
        made.back().style = Mark::GREEN;
        made.push_back(highlight(lastEntry, end, book->isEpub() ? "section start" : "own text"));
        made.back().style = Mark::UNDERLINE;
        // A bookmark at offset 0 of the first entry, carrying a label instead of a quote.
        made.push_back(MarkAnchor::bookmarkAt(firstEntry, first, 0));
        made.back().label = "My place";
        for (Mark& m : made)
            ASSERT_TRUE(lib.marks.add(id, m));

        std::vector<Mark> stored = lib.marks.marks(id);
        // Export works from stored marks placed in the book's text and then put in order.
        book->place(stored);
        book->order(stored);
        const std::string json = tf::MarkExchange::json(*book, stored);
        EXPECT_NE(json.find("TextQuoteSelector"), std::string::npos);
        EXPECT_NE(json.find("TextPositionSelector"), std::string::npos);
        // FragmentSelector, which carries the CFI, is expected only for the EPUB.
        EXPECT_EQ(json.find("FragmentSelector") != std::string::npos, book->isEpub());
        const std::string markdown = tf::MarkExchange::markdown(*book, stored);
        EXPECT_NE(markdown.find("Ann Writer"), std::string::npos);
        EXPECT_NE(markdown.find("> " + made[0].quote + "\n"), std::string::npos);
        EXPECT_NE(markdown.find("A note\nof two lines\n"), std::string::npos);
        EXPECT_NE(markdown.find("- Bookmark: My place"), std::string::npos);
        if (book->isEpub()) {
            // Each highlight must follow the contents line it falls under. "au lait" is in chapter
            // one, and "section start" follows the "## Section" heading.
            EXPECT_LT(markdown.find("## One"), markdown.find("> au lait"));
            EXPECT_LT(markdown.find("## Section"), markdown.find("> section start"));
            EXPECT_LT(markdown.find("> au lait"), markdown.find("## Section"));
        }

        // Forgetting the book by path removes its marks, so the import below rebuilds them from
        // JSON alone.
        ASSERT_TRUE(lib.marks.forget(path));
        tf::MarkExchange::Report report;
        std::string error;
        ASSERT_TRUE(tf::MarkExchange::import(json, *book, lib.marks, report, error)) << error;
        EXPECT_EQ(report.placed, 3);
        EXPECT_EQ(report.notFound, 0);
        // The book is looked up afresh because the import may have stored it under a new id.
        const long long again = lib.marks.bookId(book->key(), false);
        EXPECT_EQ(compared(lib.marks.marks(again)), compared(made));
        // A second import of the same JSON counts all three marks as duplicates and stores nothing
        // new.
        ASSERT_TRUE(tf::MarkExchange::import(json, *book, lib.marks, report, error)) << error;
        EXPECT_EQ(report.placed, 0);
        EXPECT_EQ(report.duplicates, 3);
        EXPECT_EQ(lib.marks.marks(again).size(), 3u);
    }
}

// Marks exported from one edition land on their quotes in the next; one
// whose text is gone is reported and kept.
TEST(MarkExchange, ImportIntoANewEdition) {
    Library lib;
    auto first = tf::MarkBook::open(writeEpub(lib.dir, "first.epub"));
    ASSERT_TRUE(first);
    const std::u32string text = *first->text().text(0);
    std::vector<Mark> marks{highlight("OEBPS/ch1.xhtml", text, "The cat sat", 1),
                            highlight("OEBPS/ch1.xhtml", text, "tail of the line")};
    first->place(marks);
    const std::string json = tf::MarkExchange::json(*first, marks);

    std::string changed = kChapter1;
    // A zero-length replace inserts a preface before the heading, so every offset in chapter one
    // shifts.
    changed.replace(changed.find("<h1"), 0, "<p>A new preface.</p>");
    // " tail of the line" is 17 characters. Replacing it with " end" removes the second mark's
    // quote.
    changed.replace(changed.find(" tail of the line"), 17, " end");
    auto second = tf::MarkBook::open(writeEpub(lib.dir, "second.epub", changed, "book-1"));
    ASSERT_TRUE(second);
    tf::MarkExchange::Report report;
    std::string error;
    ASSERT_TRUE(tf::MarkExchange::import(json, *second, lib.marks, report, error)) << error;
    EXPECT_EQ(report.placed, 1);
    EXPECT_EQ(report.notFound, 1);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_NE(report.messages[0].find("not found in this edition"), std::string::npos);
    std::vector<Mark> stored = lib.marks.marks(lib.marks.bookId(second->key(), false));
    // The mark whose quote is gone is still stored, with status NOT_FOUND after placing.
    ASSERT_EQ(stored.size(), 2u); // the lost one is kept
    second->place(stored);
    const std::u32string now = *second->text().text(0);
    int placed = 0;
    for (const Mark& m : stored) {
        if (m.status == Mark::NOT_FOUND)
            continue;
        ++placed;
        EXPECT_EQ(slice(now, m), "The cat sat");
        // " again" after the mark shows it landed on the second occurrence, as it was made.
        EXPECT_EQ(FoldedText::encode(now, m.end, m.end + 6), " again");
    }
    EXPECT_EQ(placed, 1);
}

// Hostile or malformed JSON: refused whole with a clear message, or the bad
// marks left out and reported; the marks kept before are never touched.
TEST(MarkExchange, HostileJsonIsRefusedOrBounded) {
    Library lib;
    auto book = tf::MarkBook::open(writeEpub(lib.dir, "book.epub"));
    ASSERT_TRUE(book);
    const long long id = lib.marks.bookId(book->key(), true);
    Mark kept = highlight("OEBPS/ch1.xhtml", *book->text().text(0), "lait");
    ASSERT_TRUE(lib.marks.add(id, kept));

    // Wraps the given selectors in a minimal annotation that targets chapter one.
    auto annotation = [](const std::string& selectors) {
        return "{\"type\":\"Annotation\",\"target\":{\"source\":\"OEBPS/ch1.xhtml\",\"selector\":[" + selectors +
               "]}}";
    };
    // 100,000 copies of a small valid annotation, so only their count can cause the refusal.
    std::string many = "[";
    for (int i = 0; i < 100000; ++i)
        many += std::string(i ? "," : "") + annotation("{\"type\":\"TextQuoteSelector\",\"exact\":\"cat\"}");
    many += "]";
    const std::string huge(200000, 'a');
    struct Case {
        const char* what;
        std::string json;
        bool refused;
        const char* message; // in the error, or in the one report message
    } cases[] = {
        {"not JSON", "{\"first\": [", true, "not JSON"},
        {"a number", "42", true, "no annotations"},
        {"100,000 marks", many, true, "too many marks (100000"},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), true, "nests deeper"},
        {"items not a list", "{\"items\":{\"a\":1}}", true, "no annotations"},
        {"offset of the wrong type",
         "[" + annotation("{\"type\":\"TextPositionSelector\",\"start\":\"three\",\"end\":5}") + "]", false,
         "\"start\" is no character offset"},
        {"negative offset", "[" + annotation("{\"type\":\"TextPositionSelector\",\"start\":-4,\"end\":5}") + "]",
         false, "\"start\" is no character offset"},
        {"a huge quote", "[" + annotation("{\"type\":\"TextQuoteSelector\",\"exact\":\"" + huge + "\"}") + "]", false,
         "\"exact\" is longer than"},
        {"a quote of the wrong type", "[" + annotation("{\"type\":\"TextQuoteSelector\",\"exact\":[1,2]}") + "]",
         false, "\"exact\" is not text"},
        {"no selector", "[{\"target\":{\"source\":\"x\"}}]", false, "no selector"},
        {"an annotation that is a string", "[\"mark\"]", false, "not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tf::MarkExchange::Report report;
        std::string error;
        const bool ok = tf::MarkExchange::import(c.json, *book, lib.marks, report, error);
        EXPECT_EQ(ok, !c.refused);
        if (c.refused) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        } else {
            EXPECT_EQ(report.skipped, 1);
            ASSERT_EQ(report.messages.size(), 1u);
            EXPECT_NE(report.messages[0].find(c.message), std::string::npos) << report.messages[0];
        }
        // After every case the mark stored before the imports is still the only one.
        const std::vector<Mark> now = lib.marks.marks(id);
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].quote, "lait");
    }
}
