#pragma once

#include <string>
#include <vector>

namespace tf {

// A font file a book carries, as the bytes given to the font system: WOFF and
// WOFF2 unpacked to the OpenType/TrueType file they hold, and the font's
// names replaced by one of the reader's, so that it is found only by that
// name (a book's font must not stand in for a family of the system, nor
// be found by another book under its own name).
class FontFile {
public:
    // What a font file says of itself.
    struct Info {
        std::vector<std::string> families; // its own family names (UTF-8), as the file writes them
        int weight = 400;                  // OS/2 weight class
        bool italic = false;
    };

    // `bytes` (OpenType, TrueType, WOFF or WOFF2) as an OpenType/TrueType file
    // whose family is `family`; "" when they are no font this can read
    // (collections, damaged files). `info` gets what the file said of itself.
    static std::string renamed(const std::string& bytes, const std::string& family, Info* info = nullptr);

    // WOFF and WOFF2 unpacked; other bytes as they are; "" on damage.
    static std::string unpacked(const std::string& bytes);

    // Largest font accepted, unpacked.
    static constexpr size_t kMaxBytes = 64u * 1024 * 1024;
};

} // namespace tf
