/*
 * Rewrites a sheet whose comments are gone so that namespace-prefixed selectors can match in the
 * layout engine. Rewriter walks the sheet once from m_at, appending to m_out. rules() copies
 * whitespace and stray text, hands at-rules to atRule(), and passes each selector prelude through
 * selectors() before copying its block unchanged. Each @namespace rule is recorded in m_namespaces
 * by declare() and dropped from the output, so a prefix affects only the selectors that come after
 * its declaration. attributeName() uses attributePrefix() to write attribute names the way XHTML
 * spells them.
 */
#include "src/CssNamespaces.h"

#include <cctype>
#include <map>

#include "utility/text.h"

namespace tf {

namespace {

bool isIdent(unsigned char c) {
    // Every byte of 0x80 or above counts as part of a name, so a UTF-8 name is never split in the
    // middle.
    return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80;
}

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The prefix books write for a namespace in XHTML attribute names.
std::string attributePrefix(const std::string& uri, const std::string& declared) {
    struct Known {
        const char* uri;
        const char* prefix;
    };
    static const Known kKnown[] = {{"http://www.idpf.org/2007/ops", "epub"},
                                   {"http://www.w3.org/XML/1998/namespace", "xml"},
                                   {"http://www.w3.org/1999/xlink", "xlink"},
                                   {"http://www.w3.org/2001/10/synthesis", "ssml"}};
    for (const Known& k : kKnown)
        if (uri == k.uri)
            return k.prefix;
    // For an unknown URI the sheet's own prefix is used, lowercased: "[E|x]" declared with an
    // unknown URI becomes "[e:x]".
    return str2lower(declared);
}

class Rewriter {
public:
    explicit Rewriter(const std::string& css) : m_in(css) {}

    // rules() stops at a "}" it did not open; the loop below copies that "}" and resumes, so
    // nothing after a stray brace is lost.
    std::string run() {
        rules();
        // A stray "}" at the top: copy it and go on, as the engine would skip it.
        while (m_at < m_in.size()) {
            m_out += m_in[m_at++];
            rules();
        }
        return std::move(m_out);
    }

private:
    // Index after the string that starts at `at`.
    size_t stringEnd(size_t at) const {
        const char quote = m_in[at];
        size_t i = at + 1;
        while (i < m_in.size() && m_in[i] != quote) {
            if (m_in[i] == '\\')
                ++i;
            ++i;
        }
        // An unclosed string, or an escape as its last character, would otherwise point past the
        // end; min keeps the index at size().
        return std::min(i + 1, m_in.size());
    }

    // The first "{", ";" or "}" from `at` outside strings and brackets.
    size_t preludeEnd(size_t at) const {
        // Brackets are counted so that a ";" or "{" inside "[...]" or "(...)" does not end the
        // prelude; a closer seen at depth 0 is ignored.
        int depth = 0;
        size_t i = at;
        while (i < m_in.size()) {
            const char c = m_in[i];
            if (c == '"' || c == '\'') {
                i = stringEnd(i);
                continue;
            }
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '(' || c == '[')
                ++depth;
            else if ((c == ')' || c == ']') && depth > 0)
                --depth;
            else if (depth == 0 && (c == '{' || c == ';' || c == '}'))
                return i;
            ++i;
        }
        return m_in.size();
    }

    // Index after the "}" that closes the block opening at `at`.
    size_t blockEnd(size_t at) const {
        // `at` is the "{", so depth becomes 1 there; a block that never closes runs to the end of
        // the sheet.
        int depth = 0;
        size_t i = at;
        while (i < m_in.size()) {
            const char c = m_in[i];
            if (c == '"' || c == '\'') {
                i = stringEnd(i);
                continue;
            }
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0)
                return i + 1;
            ++i;
        }
        return m_in.size();
    }

    // Rules up to the "}" that ends the enclosing block (left unread) or the end.
    void rules() {
        while (m_at < m_in.size()) {
            const char c = m_in[m_at];
            if (isSpace(static_cast<unsigned char>(c))) {
                m_out += c;
                ++m_at;
                continue;
            }
            if (c == '}')
                return;
            const size_t end = preludeEnd(m_at);
            if (c == '@') {
                atRule(end);
                continue;
            }
            // An ordinary rule: only the prelude is rewritten, because the block holds
            // declarations, not selectors.
            if (end < m_in.size() && m_in[end] == '{') {
                m_out += selectors(m_in.substr(m_at, end - m_at));
                const size_t close = blockEnd(end);
                m_out.append(m_in, end, close - end);
                m_at = close;
            } else {
                // A stray ";" or text up to a "}": as it is.
                const size_t stop = end < m_in.size() && m_in[end] == ';' ? end + 1 : end;
                m_out.append(m_in, m_at, stop - m_at);
                m_at = stop;
            }
        }
    }

    void atRule(size_t end) {
        size_t k = m_at + 1;
        while (k < end && isIdent(static_cast<unsigned char>(m_in[k])))
            ++k;
        // The name is the run of name characters after "@", lowercased, so "@NAMESPACE" is handled
        // like "@namespace".
        const std::string name = str2lower(m_in.substr(m_at + 1, k - m_at - 1));
        const bool block = end < m_in.size() && m_in[end] == '{';
        // A recorded @namespace is left out of the output, and the ";" that ends it is skipped as
        // well.
        if (name == "namespace" && !block) {
            declare(m_in.substr(k, end - k));
            m_at = end < m_in.size() && m_in[end] == ';' ? end + 1 : end;
            return;
        }
        // A conditional group: its header up to and including "{" is copied, the rules inside are
        // rewritten recursively, and the closing "}" is copied if the sheet has one.
        if (block && (name == "media" || name == "supports" || name == "document" || name == "-moz-document")) {
            m_out.append(m_in, m_at, end + 1 - m_at);
            m_at = end + 1;
            rules();
            if (m_at < m_in.size()) {
                m_out += '}';
                ++m_at;
            }
            return;
        }
        // Any other at-rule, such as @font-face, is copied whole with its block or up to its ";".
        const size_t stop = block ? blockEnd(end) : (end < m_in.size() && m_in[end] == ';' ? end + 1 : end);
        m_out.append(m_in, m_at, stop - m_at);
        m_at = stop;
    }

    // "[prefix] (string | url(...))".
    void declare(const std::string& prelude) {
        size_t i = 0;
        auto skipSpace = [&] {
            while (i < prelude.size() && isSpace(static_cast<unsigned char>(prelude[i])))
                ++i;
        };
        skipSpace();
        std::string prefix;
        const size_t start = i;
        while (i < prelude.size() && isIdent(static_cast<unsigned char>(prelude[i])))
            ++i;
        prefix = prelude.substr(start, i - start);
        // A prelude without a prefix starts with "url(", which was read as a name; rewind so that
        // it is parsed as the URI.
        if (str2lower(prefix) == "url" && i < prelude.size() && prelude[i] == '(') {
            prefix.clear();
            i = start;
        }
        skipSpace();
        std::string uri;
        if (i < prelude.size() && (prelude[i] == '"' || prelude[i] == '\'')) {
            const size_t close = prelude.find(prelude[i], i + 1);
            if (close == std::string::npos)
                return;
            // The quoted URI is taken up to the next matching quote, with no escape handling.
            uri = prelude.substr(i + 1, close - i - 1);
        } else if (prelude.compare(i, 4, "url(") == 0 || prelude.compare(i, 4, "URL(") == 0) {
            const size_t close = prelude.find(')', i);
            if (close == std::string::npos)
                return;
            uri = prelude.substr(i + 4, close - i - 4);
            trim(uri);
            if (uri.size() >= 2 && (uri.front() == '"' || uri.front() == '\'') && uri.back() == uri.front())
                uri = uri.substr(1, uri.size() - 2);
        } else {
            return; // malformed: CSS ignores it
        }
        // A later declaration of the same prefix replaces the earlier one.
        m_namespaces[prefix] = uri;
    }

    // The empty prefix, which stands for the default namespace, is never treated as declared, so a
    // default namespace changes nothing.
    bool declared(const std::string& prefix) const { return !prefix.empty() && m_namespaces.count(prefix); }

    std::string selectors(const std::string& text) const {
        // This is the same test as mayNeed(): a prelude with neither "|" nor "\:" cannot change.
        if (text.find('|') == std::string::npos && text.find("\\:") == std::string::npos)
            return text;
        std::string out;
        size_t i = 0;
        bool inBracket = false;
        while (i < text.size()) {
            const char c = text[i];
            // Quoted values inside brackets are copied whole, so a "|" inside "[title='a|b']" is
            // left alone.
            if (inBracket && (c == '"' || c == '\'')) {
                size_t close = i + 1;
                while (close < text.size() && text[close] != c)
                    close += text[close] == '\\' ? 2 : 1;
                close = std::min(close + 1, text.size());
                out.append(text, i, close - i);
                i = close;
                continue;
            }
            if (c == '[' && !inBracket) {
                inBracket = true;
                out += c;
                ++i;
                i = attributeName(text, i, out);
                continue;
            }
            if (c == ']' && inBracket) {
                // A "||" pair, the column combinator, is not treated as a namespace separator.
                inBracket = false;
            } else if (c == '|' && !inBracket && (i + 1 >= text.size() || text[i + 1] != '|')) {
                // A type selector's prefix: the trailing name or "*" written so far.
                size_t p = out.size();
                // Example: with "svg" declared, when "svg|rect" reaches its "|", out ends in
                // "svg". p walks back to its start, the prefix is erased, and "rect" follows. In
                // "*|p", "*" is not a name character, so the check below takes it instead.
                while (p > 0 && isIdent(static_cast<unsigned char>(out[p - 1])))
                    --p;
                if (p == out.size() && p > 0 && out[p - 1] == '*')
                    --p;
                const std::string prefix = out.substr(p);
                if (prefix == "*" || declared(prefix)) {
                    out.erase(p);
                    ++i;
                    continue;
                }
            }
            out += c;
            ++i;
        }
        return out;
    }

    // The attribute name after "[" at `i` (namespace applied); returns where the rest begins.
    size_t attributeName(const std::string& text, size_t i, std::string& out) const {
        // Example: with "epub" declared, "[epub|type~=x]" reads "epub", writes "epub:" and returns
        // just after the "|", so the main loop copies "type~=x]".
        while (i < text.size() && isSpace(static_cast<unsigned char>(text[i])))
            out += text[i++];
        // A "|" directly followed by "=" is the "|=" operator, not a namespace bar.
        const bool bar = i < text.size() && text[i] == '|' && (i + 1 >= text.size() || text[i + 1] != '=');
        if (bar)
            return i + 1; // "[|name]": no namespace, the plain name
        if (text.compare(i, 2, "*|") == 0 && (i + 2 >= text.size() || text[i + 2] != '='))
            return i + 2; // any namespace: the plain name stands for them
        size_t k = i;
        std::string name;
        while (k < text.size()) {
            // "\:" joins the name as a plain ":", so "[epub\:type]" comes out as "[epub:type]".
            if (text.compare(k, 2, "\\:") == 0) {
                name += ':';
                k += 2;
            } else if (isIdent(static_cast<unsigned char>(text[k]))) {
                name += text[k++];
            } else {
                break;
            }
        }
        if (k < text.size() && text[k] == '|' && (k + 1 >= text.size() || text[k + 1] != '=') && declared(name)) {
            out += attributePrefix(m_namespaces.at(name), name) + ":";
            return k + 1;
        }
        // With an undeclared prefix the name is written unchanged. The caller is then inside the
        // bracket, so the "|" that follows is copied as is.
        out += name;
        return k;
    }

    // This holds a reference to the caller's text, so a Rewriter must not outlive the string it
    // was built on.
    const std::string& m_in;
    size_t m_at = 0;
    std::string m_out;
    std::map<std::string, std::string> m_namespaces;
};

} // namespace

bool CssNamespaces::mayNeed(const std::string& css) {
    // A sheet with neither "|" nor "\:" is returned by rewrite() exactly as it is, including any
    // @namespace rules it holds.
    return css.find('|') != std::string::npos || css.find("\\:") != std::string::npos;
}

std::string CssNamespaces::rewrite(const std::string& css) {
    if (!mayNeed(css))
        return css;
    return Rewriter(css).run();
}

} // namespace tf
