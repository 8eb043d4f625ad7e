/*
 * Turns WOFF and WOFF2 fonts into plain OpenType (sfnt) bytes, and can rename a font so that it
 * reports a chosen family. unpacked looks at the magic bytes: WOFF tables are inflated with zlib
 * and rebuilt into an sfnt by sfntOf, WOFF2 goes through the woff2 library, and other bytes pass
 * through unchanged. renamed walks the sfnt table directory and reads family names from the name
 * table and weight and italic from OS/2. It then appends a new name table and points the existing
 * name record at it. All multi-byte fields are big-endian, and sizes are capped by
 * FontFile::kMaxBytes.
 */
#include "utility/FontFile.h"

#include <woff2/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "utility/log.h"

namespace tf {

namespace {

// Reads a big-endian 32-bit value; the caller must make sure four bytes exist at `at`.
uint32_t u32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}
uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((uint8_t(s[at]) << 8) | uint8_t(s[at + 1]));
}
void put32(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}
void append32(std::string& s, uint32_t v) {
    // Grows the string first, so put32 writes into the four new bytes.
    s.resize(s.size() + 4);
    put32(s, s.size() - 4, v);
}
void append16(std::string& s, uint16_t v) {
    s.resize(s.size() + 2);
    put16(s, s.size() - 2, v);
}

bool isSfnt(const std::string& s) {
    if (s.size() < 12)
        return false;
    const uint32_t tag = u32(s, 0);
    // The sfnt version tag must be one of three known values; the header takes 12 bytes.
    return tag == 0x00010000 || tag == 0x4F54544F /* OTTO */ || tag == 0x74727565 /* true */;
}

// Sums big-endian 32-bit words with wraparound; a last partial word is padded with zero bytes, so
// "abcde" adds 'e' << 24.
uint32_t checksum(const std::string& s, size_t at, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < length ? uint8_t(s[at + i + k]) : 0);
        sum += word;
    }
    return sum;
}

// The header and table records of an OpenType file around `tables`
// (tag, bytes), sorted by tag as the format asks.
std::string sfntOf(uint32_t flavor, std::vector<std::pair<uint32_t, std::string>> tables) {
    // Table records must be sorted by tag, and the tables are laid out in that same order.
    std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint16_t n = static_cast<uint16_t>(tables.size());
    // `power` becomes the largest power of two not above n, and `log` its exponent; for n = 10
    // that is 8 and 3, giving fields of 128, 3 and 160 - 128 = 32.
    uint16_t power = 1, log = 0;
    while (power * 2 <= n) {
        power = static_cast<uint16_t>(power * 2);
        ++log;
    }
    std::string out;
    append32(out, flavor);
    append16(out, n);
    append16(out, static_cast<uint16_t>(power * 16));
    append16(out, log);
    append16(out, static_cast<uint16_t>(n * 16 - power * 16));
    // Table data starts after the 12-byte header and one 16-byte record per table, which is 172
    // for ten tables; each offset then grows by the table's length rounded up to 4.
    size_t offset = 12 + 16 * size_t(n);
    for (const auto& t : tables) {
        append32(out, t.first);
        append32(out, checksum(t.second, 0, t.second.size()));
        append32(out, static_cast<uint32_t>(offset));
        append32(out, static_cast<uint32_t>(t.second.size()));
        offset += (t.second.size() + 3) & ~size_t(3);
    }
    for (const auto& t : tables) {
        out += t.second;
        // Pads each table to a 4-byte boundary so that the next one starts where its record says.
        out.resize((out.size() + 3) & ~size_t(3), '\0');
    }
    return out;
}

std::string fromWoff(const std::string& w) {
    // A WOFF header is 44 bytes, followed by one 20-byte directory entry per table; zero tables is
    // rejected.
    if (w.size() < 44)
        return std::string();
    const uint16_t n = u16(w, 12);
    if (size_t(44) + 20 * size_t(n) > w.size() || n == 0)
        return std::string();
    std::vector<std::pair<uint32_t, std::string>> tables;
    size_t total = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const size_t rec = 44 + 20 * size_t(i);
        const uint32_t tag = u32(w, rec), offset = u32(w, rec + 4), comp = u32(w, rec + 8), orig = u32(w, rec + 12);
        // The bounds are tested as comp > size - offset so that the sum cannot overflow; each
        // original length and their running total stay within kMaxBytes.
        if (offset > w.size() || comp > w.size() - offset || orig > FontFile::kMaxBytes)
            return std::string();
        total += orig;
        if (total > FontFile::kMaxBytes)
            return std::string();
        std::string table;
        // A shorter stored length means zlib data, which must inflate to exactly the original
        // length; equal lengths mean stored as is; longer is rejected.
        if (comp < orig) {
            table.resize(orig);
            uLongf length = orig;
            if (uncompress(reinterpret_cast<Bytef*>(&table[0]), &length,
                           reinterpret_cast<const Bytef*>(w.data() + offset), comp) != Z_OK ||
                length != orig)
                return std::string();
        } else if (comp == orig) {
            table = w.substr(offset, orig);
        } else {
            return std::string();
        }
        tables.emplace_back(tag, std::move(table));
    }
    // The flavor at byte 4 becomes the sfnt version, and sfntOf computes fresh checksums and
    // offsets.
    return sfntOf(u32(w, 4), std::move(tables));
}

std::string fromWoff2(const std::string& w) {
    const auto* data = reinterpret_cast<const uint8_t*>(w.data());
    // A final size of zero means the header could not be read; the sink is also capped so
    // conversion cannot grow past kMaxBytes.
    const size_t size = woff2::ComputeWOFF2FinalSize(data, w.size());
    if (size == 0 || size > FontFile::kMaxBytes)
        return std::string();
    std::string out(size, '\0');
    woff2::WOFF2StringOut sink(&out);
    sink.SetMaxSize(FontFile::kMaxBytes);
    if (!woff2::ConvertWOFF2ToTTF(data, w.size(), &sink))
        return std::string();
    // Trims the buffer to the bytes the sink actually wrote.
    out.resize(sink.Size());
    return out;
}

std::string utf16beToUtf8(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint32_t c = u16(s, i);
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x1F600, four UTF-8 bytes. A lone surrogate is encoded as it stands, and an odd last
        // byte is dropped.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < s.size()) {
            const uint32_t lo = u16(s, i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Family names (IDs 1 and 16) of a name table.
void familiesOf(const std::string& s, size_t at, size_t length, std::vector<std::string>& out) {
    // Bytes 2 and 4 of the table hold the record count and the start of the string storage;
    // records are 12 bytes each, and a record running past the table ends the scan.
    if (length < 6)
        return;
    const uint16_t count = u16(s, at + 2), strings = u16(s, at + 4);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t rec = at + 6 + 12 * size_t(i);
        if (rec + 12 > at + length)
            break;
        const uint16_t platform = u16(s, rec), id = u16(s, rec + 6), len = u16(s, rec + 8), off = u16(s, rec + 10);
        if (id != 1 && id != 16)
            continue;
        const size_t from = at + strings + off;
        // Strings lying outside the table are skipped rather than failing the font.
        if (from + len > at + length)
            continue;
        std::string raw = s.substr(from, len);
        std::string name;
        // Platforms 0 and 3 store UTF-16BE; platform 1 strings are taken only when every byte is
        // ASCII, and other strings are skipped.
        if (platform == 0 || platform == 3)
            name = utf16beToUtf8(raw);
        else if (platform == 1 && std::all_of(raw.begin(), raw.end(), [](char c) { return uint8_t(c) < 0x80; }))
            name = raw;
        // Empty names and names already found are not added, so a family given on several
        // platforms appears once.
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    }
}

// A name table naming the font `family` alone (Windows, US English).
std::string nameTable(const std::string& family) {
    // The PostScript name keeps only printable ASCII, without spaces or the listed delimiters;
    // bytes at or above 0x80 are negative as char and so are dropped too.
    const std::string postscript = [&] {
        std::string p;
        for (char c : family)
            if (c > ' ' && c < 0x7F && !std::strchr("[](){}<>/%", c))
                p += c;
        return p;
    }();
    const std::pair<uint16_t, std::string> names[] = {
        {1, family}, {2, "Regular"}, {4, family}, {6, postscript}};
    std::string strings;
    std::string out;
    append16(out, 0);
    append16(out, 4);
    // Format 0, four records, and the strings begin after the 6-byte header and 4 × 12 bytes of
    // records, at 54.
    append16(out, static_cast<uint16_t>(6 + 12 * 4));
    for (const auto& n : names) {
        std::string utf16;
        for (unsigned char c : n.second) // the names made here are ASCII
            utf16 += std::string{'\0', char(c)};
        append16(out, 3);
        append16(out, 1);
        append16(out, 0x409);
        append16(out, n.first);
        append16(out, static_cast<uint16_t>(utf16.size()));
        // Each string's offset is the length of the strings stored before it.
        append16(out, static_cast<uint16_t>(strings.size()));
        strings += utf16;
    }
    return out + strings;
}

} // namespace

std::string FontFile::unpacked(const std::string& bytes) {
    // Only the first four bytes decide the format; anything unrecognised is returned unchanged.
    if (bytes.size() >= 4 && bytes.compare(0, 4, "wOFF") == 0)
        return fromWoff(bytes);
    if (bytes.size() >= 4 && bytes.compare(0, 4, "wOF2") == 0)
        return fromWoff2(bytes);
    return bytes;
}

std::string FontFile::renamed(const std::string& bytes, const std::string& family, Info* info) {
    std::string s = unpacked(bytes);
    // Unreadable WOFF data comes back empty and fails the sfnt check here.
    if (!isSfnt(s) || s.size() > kMaxBytes)
        return std::string();
    const uint16_t n = u16(s, 4);
    if (12 + 16 * size_t(n) > s.size())
        return std::string();
    size_t nameRecord = 0;
    Info found;
    for (uint16_t i = 0; i < n; ++i) {
        const size_t rec = 12 + 16 * size_t(i);
        const uint32_t tag = u32(s, rec), offset = u32(s, rec + 8), length = u32(s, rec + 12);
        // Any table record pointing outside the file rejects the whole font.
        if (offset > s.size() || length > s.size() - offset)
            return std::string();
        if (tag == 0x6E616D65 /* name */) {
            nameRecord = rec;
            familiesOf(s, offset, length, found.families);
        } else if (tag == 0x4F532F32 /* OS/2 */ && length >= 64) {
            // OS/2 weight is at byte 4, clamped to 1..1000; bit 0 of the 16-bit field at byte 62
            // marks italic, and tables shorter than 64 bytes are ignored.
            found.weight = std::clamp<int>(u16(s, offset + 4), 1, 1000);
            found.italic = (u16(s, offset + 62) & 1) != 0;
        }
    }
    // Records start at byte 12, so 0 can only mean that no name table was found, and such a font
    // is refused.
    if (!nameRecord)
        return std::string();
    // The new names go at the end; the old ones stay, named by no record.
    s.resize((s.size() + 3) & ~size_t(3), '\0');
    const std::string table = nameTable(family);
    // Only the name record's checksum, offset and length change, and its tag stays; the new offset
    // is the padded end of the file.
    put32(s, nameRecord + 4, checksum(table, 0, table.size()));
    put32(s, nameRecord + 8, static_cast<uint32_t>(s.size()));
    put32(s, nameRecord + 12, static_cast<uint32_t>(table.size()));
    s += table;
    s.resize((s.size() + 3) & ~size_t(3), '\0');
    // Info is written only on success, and it describes the original font, not the new name.
    if (info)
        *info = found;
    return s;
}

} // namespace tf
