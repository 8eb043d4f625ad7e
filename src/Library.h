#pragma once

#include <string>
#include <utility>
#include <vector>

#include "readers/BookInfo.h"

namespace tf {

class DataStore;

// The catalogue of the reader's library, in tables of its own beside `files`
// (which it never reshapes): `library_books` (what each book says about
// itself, keyed by the id of its row in `files`, with the content hash that
// finds a moved book again), `library_collections` and `library_shelves`
// (the reader's named shelves), and `library_search`, an FTS5 trigram index
// of the folded text of title, authors, series, subjects and file name where
// the SQLite at hand has FTS5 (a plain scan of the same text otherwise).
//
// Text is matched folded as the book search folds it (case, accents), every
// word of a query anywhere in a book's text.
//
// Threads: any; the connection is shared (DataStore).
class Library {
public:
    enum Sort { SORT_LAST_READ, SORT_ADDED, SORT_TITLE, SORT_AUTHOR, SORT_SERIES, SORT_PROGRESS };
    enum Filter { FILTER_ALL, FILTER_READING, FILTER_UNREAD, FILTER_FINISHED };
    // A book at or beyond this share read counts as finished.
    static constexpr int kFinishedPercent = 98;

    struct Book {
        long long id = 0;
        std::string filename; // as recorded in `files` (bytes)
        std::string title;
        std::string authors; // joined with ", "
        std::string authorSort;
        std::string series;
        double seriesIndex = -1;
        std::string language;
        std::string format;
        std::string cover; // the thumbnail's path, "" when none
        int progress = -1; // percent read, -1 never opened
        long long lastRead = 0;
        long long added = 0; // milliseconds since 1970, 0 for books from before the catalogue
        bool missing = false;
        // Sort keys: title and first author's sort form, folded.
        std::string titleKey;
        std::string authorKey;
    };

    struct Query {
        std::string words; // search text as typed
        Sort sort = SORT_LAST_READ;
        Filter filter = FILTER_ALL;
        std::string author;   // one author's name exactly; "" for any
        std::string series;   // exactly; "" for any
        std::string language; // exactly; "" for any
        std::string format;   // "epub", "fb2", "html"; "" for any
        long long collection = 0; // a shelf's id; 0 for any
        bool ordered = true;      // false: in no order (the caller sorts; saves the database a sort)
    };

    explicit Library(DataStore& store);

    // Makes the catalogue's tables and brings every book of `files` into them
    // (books the catalogue has not read yet are marked so). Each step is
    // idempotent and runs on every start; false (logged) when a step failed.
    static bool migrate(DataStore& store);
    // Drops a book's catalogue rows (with its row of `files`, by the caller).
    static bool forget(DataStore& store, const std::string& filename);
    static bool forgetAll(DataStore& store);

    // "last-read", "added", "title", "author", "series", "progress".
    static bool sortOf(const std::string& key, Sort& sort);
    // Folded for matching and sorting (UTF-8 in, UTF-8 out).
    static std::string fold(const std::string& text);
    // The folded words of a query, each matched on its own.
    static std::vector<std::string> queryWords(const std::string& words);

    // The search index is the FTS5 one (else a scan).
    bool hasFullTextIndex() const;

    // The books the query selects, in its order.
    std::vector<Book> list(const Query& query);
    // The ids of every book whose text holds all words of `words` (every book for none).
    std::vector<long long> match(const std::string& words);
    // Orders `books` as `sort` orders a list (the same order list() gives).
    static void sortBooks(std::vector<Book>& books, Sort sort);
    // Whether `a` comes before `b` in that order.
    static bool sortsBefore(const Book& a, const Book& b, Sort sort);

    // One book by its id or file name; false when there is none.
    bool book(long long id, Book& out);
    long long idOf(const std::string& filename);
    std::string description(long long id);

    // Stores what the book says (a book recorded in `files` under `id`),
    // unless the reader edited it (title, authors, series are kept then).
    bool describe(long long id, const BookInfo& info, const std::string& hash, long long size, long long mtime);
    // The content hash, size and modification time stored for a book; false when none.
    bool fileState(long long id, std::string& hash, long long& size, long long& mtime);
    // Books with this content hash: (id, file name).
    std::vector<std::pair<long long, std::string>> withHash(const std::string& hash);
    // Recorded books the catalogue has not read yet: (id, file name).
    std::vector<std::pair<long long, std::string>> undescribed(int limit);
    // A book's file took another name: every table of the library that names
    // books by file (positions, marks, ...) follows, in one transaction.
    bool moveBook(long long id, const std::string& to);
    // Marks each book whose file is gone as missing (and back when it is
    // there again); the number missing.
    int checkMissing();
    bool setMissing(long long id, bool missing);
    // The book was looked at and cannot be read: what the older tables said stays.
    bool setUnreadable(long long id);

    // The reader's own title, authors (", "-joined) and series; kept over what the book says.
    bool edit(long long id, const std::string& title, const std::string& authors, const std::string& series,
              double seriesIndex);
    // Takes a book out of the library. With `keepReading`, its place and marks
    // stay, found again when the file is added back.
    bool remove(long long id, bool keepReading);

    // Shelves.
    long long addCollection(const std::string& name);
    bool removeCollection(long long collection);
    std::vector<std::pair<long long, std::string>> collections();
    bool shelve(long long collection, long long book, bool on);
    std::vector<long long> collectionsOf(long long book);

    // The distinct values a filter offers, sorted.
    std::vector<std::string> authors();
    std::vector<std::string> seriesNames();
    std::vector<std::string> languages();
    std::vector<std::string> formats();

private:
    bool index(long long id);

    DataStore& m_store;
};

} // namespace tf
