#pragma once

#include <string>

#include "readers/BookInfo.h"

namespace tf {

// Reads what a book file says about itself for the library: opens it with
// its own reader (no view, no library), off any thread.
class BookMetadata {
public:
    // "epub", "fb2" or "html" by the file's ending (".fb2.zip" is "fb2"); a
    // name without a known ending is told by its first bytes. "" for none.
    static std::string formatOf(const std::string& path);

    // The book's facts and cover bytes. False, with the reason in words in
    // `why`, for a file that is no book or cannot be read.
    static bool read(const std::string& path, BookInfo& info, std::string& why);

    // "Jane Austen" -> "Austen, Jane": the last word first, for books that give no sort form.
    static std::string sortForm(const std::string& name);
};

} // namespace tf
