#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/Mark.h"

namespace tf {

class DataStore;

// The reader's marks in the library database, in tables of their own beside
// `files`: `mark_books` (a book as its path, its identifier and a hash of its
// content, so that marks follow a moved or renamed file and a new edition of
// the same identifier) and `marks` (one row per mark).
//
// Every change is its own small transaction, written before the call returns:
// a reader that ends right after a highlight keeps it.
//
// Threads: any; the library's connection is shared (DataStore) and the
// store's operations are serialised by a lock of their own.
class MarkStore {
public:
    struct Book {
        std::string filename;   // bytes, as recorded in `files`
        std::string identifier; // the book's own identifier, "" when it names none
        std::string hash;       // contentHash() of the file
    };
    // What a merge did (import).
    struct Merge {
        int placed = 0;     // new marks stored
        int merged = 0;     // marks at a place already marked (a missing note or label taken over)
        int duplicates = 0; // the same mark already there: skipped
        int failed = 0;     // the library refused them
    };

    // At most this many marks are kept per book.
    static constexpr size_t kMaxMarksPerBook = 50000;

    // Creates the tables when missing (may run on every start); false, logged, when it cannot.
    static bool createTables(DataStore& store);
    // SHA-256 of the file's bytes in hex; "" when it cannot be read.
    static std::string contentHash(const std::string& path);

    explicit MarkStore(DataStore& store);

    // The book's row, found by its content, then its path, then its
    // identifier (the row then takes the new path and hash); made when
    // missing and `create`. 0 when there is none or the library fails.
    long long bookId(const Book& book, bool create);
    // Every mark of a book, by entry and offset (entries by name; callers
    // order them by the reading order).
    std::vector<Mark> marks(long long book);
    // Stores a new mark (id, created and modified set); false when refused.
    bool add(long long book, Mark& mark);
    // Writes a stored mark's place, style, note and label (modified set).
    bool update(Mark& mark);
    bool remove(long long id);
    // Adds `incoming` marks of a book in one transaction: a mark of the same
    // kind at the same place is a duplicate (skipped), or takes over what
    // the stored one lacks (a note, a label).
    Merge merge(long long book, std::vector<Mark>& incoming);
    // Drops a book's marks and its row (by its recorded path).
    bool forget(const std::string& filename);

private:
    DataStore& m_store;
    std::mutex m_mutex;
};

} // namespace tf
