#pragma once

#include <string>
#include <vector>

namespace tf {

// What a book says about itself, for the library's catalogue. All text is
// UTF-8 as the book gives it, white space collapsed; "" or empty when the book
// does not say.
struct BookInfo {
    std::string format; // "epub", "fb2" or "html"
    std::string title;
    std::vector<std::string> authors;
    // One sort form per author ("Austen, Jane"), the book's own where it gives one.
    std::vector<std::string> authorSorts;
    std::string series;
    double seriesIndex = -1; // the book's number in its series; -1 unknown
    std::string language;
    std::string publisher;
    std::string year;
    std::string identifier;
    std::string description;
    std::vector<std::string> subjects;
    std::string coverEntry; // the cover picture's entry name; "" when none
    std::string cover;      // the cover picture's bytes
};

} // namespace tf
