#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "readers/BookInfo.h"

namespace tf {

class DataHelper;

// Brings every book below a folder into the library: EPUB, FictionBook
// (also zipped), HTML, XHTML and SVG files. A book already there (the same
// content, by hash) is not added twice; one whose recorded file is gone and
// turns up under another name keeps its entry, place and marks (the library
// follows it there); a file that cannot be read is listed with the reason.
//
// Threads: runs on the caller's thread (a worker's); the library's connection
// is shared. Progress is reported through the callback, from that thread.
class LibraryImport {
public:
    static constexpr int kThumbnailHeight = 120;

    struct Refusal {
        std::string path;
        std::string reason;
    };
    struct Result {
        int added = 0;
        int known = 0; // already there (same file or same content), moved ones included
        int moved = 0; // of those known: found again under another name
        std::vector<Refusal> refused;
        bool cancelled = false;
        double seconds = 0;
    };
    // (books done, books in all, the file being read).
    using Progress = std::function<void(int done, int total, const std::string& path)>;
    // Writes a thumbnail of an SVG cover to a PNG path; true when written.
    // The library decodes raster pictures itself; without this an SVG cover gives none.
    using SvgThumbnail = std::function<bool(const std::string& svg, int height, const std::string& path)>;

    // `batched`: the import writes a batch of books at a time in one
    // transaction (a disk write per batch instead of several per book). Only
    // for a library connection of the import's own: another user of a shared
    // one would find its transaction taken.
    explicit LibraryImport(DataHelper& library, SvgThumbnail svg = nullptr, bool batched = false);

    // The book files below `folder`, sorted; links are followed, each folder once.
    static std::vector<std::string> findBooks(const std::string& folder);
    // SHA-256 of the file's bytes as hex; "" when it cannot be read.
    static std::string contentHash(const std::string& path);

    // Imports the books below `folder`. `cancel`, when set, stops it between
    // two books (what is in stays in).
    Result addFolder(const std::string& folder, const std::atomic<bool>* cancel = nullptr,
                     const Progress& progress = nullptr);
    Result addFiles(const std::vector<std::string>& files, const std::atomic<bool>* cancel = nullptr,
                    const Progress& progress = nullptr);

    // Reads the books the library recorded before it had a catalogue (or
    // that a reader recorded without reading), up to `limit`; how many were read.
    int describePending(int limit, const std::atomic<bool>* cancel = nullptr);

    // Records one book file (as the reader does on opening it) and reads what
    // it says. 1 added, 0 known, -1 refused (`why` says why).
    int addFile(const std::string& path, std::string& why, bool* moved = nullptr);

private:
    std::string thumbnail(const std::string& path, const BookInfo& info);

    DataHelper& m_library;
    SvgThumbnail m_svg;
    bool m_batched;
};

} // namespace tf
