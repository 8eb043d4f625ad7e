/*
 * Standalone byte-string helpers: white-space trimming and splitting, number parsing, whole-file
 * reading, writing and SHA-256 hashing, and base64, URL and XML encoding. The functions keep no
 * shared state. A few build on each other: is_space sets the white space for the trims, for
 * collapse_spaces and for both splitters; str_replace hands off to ReplaceAll; xml_escape wraps
 * xml_escape_into; url_decode reads digits through hex_value. Bytes of 0x80 and above pass through
 * every function untouched, so UTF-8 text keeps its multi-byte sequences.
 */
#include "utility/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

extern "C" {
#include <b64/cdecode.h>
}

namespace tf {

bool is_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

std::string collapse_spaces(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (is_space(c)) {
            // A space seen before any output is dropped, and a pending space is only written out
            // ahead of the next visible character, so "  a  b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string file_sha256(const std::string& path) {
    // The deleters close the file and free the digest context on every early return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::string();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::string();
    std::string buffer(1 << 16, '\0');
    size_t read;
    while ((read = std::fread(&buffer[0], 1, buffer.size(), file.get())) > 0)
        if (EVP_DigestUpdate(context.get(), buffer.data(), read) != 1)
            return std::string();
    // A read error ends the loop just as end of file does, so it is checked here to avoid
    // returning a digest of partial content.
    if (std::ferror(file.get()))
        return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::vector<std::string> explode(const std::string& text, const char& separator) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            // Empty pieces, as from ",," or a leading separator, are skipped; the others are
            // trimmed at both ends.
            if (!piece.empty())
                out.push_back(trim(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        out.push_back(trim(piece));
    return out;
}

std::string rtrim(std::string& text) {
    size_t e = text.size();
    while (e > 0 && is_space(text[e - 1]))
        --e;
    text.erase(e);
    return text;
}

std::string ltrim(std::string& text) {
    size_t b = 0;
    while (b < text.size() && is_space(text[b]))
        ++b;
    text.erase(0, b);
    return text;
}

std::string trim(std::string& text) {
    // The argument itself loses its trailing white space here, while its leading white space is
    // only removed from the copy that is returned.
    rtrim(text);
    std::string copy = text;
    return ltrim(copy);
}

std::string str2lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int str2int(const char* text, int /*base*/) {
    if (!text)
        return 0;
    // atoi rules without its undefined behaviour on overflow: clamp instead.
    while (*text == ' ' || (*text >= 9 && *text <= 13))
        ++text;
    bool neg = false;
    if (*text == '+' || *text == '-')
        neg = (*text++ == '-');
    long long v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + (*text++ - '0');
        // The cap is one above INT_MAX so that "-2147483648" and larger negatives still reach
        // INT_MIN after negation; the positive side is clamped again below.
        if (v > 2147483648LL)
            v = 2147483648LL;
    }
    if (neg)
        v = -v;
    if (v > 2147483647LL)
        v = 2147483647LL;
    return static_cast<int>(v);
}

void file_get_contents(std::string path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    std::fclose(f);
    // `out` is replaced only when the file opened, so a missing file leaves the caller's string as
    // it was.
    out.swap(data);
}

long file_put_contents(std::string path, unsigned char* data, long length) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    long written = 0;
    // With a length of zero or below, nothing is written, but the file is still created or
    // truncated.
    if (length > 0 && data)
        written = static_cast<long>(std::fwrite(data, 1, static_cast<size_t>(length), f));
    bool ok = std::fclose(f) == 0;
    // A short write (full disk) is a failure, not a success.
    if (!ok || written != (length > 0 ? length : 0))
        return -1;
    return length;
}

std::string shortify(std::string text, unsigned limit) {
    if (text.size() <= limit)
        return text;
    unsigned h = limit / 2;
    // The result holds 2*(limit/2)+2 characters and can run past `limit`: with limit 10, a
    // 20-character text becomes 5 + ".." + 5 = 12 characters.
    return text.substr(0, h) + ".." + text.substr(text.size() - h);
}

std::string base64_decode(std::string text) {
    // Keep only alphabet characters: the decoder then never sees '=' or breaks.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/')
            clean.push_back(c);
    }
    // Four input characters decode to at most three bytes, so clean.size() bytes always leave
    // room; the buffer is then cut to the count the decoder reports.
    std::string out(clean.size(), '\0');
    base64_decodestate state;
    base64_init_decodestate(&state);
    int n = base64_decode_block(clean.data(), static_cast<int>(clean.size()), &out[0], &state);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool beginsWith(std::string text, const char* prefix) {
    if (!prefix)
        return true;
    size_t n = std::strlen(prefix);
    return n <= text.size() && text.compare(0, n, prefix) == 0;
}

bool endsWith(std::string text, const char* suffix) {
    if (!suffix)
        return true;
    size_t n = std::strlen(suffix);
    return n <= text.size() && text.compare(text.size() - n, n, suffix) == 0;
}

std::string ReplaceAll(std::string subject, const std::string& search, const std::string& replacement) {
    if (search.empty())
        return subject;  // would never end otherwise
    size_t pos = 0;
    while ((pos = subject.find(search, pos)) != std::string::npos) {
        subject.replace(pos, search.size(), replacement);
        // The search resumes after the inserted text, so a replacement that contains `search` is
        // never matched again: replacing "a" with "aa" in "aa" gives "aaaa".
        pos += replacement.size();
    }
    return subject;
}

std::string str_replace(std::string subject, const std::string& search, const std::string& replacement) {
    if (search.empty() || subject.empty())
        return subject;
    return ReplaceAll(std::move(subject), search, replacement);
}

void explode2(std::string text, std::string separator, std::vector<std::string>& out) {
    // With no separator, the whole text comes back as one element, trimmed on the left only.
    if (separator.empty()) {
        out.push_back(ltrim(text));
        return;
    }
    for (;;) {
        size_t pos = text.find(separator);
        if (pos == std::string::npos) {
            out.push_back(ltrim(text));
            return;
        }
        std::string part = text.substr(0, pos);
        // Pieces before a separator are trimmed at both ends and kept even when empty; the last
        // piece is only left-trimmed. "a , b ," split on "," gives "a", "b", "".
        out.push_back(trim(part));
        text.erase(0, pos + separator.size());
    }
}

bool is_numeric(const std::string& text, int* sign) {
    if (text.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    // A leading '-' is accepted only when the caller passes `sign` to receive it; on any other
    // input *sign is never written.
    if (text[0] == '-') {
        if (!sign)
            return false;
        negative = true;
        i = 1;
    }
    if (i >= text.size())
        return false;
    // Any mix of digits and dots passes, so "1.2.3" and "." count as numeric, while "" and a lone
    // "-" do not.
    for (; i < text.size(); ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
            return false;
    if (negative)
        *sign = -1;
    return true;
}

std::string str2safe(std::string text) {
    for (char& c : text)
        if (c == '\'' || c == '#' || c == '/' || c == '"' || c == ' ')
            c = '_';
    return text;
}

uint32_t str2id(std::string text) {
    // FNV-1a over the bytes: each byte is XORed in before the multiply, so equal texts always give
    // equal ids, but different texts may collide.
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string url_encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Letters, digits, "-_.~" and "/" stay, so path separators survive; every other byte
        // becomes "%" and two upper-case hex digits, for example a space becomes "%20".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

void xml_escape_into(std::string& out, const char* text, size_t size, bool quotes) {
    for (size_t i = 0; i < size; ++i) {
        char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotes ? "&quot;" : "\""; break;
        case '\'': out += quotes ? "&#39;" : "'"; break;
        default:
            // The comparison is made on the unsigned value so that bytes of 0x80 and above are not
            // taken as control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out.push_back(' ');
            else
                out.push_back(c);
        }
    }
}

std::string xml_escape(const std::string& text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    xml_escape_into(out, text.data(), text.size(), quotes);
    return out;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A -1 here marks a character that is not a hex digit, which url_decode treats as "no escape".
    return -1;
}

std::string url_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "%4" at the end or "%zz" is copied as it stands, and "+" is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace tf
