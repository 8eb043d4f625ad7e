/*
 * Keeps the library catalogue in the same SQLite store as `files`. It holds one library_books row
 * per file row, sharing its id; named collections with their shelf entries; and, where SQLite
 * supports it, an FTS5 trigram index over each book's folded search text. migrate creates or
 * repairs all of this in one transaction, and the other calls read the tables it makes. describe,
 * edit and moveBook all end in index, which keeps search_text and the index row in step. list and
 * match turn folded query words into a WHERE clause, and moveBook and remove rewrite every
 * ordinary table with a filename column inside a savepoint.
 */
#include "src/Library.h"

#include <algorithm>
#include <chrono>
#include <sqlite3.h>
#include <sys/stat.h>

#include "src/BookMetadata.h"
#include "src/MarkStore.h"
#include "utility/DataStore.h"
#include "utility/FoldedText.h"
#include "utility/log.h"

namespace tf {

namespace {

// Each step stands alone and may run again: a library made by any earlier
// version (or by this one) comes out the same.
const char* const kCreateBooks =
    "CREATE TABLE IF NOT EXISTS \"library_books\" (\n"
    "\t\"id\"\tINTEGER PRIMARY KEY,\n" // the book's id in `files`
    "\t\"content_hash\"\tTEXT,\n"
    "\t\"file_size\"\tINTEGER,\n"
    "\t\"file_mtime\"\tINTEGER,\n"
    "\t\"format\"\tTEXT,\n"
    "\t\"title\"\tTEXT,\n"
    "\t\"title_key\"\tTEXT,\n"
    "\t\"authors\"\tTEXT,\n"
    "\t\"author_list\"\tTEXT,\n" // "\nname\nname\n", for the author filter
    "\t\"author_sort\"\tTEXT,\n"
    "\t\"author_key\"\tTEXT,\n"
    "\t\"series\"\tTEXT,\n"
    "\t\"series_index\"\tREAL,\n"
    "\t\"language\"\tTEXT,\n"
    "\t\"publisher\"\tTEXT,\n"
    "\t\"year\"\tTEXT,\n"
    "\t\"identifier\"\tTEXT,\n"
    "\t\"description\"\tTEXT,\n"
    "\t\"subjects\"\tTEXT,\n"
    "\t\"added\"\tINTEGER,\n"
    "\t\"missing\"\tINTEGER DEFAULT 0,\n"
    "\t\"described\"\tINTEGER DEFAULT 0,\n"
    "\t\"edited\"\tINTEGER DEFAULT 0,\n"
    "\t\"search_text\"\tTEXT\n"
    ")";
// Each sort key of order_by and each lookup column has its own index. series is indexed together
// with series_index to match the series order.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS library_books_hash ON library_books(content_hash)",
    "CREATE INDEX IF NOT EXISTS library_books_title ON library_books(title_key)",
    "CREATE INDEX IF NOT EXISTS library_books_author ON library_books(author_key)",
    "CREATE INDEX IF NOT EXISTS library_books_series ON library_books(series, series_index)",
    "CREATE INDEX IF NOT EXISTS library_books_added ON library_books(added)",
    "CREATE INDEX IF NOT EXISTS library_books_described ON library_books(described)",
};
// name is UNIQUE, so addCollection's INSERT OR IGNORE followed by a SELECT returns the existing id
// for a name already there.
const char* const kCreateCollections =
    "CREATE TABLE IF NOT EXISTS \"library_collections\" (\n"
    "\t\"id\"\tINTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "\t\"name\"\tTEXT UNIQUE\n"
    ")";
// The composite key makes shelving a book twice a no-op under INSERT OR IGNORE.
const char* const kCreateShelves =
    "CREATE TABLE IF NOT EXISTS \"library_shelves\" (\n"
    "\t\"collection\"\tINTEGER,\n"
    "\t\"book\"\tINTEGER,\n"
    "\tPRIMARY KEY(collection, book)\n"
    ")";
// A trigram index matches substrings of three or more characters, so shorter words are matched by
// instr in word_clause. SQLite builds without FTS5 or the trigram tokenizer fail this statement,
// which migrate tolerates.
const char* const kCreateSearch =
    "CREATE VIRTUAL TABLE IF NOT EXISTS library_search USING fts5(text, tokenize='trigram')";

// read_book reads these columns by position, so the two must change together. The COALESCE
// defaults mark absent data: -1 for no saved percent or series index, 0 for never read or never
// added, and the title falls back from the catalogue to `files`. Queries append a WHERE clause,
// and optionally an ORDER BY, after the trailing space.
const char* const kBookColumns =
    "SELECT b.id, f.filename, COALESCE(NULLIF(b.title, ''), f.title, ''), COALESCE(b.authors, ''), "
    "COALESCE(b.author_sort, ''), COALESCE(b.series, ''), COALESCE(b.series_index, -1), COALESCE(b.language, ''), "
    "COALESCE(b.format, ''), COALESCE(f.cover, ''), COALESCE(p.percent, -1), COALESCE(d.last_read, 0), "
    "COALESCE(b.added, 0), COALESCE(b.missing, 0), COALESCE(b.title_key, ''), COALESCE(b.author_key, '') "
    "FROM library_books b JOIN files f ON f.id = b.id "
    "LEFT JOIN positions p ON p.filename = f.filename "
    "LEFT JOIN book_details d ON d.filename = f.filename ";

// Wall-clock milliseconds since the Unix epoch, used as a book's `added` value.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One prepared statement, finalized on leaving scope.
class Statement {
public:
    // Every method checks m_stmt before touching it, so a statement that did not prepare binds
    // nothing, yields no rows and makes run() false.
    Statement(DataStore& store, const std::string& sql) { store.query(sql, &m_stmt); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    // Placeholders are numbered in call order through m_index, so binds must follow the order of
    // the '?' marks. SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries can be bound.
    Statement& bind(const std::string& text) {
        if (m_stmt)
            sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(long long number) {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, ++m_index, number);
        return *this;
    }
    Statement& bindReal(double number) {
        if (m_stmt)
            sqlite3_bind_double(m_stmt, ++m_index, number);
        return *this;
    }
    // True while there is a row.
    bool step() {
        // SQLITE_DONE ends the rows quietly; any other code is logged and marks the statement
        // failed, which run() reports.
        if (!m_stmt)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE) {
            TF_LOG(LOG_ERROR, "Library: " << sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
            m_failed = true;
        }
        return false;
    }
    // Runs a statement that returns no rows.
    bool run() {
        // Steps once: for a statement that returns no rows, a single step performs the write.
        step();
        return m_stmt && !m_failed;
    }
    // The byte count comes from sqlite3_column_bytes, so text with embedded NUL bytes is kept
    // whole. SQL NULL gives "".
    std::string text(int column) const {
        const unsigned char* t = sqlite3_column_text(m_stmt, column);
        return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    long long number(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
    bool m_failed = false;
};

// One statement, prepared, run once and finalized.
bool run(DataStore& store, const std::string& sql) {
    Statement s(store, sql);
    return s.run();
}

// Matches any schema object of that name, including indexes and virtual tables. A query error
// reads as "not there".
bool has_table(DataStore& store, const char* name) {
    Statement s(store, "SELECT 1 FROM sqlite_master WHERE name = ?");
    s.bind(std::string(name));
    return s.step();
}

// Splits on '/' only. A path without a slash comes back whole.
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The separator goes before every part except the first: {"a","b"} with ", " gives "a, b".
std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

// Splits on ", " and trims spaces at both ends, dropping empty names. "  Ann,  Bob " gives {"Ann",
// "Bob"}. "" gives {} because the one empty piece is dropped. The last piece sets start past the
// end, which ends the loop.
std::vector<std::string> split_authors(const std::string& authors) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= authors.size()) {
        size_t comma = authors.find(", ", start);
        if (comma == std::string::npos)
            comma = authors.size();
        std::string name = authors.substr(start, comma - start);
        while (!name.empty() && name.front() == ' ')
            name.erase(0, 1);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (!name.empty())
            out.push_back(name);
        start = comma + 2;
    }
    return out;
}

// Newlines around every name let list's instr search for "\nAnn\n" and so match whole names only:
// "Ann" does not match "Anna".
std::string author_list(const std::vector<std::string>& authors) {
    return authors.empty() ? std::string() : "\n" + join(authors, "\n") + "\n";
}

// The same fold as query words, so a stored text and a query compare alike. The base file name
// lets a search find a book by its file.
std::string search_text(const std::string& title, const std::string& authors, const std::string& series,
                        const std::string& subjects, const std::string& filename) {
    return Library::fold(title + "\n" + authors + "\n" + series + "\n" + subjects + "\n" + base_name(filename));
}

// A word as an FTS5 string: quoted, its quotes doubled.
std::string fts_phrase(const std::string& word) {
    // For example, a"b becomes "a""b". The quotes make FTS5 read operators and punctuation inside
    // a word literally.
    std::string out = "\"";
    for (char c : word) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "é", two bytes, counts 1.
size_t code_points(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Builds the WHERE clause and its values for a query's words: words of three
// characters or more go to the trigram index, shorter ones are looked for in
// the stored text (the index cannot look them up).
void word_clause(const std::vector<std::string>& words, bool fts, std::string& where,
                 std::vector<std::string>& values) {
    // Values are appended in the order their '?' marks appear. With the index, the words
    // {"tolkien", "lo"} give the instr test for "lo" first and then one MATCH for "\"tolkien\"".
    // Every word must match, since all are joined with AND.
    std::string phrases;
    for (const std::string& w : words) {
        if (fts && code_points(w) >= 3) {
            phrases += (phrases.empty() ? "" : " AND ") + fts_phrase(w);
        } else {
            where += " AND instr(b.search_text, ?) > 0";
            values.push_back(w);
        }
    }
    if (!phrases.empty()) {
        where += " AND b.id IN (SELECT rowid FROM library_search WHERE library_search MATCH ?)";
        values.push_back(phrases);
    }
}

// Column positions follow kBookColumns.
Library::Book read_book(Statement& s) {
    Library::Book b;
    b.id = s.number(0);
    b.filename = s.text(1);
    b.title = s.text(2);
    b.authors = s.text(3);
    b.authorSort = s.text(4);
    b.series = s.text(5);
    b.seriesIndex = s.real(6);
    b.language = s.text(7);
    b.format = s.text(8);
    b.cover = s.text(9);
    b.progress = static_cast<int>(s.number(10));
    b.lastRead = s.number(11);
    b.added = s.number(12);
    b.missing = s.number(13) != 0;
    b.titleKey = s.text(14);
    b.authorKey = s.text(15);
    // A book without a title goes by its file's name.
    if (b.title.empty())
        b.title = base_name(b.filename);
    // A title key is always present for sorting, even for rows never described or seeded.
    if (b.titleKey.empty())
        b.titleKey = Library::fold(b.title);
    return b;
}

// Each order matches sortsBefore, including the id tie-break. `b.author_key = ''` is 0 for a named
// author and 1 for none, so books without an author sort last; series works the same way.
const char* order_by(Library::Sort sort) {
    switch (sort) {
    case Library::SORT_ADDED:
        return " ORDER BY COALESCE(b.added, 0) DESC, b.id DESC";
    case Library::SORT_TITLE:
        return " ORDER BY b.title_key, b.id";
    case Library::SORT_AUTHOR:
        return " ORDER BY b.author_key = '', b.author_key, b.title_key, b.id";
    case Library::SORT_SERIES:
        return " ORDER BY COALESCE(b.series, '') = '', b.series, COALESCE(b.series_index, -1), b.title_key, b.id";
    case Library::SORT_PROGRESS:
        return " ORDER BY COALESCE(p.percent, -1) DESC, b.title_key, b.id";
    case Library::SORT_LAST_READ:
    default:
        return " ORDER BY COALESCE(d.last_read, 0) DESC, b.id DESC";
    }
}

// Writes the row of one book of `files` that the catalogue lacks, from what
// the older tables know.
bool seed_missing_rows(DataStore& store) {
    // Rows are gathered first, and the reading statement closes with its scope before any insert
    // touches library_books. Seeded rows get added 0 and described 0, so undescribed() later hands
    // them out for reading.
    std::vector<Library::Book> rows;
    {
        Statement s(store, "SELECT f.id, f.filename, COALESCE(f.title, ''), COALESCE(d.authors, '') FROM files f "
                           "LEFT JOIN book_details d ON d.filename = f.filename "
                           "WHERE f.id NOT IN (SELECT id FROM library_books)");
        while (s.step()) {
            Library::Book b;
            b.id = s.number(0);
            b.filename = s.text(1);
            b.title = s.text(2);
            b.authors = s.text(3);
            rows.push_back(b);
        }
    }
    if (rows.empty())
        return true;
    bool ok = true;
    for (const Library::Book& b : rows) {
        const std::vector<std::string> authors = split_authors(b.authors);
        // The sort form of the first author only becomes the author sort and author key.
        const std::string sort = authors.empty() ? std::string() : BookMetadata::sortForm(authors.front());
        Statement s(store, "INSERT OR IGNORE INTO library_books (id, format, title, title_key, authors, author_list, "
                           "author_sort, author_key, added, missing, described, edited, search_text) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?)");
        s.bind(b.id)
            .bind(BookMetadata::formatOf(b.filename))
            .bind(b.title)
            .bind(Library::fold(b.title.empty() ? base_name(b.filename) : b.title))
            .bind(b.authors)
            .bind(author_list(authors))
            .bind(sort)
            .bind(Library::fold(sort))
            .bind(search_text(b.title, b.authors, "", "", b.filename));
        // run() comes before `&&` so that every row is tried even after a failure.
        ok = s.run() && ok;
    }
    return ok;
}

} // namespace

// The store is held by reference: it must outlive the Library.
Library::Library(DataStore& store) : m_store(store) {}

// Order matters. Tables and indexes come first, then rows of books gone from `files` are pruned,
// then missing rows are seeded, and last the search index is checked, so that its row count is
// compared with a final library_books. A store that is not open returns false without writing.
bool Library::migrate(DataStore& store) {
    if (!store.isOpen())
        return false;
    // One transaction: a start writes (and waits for the disk) once.
    if (!run(store, "BEGIN IMMEDIATE")) {
        // BEGIN IMMEDIATE takes the write lock up front. If another writer holds it, nothing is
        // attempted.
        TF_LOG(LOG_ERROR, "The library's catalogue could not be brought up to date: the library is busy");
        return false;
    }
    bool ok = run(store, kCreateBooks);
    for (const char* sql : kIndexes)
        ok = ok && run(store, sql);
    ok = ok && run(store, kCreateCollections) && run(store, kCreateShelves);
    // Rows whose book left `files` by another way (an older version's removal).
    ok = ok && run(store, "DELETE FROM library_books WHERE id NOT IN (SELECT id FROM files)") &&
         run(store, "DELETE FROM library_shelves WHERE book NOT IN (SELECT id FROM library_books)");
    ok = ok && seed_missing_rows(store);
    // The search index, where FTS5 and its trigram tokenizer are there; rebuilt when it lost step.
    bool fts = ok && has_table(store, "library_search");
    if (ok && !fts) {
        // The savepoint confines a failed CREATE VIRTUAL TABLE, so the rest of the migration still
        // commits. RELEASE is still needed after ROLLBACK TO to end the savepoint.
        run(store, "SAVEPOINT library_fts");
        fts = run(store, kCreateSearch);
        if (!fts) {
            run(store, "ROLLBACK TO library_fts");
            TF_LOG(LOG_INFO, "SQLite has no FTS5 trigram index here: the library is searched by a scan");
        }
        run(store, "RELEASE library_fts");
    }
    if (ok && fts) {
        // Any difference in row counts triggers a full rebuild: 10 indexed rows against 12 books
        // empties the index and refills it from search_text.
        Statement count(store, "SELECT (SELECT COUNT(*) FROM library_search), (SELECT COUNT(*) FROM library_books)");
        if (count.step() && count.number(0) != count.number(1))
            ok = run(store, "DELETE FROM library_search") &&
                 run(store, "INSERT INTO library_search (rowid, text) SELECT id, search_text FROM library_books");
    }
    // A failure anywhere rolls back every step, the search index included.
    run(store, ok ? "COMMIT" : "ROLLBACK");
    if (!ok)
        TF_LOG(LOG_ERROR, "The library's catalogue could not be brought up to date");
    return ok;
}

// An unknown file name counts as already forgotten. The `files` row is left for the caller, and it
// must still exist here, since the id is looked up through it.
bool Library::forget(DataStore& store, const std::string& filename) {
    Statement id(store, "SELECT id FROM files WHERE filename = ?");
    id.bind(filename);
    if (!id.step())
        return true;
    const long long book = id.number(0);
    Statement a(store, "DELETE FROM library_books WHERE id = ?");
    Statement b(store, "DELETE FROM library_shelves WHERE book = ?");
    bool ok = a.bind(book).run() && b.bind(book).run();
    if (has_table(store, "library_search")) {
        Statement c(store, "DELETE FROM library_search WHERE rowid = ?");
        ok = c.bind(book).run() && ok;
    }
    return ok;
}

// Empties the catalogue, shelves and search index, but leaves `files` and the collections
// themselves.
bool Library::forgetAll(DataStore& store) {
    bool ok = run(store, "DELETE FROM library_books") && run(store, "DELETE FROM library_shelves");
    if (has_table(store, "library_search"))
        ok = run(store, "DELETE FROM library_search") && ok;
    return ok;
}

// An unknown key leaves `sort` unchanged and returns false.
bool Library::sortOf(const std::string& key, Sort& sort) {
    static const std::pair<const char*, Sort> kKeys[] = {
        {"last-read", SORT_LAST_READ}, {"added", SORT_ADDED},   {"title", SORT_TITLE},
        {"author", SORT_AUTHOR},       {"series", SORT_SERIES}, {"progress", SORT_PROGRESS},
    };
    for (const auto& k : kKeys) {
        if (key == k.first) {
            sort = k.second;
            return true;
        }
    }
    return false;
}

// The LOOSE fold decoded from UTF-8 and encoded back. Title and author keys, search_text and query
// words all use it, so they compare in one form.
std::string Library::fold(const std::string& text) {
    return FoldedText::encode(FoldedText(FoldedText::decode(text), FoldedText::LOOSE).text());
}

// Words are the runs between spaces of the folded query. Repeated spaces give no empty words, and
// an all-space query gives none.
std::vector<std::string> Library::queryWords(const std::string& words) {
    std::vector<std::string> out;
    const std::u32string folded = FoldedText::query(words, FoldedText::LOOSE);
    size_t start = 0;
    while (start < folded.size()) {
        size_t space = folded.find(U' ', start);
        if (space == std::u32string::npos)
            space = folded.size();
        if (space > start)
            out.push_back(FoldedText::encode(folded, start, space));
        start = space + 1;
    }
    return out;
}

// Asks the schema on every call. migrate may have found no FTS5, and then every word is matched
// with instr.
bool Library::hasFullTextIndex() const {
    return has_table(m_store, "library_search");
}

std::vector<Library::Book> Library::list(const Query& query) {
    // "WHERE 1" lets every condition begin with AND.
    std::string where = " WHERE 1";
    std::vector<std::string> values;
    word_clause(queryWords(query.words), hasFullTextIndex(), where, values);
    const std::string finished = std::to_string(kFinishedPercent);
    // Reading: a saved position or an open date, and below kFinishedPercent. Unread: neither of
    // them. Finished: a saved percent at or above kFinishedPercent. The percentage goes into the
    // SQL as a number, not as a bound value.
    switch (query.filter) {
    case FILTER_READING:
        where += " AND (COALESCE(p.percent, -1) >= 0 OR COALESCE(d.last_read, 0) > 0) AND COALESCE(p.percent, -1) < " +
                 finished;
        break;
    case FILTER_UNREAD:
        where += " AND COALESCE(p.percent, -1) < 0 AND COALESCE(d.last_read, 0) = 0";
        break;
    case FILTER_FINISHED:
        where += " AND COALESCE(p.percent, -1) >= " + finished;
        break;
    case FILTER_ALL:
        break;
    }
    if (!query.author.empty()) {
        where += " AND instr(b.author_list, ?) > 0";
        values.push_back("\n" + query.author + "\n");
    }
    if (!query.series.empty()) {
        where += " AND b.series = ?";
        values.push_back(query.series);
    }
    if (!query.language.empty()) {
        where += " AND b.language = ?";
        values.push_back(query.language);
    }
    if (!query.format.empty()) {
        where += " AND b.format = ?";
        values.push_back(query.format);
    }
    // The id is bound as text; the INTEGER affinity of the collection column makes SQLite compare
    // it as a number.
    if (query.collection > 0) {
        where += " AND b.id IN (SELECT book FROM library_shelves WHERE collection = ?)";
        values.push_back(std::to_string(query.collection));
    }
    // Without `ordered`, rows come in whatever order SQLite returns them, and sortBooks can order
    // them later with the same rules.
    Statement s(m_store, std::string(kBookColumns) + where + (query.ordered ? order_by(query.sort) : ""));
    for (const std::string& v : values)
        s.bind(v);
    std::vector<Book> out;
    while (s.step())
        out.push_back(read_book(s));
    return out;
}

// Only the ids of books matching every word, in no set order.
std::vector<long long> Library::match(const std::string& words) {
    std::string where = " WHERE 1";
    std::vector<std::string> values;
    word_clause(queryWords(words), hasFullTextIndex(), where, values);
    Statement s(m_store, "SELECT b.id FROM library_books b" + where);
    for (const std::string& v : values)
        s.bind(v);
    std::vector<long long> out;
    while (s.step())
        out.push_back(s.number(0));
    return out;
}

// Mirrors order_by, so lists ordered in memory and in SQL agree. Every case ends in an id
// tie-break, which gives std::sort a strict weak ordering; empty author or series keys sort last.
bool Library::sortsBefore(const Book& a, const Book& b, Sort sort) {
    switch (sort) {
    case SORT_ADDED:
        return a.added != b.added ? a.added > b.added : a.id > b.id;
    case SORT_TITLE:
        return a.titleKey != b.titleKey ? a.titleKey < b.titleKey : a.id < b.id;
    case SORT_AUTHOR:
        if (a.authorKey.empty() != b.authorKey.empty())
            return b.authorKey.empty();
        if (a.authorKey != b.authorKey)
            return a.authorKey < b.authorKey;
        return a.titleKey != b.titleKey ? a.titleKey < b.titleKey : a.id < b.id;
    case SORT_SERIES:
        if (a.series.empty() != b.series.empty())
            return b.series.empty();
        if (a.series != b.series)
            return a.series < b.series;
        if (a.seriesIndex != b.seriesIndex)
            return a.seriesIndex < b.seriesIndex;
        return a.titleKey != b.titleKey ? a.titleKey < b.titleKey : a.id < b.id;
    case SORT_PROGRESS:
        if (a.progress != b.progress)
            return a.progress > b.progress;
        return a.titleKey != b.titleKey ? a.titleKey < b.titleKey : a.id < b.id;
    case SORT_LAST_READ:
    default:
        return a.lastRead != b.lastRead ? a.lastRead > b.lastRead : a.id > b.id;
    }
}

void Library::sortBooks(std::vector<Book>& books, Sort sort) {
    std::sort(books.begin(), books.end(), [sort](const Book& a, const Book& b) { return sortsBefore(a, b, sort); });
}

// Returns false, leaving `out` untouched, when the id has no catalogue row.
bool Library::book(long long id, Book& out) {
    Statement s(m_store, std::string(kBookColumns) + " WHERE b.id = ?");
    s.bind(id);
    if (!s.step())
        return false;
    out = read_book(s);
    return true;
}

// 0 when the file is not recorded.
long long Library::idOf(const std::string& filename) {
    Statement s(m_store, "SELECT id FROM files WHERE filename = ?");
    s.bind(filename);
    return s.step() ? s.number(0) : 0;
}

std::string Library::description(long long id) {
    Statement s(m_store, "SELECT COALESCE(description, '') FROM library_books WHERE id = ?");
    s.bind(id);
    return s.step() ? s.text(0) : std::string();
}

// A files row not yet in the catalogue gets one, with `added` set to now. For an edited book, only
// file facts and descriptive fields are replaced, so the user's title, authors and series stay.
// Returns false only for an id unknown to `files`; the search text is refreshed even when the
// update failed.
bool Library::describe(long long id, const BookInfo& info, const std::string& hash, long long size, long long mtime) {
    std::string filename;
    bool edited = false;
    bool known = false;
    {
        Statement s(m_store, "SELECT f.filename, COALESCE(b.edited, 0), b.id FROM files f "
                             "LEFT JOIN library_books b ON b.id = f.id WHERE f.id = ?");
        s.bind(id);
        if (!s.step())
            return false;
        filename = s.text(0);
        edited = s.number(1) != 0;
        known = s.number(2) != 0;
    }
    // known is 0 from the LEFT JOIN when no catalogue row exists.
    if (!known) {
        Statement s(m_store, "INSERT OR IGNORE INTO library_books (id, added, missing, described, edited) "
                             "VALUES(?, ?, 0, 0, 0)");
        if (!s.bind(id).bind(now_ms()).run())
            return false;
    }
    const std::string authors = join(info.authors, ", ");
    // Only the first author's sort form orders the book.
    const std::string sort = info.authorSorts.empty() ? std::string() : info.authorSorts.front();
    const std::string subjects = join(info.subjects, ", ");
    bool ok;
    if (edited) {
        Statement s(m_store, "UPDATE library_books SET content_hash = ?, file_size = ?, file_mtime = ?, format = ?, "
                             "language = ?, publisher = ?, year = ?, identifier = ?, description = ?, subjects = ?, "
                             "described = 1, missing = 0 WHERE id = ?");
        ok = s.bind(hash).bind(size).bind(mtime).bind(info.format).bind(info.language).bind(info.publisher)
                 .bind(info.year).bind(info.identifier).bind(info.description).bind(subjects).bind(id).run();
    } else {
        Statement s(m_store, "UPDATE library_books SET content_hash = ?, file_size = ?, file_mtime = ?, format = ?, "
                             "title = ?, title_key = ?, authors = ?, author_list = ?, author_sort = ?, author_key = ?, "
                             "series = ?, series_index = ?, language = ?, publisher = ?, year = ?, identifier = ?, "
                             "description = ?, subjects = ?, described = 1, missing = 0 WHERE id = ?");
        // A book without a series stores series_index -1, the same default kBookColumns reads for
        // NULL. The title key falls back to the file name, as in seed_missing_rows.
        ok = s.bind(hash)
                 .bind(size)
                 .bind(mtime)
                 .bind(info.format)
                 .bind(info.title)
                 .bind(fold(info.title.empty() ? base_name(filename) : info.title))
                 .bind(authors)
                 .bind(author_list(info.authors))
                 .bind(sort)
                 .bind(fold(sort))
                 .bind(info.series)
                 .bindReal(info.series.empty() ? -1 : info.seriesIndex)
                 .bind(info.language)
                 .bind(info.publisher)
                 .bind(info.year)
                 .bind(info.identifier)
                 .bind(info.description)
                 .bind(subjects)
                 .bind(id)
                 .run();
    }
    return index(id) && ok;
}

// search_text is rebuilt from the stored columns, so it reflects edits. The index row is deleted
// and inserted again under the book's id; FTS5 rows are not updated in place here.
bool Library::index(long long id) {
    Statement s(m_store, "SELECT COALESCE(b.title, ''), COALESCE(b.authors, ''), COALESCE(b.series, ''), "
                         "COALESCE(b.subjects, ''), f.filename FROM library_books b JOIN files f ON f.id = b.id "
                         "WHERE b.id = ?");
    s.bind(id);
    if (!s.step())
        return false;
    const std::string text = search_text(s.text(0), s.text(1), s.text(2), s.text(3), s.text(4));
    Statement u(m_store, "UPDATE library_books SET search_text = ? WHERE id = ?");
    bool ok = u.bind(text).bind(id).run();
    if (hasFullTextIndex()) {
        Statement d(m_store, "DELETE FROM library_search WHERE rowid = ?");
        Statement i(m_store, "INSERT INTO library_search (rowid, text) VALUES(?, ?)");
        ok = d.bind(id).run() && i.bind(id).bind(text).run() && ok;
    }
    return ok;
}

// Reads only rows already described. It returns false for an empty hash, as a book marked by
// setUnreadable has. A missing size or mtime comes back as -1.
bool Library::fileState(long long id, std::string& hash, long long& size, long long& mtime) {
    Statement s(m_store, "SELECT COALESCE(content_hash, ''), COALESCE(file_size, -1), COALESCE(file_mtime, -1) "
                         "FROM library_books WHERE id = ? AND described = 1");
    s.bind(id);
    if (!s.step())
        return false;
    hash = s.text(0);
    size = s.number(1);
    mtime = s.number(2);
    return !hash.empty();
}

// Every catalogued book with this content hash, ordered by id.
std::vector<std::pair<long long, std::string>> Library::withHash(const std::string& hash) {
    std::vector<std::pair<long long, std::string>> out;
    Statement s(m_store, "SELECT b.id, f.filename FROM library_books b JOIN files f ON f.id = b.id "
                         "WHERE b.content_hash = ? ORDER BY b.id");
    s.bind(hash);
    while (s.step())
        out.emplace_back(s.number(0), s.text(1));
    return out;
}

// Books not yet described, lowest id first, at most `limit`.
std::vector<std::pair<long long, std::string>> Library::undescribed(int limit) {
    std::vector<std::pair<long long, std::string>> out;
    Statement s(m_store, "SELECT b.id, f.filename FROM library_books b JOIN files f ON f.id = b.id "
                         "WHERE b.described = 0 ORDER BY b.id LIMIT ?");
    s.bind(static_cast<long long>(limit));
    while (s.step())
        out.emplace_back(s.number(0), s.text(1));
    return out;
}

// Renames a book's file path everywhere the old path is stored. The same path returns true without
// writing.
bool Library::moveBook(long long id, const std::string& to) {
    std::string from;
    {
        Statement s(m_store, "SELECT filename FROM files WHERE id = ?");
        s.bind(id);
        if (!s.step())
            return false;
        from = s.text(0);
    }
    if (from == to)
        return true;
    // Every table naming books by file (the designed ones, and those added
    // beside them, such as marks), found by its column.
    std::vector<std::string> tables;
    {
        // Every ordinary table except `files`, which is keyed by id and updated last. Virtual
        // tables are left out.
        Statement s(m_store, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'files' "
                             "AND sql NOT LIKE 'CREATE VIRTUAL%'");
        while (s.step())
            tables.push_back(s.text(0));
    }
    std::vector<std::string> keyed;
    for (const std::string& table : tables) {
        Statement s(m_store, "SELECT 1 FROM pragma_table_info(?) WHERE name = 'filename'");
        s.bind(table);
        if (s.step())
            keyed.push_back(table);
    }
    // A savepoint: alone it is a transaction, inside an import's batch a part of it.
    if (!run(m_store, "SAVEPOINT library_move")) {
        // The savepoint could not be opened, so nothing has changed.
        TF_LOG(LOG_WARN, "the library is busy: " << from << " keeps its name for now");
        return false;
    }
    bool ok = true;
    for (const std::string& table : keyed) {
        // A row already there under the new name (a place saved for the new
        // path) gives way to the book's own.
        Statement drop(m_store, "DELETE FROM \"" + table + "\" WHERE filename = ? AND EXISTS "
                                "(SELECT 1 FROM \"" + table + "\" WHERE filename = ?)");
        // The row under `to` goes only when the book also has a row under `from` in that table;
        // otherwise it stays, and the UPDATE then finds nothing to move.
        ok = drop.bind(to).bind(from).run() && ok;
        Statement move(m_store, "UPDATE \"" + table + "\" SET filename = ? WHERE filename = ?");
        ok = move.bind(to).bind(from).run() && ok;
    }
    {
        // Another `files` row already holds the new path. It is removed with its catalogue and
        // search rows, so that the rename below does not give two rows one path.
        Statement other(m_store, "SELECT id FROM files WHERE filename = ? AND id <> ?");
        other.bind(to).bind(id);
        if (other.step()) {
            // The new name was recorded as a book of its own: that row goes.
            const long long stale = other.number(0);
            Statement a(m_store, "DELETE FROM files WHERE id = ?");
            Statement b(m_store, "DELETE FROM library_books WHERE id = ?");
            ok = a.bind(stale).run() && b.bind(stale).run() && ok;
            if (hasFullTextIndex()) {
                Statement c(m_store, "DELETE FROM library_search WHERE rowid = ?");
                ok = c.bind(stale).run() && ok;
            }
        }
    }
    // The book keeps its id, so its shelves and catalogue row follow it without change.
    Statement f(m_store, "UPDATE files SET filename = ? WHERE id = ?");
    ok = f.bind(to).bind(id).run() && ok;
    Statement m(m_store, "UPDATE library_books SET missing = 0 WHERE id = ?");
    ok = m.bind(id).run() && ok;
    // index runs only when everything before it succeeded; a failure rolls the whole move back.
    ok = ok && index(id);
    if (!ok)
        run(m_store, "ROLLBACK TO library_move");
    run(m_store, "RELEASE library_move");
    if (ok)
        TF_LOG(LOG_INFO, "the book " << from << " was found again as " << to);
    return ok;
}

// Checks every catalogued file on disk with stat. Only books whose state changed are written, and
// the return value counts all that are gone.
int Library::checkMissing() {
    std::vector<std::pair<long long, bool>> changed;
    int missing = 0;
    {
        Statement s(m_store, "SELECT b.id, f.filename, COALESCE(b.missing, 0) FROM library_books b "
                             "JOIN files f ON f.id = b.id");
        while (s.step()) {
            struct stat st;
            // Any failure of stat, not only a missing file, counts as gone.
            const bool gone = ::stat(s.text(1).c_str(), &st) != 0;
            missing += gone;
            if (gone != (s.number(2) != 0))
                changed.emplace_back(s.number(0), gone);
        }
    }
    // One write for all: the first look at a large library may find many gone.
    if (!changed.empty()) {
        // The updates wait until the SELECT has closed and then run under one savepoint.
        run(m_store, "SAVEPOINT library_missing");
        for (const auto& c : changed)
            setMissing(c.first, c.second);
        run(m_store, "RELEASE library_missing");
    }
    return missing;
}

bool Library::setMissing(long long id, bool missing) {
    Statement s(m_store, "UPDATE library_books SET missing = ? WHERE id = ?");
    return s.bind(missing ? 1LL : 0LL).bind(id).run();
}

// The book is marked described without a hash, so undescribed() no longer returns it and
// fileState() returns false for it.
bool Library::setUnreadable(long long id) {
    Statement s(m_store, "UPDATE library_books SET described = 1 WHERE id = ?");
    return s.bind(id).run();
}

bool Library::edit(long long id, const std::string& title, const std::string& authors, const std::string& series,
                   double seriesIndex) {
    // The typed authors are normalized by splitting and joining: "Ann ,Bob" is one name, "Ann,
    // Bob" is two.
    const std::vector<std::string> names = split_authors(authors);
    const std::string sort = names.empty() ? std::string() : BookMetadata::sortForm(names.front());
    std::string filename;
    {
        Statement s(m_store, "SELECT filename FROM files WHERE id = ?");
        s.bind(id);
        if (!s.step())
            return false;
        filename = s.text(0);
    }
    // edited = 1 makes describe() keep these fields from now on.
    Statement s(m_store, "UPDATE library_books SET title = ?, title_key = ?, authors = ?, author_list = ?, "
                         "author_sort = ?, author_key = ?, series = ?, series_index = ?, edited = 1 WHERE id = ?");
    bool ok = s.bind(title)
                  .bind(fold(title.empty() ? base_name(filename) : title))
                  .bind(join(names, ", "))
                  .bind(author_list(names))
                  .bind(sort)
                  .bind(fold(sort))
                  .bind(series)
                  .bindReal(series.empty() ? -1 : seriesIndex)
                  .bind(id)
                  .run();
    // The home page shows the title of `files` and the authors of book_details.
    Statement t(m_store, "UPDATE files SET title = ? WHERE id = ?");
    // Kept in step with the catalogue, because the home page reads its title from `files` and its
    // authors from book_details.
    ok = t.bind(title).bind(id).run() && ok;
    // book_details is checked first; if the table is absent, nothing there needs the new authors.
    if (has_table(m_store, "book_details")) {
        Statement d(m_store, "UPDATE book_details SET authors = ? WHERE filename = ?");
        ok = d.bind(join(names, ", ")).bind(filename).run() && ok;
    }
    return index(id) && ok;
}

// With keepReading, the reading state, the marks and the other filename-keyed tables stay. The
// catalogue, shelf, search and `files` rows always go. Returns false for an unknown id.
bool Library::remove(long long id, bool keepReading) {
    std::string filename;
    {
        Statement s(m_store, "SELECT filename FROM files WHERE id = ?");
        s.bind(id);
        if (!s.step())
            return false;
        filename = s.text(0);
    }
    std::vector<std::string> keyed;
    // The tables are listed before the savepoint opens.
    if (!keepReading) {
        Statement s(m_store, "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> 'files' "
                             "AND m.sql NOT LIKE 'CREATE VIRTUAL%' AND EXISTS "
                             "(SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'filename')");
        while (s.step())
            keyed.push_back(s.text(0));
    }
    if (!run(m_store, "SAVEPOINT library_remove"))
        return false;
    // forget runs while the `files` row still exists, because it finds the id through it.
    bool ok = forget(m_store, filename);
    // The marks go by their store's own way (its marks hang on its book row).
    if (!keepReading)
        ok = MarkStore(m_store).forget(filename) && ok;
    for (const std::string& table : keyed) {
        Statement d(m_store, "DELETE FROM \"" + table + "\" WHERE filename = ?");
        ok = d.bind(filename).run() && ok;
    }
    // The `files` row is deleted last, after everything that looks it up.
    Statement f(m_store, "DELETE FROM files WHERE id = ?");
    ok = f.bind(id).run() && ok;
    if (!ok)
        run(m_store, "ROLLBACK TO library_remove");
    run(m_store, "RELEASE library_remove");
    return ok;
}

// An empty name gives 0 and creates nothing. An existing name returns its id, and a failed insert
// or lookup also gives 0.
long long Library::addCollection(const std::string& name) {
    if (name.empty())
        return 0;
    Statement i(m_store, "INSERT OR IGNORE INTO library_collections (name) VALUES(?)");
    i.bind(name).run();
    Statement s(m_store, "SELECT id FROM library_collections WHERE name = ?");
    s.bind(name);
    return s.step() ? s.number(0) : 0;
}

// Shelf entries go first. If deleting them fails, the collection itself stays.
bool Library::removeCollection(long long collection) {
    Statement a(m_store, "DELETE FROM library_shelves WHERE collection = ?");
    Statement b(m_store, "DELETE FROM library_collections WHERE id = ?");
    return a.bind(collection).run() && b.bind(collection).run();
}

std::vector<std::pair<long long, std::string>> Library::collections() {
    std::vector<std::pair<long long, std::string>> out;
    Statement s(m_store, "SELECT id, name FROM library_collections ORDER BY name");
    while (s.step())
        out.emplace_back(s.number(0), s.text(1));
    return out;
}

// Shelving twice or unshelving a book that is not on the shelf both succeed and change nothing.
bool Library::shelve(long long collection, long long book, bool on) {
    Statement s(m_store, on ? "INSERT OR IGNORE INTO library_shelves (collection, book) VALUES(?, ?)"
                            : "DELETE FROM library_shelves WHERE collection = ? AND book = ?");
    return s.bind(collection).bind(book).run();
}

std::vector<long long> Library::collectionsOf(long long book) {
    std::vector<long long> out;
    Statement s(m_store, "SELECT collection FROM library_shelves WHERE book = ? ORDER BY collection");
    s.bind(book);
    while (s.step())
        out.push_back(s.number(0));
    return out;
}

// Parses each "\nA\nB\n" list, starting after the leading newline. The names of all books are
// sorted byte-wise and each appears once.
std::vector<std::string> Library::authors() {
    std::vector<std::string> out;
    Statement s(m_store, "SELECT author_list FROM library_books WHERE COALESCE(author_list, '') <> ''");
    while (s.step()) {
        const std::string list = s.text(0);
        size_t start = 1;
        while (start < list.size()) {
            const size_t end = list.find('\n', start);
            if (end == std::string::npos)
                break;
            out.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {
// The column name goes into the SQL text itself, so callers pass only fixed column names. Empty
// and NULL values are left out, and the rest are sorted by SQLite.
std::vector<std::string> distinct(DataStore& store, const char* column) {
    std::vector<std::string> out;
    Statement s(store, std::string("SELECT DISTINCT ") + column + " FROM library_books WHERE COALESCE(" + column +
                           ", '') <> '' ORDER BY " + column);
    while (s.step())
        out.push_back(s.text(0));
    return out;
}
} // namespace

std::vector<std::string> Library::seriesNames() {
    return distinct(m_store, "series");
}

std::vector<std::string> Library::languages() {
    return distinct(m_store, "language");
}

std::vector<std::string> Library::formats() {
    return distinct(m_store, "format");
}

} // namespace tf
