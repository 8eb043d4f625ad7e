#pragma once

#include <string>

namespace tf {

// One of the reader's own marks in a book: a highlight (with or without a
// note) or a bookmark. Its place is a text anchor as reading positions are
// kept: the reading-order entry and character offsets (Unicode code points
// of the entry's EntryText), with the quoted text and some context on both
// sides to find it again when the book's text changes.
struct Mark {
    enum Kind { HIGHLIGHT = 0, BOOKMARK = 1 };
    // Five colours and an underline; stored by name.
    enum Style { YELLOW = 0, GREEN, BLUE, PINK, PURPLE, UNDERLINE, STYLE_COUNT };
    // Where the anchor stands in the book as opened now.
    enum Status { PLACED = 0, MOVED, NOT_FOUND };

    long long id = 0; // the row in the library; 0 when not stored
    Kind kind = HIGHLIGHT;
    std::string entry; // reading-order entry name
    long start = 0;    // first character
    long end = 0;      // one past the last (start for a bookmark's place)
    std::string quote; // UTF-8: the marked text (a bookmark: its first words)
    std::string prefix, suffix; // UTF-8: the text just before and after
    Style style = YELLOW;
    std::string note;  // UTF-8, plain text, may hold line breaks
    std::string label; // UTF-8: a bookmark's label
    long long created = 0, modified = 0; // seconds since 1970
    Status status = PLACED;

    static const char* styleName(Style style);
    // YELLOW for a name that is none of them.
    static Style styleOf(const std::string& name);
};

} // namespace tf
