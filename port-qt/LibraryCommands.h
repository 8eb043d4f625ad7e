#pragma once

#include <cstdio>
#include <string>

namespace tf {

// The library from the command line (orinel-render --library-add and
// --library-list), on the database the reader uses, and the SVG cover
// thumbnails the library's import asks the toolkit for.
class LibraryCommands {
public:
    // Imports the books below `folder`; prints "added N, known N, refused N,
    // S s" and then one line per refused file (path, tab, reason). 0, or 3 when
    // the folder is none, 5 when there is no library.
    static int addFolder(const std::string& folder, FILE* out);
    // Prints the books, tab-separated: title, authors, series (with its
    // number), progress ("42%", "" never opened, "missing" for a file that is
    // gone), path. `sort` as Library::sortOf takes it ("" for last read).
    // 2 for an unknown sort key.
    static int list(const std::string& words, const std::string& sort, FILE* out);

    // Writes an SVG cover as a PNG `height` pixels high; true when written.
    // Safe off the window thread.
    static bool svgThumbnail(const std::string& svg, int height, const std::string& path);
};

} // namespace tf
