// The library's catalogue: what each book says about itself, the tables
// beside `files`, importing folders, books moved or gone, search and sort.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "GeneratedLibrary.h"
#include "TempDir.h"
#include "ZipBuilder.h"
#include "corpus.h"
#include "src/BookMetadata.h"
#include "src/DataHelper.h"
#include "src/Library.h"
#include "src/LibraryImport.h"
#include "src/ReadingPositions.h"
#include "utility/DataStore.h"
#include "utility/File.h"

using tf::BookInfo;
using tf::BookMetadata;
using tf::DataHelper;
using tf::DataStore;
using tf::Library;
using tf::LibraryImport;
using tf::String;

namespace {

// Builds a query that sets only the free-text words and leaves every other field of Library::Query
// at its default, so a test can search by words alone.
Library::Query words(const std::string& text) {
    Library::Query query;
    query.words = text;
    return query;
}

// Returns the first tab-separated field of each manifest line after the header, skipping lines
// whose first field is empty. If the manifest can't be opened, the loop never runs and the list is
// empty.
std::vector<std::string> corpus_books() {
    std::ifstream manifest(corpus_path("MANIFEST.tsv"));
    std::vector<std::string> names;
    std::string line;
    std::getline(manifest, line); // the header
    while (std::getline(manifest, line)) {
        // When a line has no tab, find returns npos and substr(0, npos) keeps the whole line, so a
        // one-column line still yields a name.
        const std::string name = line.substr(0, line.find('\t'));
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

// Matched to a corpus file by exact name. A null title marks a book that BookMetadata::read must
// refuse; for such a row the test checks no other field.
struct Expected {
    const char* file;
    const char* title;  // nullptr: the book is refused
    const char* author; // the first author, "" for none
    const char* sort;   // that author's sort form
    const char* series; // "" for none
    double number;      // in the series, -1 for none
    const char* language;
    bool cover;         // a cover picture
};

// What each corpus book says (its package or description, read by hand).
const Expected kCorpus[] = {
    {"broken-made-bad-crc-pg11.epub", "Alice's Adventures in Wonderland", "Lewis Carroll", "Carroll, Lewis", "", -1,
     "en", true},
    {"broken-made-missing-spine-doc-pg1661.epub", "The Adventures of Sherlock Holmes", "Arthur Conan Doyle",
     "Doyle, Arthur Conan", "", -1, "en", true},
    {"broken-made-no-container-pg11.epub", nullptr, "", "", "", -1, "", false},
    {"broken-made-truncated-pg1661.epub", nullptr, "", "", "", -1, "", false},
    {"epub2-pg11-alice.epub", "Alice's Adventures in Wonderland", "Lewis Carroll", "Carroll, Lewis", "", -1, "en",
     true},
    {"epub2-pg1342-pride-and-prejudice-illustrated.epub", "Pride and Prejudice", "Jane Austen", "Austen, Jane", "",
     -1, "en", false},
    {"epub2-pg1661-sherlock-holmes.epub", "The Adventures of Sherlock Holmes", "Arthur Conan Doyle",
     "Doyle, Arthur Conan", "", -1, "en", true},
    {"epub3-idpf-linear-algebra-mathml.epub", "A First Course in Linear Algebra", "Robert A. Beezer",
     "Beezer, Robert A.", "", -1, "en", false},
    {"epub3-idpf-moby-dick.epub", "Moby-Dick", "Herman Melville", "MELVILLE, HERMAN", "", -1, "en-US", true},
    {"epub3-idpf-regime-anticancer-arabic.epub", "Le Vrai Régime anti-cancer", "Pr David Khayat", "Khayat, Pr David",
     "", -1, "ar", true},
    {"epub3-idpf-svg-in-spine.epub", "SVG in Spine", "ePub Sample project", "project, ePub Sample", "", -1, "en-US",
     true},
    {"epub3-idpf-wasteland-otf-obf.epub", "The Waste Land", "T.S. Eliot", "Eliot, T.S.", "", -1, "en-US", true},
    {"epub3-se-devils-dictionary.epub", "The Devil’s Dictionary", "Ambrose Bierce", "Bierce, Ambrose", "", -1,
     "en-US", true},
    {"fb2-fb2cng-_Test.fb2", "Тестовая книга", "Иван Иванович Иванов", "Иванов, Иван Иванович", "Тесты", 1, "ru",
     true},
    {"fb2-fb2document-_Test_1-en.fb2", "Test book", "Jane Nemo Dou", "Dou, Jane Nemo", "Tests", 1, "en-us", true},
    {"fb2-fbe-script-description-cp1251.fb2", "Скрипт «Изменить дескрипшен» v.1.1 (описание)", "Александр Ка",
     "Ка, Александр", "", -1, "ru", true},
    {"fb2-wolnelektury-asnyk-no-description.fb2", "", "", "", "", -1, "", false},
    {"svg-idpf-Tsuru_wiki-1b.svg", "svg-idpf-Tsuru_wiki-1b.svg", "", "", "", -1, "", false},
    {"xhtml-se-devils-dictionary-a.xhtml", "A", "", "", "", -1, "", false},
    {"epub3-idpf-kusamakura-japanese-vertical-writing.epub", "草枕", "夏目 漱石", "なつめ そうせき", "", -1, "ja-jp",
     false},
    {"epub3-idpf-page-blanche.epub", "Page Blanche", "Boulet", "Boulet", "", -1, "fr", true},
    {"epub3-idpf-wasteland-woff-obf.epub", "The Waste Land", "T.S. Eliot", "Eliot, T.S.", "", -1, "en-US", true},
    {"epub3-idpf-mahabharata.epub", "महाभारत", "", "", "", -1, "sa", true},
};

// Every corpus book, each against its row: a book new in the corpus needs a row.
TEST(BookMetadata, EveryCorpusBookSaysWhatItIs) {
    // Indexes kCorpus by file name so each manifest entry finds its row. If a name appeared twice
    // in kCorpus, only the later row would be kept.
    std::map<std::string, const Expected*> rows;
    for (const Expected& e : kCorpus)
        rows[e.file] = &e;
    // The loop walks the manifest, not kCorpus, so a corpus book without a row fails the ASSERT
    // below. A row whose file is absent from the manifest is never checked here.
    for (const std::string& name : corpus_books()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rows.count(name)) << "no expectations for this corpus book";
        const Expected& e = *rows[name];
        BookInfo info;
        std::string why;
        const bool read = BookMetadata::read(corpus_path(name), info, why);
        // For a refused book, only the failed read and a non-empty reason are required; info is
        // not inspected.
        if (!e.title) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(why.empty());
            continue;
        }
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(info.title, e.title);
        // front() is guarded so that a book with no authors compares as "", as in the rows with an
        // empty author.
        EXPECT_EQ(info.authors.empty() ? "" : info.authors.front(), e.author);
        EXPECT_EQ(info.authorSorts.empty() ? "" : info.authorSorts.front(), e.sort);
        // authors and authorSorts are parallel lists, with one sort form for each author at the
        // same index.
        EXPECT_EQ(info.authors.size(), info.authorSorts.size());
        EXPECT_EQ(info.series, e.series);
        // seriesIndex is compared exactly as a double. -1 means no number, as in every row with an
        // empty series.
        EXPECT_EQ(info.seriesIndex, e.number);
        EXPECT_EQ(info.language, e.language);
        // cover is a string, and only its emptiness is compared with the row's flag.
        EXPECT_EQ(!info.cover.empty(), e.cover);
    }
}

// The other facts, from books that give them.
TEST(BookMetadata, PublisherYearIdentifierDescriptionSubjects) {
    // info and why are reused for the fb2 read below. Those checks rely on read setting the
    // checked fields afresh for the second book.
    BookInfo info;
    std::string why;
    ASSERT_TRUE(BookMetadata::read(corpus_path("epub3-se-devils-dictionary.epub"), info, why));
    EXPECT_EQ(info.publisher, "Standard Ebooks");
    EXPECT_EQ(info.year, "2021");
    EXPECT_EQ(info.identifier, "https://standardebooks.org/ebooks/ambrose-bierce/the-devils-dictionary");
    // rfind(prefix, 0) searches back from position 0, so it can match only at 0; comparing with 0
    // is a starts-with test that pins just the opening of the description.
    EXPECT_EQ(info.description.rfind("A witty, sharp collection", 0), 0u);
    EXPECT_EQ(info.subjects.size(), 3u);
    EXPECT_EQ(info.format, "epub");

    ASSERT_TRUE(BookMetadata::read(corpus_path("fb2-fb2cng-_Test.fb2"), info, why));
    EXPECT_EQ(info.format, "fb2");
    EXPECT_EQ(info.authors.size(), 3u);
    EXPECT_EQ(info.subjects, std::vector<std::string>{"det_classic"});
    EXPECT_EQ(info.description.rfind("Здесь полагается быть", 0), 0u);
    EXPECT_FALSE(info.identifier.empty());
    // The year may be absent or four characters long, so no particular date form is pinned.
    EXPECT_TRUE(info.year.empty() || info.year.size() == 4u) << info.year;
}

// Wraps a metadata fragment in a minimal EPUB 3 package: an identifier with id "uid" (named by
// unique-identifier), a content page and a navigation document in the manifest, and a one-item
// spine. Every book built from it therefore reports the identifier urn:x.
std::string package(const std::string& metadata) {
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
           "unique-identifier=\"uid\" xmlns:opf=\"http://www.idpf.org/2007/opf\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"uid\">urn:x</dc:identifier>" +
           metadata +
           "</metadata><manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
           "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
           "</manifest><spine><itemref idref=\"c\"/></spine></package>";
}

// Writes a zipped EPUB at dir/name. The mimetype entry comes first and is stored uncompressed, and
// container.xml points at content.opf at the archive root. The write is checked with EXPECT, not
// ASSERT, so the path is returned anyway and a failed write shows up in the later read.
std::string make_epub(const TempDir& dir, const std::string& name, const std::string& metadata) {
    const std::string path = dir.path + "/" + name;
    // c.xhtml is the only spine item. nav.xhtml carries the table of contents that the package
    // marks with the nav property.
    const std::string page = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Text.</p></body></html>";
    const std::string nav = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                            "<body><nav epub:type=\"toc\"><ol><li><a href=\"c.xhtml\">C</a></li></ol></nav>"
                            "</body></html>";
    EXPECT_TRUE(write_zip(path, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                                 {"META-INF/container.xml",
                                  "<?xml version=\"1.0\"?><container version=\"1.0\" "
                                  "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                  "<rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>"
                                  "</rootfiles></container>"},
                                 {"content.opf", package(metadata)},
                                 {"c.xhtml", page},
                                 {"nav.xhtml", nav}}));
    return path;
}

// Series and sort forms in the ways packages give them.
TEST(BookMetadata, SeriesAndSortFormsOfPackages) {
    // All cases write into one directory under file names built from the case names, so those
    // names must stay distinct.
    TempDir dir;
    struct Case {
        const char* name;
        const char* metadata;
        const char* title;
        std::vector<std::string> authors;
        const char* sort;
        const char* series;
        double number;
    };
    // Each case pairs a fragment with what read must make of it. refines="#id" attaches a meta to
    // the element with that id. A collection counts as a series only when its collection-type is
    // series. A creator with role ill is not listed. Of several titles, the one refined as main
    // wins. Whitespace in a creator is collapsed, and the duplicate that results is dropped. With
    // no file-as, the last word moves to the front: "Ursula K. Le Guin" becomes "Guin, Ursula K.
    // Le". An index with no series gives -1.
    const Case cases[] = {
        {"epub3 collection",
         "<dc:title id=\"t\">The Fellowship</dc:title><dc:creator id=\"a\">J. R. R. Tolkien</dc:creator>"
         "<meta refines=\"#a\" property=\"file-as\">Tolkien, J. R. R.</meta>"
         "<meta property=\"belongs-to-collection\" id=\"s\">The Lord of the Rings</meta>"
         "<meta refines=\"#s\" property=\"collection-type\">series</meta>"
         "<meta refines=\"#s\" property=\"group-position\">1</meta>",
         "The Fellowship", {"J. R. R. Tolkien"}, "Tolkien, J. R. R.", "The Lord of the Rings", 1},
        {"a set is no series",
         "<dc:title>Poems</dc:title><meta property=\"belongs-to-collection\" id=\"s\">Complete Works</meta>"
         "<meta refines=\"#s\" property=\"collection-type\">set</meta>",
         "Poems", {}, "", "", -1},
        {"calibre series",
         "<dc:title>Guards! Guards!</dc:title><dc:creator opf:file-as=\"Pratchett, Terry\" opf:role=\"aut\">"
         "Terry Pratchett</dc:creator><dc:creator opf:role=\"ill\">Josh Kirby</dc:creator>"
         "<meta name=\"calibre:series\" content=\"Discworld\"/><meta name=\"calibre:series_index\" content=\"8.5\"/>",
         "Guards! Guards!", {"Terry Pratchett"}, "Pratchett, Terry", "Discworld", 8.5},
        {"the main title of several",
         "<dc:title id=\"sub\">A Subtitle</dc:title><dc:title id=\"m\">The Main Title</dc:title>"
         "<meta refines=\"#m\" property=\"title-type\">main</meta>"
         "<meta refines=\"#sub\" property=\"title-type\">subtitle</meta>"
         "<dc:creator>Ursula K.  Le\n Guin</dc:creator><dc:creator>Ursula K. Le Guin</dc:creator>",
         "The Main Title", {"Ursula K. Le Guin"}, "Guin, Ursula K. Le", "", -1},
        {"an index without a series is none",
         "<dc:title>Alone</dc:title><meta name=\"calibre:series_index\" content=\"3\"/>", "Alone", {}, "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name, spaces included, becomes the file name, so each case reads its own book.
        const std::string path = make_epub(dir, std::string(c.name) + ".epub", c.metadata);
        BookInfo info;
        std::string why;
        ASSERT_TRUE(BookMetadata::read(path, info, why)) << why;
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.authors, c.authors);
        EXPECT_EQ(info.authorSorts.empty() ? "" : info.authorSorts.front(), c.sort);
        EXPECT_EQ(info.series, c.series);
        EXPECT_EQ(info.seriesIndex, c.number);
        // Every package carries the fixed urn:x identifier from package(), so each case also
        // checks the unique-identifier lookup.
        EXPECT_EQ(info.identifier, "urn:x");
    }
}

// The author's first and last name give "Stanisław Lem" and the reversed sort form. The outer
// sequence wins over the nested one (Novels 4, not Inner 2). The ISBN from publish-info comes back
// prefixed with "isbn:", and the genre becomes the one subject.
TEST(BookMetadata, FictionBookSequence) {
    TempDir dir;
    const std::string path = dir.write(
        "s.fb2", "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
                 "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
                 "<genre>sf</genre><author><first-name>Stanisław</first-name><last-name>Lem</last-name></author>"
                 "<book-title>Solaris</book-title><lang>pl</lang><sequence name=\"Novels\" number=\"4\">"
                 "<sequence name=\"Inner\" number=\"2\"/></sequence></title-info><publish-info>"
                 "<publisher>Wydawnictwo</publisher><year>1961</year><isbn>978-0</isbn></publish-info>"
                 "</description><body><section><p>Text.</p></section></body></FictionBook>");
    BookInfo info;
    std::string why;
    ASSERT_TRUE(BookMetadata::read(path, info, why)) << why;
    EXPECT_EQ(info.title, "Solaris");
    EXPECT_EQ(info.authors, std::vector<std::string>{"Stanisław Lem"});
    EXPECT_EQ(info.authorSorts, std::vector<std::string>{"Lem, Stanisław"});
    EXPECT_EQ(info.series, "Novels");
    EXPECT_EQ(info.seriesIndex, 4);
    EXPECT_EQ(info.language, "pl");
    EXPECT_EQ(info.publisher, "Wydawnictwo");
    EXPECT_EQ(info.year, "1961");
    EXPECT_EQ(info.identifier, "isbn:978-0");
    EXPECT_EQ(info.subjects, std::vector<std::string>{"sf"});
}

// Each test gets a fresh temporary directory, and SetUp points the data-home variable at it, so
// the tests expect the library's database at root/data.db. TearDown unsets the variable so later
// tests don't inherit it.
struct Catalogue : ::testing::Test {
    TempDir tmp;
    // root is initialised after tmp because members initialise in declaration order, so tmp.path
    // already exists when root is built.
    std::string root = tmp.path + "/OrinelReader";

    void SetUp() override { ::setenv("XDG_DATA_HOME", tmp.path.c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    // Opens its own DataStore on the library's database file for each call and returns every row
    // of the query. The checks therefore read what was written to the file.
    DataStore::Rows rows(const std::string& sql) {
        DataStore store(root + "/data.db");
        DataStore::Rows out;
        store.getQuery(sql, out);
        return out;
    }
    std::string one(const std::string& sql) {
        const DataStore::Rows r = rows(sql);
        return r.empty() || r[0].empty() ? std::string("<none>") : r[0].begin()->second;
    }
    // A folder of its own below the test's folder.
    std::string folder(const std::string& name) {
        // mkdir's result is ignored: an existing folder is reused as it is.
        const std::string path = tmp.path + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    // Copies the file byte for byte in binary mode through the input stream's buffer.
    static void copy(const std::string& from, const std::string& to) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
};

// A library as the version before the catalogue left it: the designed table,
// places, details; the catalogue comes in beside them, the rest unchanged,
// and a second start changes nothing.
TEST_F(Catalogue, LibraryOfTheVersionBeforeIsMigratedOnceAndKeepsItsPlaces) {
    // The old library is built by hand before any DataHelper opens it: makedir creates root, and
    // the block below writes the earlier schema directly.
    ASSERT_TRUE(tf::File(String(root)).makedir());
    const std::string alice = corpus_path("epub2-pg11-alice.epub");
    {
        // The block scope ends this store before the DataHelper below opens the same file.
        DataStore old(root + "/data.db");
        // The old schema is files with nine columns, plus positions and book_details, filled for
        // two books whose files don't exist. The test ends by requiring exactly nine columns in
        // files, so the catalogue must add tables beside it, not columns to it.
        ASSERT_TRUE(old.save(
            "CREATE TABLE  IF NOT EXISTS \"files\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"filename\" TEXT "
            "UNIQUE, \"format\" TEXT, \"cover\" TEXT, \"title\" TEXT, \"read_uri\" TEXT, \"read_pos\" INTEGER, "
            "\"zoom_level\" INTEGER, \"created\" INTEGER);"
            "CREATE TABLE positions (filename TEXT PRIMARY KEY, entry TEXT, char_offset INTEGER, percent INTEGER, "
            "saved INTEGER);"
            "CREATE TABLE book_details (filename TEXT PRIMARY KEY, authors TEXT, last_read INTEGER);"
            "INSERT INTO files (filename, title, read_uri, read_pos, zoom_level) VALUES ('/gone/one.epub', 'One', "
            "'epub://a.xhtml', 120, 18), ('/gone/two.fb2', 'Two', NULL, NULL, NULL);"
            "INSERT INTO positions VALUES ('/gone/one.epub', 'a.xhtml', 345, 40, 2000);"
            "INSERT INTO book_details VALUES ('/gone/one.epub', 'Émile Zola', 2000000), ('/gone/two.fb2', '', 0);"));
        // A third row for a real corpus book. Its absolute path is only known at run time, so it
        // is bound as a parameter. It is the only one of the three whose file exists.
        ASSERT_TRUE(old.save("INSERT INTO files (filename, title) VALUES (?, 'Alice')", {alice}));
    }
    std::string homeBefore;
    // The first start migrates and the second must find the migrated database unchanged. The home
    // page captured on the first start is compared on both.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        DataHelper library;
        ASSERT_TRUE(library.isAvailable());
        if (start == 0)
            homeBefore = library.getHomePage();
        EXPECT_EQ(library.getHomePage(), homeBefore);
        String address;
        int position = 0, zoom = 0;
        // The old read_uri, read_pos and zoom_level of /gone/one.epub come back as stored (120 and
        // 18), although the file is absent.
        ASSERT_TRUE(library.fetchReadState(String("/gone/one.epub"), address, position, zoom));
        EXPECT_EQ(address.str(), "epub://a.xhtml");
        EXPECT_EQ(position, 120);
        EXPECT_EQ(zoom, 18);
        tf::ReadingPositions positions(library);
        tf::ReadingPositions::Anchor anchor;
        ASSERT_TRUE(positions.fetch("/gone/one.epub", anchor));
        EXPECT_EQ(anchor.offset, 345);

        Library catalogue(*library.getStore());
        // The default query lists all three books. One is the only book with a nonzero last_read
        // (2000000), and the test expects the default order to put it first.
        const std::vector<Library::Book> books = catalogue.list(Library::Query());
        ASSERT_EQ(books.size(), 3u);
        EXPECT_EQ(books[0].title, "One"); // read last
        EXPECT_EQ(books[0].authors, "Émile Zola");
        // The sort form comes from the old authors text by moving the last word to the front:
        // "Émile Zola" becomes "Zola, Émile".
        EXPECT_EQ(books[0].authorSort, "Zola, Émile");
        // progress 40 is the percent column of the old positions row.
        EXPECT_EQ(books[0].progress, 40);
        EXPECT_EQ(catalogue.list(words("zola")).size(), 1u);
        EXPECT_EQ(rows("SELECT * FROM library_books").size(), 3u);
        // library_search is expected to hold one row per book, three here, on both starts.
        EXPECT_EQ(one("SELECT COUNT(*) FROM library_search"), "3");
        // The books not yet read are read once, by an import or in the background.
        if (start == 0) {
            // Only on the first start are all three books undescribed. describePending(10) handles
            // up to ten of them and returns 3; afterwards undescribed is empty on both starts.
            EXPECT_EQ(catalogue.undescribed(10).size(), 3u);
            LibraryImport import(library);
            EXPECT_EQ(import.describePending(10), 3);
        }
        EXPECT_TRUE(catalogue.undescribed(10).empty());
        // The old row held only the title Alice, so the match on "carroll" shows the real book's
        // metadata was read during migration.
        EXPECT_EQ(catalogue.list(words("carroll")).size(), 1u);
    }
    EXPECT_EQ(rows("PRAGMA table_info(files)").size(), 9u);
    EXPECT_EQ(one("SELECT COUNT(*) FROM files"), "3");
}

// The corpus twice in one folder (links and copies): each book once, the
// damaged ones listed with their reason; a second import adds nothing.
TEST_F(Catalogue, FolderWithTheCorpusTwice) {
    // Every corpus file is reachable by two paths: a symlink in books/linked and a copy two levels
    // down in books/copied/deeper.
    const std::string books = folder("books");
    folder("books/linked");
    folder("books/copied");
    folder("books/copied/deeper");
    int readable = 0;
    std::set<std::string> refusedNames;
    for (const Expected& e : kCorpus) {
        const std::string from = corpus_path(e.file);
        // symlink stores its target text as given, so the corpus path is made absolute first.
        // realpath with a null buffer allocates the result, which is why it is freed after use.
        char* real = ::realpath(from.c_str(), nullptr);
        ASSERT_TRUE(real) << from;
        ASSERT_EQ(::symlink(real, (books + "/linked/" + e.file).c_str()), 0);
        std::free(real);
        copy(from, books + "/copied/deeper/" + e.file);
        // readable counts the rows with a title. The names of refused rows are collected so each
        // refusal can be matched by file name.
        if (e.title)
            ++readable;
        else
            refusedNames.insert(e.file);
    }
    // Not books: left alone, not refused.
    std::ofstream(books + "/notes.txt") << "not a book";
    // Neither file may appear in the progress total or among the refusals.
    std::ofstream(books + "/.hidden.epub") << "hidden";

    DataHelper library;
    LibraryImport import(library, nullptr, true);
    std::atomic<bool> cancel{false};
    int reports = 0, lastTotal = 0;
    // The callback counts reports, keeps the last total, and requires done never to exceed total.
    const LibraryImport::Result first =
        import.addFolder(books, &cancel, [&](int done, int total, const std::string&) {
            ++reports;
            lastTotal = total;
            EXPECT_LE(done, total);
        });
    // The total is two paths per corpus row: 23 rows give 46. The text file and the hidden file
    // are not counted.
    const int files = static_cast<int>(2 * (sizeof kCorpus / sizeof kCorpus[0]));
    EXPECT_EQ(lastTotal, files);
    EXPECT_GE(reports, files);
    // Each readable book is added on its first path and seen as known on its second. With 23 rows,
    // 2 of them refused, that is 21 added and 21 known.
    EXPECT_EQ(first.added, readable);
    EXPECT_EQ(first.known, readable);
    EXPECT_EQ(first.moved, 0);
    // Both paths of a refused book are reported, so 2 refused names give 4 refusals. Only the last
    // path component is compared, because the folders differ.
    ASSERT_EQ(first.refused.size(), 2 * refusedNames.size());
    for (const LibraryImport::Refusal& r : first.refused) {
        EXPECT_TRUE(refusedNames.count(r.path.substr(r.path.find_last_of('/') + 1))) << r.path;
        EXPECT_FALSE(r.reason.empty()) << r.path;
    }
    EXPECT_FALSE(first.cancelled);
    EXPECT_EQ(one("SELECT COUNT(*) FROM files"), std::to_string(readable));
    // One catalogue row per distinct content hash: the link and the copy of a book share one
    // entry.
    EXPECT_EQ(one("SELECT COUNT(DISTINCT content_hash) FROM library_books"), std::to_string(readable));
    // Thumbnails of raster covers made once, where the books keep them.
    EXPECT_NE(one("SELECT COUNT(*) FROM files WHERE cover <> ''"), "0");

    // A second import without cancel or progress sees all 42 readable paths as known and adds
    // nothing. Refusals are reported again.
    const LibraryImport::Result again = import.addFolder(books);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.known, 2 * readable);
    EXPECT_EQ(again.refused.size(), first.refused.size());
    EXPECT_EQ(one("SELECT COUNT(*) FROM files"), std::to_string(readable));
}

// The progress callback sets the cancel flag at the first report. The import must stop before the
// other two books, report cancelled, and keep the one book it had already added.
TEST_F(Catalogue, ImportStopsWhenCancelled) {
    const std::string books = folder("books");
    for (const char* name : {"epub2-pg11-alice.epub", "fb2-fb2cng-_Test.fb2", "epub3-idpf-moby-dick.epub"})
        copy(corpus_path(name), books + "/" + name);
    DataHelper library;
    LibraryImport import(library);
    std::atomic<bool> cancel{false};
    const LibraryImport::Result result = import.addFolder(books, &cancel, [&](int done, int, const std::string&) {
        if (done == 1)
            cancel = true;
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(one("SELECT COUNT(*) FROM files"), "1");
}

// A book renamed and moved to another folder keeps its entry, place, details
// and every row a table of the library keeps under its file name.
TEST_F(Catalogue, MovedBookIsFoundAgainWithItsPlaceAndMarks) {
    // The book moves into a subfolder and is renamed there; its content is unchanged.
    const std::string books = folder("books");
    folder("books/later");
    const std::string before = books + "/alice.epub";
    const std::string after = books + "/later/Alice renamed.epub";
    copy(corpus_path("epub2-pg11-alice.epub"), before);
    DataHelper library;
    LibraryImport import(library);
    ASSERT_EQ(import.addFolder(books).added, 1);
    Library catalogue(*library.getStore());
    // idOf gives a positive id for a catalogued path and 0 for a path the catalogue doesn't hold,
    // as checked after the move.
    const long long id = catalogue.idOf(before);
    ASSERT_GT(id, 0);
    // The lines below store state under the old path in every place the library keeps one: read
    // state, a reading anchor at 30 percent, the last-read note, a foreign table and a collection.
    ASSERT_TRUE(library.saveReadState(String(before), String("epub://chapter3.xhtml"), 250, 17));
    tf::ReadingPositions positions(library);
    tf::ReadingPositions::Anchor anchor;
    anchor.entry = "chapter3.xhtml";
    anchor.offset = 99;
    anchor.percent = 30;
    ASSERT_TRUE(positions.save(before, "epub://chapter3.xhtml", 250, 17, anchor));
    ASSERT_TRUE(library.noteRead(String(before), "Lewis Carroll"));
    // A table of marks, as another part of the reader keeps them.
    ASSERT_TRUE(library.getStore()->save("CREATE TABLE marks_test (filename TEXT, note TEXT)"));
    ASSERT_TRUE(library.getStore()->save("INSERT INTO marks_test VALUES(?, 'a mark')", {before}));
    const long long collection = catalogue.addCollection("Favourites");
    ASSERT_TRUE(catalogue.shelve(collection, id, true));

    ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);
    // checkMissing returns the number of catalogued books whose file is absent: 1 after the
    // rename.
    EXPECT_EQ(catalogue.checkMissing(), 1);
    // The import finds the file at its new path and matches it to the existing entry: 0 added, 1
    // known, 1 moved.
    const LibraryImport::Result result = import.addFolder(books);
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(result.known, 1);
    EXPECT_EQ(result.moved, 1);
    EXPECT_EQ(catalogue.idOf(after), id);
    EXPECT_EQ(catalogue.idOf(before), 0);
    Library::Book book;
    ASSERT_TRUE(catalogue.book(id, book));
    EXPECT_EQ(book.filename, after);
    EXPECT_FALSE(book.missing);
    // progress 30 is the anchor percent saved under the old path, now reached through the new one.
    EXPECT_EQ(book.progress, 30);
    EXPECT_GT(book.lastRead, 0);
    String address;
    int position = 0, zoom = 0;
    ASSERT_TRUE(library.fetchReadState(String(after), address, position, zoom));
    EXPECT_EQ(position, 250);
    ASSERT_TRUE(positions.fetch(after, anchor));
    EXPECT_EQ(anchor.offset, 99);
    EXPECT_EQ(one("SELECT filename FROM marks_test"), after);
    EXPECT_EQ(catalogue.collectionsOf(id), std::vector<long long>{collection});
    // Found by the new file name's words too.
    EXPECT_EQ(catalogue.list(words("renamed")).size(), 1u);
    EXPECT_EQ(one("SELECT COUNT(*) FROM files"), "1");
}

// A book whose file is gone stays, shown as missing, and comes back when the file does.
TEST_F(Catalogue, BookWithoutItsFileIsMissingNotRemoved) {
    const std::string books = folder("books");
    const std::string path = books + "/sherlock.epub";
    copy(corpus_path("epub2-pg1661-sherlock-holmes.epub"), path);
    copy(corpus_path("epub2-pg11-alice.epub"), books + "/alice.epub");
    DataHelper library;
    LibraryImport import(library);
    ASSERT_EQ(import.addFolder(books).added, 2);
    Library catalogue(*library.getStore());
    // checkMissing is 0 while both files exist and 1 once the Sherlock file is deleted.
    EXPECT_EQ(catalogue.checkMissing(), 0);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(catalogue.checkMissing(), 1);
    // A missing book still matches searches and stays in the full list of 2.
    std::vector<Library::Book> listed = catalogue.list(words("sherlock"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].missing);
    EXPECT_EQ(catalogue.list(Library::Query()).size(), 2u);
    // Importing the folder again leaves it as it is.
    const LibraryImport::Result result = import.addFolder(books);
    // Only the Alice file is present, so the import reports 1 known and keeps the missing entry as
    // it was.
    EXPECT_EQ(result.known, 1);
    EXPECT_EQ(catalogue.list(Library::Query()).size(), 2u);
    copy(corpus_path("epub2-pg1661-sherlock-holmes.epub"), path);
    // Copying the file back makes checkMissing return 0, and idOf still finds the same entry by
    // its path with missing cleared.
    EXPECT_EQ(catalogue.checkMissing(), 0);
    ASSERT_TRUE(catalogue.book(catalogue.idOf(path), listed[0]));
    EXPECT_FALSE(listed[0].missing);
}

// Removing keeps the place and marks when asked (found again when the file comes back), or takes all.
TEST_F(Catalogue, RemoveKeepsThePlaceOnlyWhenAsked) {
    const std::string books = folder("books");
    const std::string path = books + "/alice.epub";
    copy(corpus_path("epub2-pg11-alice.epub"), path);
    // Each pass opens a new DataHelper on the same database. The keep pass ends by removing its
    // book with false, so the second pass imports the file afresh.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        DataHelper library;
        LibraryImport import(library);
        import.addFolder(books);
        Library catalogue(*library.getStore());
        const long long id = catalogue.idOf(path);
        ASSERT_GT(id, 0);
        tf::ReadingPositions positions(library);
        tf::ReadingPositions::Anchor anchor;
        anchor.entry = "c.xhtml";
        anchor.offset = 7;
        anchor.percent = 50;
        ASSERT_TRUE(positions.save(path, "epub://c.xhtml", 10, 16, anchor));
        // Both choices remove the entry and its library_books row. Only keep true leaves the
        // reading position stored under the path.
        ASSERT_TRUE(catalogue.remove(id, keep));
        EXPECT_TRUE(catalogue.list(Library::Query()).empty());
        EXPECT_EQ(one("SELECT COUNT(*) FROM library_books"), "0");
        EXPECT_EQ(positions.fetch(path, anchor), keep);
        if (keep) {
            // Re-adding the same file finds the kept anchor, so progress is its 50 percent.
            ASSERT_EQ(import.addFolder(books).added, 1);
            const std::vector<Library::Book> back = catalogue.list(Library::Query());
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0].progress, 50);
            catalogue.remove(back[0].id, false);
        }
    }
}

TEST_F(Catalogue, EditCollectionsAndFilters) {
    DataHelper library;
    Library catalogue(*library.getStore());
    // The tests expect the generated books to get ids in order from 1, so books[0] is id 1.
    const std::vector<GeneratedBook> books = generate_library(*library.getStore(), 40);
    // The authors are one comma-separated string, and the sort form comes from the first of them:
    // "Ada Lovelace" becomes "Lovelace, Ada".
    ASSERT_TRUE(catalogue.edit(1, "Retitled Völva", "Ada Lovelace, Émile Zola", "Own Series", 2));
    Library::Book b;
    ASSERT_TRUE(catalogue.book(1, b));
    EXPECT_EQ(b.title, "Retitled Völva");
    EXPECT_EQ(b.authors, "Ada Lovelace, Émile Zola");
    EXPECT_EQ(b.authorSort, "Lovelace, Ada");
    EXPECT_EQ(b.series, "Own Series");
    // "volva" without the accent finds "Völva", so search compares folded text.
    EXPECT_EQ(catalogue.list(words("volva")).size(), 1u);
    // What the book says later does not undo the reader's edit.
    BookInfo info = books[0].info;
    // Describing the book again with its generated info must not replace the reader's edited
    // title.
    ASSERT_TRUE(catalogue.describe(1, info, "x", 1, 1));
    ASSERT_TRUE(catalogue.book(1, b));
    EXPECT_EQ(b.title, "Retitled Völva");
    // The home page shows the edited title.
    EXPECT_NE(library.getHomePage().find("Retitled Völva"), std::string::npos);

    Library::Query byAuthor;
    byAuthor.author = "Émile Zola";
    const std::vector<Library::Book> zola = catalogue.list(byAuthor);
    ASSERT_FALSE(zola.empty());
    for (const Library::Book& z : zola)
        EXPECT_NE(z.authors.find("Émile Zola"), std::string::npos);

    const long long shelf = catalogue.addCollection("To read");
    // Adding a name that already exists returns that collection's id rather than making a new one.
    EXPECT_EQ(catalogue.addCollection("To read"), shelf);
    catalogue.shelve(shelf, 3, true);
    catalogue.shelve(shelf, 5, true);
    Library::Query onShelf;
    onShelf.collection = shelf;
    onShelf.sort = Library::SORT_TITLE;
    // The shelf holds books 3 and 5. Taking book 3 off leaves 1.
    EXPECT_EQ(catalogue.list(onShelf).size(), 2u);
    catalogue.shelve(shelf, 3, false);
    EXPECT_EQ(catalogue.list(onShelf).size(), 1u);

    struct FilterCase {
        Library::Filter filter;
        bool (*holds)(const GeneratedBook&);
    };
    // Each filter's expected count comes from the generated percent: finished is 98 or more,
    // unread is below 0, reading is everything between. For example, 97 counts as reading and 98
    // as finished.
    const FilterCase filters[] = {
        {Library::FILTER_FINISHED, [](const GeneratedBook& g) { return g.percent >= 98; }},
        {Library::FILTER_UNREAD, [](const GeneratedBook& g) { return g.percent < 0; }},
        {Library::FILTER_READING, [](const GeneratedBook& g) { return g.percent >= 0 && g.percent < 98; }},
    };
    for (const FilterCase& f : filters) {
        Library::Query q;
        q.filter = f.filter;
        size_t expected = 0;
        for (const GeneratedBook& g : books)
            expected += f.holds(g);
        EXPECT_EQ(catalogue.list(q).size(), expected) << f.filter;
    }
    Library::Query french;
    french.language = "fr";
    // The tests expect 10 of the 40 generated books to be French and 10 to be fb2. formats()
    // returns the distinct formats in sorted order.
    EXPECT_EQ(catalogue.list(french).size(), 10u);
    Library::Query fb2;
    fb2.format = "fb2";
    EXPECT_EQ(catalogue.list(fb2).size(), 10u);
    EXPECT_EQ(catalogue.formats(), (std::vector<std::string>{"epub", "fb2", "html"}));
}

// 10,000 books: every word of a query matched folded, in any field, and each
// order as a sort of the whole list gives it.
TEST_F(Catalogue, SearchAndSortTenThousandBooks) {
    DataHelper library;
    Library catalogue(*library.getStore());
    const std::vector<GeneratedBook> books = generate_library(*library.getStore(), 10000);
    EXPECT_TRUE(catalogue.hasFullTextIndex());
    // Builds the text a query may match for each generated book: title, first author, series,
    // subjects and the file's base name, joined by newlines and folded as queries are. A query
    // word has no newline, so it can't match across two fields.
    auto folded_text = [](const GeneratedBook& g) {
        std::string subjects;
        for (const std::string& s : g.info.subjects)
            subjects += s + " ";
        return Library::fold(g.info.title + "\n" + g.info.authors.front() + "\n" + g.info.series + "\n" + subjects +
                             "\n" + g.filename.substr(g.filename.find_last_of('/') + 1));
    };
    std::vector<std::string> texts;
    for (const GeneratedBook& g : books)
        texts.push_back(folded_text(g));
    // The queries mix case, accents, Cyrillic, short fragments such as "st" and "ri", numbers, a
    // word that matches nothing and several multi-word queries.
    const char* const queries[] = {"memoire", "MÉMOIRE chateau", "ночь", "zola", "ZOË brontë", "saga river",
                                   "st",      "9999",            "ri",   "xyz", "book 12",    "dubois ecole 1"};
    for (const char* q : queries) {
        SCOPED_TRACE(q);
        const std::vector<std::string> words = Library::queryWords(q);
        std::set<long long> expected;
        // The expected set is built by brute force: book i has id i+1 and matches when every query
        // word is a substring of its text. For example, "book 12" needs both "book" and "12", in
        // any fields.
        for (size_t i = 0; i < books.size(); ++i) {
            bool all = true;
            for (const std::string& w : words)
                all = all && texts[i].find(w) != std::string::npos;
            if (all)
                expected.insert(static_cast<long long>(i + 1));
        }
        const std::vector<long long> matched = catalogue.match(q);
        // The ids are compared as sets, so the order of match's result doesn't matter.
        EXPECT_EQ(std::set<long long>(matched.begin(), matched.end()), expected);
        Library::Query query;
        query.words = q;
        EXPECT_EQ(catalogue.list(query).size(), expected.size());
    }
    Library::Query all;
    std::vector<Library::Book> whole = catalogue.list(all);
    ASSERT_EQ(whole.size(), 10000u);
    // For each order, list must give exactly what Library::sortBooks gives for the unsorted whole
    // list. Counting equal positions reports how many ids differ instead of stopping at the first.
    for (Library::Sort sort : {Library::SORT_LAST_READ, Library::SORT_ADDED, Library::SORT_TITLE,
                               Library::SORT_AUTHOR, Library::SORT_SERIES, Library::SORT_PROGRESS}) {
        SCOPED_TRACE(sort);
        all.sort = sort;
        const std::vector<Library::Book> listed = catalogue.list(all);
        std::vector<Library::Book> sorted = whole;
        Library::sortBooks(sorted, sort);
        ASSERT_EQ(listed.size(), sorted.size());
        size_t same = 0;
        for (size_t i = 0; i < listed.size(); ++i)
            same += listed[i].id == sorted[i].id;
        EXPECT_EQ(same, listed.size());
    }
    // The orders themselves.
    all.sort = Library::SORT_AUTHOR;
    const std::vector<Library::Book> byAuthor = catalogue.list(all);
    // The author order begins with a sort form starting "Austen, ".
    EXPECT_EQ(byAuthor.front().authorSort.rfind("Austen, ", 0), 0u);
    all.sort = Library::SORT_PROGRESS;
    const std::vector<Library::Book> byProgress = catalogue.list(all);
    // The progress order puts the highest (100) first and unread books (-1) last.
    EXPECT_EQ(byProgress.front().progress, 100);
    EXPECT_EQ(byProgress.back().progress, -1);
    all.sort = Library::SORT_SERIES;
    const std::vector<Library::Book> bySeries = catalogue.list(all);
    // The series order puts books with a series first and those without last, ascending by index
    // within a series.
    EXPECT_FALSE(bySeries.front().series.empty());
    EXPECT_TRUE(bySeries.back().series.empty());
    EXPECT_LE(bySeries[0].seriesIndex, bySeries[1].seriesIndex);
}

} // namespace
