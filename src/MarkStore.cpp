/*
 * Keeps each book's marks in two SQLite tables: one row per book under an id, and one row per mark
 * referring to it. bookId() finds the book row by content hash, then by path, then by identifier,
 * and moves it to the current file when found. marks(), add(), update(), remove() and forget()
 * each hold m_mutex for their query. merge() reads the stored marks, writes the new ones through
 * add() and update() inside one transaction where it can, and counts what happened to each mark.
 */
#include "src/MarkStore.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

#include "utility/DataStore.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

const char* const kCreateBooks =
    "CREATE TABLE IF NOT EXISTS \"mark_books\" (\n"
    "\t\"id\"\tINTEGER PRIMARY KEY,\n"
    "\t\"filename\"\tTEXT,\n"
    "\t\"identifier\"\tTEXT,\n"
    "\t\"content_hash\"\tTEXT\n"
    ")";
const char* const kCreateMarks =
    "CREATE TABLE IF NOT EXISTS \"marks\" (\n"
    "\t\"id\"\tINTEGER PRIMARY KEY,\n"
    "\t\"book\"\tINTEGER NOT NULL,\n"
    "\t\"kind\"\tINTEGER,\n"
    "\t\"entry\"\tTEXT,\n"
    "\t\"start_offset\"\tINTEGER,\n"
    "\t\"end_offset\"\tINTEGER,\n"
    "\t\"quote\"\tTEXT,\n"
    "\t\"prefix\"\tTEXT,\n"
    "\t\"suffix\"\tTEXT,\n"
    "\t\"style\"\tTEXT,\n"
    "\t\"note\"\tTEXT,\n"
    "\t\"label\"\tTEXT,\n"
    "\t\"created\"\tINTEGER,\n"
    "\t\"modified\"\tINTEGER\n"
    ")";
// The index matches the order kSelect sorts by, so reading a book's marks follows it.
const char* const kIndexMarks = "CREATE INDEX IF NOT EXISTS \"marks_of_book\" ON marks (book, entry, start_offset)";
const char* const kIndexBooks = "CREATE INDEX IF NOT EXISTS \"mark_books_file\" ON mark_books (filename)";

// The `<>''` check keeps an empty hash from matching rows saved without one.
const char* const kBookByHash = "SELECT id, filename FROM mark_books WHERE content_hash=? AND content_hash<>'' LIMIT 1";
const char* const kBookByPath = "SELECT id FROM mark_books WHERE filename=? LIMIT 1";
// Several rows may share an identifier; the newest one (highest id) wins.
const char* const kBookById =
    "SELECT id FROM mark_books WHERE identifier=? AND identifier<>'' ORDER BY id DESC LIMIT 1";
// What is not known now ("") keeps what was known.
const char* const kBookUpdate = "UPDATE mark_books SET filename=?, identifier=COALESCE(NULLIF(?, ''), identifier), "
                                "content_hash=COALESCE(NULLIF(?, ''), content_hash) WHERE id=?";
const char* const kBookInsert =
    "INSERT INTO mark_books (filename, identifier, content_hash) VALUES(?, ?, ?) RETURNING id";
// Marks come back grouped by entry and then by offsets, with id breaking ties.
const char* const kSelect =
    "SELECT id, kind, entry, start_offset, end_offset, quote, prefix, suffix, style, note, label, created, modified "
    "FROM marks WHERE book=? ORDER BY entry, start_offset, end_offset, id";
const char* const kCount = "SELECT COUNT(*) AS n FROM marks WHERE book=?";
const char* const kInsert =
    "INSERT INTO marks (book, kind, entry, start_offset, end_offset, quote, prefix, suffix, style, note, label, "
    "created, modified) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";
const char* const kUpdate =
    "UPDATE marks SET entry=?, start_offset=?, end_offset=?, quote=?, prefix=?, suffix=?, style=?, note=?, label=?, "
    "modified=? WHERE id=?";
const char* const kDelete = "DELETE FROM marks WHERE id=?";
// Deletes marks through the book rows of that file, so it must run before kForgetBook removes
// those rows.
const char* const kForgetMarks =
    "DELETE FROM marks WHERE book IN (SELECT id FROM mark_books WHERE filename=?)";
const char* const kForgetBook = "DELETE FROM mark_books WHERE filename=?";

// An absent column gives a reference to an empty static string, so callers never see a dangling
// reference.
const std::string& column(const DataStore::Row& row, const char* name) {
    static const std::string none;
    auto it = row.find(name);
    return it == row.end() ? none : it->second;
}

long long number(const DataStore::Row& row, const char* name) {
    // Empty or non-numeric text parses as 0.
    return std::strtoll(column(row, name).c_str(), nullptr, 10);
}

long long now() {
    return static_cast<long long>(std::time(nullptr));
}

} // namespace

bool MarkStore::createTables(DataStore& store) {
    // Each statement creates only what is missing: running it again changes nothing.
    if (!store.createTable(kCreateBooks) || !store.createTable(kCreateMarks) || !store.createTable(kIndexMarks) ||
        !store.createTable(kIndexBooks)) {
        TF_LOG(LOG_ERROR, "The tables of the reader's marks could not be made; marks cannot be kept");
        return false;
    }
    return true;
}

std::string MarkStore::contentHash(const std::string& path) {
    return file_sha256(path);
}

MarkStore::MarkStore(DataStore& store) : m_store(store) {}

// Lookups run from most to least specific: the same bytes, then the same path, then the same
// identifier, each tried only while nothing has been found.
long long MarkStore::bookId(const Book& book, bool create) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DataStore::Rows rows;
    if (!book.hash.empty())
        m_store.getQuery(kBookByHash, {book.hash}, rows);
    if (rows.empty())
        m_store.getQuery(kBookByPath, {book.filename}, rows);
    if (rows.empty() && !book.identifier.empty())
        m_store.getQuery(kBookById, {book.identifier}, rows);
    if (!rows.empty()) {
        const long long id = number(rows.front(), "id");
        // The file moved, or a new edition took its place: the row follows.
        m_store.save(kBookUpdate, {book.filename, book.identifier, book.hash, id});
        return id;
    }
    // With create false, a book never seen gives 0, which callers treat as "no id"; ids from the
    // table start above 0.
    if (!create)
        return 0;
    m_store.getQuery(kBookInsert, {book.filename, book.identifier, book.hash}, rows);
    if (rows.empty()) {
        TF_LOG(LOG_ERROR, "the library refused the book for its marks: " << book.filename);
        return 0;
    }
    return number(rows.front(), "id");
}

std::vector<Mark> MarkStore::marks(long long book) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DataStore::Rows rows;
    m_store.getQuery(kSelect, {book}, rows);
    std::vector<Mark> out;
    out.reserve(rows.size());
    for (const DataStore::Row& row : rows) {
        Mark m;
        m.id = number(row, "id");
        // Any kind value other than BOOKMARK, including a missing one read as 0, is loaded as a
        // highlight.
        m.kind = number(row, "kind") == Mark::BOOKMARK ? Mark::BOOKMARK : Mark::HIGHLIGHT;
        m.entry = column(row, "entry");
        m.start = static_cast<long>(number(row, "start_offset"));
        m.end = static_cast<long>(number(row, "end_offset"));
        m.quote = column(row, "quote");
        m.prefix = column(row, "prefix");
        m.suffix = column(row, "suffix");
        m.style = Mark::styleOf(column(row, "style"));
        m.note = column(row, "note");
        m.label = column(row, "label");
        m.created = number(row, "created");
        m.modified = number(row, "modified");
        out.push_back(std::move(m));
    }
    return out;
}

bool MarkStore::add(long long book, Mark& mark) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (book <= 0)
        return false;
    DataStore::Rows rows;
    m_store.getQuery(kCount, {book}, rows);
    // The count runs as a separate query before the insert, under the same lock.
    if (!rows.empty() && static_cast<size_t>(number(rows.front(), "n")) >= kMaxMarksPerBook) {
        TF_LOG(LOG_WARN, "the book has " << kMaxMarksPerBook << " marks already; no more are kept");
        return false;
    }
    rows.clear();
    // An imported mark keeps its own times; a new one gets the current time.
    if (mark.created <= 0)
        mark.created = now();
    // Modified is never earlier than created: created 100 and modified 0 gives modified 100.
    mark.modified = std::max(mark.modified, mark.created);
    // One statement: SQLite writes it as a transaction of its own before returning.
    m_store.getQuery(kInsert,
                     {book, static_cast<int>(mark.kind), mark.entry, static_cast<long long>(mark.start),
                      static_cast<long long>(mark.end), mark.quote, mark.prefix, mark.suffix,
                      Mark::styleName(mark.style), mark.note, mark.label, mark.created, mark.modified},
                     rows);
    if (rows.empty()) {
        TF_LOG(LOG_ERROR, "the library refused a mark in " << mark.entry);
        return false;
    }
    // The id from RETURNING is written back into the caller's mark, and merge() depends on that.
    mark.id = number(rows.front(), "id");
    return true;
}

bool MarkStore::update(Mark& mark) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every update stamps the mark as modified now, including fills made by merge().
    mark.modified = now();
    return m_store.save(kUpdate, {mark.entry, static_cast<long long>(mark.start), static_cast<long long>(mark.end),
                                  mark.quote, mark.prefix, mark.suffix, Mark::styleName(mark.style), mark.note,
                                  mark.label, mark.modified, mark.id});
}

bool MarkStore::remove(long long id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store.save(kDelete, {id});
}

// Holds no lock of its own: marks(), add() and update() each take m_mutex, which is not recursive,
// so locking here would deadlock.
MarkStore::Merge MarkStore::merge(long long book, std::vector<Mark>& incoming) {
    Merge result;
    std::vector<Mark> stored = marks(book);
    using Place = std::tuple<int, std::string, long, long>;
    // A mark's place is its kind, entry, start and end; two marks at the same place are the same
    // mark.
    std::map<Place, size_t> known;
    for (size_t i = 0; i < stored.size(); ++i)
        known.emplace(Place{stored[i].kind, stored[i].entry, stored[i].start, stored[i].end}, i);
    // One transaction for the lot (a mark refused rolls back its own statement
    // only); without it, each mark is written on its own.
    const bool batch = m_store.save("BEGIN IMMEDIATE");
    for (Mark& mark : incoming) {
        auto it = known.find(Place{mark.kind, mark.entry, mark.start, mark.end});
        if (it == known.end()) {
            if (add(book, mark)) {
                ++result.placed;
                // New marks join `known`, so a second incoming mark at the same place counts as a
                // duplicate of the first.
                known.emplace(Place{mark.kind, mark.entry, mark.start, mark.end}, stored.size());
                stored.push_back(mark);
            } else {
                ++result.failed;
            }
            continue;
        }
        Mark& have = stored[it->second];
        bool changed = false;
        // Merging only fills a note or label the stored mark lacks; it never overwrites text that
        // is already there.
        if (have.note.empty() && !mark.note.empty()) {
            have.note = mark.note;
            changed = true;
        }
        if (have.label.empty() && !mark.label.empty()) {
            have.label = mark.label;
            changed = true;
        }
        // A mark already stored with nothing to add is a duplicate and causes no write.
        if (!changed) {
            ++result.duplicates;
        } else if (update(have)) {
            ++result.merged;
        } else {
            ++result.failed;
        }
    }
    // A failed commit is rolled back and every incoming mark is reported as failed, even those
    // counted as placed before.
    if (batch && !m_store.save("COMMIT")) {
        TF_LOG(LOG_ERROR, "the imported marks could not be written");
        m_store.save("ROLLBACK");
        return Merge{0, 0, 0, static_cast<int>(incoming.size())};
    }
    return result;
}

bool MarkStore::forget(const std::string& filename) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The book row is deleted only after its marks are gone, since kForgetMarks finds them through
    // that row.
    return m_store.save(kForgetMarks, {filename}) && m_store.save(kForgetBook, {filename});
}

} // namespace tf
