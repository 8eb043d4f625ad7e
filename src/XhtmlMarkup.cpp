#include "src/XhtmlMarkup.h"

#include <cstring>
#include <vector>

#include "readers/xhtml/XmlDoc.h"
#include "src/HtmlGuard.h"
#include "utility/text.h"

namespace tf {

namespace {

constexpr size_t npos = std::string::npos;

bool isWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool nameIs(const char* p, size_t n, const char* word) {
    if (std::strlen(word) != n)
        return false;
    for (size_t k = 0; k < n; ++k)
        if (lower(p[k]) != word[k])
            return false;
    return true;
}

bool nameIn(const char* p, size_t n, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (nameIs(p, n, w))
            return true;
    return false;
}

// Elements the HTML parser never keeps open (as the installed parser reads them).
bool isVoid(const char* p, size_t n) {
    return nameIn(p, n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                         "input", "isindex", "keygen", "link", "menuitem", "meta", "param", "source", "track", "wbr"});
}

enum class Raw { None, Style, Other };

// Elements whose content the HTML parser reads as text up to their end tag
// and shows as it stands (their character references are not decoded).
Raw rawKind(const char* p, size_t n) {
    if (nameIs(p, n, "style"))
        return Raw::Style;
    if (nameIs(p, n, "script"))
        return Raw::Other;
    return Raw::None;
}

enum Space { kHtml = 0, kSvg = 1, kMath = 2 };

// SVG and MathML elements whose content is HTML again.
bool integrationPoint(int ns, const char* p, size_t n) {
    if (ns == kSvg)
        return nameIn(p, n, {"foreignobject", "desc", "title"});
    if (ns == kMath)
        return nameIn(p, n, {"mi", "mo", "mn", "ms", "mtext"});
    return false;
}

void putUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The character a reference at `p` (its '&', `n` bytes to the end of the
// text) stands for, and its length; false when it is none XML defines, or
// stands for '<' (which could start an end tag in a style sheet).
bool reference(const char* p, size_t n, std::string& text, size_t& length) {
    const void* semi = std::memchr(p, ';', n < 16 ? n : 16);
    if (!semi)
        return false;
    length = static_cast<size_t>(static_cast<const char*>(semi) - p) + 1;
    const std::string name(p + 1, length - 2);
    text.clear();
    if (name == "amp")
        text = "&";
    else if (name == "gt")
        text = ">";
    else if (name == "quot")
        text = "\"";
    else if (name == "apos")
        text = "'";
    else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const size_t digits = hex ? 2 : 1;
        if (name.size() <= digits || name.size() > digits + 8)
            return false;
        unsigned long code = 0;
        for (size_t k = digits; k < name.size(); ++k) {
            const char c = lower(name[k]);
            const int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return false;
            code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        }
        if (code == 0 || code == '<' || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        putUtf8(text, code);
    }
    return !text.empty();
}

// One pass over the markup; the copy is made at the first change only.
class Rewriter {
public:
    Rewriter(const std::string& in, std::string& out) : s(in), m_out(out) {}

    bool run() {
        const size_t n = s.size();
        size_t i = 0;
        while (i < n) {
            const size_t lt = s.find('<', i);
            const size_t textEnd = lt == npos ? n : lt;
            if (!m_stack.empty() && m_stack.back().raw == Raw::Style)
                styleText(i, textEnd);
            if (lt == npos)
                break;
            i = markup(lt);
        }
        if (m_changed)
            m_out.append(s, m_done, npos);
        return m_changed;
    }

private:
    struct Open {
        int contentNs = kHtml; // the namespace its content is read in
        Raw raw = Raw::None;
        bool dropEnd = false;  // a void element: its end tag goes
        bool asPre = false;    // written as a pre element
    };

    // Writes `text` in place of s[a, b).
    void replace(size_t a, size_t b, const char* text, size_t length) {
        if (!m_changed) {
            m_changed = true;
            m_out.clear();
            m_out.reserve(s.size() + s.size() / 16 + 64);
        }
        m_out.append(s, m_done, a - m_done);
        m_out.append(text, length);
        m_done = b;
    }
    void replace(size_t a, size_t b, const std::string& text) { replace(a, b, text.data(), text.size()); }

    // A style sheet's text: references written out.
    void styleText(size_t a, size_t b) {
        std::string text;
        for (size_t k = a; k < b;) {
            const void* amp = std::memchr(s.data() + k, '&', b - k);
            if (!amp)
                break;
            k = static_cast<size_t>(static_cast<const char*>(amp) - s.data());
            size_t length = 0;
            if (reference(s.data() + k, b - k, text, length)) {
                replace(k, k + length, text);
                k += length;
            } else {
                ++k;
            }
        }
    }

    size_t skipPast(size_t from, const char* end) const {
        const size_t at = s.find(end, from);
        return at == npos ? s.size() : at + std::strlen(end);
    }

    size_t markup(size_t lt) {
        const size_t n = s.size();
        if (s.compare(lt, 4, "<!--") == 0)
            return skipPast(lt + 4, "-->");
        if (s.compare(lt, 9, "<![CDATA[") == 0)
            return cdata(lt);
        if (lt + 1 < n && s[lt + 1] == '!')
            return doctype(lt);
        if (lt + 1 < n && s[lt + 1] == '?')
            return skipPast(lt + 2, "?>");
        if (lt + 1 < n && s[lt + 1] == '/') {
            const size_t gt = s.find('>', lt + 2);
            if (gt == npos)
                return n;
            if (!m_stack.empty()) {
                if (m_stack.back().dropEnd)
                    replace(lt, gt + 1, "", 0);
                else if (m_stack.back().asPre)
                    replace(lt, gt + 1, "</pre>", 6);
                m_stack.pop_back();
            }
            return gt + 1;
        }
        return startTag(lt);
    }

    size_t cdata(size_t lt) {
        const size_t begin = lt + 9;
        size_t end = s.find("]]>", begin);
        const size_t past = end == npos ? s.size() : end + 3;
        if (end == npos)
            end = s.size();
        if (!m_stack.empty() && m_stack.back().raw != Raw::None && m_stack.back().contentNs == kHtml) {
            replace(lt, past, s.data() + begin, end - begin);
        } else {
            std::string text;
            xml_escape_into(text, s.data() + begin, end - begin, false);
            replace(lt, past, text);
        }
        return past;
    }

    size_t doctype(size_t lt) {
        int brackets = 0;
        for (size_t k = lt + 2; k < s.size(); ++k) {
            const char c = s[k];
            if (c == '"' || c == '\'') {
                const size_t close = s.find(c, k + 1);
                if (close == npos)
                    return s.size();
                k = close;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                return k + 1;
            }
        }
        return s.size();
    }

    size_t startTag(size_t lt) {
        const size_t n = s.size();
        const size_t nameBegin = lt + 1;
        size_t k = nameBegin;
        while (k < n && !isWs(s[k]) && s[k] != '/' && s[k] != '>')
            ++k;
        const size_t nameLength = k - nameBegin;
        if (nameLength == 0)
            return nameBegin; // a bare '<' (not in a well-formed page)
        size_t gt = npos;
        for (; k < n; ++k) {
            const char c = s[k];
            if (c == '"' || c == '\'') {
                const size_t close = s.find(c, k + 1);
                if (close == npos)
                    return n;
                k = close;
            } else if (c == '>') {
                gt = k;
                break;
            }
        }
        if (gt == npos)
            return n;
        const bool selfClosed = gt > nameBegin && s[gt - 1] == '/';
        const char* name = s.data() + nameBegin;
        const int ns = m_stack.empty() ? kHtml : m_stack.back().contentNs;
        if (ns == kHtml && isVoid(name, nameLength)) {
            if (!selfClosed) {
                // "<br></br>": the parser reads the end tag as a second "<br>".
                replace(gt, gt + 1, "/>", 2);
                Open open;
                open.dropEnd = true;
                m_stack.push_back(open);
            }
            return gt + 1;
        }
        // The HTML parser reads an xmp's content as text (references and
        // tags as they stand) and a plaintext's as text to the end of the
        // page; XML reads markup there. Both are shown as a pre is.
        const bool asPre = ns == kHtml && nameIn(name, nameLength, {"xmp", "plaintext"});
        if (asPre)
            replace(nameBegin, nameBegin + nameLength, "pre", 3);
        if (selfClosed) {
            // SVG and MathML elements are closed by the parser as written.
            if (ns == kHtml)
                replace(gt - 1, gt + 1, "></" + (asPre ? std::string("pre") : std::string(name, nameLength)) + ">");
            return gt + 1;
        }
        Open open;
        open.asPre = asPre;
        if (ns == kHtml && nameIn(name, nameLength, {"iframe", "noembed", "noframes"})) {
            // What XML holds in a frame (or for want of one) is markup, the
            // fallback a reader without frames shows; the HTML parser would
            // read it as text. It follows the element, which stays empty.
            const std::string end = "</" + std::string(name, nameLength) + ">";
            if (s.compare(gt + 1, end.size(), end) == 0)
                return gt + 1 + end.size();
            replace(gt, gt + 1, ">" + end);
            open.dropEnd = true;
            m_stack.push_back(open);
            return gt + 1;
        }
        if (ns == kHtml) {
            open.contentNs = nameIs(name, nameLength, "svg") ? kSvg : nameIs(name, nameLength, "math") ? kMath : kHtml;
            open.raw = rawKind(name, nameLength);
        } else {
            open.contentNs = integrationPoint(ns, name, nameLength) ? kHtml : ns;
        }
        m_stack.push_back(open);
        return gt + 1;
    }

    const std::string& s;
    std::string& m_out;
    size_t m_done = 0;
    bool m_changed = false;
    std::vector<Open> m_stack;
};

} // namespace

bool XhtmlMarkup::rewrite(const std::string& xml, std::string& out) {
    std::string written;
    if (!Rewriter(xml, written).run())
        return false;
    out = std::move(written);
    return true;
}

const std::string& XhtmlMarkup::forParser(const std::string& markup, std::string& storage) {
    // Beyond this the page is cut by HtmlGuard anyway, and not checked as XML.
    if (markup.empty() || markup.size() > HtmlGuard::kMaxBytes)
        return markup;
    std::string written;
    if (!Rewriter(markup, written).run() || !XmlDoc::wellFormed(markup))
        return markup;
    storage = std::move(written);
    return storage;
}

} // namespace tf
