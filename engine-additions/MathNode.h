#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tf {

// One element of a MathML formula as the layout and the text reading see it,
// taken from whichever parser read the page: its local name, the attributes
// that matter, the text of a token and the child elements in order.
struct MathNode {
    // Deeper elements are cut off (a WARN); their text is kept, flat.
    static constexpr int kMaxDepth = 64;

    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; // token elements (mi, mn, mo, mtext, ms): white space collapsed and trimmed
    std::vector<MathNode> children;

    const std::string* attribute(const char* name) const {
        for (const auto& a : attributes)
            if (a.first == name)
                return &a.second;
        return nullptr;
    }
    std::string attribute(const char* name, const std::string& fallback) const {
        const std::string* v = attribute(name);
        return v ? *v : fallback;
    }
    bool isToken() const {
        return tag == "mi" || tag == "mn" || tag == "mo" || tag == "mtext" || tag == "ms";
    }

    // A MathML name from a tag as written: lower case, any "prefix:" dropped.
    static std::string localName(const std::string& written) {
        std::string name = written.substr(written.find(':') == std::string::npos ? 0 : written.find(':') + 1);
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return name;
    }
    // The code points of UTF-8 text, each as its own string.
    static std::vector<std::string> codePoints(const std::string& text) {
        std::vector<std::string> out;
        for (unsigned char c : text) {
            if ((c & 0xC0) == 0x80 && !out.empty())
                out.back().push_back(static_cast<char>(c));
            else
                out.emplace_back(1, static_cast<char>(c));
        }
        return out;
    }
    // Collapses white space runs into one space and trims the ends.
    static std::string collapse(const std::string& text) {
        std::string out;
        bool space = false;
        for (char c : text) {
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                space = !out.empty();
                continue;
            }
            if (space)
                out.push_back(' ');
            space = false;
            out.push_back(c);
        }
        return out;
    }
};

} // namespace tf
