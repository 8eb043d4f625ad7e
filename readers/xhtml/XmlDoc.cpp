/*
 * Parses an XML text in place with rapidxml, after a pre-scan that follows rapidxml's own
 * tokenizing to refuse element nesting deeper than kMaxDepth, since the parser recurses once per
 * level. Each document keeps its text in m_source because the parser writes into that buffer and
 * its nodes point into it. parse() records two references: the first top-level node, which the
 * declaration lookup reads, and the first element, which child(), str() and dump() go through.
 * copy() prints the tree, re-encodes it with iconv through a loop whose output buffer grows, and
 * parses the result as a new document under a fresh declaration.
 */
#include "readers/xhtml/XmlDoc.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

#include "readers/xhtml/XmlPrint.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

using node_t = rapidxml::xml_node<char>;

bool is_ws(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The character classes of rapidxml's lookup tables.
bool is_name_char(unsigned char c) {
    // Any byte but NUL, whitespace, '/', '>' and '?' continues a name, so a stray '<' or '=' is
    // taken into the name just as the parser would take it.
    return c && !is_ws(c) && c != '/' && c != '>' && c != '?';
}

bool is_attribute_name_char(unsigned char c) {
    return c && !is_ws(c) && c != '!' && c != '/' && c != '<' && c != '=' && c != '>' && c != '?';
}

// Walks the markup the way rapidxml's parser does, counting open elements, and answers
// whether the nesting stays within `limit`. rapidxml recurses once per level, so a
// document deeper than that must be refused before it is parsed. Where rapidxml would
// stop with an error the walk stops as well: the parse fails at that point anyway.
class NestingScan {
public:
    // The scan relies on the text's NUL terminator: every loop below stops on it.
    explicit NestingScan(const char* text) : p(reinterpret_cast<const unsigned char*>(text)) {}

    // False only when an opening tag takes the count past `limit`. Each other stop, whether at the
    // end of the text or at malformed markup, answers true and leaves the error to the parser.
    // With a limit of 512, the 513th element opened before any of them closes returns false.
    bool within(int limit) {
        // Each byte is checked only after the one before it matched, so a text shorter than three
        // bytes is never read past its terminator.
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            p += 3;
        int depth = 0;
        for (;;) {
            // Between top-level nodes only whitespace may stand; anything else ends the scan.
            if (depth == 0) {
                skip_ws();
                if (*p != '<')
                    return true; // end of text, or rapidxml's "expected <"
                ++p;
            } else {
                // Text runs to the next '<'; entity references never hide one.
                const char* lt = std::strchr(reinterpret_cast<const char*>(p), '<');
                if (!lt)
                    return true;
                p = reinterpret_cast<const unsigned char*>(lt);
                // A closing tag lowers the depth without comparing its name with the opening one.
                // Here depth is at least 1, so it never drops below zero.
                if (p[1] == '/') {
                    p += 2;
                    while (is_name_char(*p))
                        ++p;
                    skip_ws();
                    if (*p != '>')
                        return true;
                    ++p;
                    --depth;
                    continue;
                }
                ++p;
            }
            // Only elements with content raise the depth. Self-closed elements, declarations,
            // processing instructions, comments, CDATA and DOCTYPE come back as Closed.
            switch (node()) {
            case Node::Opened:
                if (++depth > limit)
                    return false;
                break;
            case Node::Closed:
                break;
            case Node::Error:
                return true;
            }
        }
    }

private:
    enum class Node { Opened, Closed, Error };

    void skip_ws() {
        while (is_ws(*p))
            ++p;
    }

    // Leaves p just past the first occurrence of `end`. When the text ends first it returns false
    // with p on the terminator.
    bool skip_past(const char* end) {
        const size_t n = std::strlen(end);
        for (; *p; ++p) {
            if (std::strncmp(reinterpret_cast<const char*>(p), end, n) == 0) {
                p += n;
                return true;
            }
        }
        return false;
    }

    // Zero attributes is a success. A value runs to its matching quote, so a '>' inside a quoted
    // value does not end the tag.
    bool attributes() {
        while (is_attribute_name_char(*p)) {
            while (is_attribute_name_char(*p))
                ++p;
            skip_ws();
            if (*p != '=')
                return false;
            ++p;
            skip_ws();
            const unsigned char quote = *p;
            if (quote != '\'' && quote != '"')
                return false;
            ++p;
            while (*p && *p != quote)
                ++p;
            if (*p != quote)
                return false;
            ++p;
            skip_ws();
        }
        return true;
    }

    // A bracketed internal subset is skipped with a nesting count, so a '>' inside it does not end
    // the DOCTYPE. On success p stands just past the final '>'.
    bool doctype() {
        while (*p != '>') {
            if (!*p)
                return false;
            if (*p != '[') {
                ++p;
                continue;
            }
            ++p;
            for (int brackets = 1; brackets > 0; ++p) {
                if (!*p)
                    return false;
                if (*p == '[')
                    ++brackets;
                else if (*p == ']')
                    --brackets;
            }
        }
        ++p;
        return true;
    }

    // One node, just after its '<'.
    Node node() {
        const char* s = reinterpret_cast<const char*>(p);
        if (*p == '?') {
            ++p;
            // "<?xml" followed by whitespace, in any letter case, is the declaration and must
            // close with "?>" right after its attributes. Any other processing instruction only
            // has to reach a "?>".
            if ((p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l' && is_ws(p[3])) {
                p += 4;
                skip_ws();
                if (!attributes() || p[0] != '?' || p[1] != '>')
                    return Node::Error;
                p += 2;
                return Node::Closed;
            }
            return skip_past("?>") ? Node::Closed : Node::Error;
        }
        if (*p == '!') {
            if (p[1] == '-' && p[2] == '-') {
                p += 3;
                return skip_past("-->") ? Node::Closed : Node::Error;
            }
            if (std::strncmp(s + 1, "[CDATA[", 7) == 0) {
                p += 8;
                return skip_past("]]>") ? Node::Closed : Node::Error;
            }
            // p still points at '!', so p[8] is the byte after "!DOCTYPE" and p += 9 also steps
            // over that whitespace byte.
            if (std::strncmp(s + 1, "DOCTYPE", 7) == 0 && is_ws(p[8])) {
                p += 9;
                return doctype() ? Node::Closed : Node::Error;
            }
            // Any other "<!" construct runs to the next '>'.
            ++p;
            while (*p && *p != '>')
                ++p;
            if (!*p)
                return Node::Error;
            ++p;
            return Node::Closed;
        }
        if (!is_name_char(*p))
            return Node::Error;
        while (is_name_char(*p))
            ++p;
        skip_ws();
        if (!attributes())
            return Node::Error;
        if (*p == '>') {
            ++p;
            return Node::Opened;
        }
        if (p[0] == '/' && p[1] == '>') {
            p += 2;
            return Node::Closed;
        }
        return Node::Error;
    }

    const unsigned char* p;
};

// The encoding name is inserted as given, with no quoting or check.
std::string declaration(const std::string& encoding) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n";
}

// Converts all of `in`; false when the converter gives up. The output grows as needed,
// so a conversion never ends early for want of room.
bool convert(iconv_t cd, const std::string& in, std::string& out) {
    // iconv advances a non-const input pointer, so the input is first copied into a vector it may
    // move through.
    std::vector<char> input(in.begin(), in.end());
    char* ip = input.data();
    size_t il = input.size();
    // Room starts at twice the input plus 64 bytes and doubles on each E2BIG: a 1000-byte input
    // starts with 2064 bytes, then 4128.
    std::vector<char> buffer(in.size() * 2 + 64);
    size_t used = 0;
    // Input first, then a call without input for any closing shift sequence.
    bool flushing = false;
    for (;;) {
        if (!flushing && il == 0)
            flushing = true;
        char* op = buffer.data() + used;
        size_t ol = buffer.size() - used;
        const char* ip_before = ip;
        const size_t r = flushing ? iconv(cd, nullptr, nullptr, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        const int error = errno;
        // Progress tells a stop the converter can resume from apart from a stall. A repeated
        // EILSEQ with no bytes consumed would otherwise loop for ever.
        const bool progress = ip != ip_before || op != buffer.data() + used;
        // Output from a call that ended in an error is kept, so the E2BIG retry continues after
        // it.
        used = static_cast<size_t>(op - buffer.data());
        if (r != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            continue;
        }
        if (error == E2BIG) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (!flushing && error == EILSEQ && (progress || il == 0)) {
            // With //IGNORE glibc drops what it cannot convert, yet may stop early and
            // report EILSEQ; the next call carries on where it stopped.
            continue;
        }
        if (!flushing && error == EINVAL) {
            // An incomplete character at the very end is dropped like any unconvertible one.
            il = 0;
            continue;
        }
        // errno is restored because the caller reports it through perror.
        errno = error;
        return false;
    }
    out.assign(buffer.data(), used);
    return true;
}

} // namespace

// A failed parse is logged, but the object is still built, with no root, so callers must check
// root_node().
XmlDoc::XmlDoc(const std::string& text) : m_source(text) {
    if (!parse())
        TF_LOG(LOG_ERROR, "Error parsing xml string");
}

XmlDoc::XmlDoc(std::string&& text) : m_source(std::move(text)) {
    if (!parse())
        TF_LOG(LOG_ERROR, "Error parsing xml string");
}

// Uses the same scan and the same parse flags as parse(), so it gives the same verdict without
// logging and without keeping a document.
bool XmlDoc::wellFormed(const std::string& text) {
    if (!NestingScan(text.c_str()).within(kMaxDepth))
        return false;
    // The parser writes into what it parses: a copy of its own.
    std::string copy = text;
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_declaration_node>(&copy[0]);
    } catch (const std::exception&) {
        return false;
    }
    // As root_node(): a text without any node is no document.
    return document.first_node() != nullptr;
}

bool XmlDoc::parse() {
    bool parsed = NestingScan(m_source.c_str()).within(kMaxDepth);
    if (parsed) {
        try {
            m_document.parse<rapidxml::parse_declaration_node>(&m_source[0]);
        } catch (const rapidxml::parse_error&) {
            parsed = false;
        } catch (const std::exception&) {
            parsed = false;
        }
    }
    if (!parsed) {
        // Leaves the pool empty so a failed document holds no half-built tree.
        m_document.clear(); // nodes a failed parse left behind
        return false;
    }

    node_t* first = m_document.first_node();
    // An empty text gives a reference to a null node here and no root reference, matching
    // root_node()'s null case.
    m_firstNode.reset(new XmlNodeRef(first, this));
    if (!first)
        return true;
    // The document element, whether or not a declaration comes before it.
    node_t* root = first;
    // Declarations, comments and DOCTYPE are passed over; when no element follows, the root
    // reference wraps a null node, which is the "empty" case.
    while (root && root->type() != rapidxml::node_element)
        root = root->next_sibling();
    m_rootNode.reset(new XmlNodeRef(root, this));
    return true;
}

XmlDoc::~XmlDoc() = default;

std::string XmlDoc::encoding() const {
    // The encoding comes only from a declaration that is the very first node.
    if (!m_firstNode || m_firstNode->isEmpty() ||
        m_firstNode->getNode()->type() != rapidxml::node_declaration)
        return std::string();
    return m_firstNode->attribute("encoding");
}

std::string XmlDoc::str() const {
    std::string out;
    if (m_rootNode && !m_rootNode->isEmpty())
        rapidxml::print(std::back_inserter(out), *m_rootNode->getNode(), 0);
    return out;
}

// When no encoding is asked for, or the asked one is already declared, the printed tree is
// re-parsed under the old declaration. Otherwise, for example for a copy in "UTF-8" of a
// windows-1251 document, a converter from windows-1251 to "UTF-8//IGNORE" is opened. The caller
// owns the result, which is null after perror on failure.
XmlDoc* XmlDoc::copy(const std::string& encoding) const {
    const std::string printed = str();
    const std::string from = this->encoding();
    if (encoding.empty() || encoding == from)
        return new XmlDoc(declaration(from) + printed);

    // Without a declaration the text is UTF-8, XML's default.
    iconv_t cd = iconv_open((encoding + "//IGNORE").c_str(), from.empty() ? "UTF-8" : from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open");
        return nullptr;
    }
    std::string converted;
    const bool ok = convert(cd, printed, converted);
    // errno is saved before iconv_close can overwrite it.
    const int error = errno;
    iconv_close(cd);
    if (!ok) {
        errno = error;
        std::perror("iconv");
        return nullptr;
    }
    return new XmlDoc(declaration(encoding) + converted);
}

bool XmlDoc::child(XmlNodeRef& out, const std::string& name, const std::string& prefix) const {
    return m_rootNode ? m_rootNode->child(out, name, prefix) : false;
}

bool XmlDoc::child(XmlNodeRef& out, int index) const {
    return m_rootNode ? m_rootNode->child(out, index) : false;
}

XmlNodeRef XmlDoc::make_node(const std::string& name, const std::string& value, rapidxml::node_type type) {
    // Each copy includes the terminator, while the lengths given to the node leave it out.
    char* n = m_document.allocate_string(name.c_str(), name.size() + 1);
    char* v = m_document.allocate_string(value.c_str(), value.size() + 1);
    return XmlNodeRef(m_document.allocate_node(type, n, v, name.size(), value.size()), this);
}

void XmlDoc::remove(XmlNodeRef& node) {
    node_t* n = node.getNode();
    // Only a node whose parent is the document itself is detached; deeper nodes are left in place.
    if (n && n->parent() == &m_document)
        m_document.remove_node(n);
}

// Only the root's first "head" child is read, and a later viewport meta overrides an earlier one.
// Pieces are matched by substring: "width=800, initial-scale=1" gives w = 800 (with str2int
// reading "800") and h = -1, and returns true. A declared value of -1 cannot be told apart from no
// declaration.
bool XmlDoc::hasFixedViewPort(int* width, int* height) const {
    int w = -1, h = -1;
    XmlNodeRef head(const_cast<XmlDoc*>(this));
    if (child(head, "head")) {
        for (int i = 0; i < head.elements(); ++i) {
            XmlNodeRef meta(const_cast<XmlDoc*>(this));
            head.child(meta, i);
            if (meta.name() != "meta" || meta.attribute("name") != "viewport")
                continue;
            std::string content = meta.attribute("content");
            for (const std::string& piece : explode(str2lower(trim(content)), ',')) {
                const bool has_width = piece.find("width") != std::string::npos;
                const bool has_height = piece.find("height") != std::string::npos;
                if (!has_width && !has_height)
                    continue;
                std::vector<std::string> kv = explode(piece, '=');
                if (kv.size() != 2)
                    continue;
                const int value = str2int(trim(kv[1]).c_str());
                if (has_width)
                    w = value;
                if (has_height)
                    h = value;
            }
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return w != -1 || h != -1;
}

void XmlDoc::dump() const {
    if (m_rootNode)
        m_rootNode->dump(0);
}

} // namespace tf
