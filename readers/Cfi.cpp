/*
 * Parses, writes and resolves EPUB canonical fragment identifiers (CFIs) against XHTML markup.
 * Cfi::parse reads the text into package steps (before "!") and content steps, plus an optional
 * character offset, and str() and contentStr() write them back. To resolve one, Markup parses the
 * markup in place so that every node points into an unchanged copy. walk() then follows the steps
 * to an element or a text position, and markPlace turns that position into a byte offset where it
 * inserts an empty span. ofElementId and ofTextRanges go the other way, building CFIs from an
 * element id or from ranges of extracted text.
 */
#include "readers/Cfi.h"

#include <cstring>
#include <algorithm>
#include <exception>

#include <rapidxml/rapidxml.hpp>

#include "readers/xhtml/XmlDoc.h"
#include "utility/log.h"

namespace tf {

namespace {

using node_t = rapidxml::xml_node<char>;

// sizeof(kPrefix) counts the terminating NUL, so the code uses sizeof(kPrefix) - 1, which is 8, as
// the prefix's length.
const char kPrefix[] = "epubcfi(";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters written with a "^" before them inside an assertion.
bool needsEscape(char c) {
    return std::strchr("^[](),;=", c) != nullptr;
}

// Puts "^" before each special character. For example, "a]b" becomes "a^]b", so the "]" cannot end
// the assertion early.
std::string escapeId(const std::string& id) {
    std::string out;
    for (char c : id) {
        if (needsEscape(c))
            out += '^';
        out += c;
    }
    return out;
}

// Each step is written as "/index", followed by "[id]" when it carries an id. For example,
// {4,""},{6,"x"} gives "/4/6[x]".
std::string writeSteps(const std::vector<Cfi::Step>& steps) {
    std::string out;
    for (const Cfi::Step& s : steps) {
        out += "/" + std::to_string(s.index);
        if (!s.id.empty())
            out += "[" + escapeId(s.id) + "]";
    }
    return out;
}

bool isElement(const node_t* n) {
    return n && n->type() == rapidxml::node_element;
}

bool isText(const node_t* n) {
    return n && (n->type() == rapidxml::node_data || n->type() == rapidxml::node_cdata);
}

// The element's name without a namespace prefix, in lower case.
std::string localName(const node_t* n) {
    // For example, "svg:Rect" becomes "rect". Only ASCII letters are lowered.
    std::string name(n->name(), n->name_size());
    const std::string::size_type colon = name.rfind(':');
    if (colon != std::string::npos)
        name.erase(0, colon + 1);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

bool nameIn(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Matches the attribute name exactly, case and prefix included. An absent attribute and an empty
// one both give "".
std::string attribute(const node_t* n, const char* name) {
    for (auto* a = n->first_attribute(); a; a = a->next_attribute())
        if (a->name_size() == std::strlen(name) && std::strncmp(a->name(), name, a->name_size()) == 0)
            return std::string(a->value(), a->value_size());
    return std::string();
}

std::vector<node_t*> elementChildren(const node_t* parent) {
    std::vector<node_t*> out;
    for (node_t* c = parent->first_node(); c; c = c->next_sibling())
        if (isElement(c))
            out.push_back(c);
    return out;
}

// Depth-first and pre-order. Children are pushed in reverse so that the first child is popped
// first, which means the first match in document order wins. The root itself is checked too. An
// empty id finds nothing, because absent attributes also read as "".
node_t* findById(node_t* root, const std::string& id) {
    if (id.empty())
        return nullptr;
    std::vector<node_t*> stack{root};
    while (!stack.empty()) {
        node_t* n = stack.back();
        stack.pop_back();
        if (attribute(n, "id") == id)
            return n;
        std::vector<node_t*> kids = elementChildren(n);
        for (size_t i = kids.size(); i-- > 0;)
            stack.push_back(kids[i]);
    }
    return nullptr;
}

// Characters (UTF-16 code units, as CFIs count them) of one character of raw
// markup text at `p` (an entity counts as the character it stands for), and
// its length in bytes.
void oneCharacter(const char* p, size_t left, size_t& bytes, long& units) {
    // Markup is parsed non-destructively, so text still holds its entities. For example, "&amp;"
    // takes 5 bytes and 1 unit, and "&#x1F600;" takes 9 bytes and 2 units, since 0x1F600 is above
    // 0xFFFF and needs a surrogate pair.
    units = 1;
    if (*p == '&') {
        // The search for the ";" that ends an entity looks at no more than 12 bytes.
        const size_t limit = left < 12 ? left : 12;
        for (size_t j = 1; j < limit; ++j) {
            if (p[j] == ';') {
                bytes = j + 1;
                if (p[1] == '#') {
                    unsigned long code = 0;
                    const bool hex = j > 2 && (p[2] == 'x' || p[2] == 'X');
                    for (size_t k = hex ? 3 : 2; k < j; ++k)
                        code = code * (hex ? 16 : 10) +
                               static_cast<unsigned long>(isDigit(p[k]) ? p[k] - '0' : (p[k] | 0x20) - 'a' + 10);
                    units = code > 0xFFFF ? 2 : 1;
                }
                return;
            }
        }
        // With no ";" close enough, the "&" counts as a plain one-byte character.
        bytes = 1;
        return;
    }
    const unsigned char lead = static_cast<unsigned char>(*p);
    // The length comes from the UTF-8 lead byte. Continuation or stray bytes count as one byte
    // each, and only 4-byte sequences take two UTF-16 units.
    bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The length is clamped so that a truncated sequence at the end of the text never reads past
    // it.
    if (bytes > left)
        bytes = left;
    if (bytes == 4)
        units = 2;
}

// A document parsed so that every node points into the markup as written.
class Markup {
public:
    // m_text keeps a copy, and the parse runs on that copy without changing it. Node pointers
    // therefore index into bytes identical to the caller's string, which lets at() give offsets
    // that are valid in the original markup. The nodes are only usable while this Markup lives.
    explicit Markup(const std::string& text) : m_text(text) {
        // The bounded, validating parse first: nesting depth and well-formedness.
        XmlDoc check(text);
        // When the validating parse finds no usable root, m_root stays null, and each caller
        // treats that as failure.
        if (!check.root_node() || check.root_node()->isEmpty())
            return;
        try {
            m_doc.parse<rapidxml::parse_non_destructive>(&m_text[0]);
        } catch (const std::exception&) {
            return;
        }
        // The root is the first element at the top level, so any other top-level nodes before it
        // are passed over.
        for (node_t* n = m_doc.first_node(); n; n = n->next_sibling())
            if (isElement(n)) {
                m_root = n;
                break;
            }
    }
    node_t* root() const { return m_root; }
    size_t at(const char* p) const { return static_cast<size_t>(p - m_text.data()); }
    const char* end() const { return m_text.data() + m_text.size(); }

private:
    std::string m_text;
    rapidxml::xml_document<char> m_doc;
    node_t* m_root = nullptr;
};

// Where a path of steps leads: an element, or a place in the text.
struct Spot {
    node_t* element = nullptr; // the element reached (the text's parent for a text place)
    const char* text = nullptr; // a character position, when the steps end in text
    node_t* cdata = nullptr;   // the CDATA section the position falls in
    size_t resolved = 0;       // steps followed
};

// Follows the steps from root for as long as they resolve. The caller compares resolved with the
// number of steps to learn whether the whole path matched. offset is used only when the last step
// names a text chunk.
Spot walk(node_t* root, const std::vector<Cfi::Step>& steps, long offset) {
    Spot spot;
    spot.element = root;
    for (size_t s = 0; s < steps.size(); ++s) {
        const Cfi::Step& step = steps[s];
        // Even indexes name elements: /2 is the first element child, /4 the second. Odd indexes
        // name the text between elements.
        if (step.index % 2 == 0) {
            const std::vector<node_t*> kids = elementChildren(spot.element);
            const size_t n = step.index / 2;
            node_t* next = n >= 1 && n <= kids.size() ? kids[n - 1] : nullptr;
            // The id is the sturdier half of a step: the book may have changed since.
            if (!step.id.empty() && (!next || attribute(next, "id") != step.id))
                if (node_t* byId = findById(root, step.id))
                    next = byId;
            // An unresolvable step stops the walk, and spot keeps the last element reached.
            if (!next)
                break;
            spot.element = next;
            ++spot.resolved;
            continue;
        }
        // A text chunk ends the path.
        if (s + 1 != steps.size())
            break;
        // For example, /1 is the text before the first element child, /3 the text after the first,
        // and /5 the text after the second.
        const size_t before = (step.index - 1) / 2; // elements before the chunk
        std::vector<node_t*> chunk;
        node_t* following = nullptr;
        size_t seen = 0;
        // Every text or CDATA node in the gap joins the chunk. Comments and other non-text nodes
        // neither break the chunk nor count as elements.
        for (node_t* c = spot.element->first_node(); c; c = c->next_sibling()) {
            if (isElement(c)) {
                if (++seen > before) {
                    following = c;
                    break;
                }
            } else if (seen == before && isText(c)) {
                chunk.push_back(c);
            }
        }
        if (chunk.empty()) {
            // No text there: the element after the gap (or the one before it).
            if (following)
                spot.element = following;
            else if (before >= 1 && before <= seen)
                spot.element = elementChildren(spot.element)[before - 1];
            ++spot.resolved;
            return spot;
        }
        // A negative offset (spineIdref passes -1) is treated as 0, which points at the chunk's
        // first character.
        long left = offset > 0 ? offset : 0;
        for (node_t* c : chunk) {
            const char* p = c->value();
            const size_t size = c->value_size();
            size_t j = 0;
            // Counts characters off until the offset is used up. For example, offset 3 on
            // "a&amp;bc" stops at j=7, pointing at "c".
            while (j < size && left > 0) {
                size_t bytes = 1;
                long units = 1;
                if (c->type() == rapidxml::node_cdata) {
                    const unsigned char lead = static_cast<unsigned char>(p[j]);
                    bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                    units = bytes == 4 ? 2 : 1;
                } else {
                    oneCharacter(p + j, size - j, bytes, units);
                }
                j += bytes;
                left -= units;
            }
            // When the offset is used up exactly at a node's end, the position moves to the start
            // of the next chunk node instead.
            if (left <= 0 && j < size) {
                spot.text = p + j;
                if (c->type() == rapidxml::node_cdata)
                    spot.cdata = c;
                ++spot.resolved;
                return spot;
            }
        }
        // Past the end of the text: its end.
        node_t* last = chunk.back();
        spot.text = last->value() + last->value_size();
        if (last->type() == rapidxml::node_cdata)
            spot.cdata = last;
        ++spot.resolved;
        return spot;
    }
    return spot;
}

// Byte offset just after the start tag of `n`; `selfClosed` when it is "<x/>".
size_t startTagEnd(const Markup& doc, const node_t* n, bool& selfClosed) {
    // Scans from just after the element's name to the first ">" outside quotes. The last non-space
    // character before that ">" tells whether the tag ends in "/". For example, "<br />" is
    // self-closed.
    const char* p = n->name() + n->name_size();
    const char* end = doc.end();
    char quote = 0;
    char previous = 0;
    for (; p < end && *p; ++p) {
        if (quote) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            selfClosed = previous == '/';
            return doc.at(p + 1);
        } else if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            previous = *p;
        }
    }
    // When no ">" is found, the tag is treated as self-closed, and the result is the offset of its
    // "<".
    selfClosed = true;
    return doc.at(n->name() - 1);
}

} // namespace

// Whether the text was a valid CFI is kept in m_valid, which parse() sets.
Cfi::Cfi(const std::string& text) {
    parse(text);
}

bool Cfi::isCfi(const std::string& fragment) {
    // Only the case-sensitive prefix is checked. The closing ")" and the rest are checked by
    // parse().
    return fragment.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0;
}

bool Cfi::parsePath(const std::string& s, size_t& i, bool allowOffset) {
    // Steps go into m_package until a "!" switches them to m_content.
    std::vector<Step>* steps = m_indirect ? &m_content : &m_package;
    auto number = [&](unsigned long& value) {
        const size_t start = i;
        value = 0;
        while (i < s.size() && isDigit(s[i])) {
            // A number may have at most 8 digits and must not exceed kMaxIndex, which keeps it far
            // from overflowing.
            if (i - start >= 8)
                return false;
            value = value * 10 + static_cast<unsigned long>(s[i] - '0');
            ++i;
        }
        return i > start && value <= kMaxIndex;
    };
    auto assertion = [&](std::string& id) {
        if (i >= s.size() || s[i] != '[')
            return true;
        ++i;
        bool inId = true;
        while (i < s.size() && s[i] != ']') {
            // "^" escapes the next character, which is kept as part of the id. An unescaped ";" or
            // "," ends the id, and the rest of the assertion is skipped.
            if (s[i] == '^' && i + 1 < s.size())
                ++i;
            else if (s[i] == ';' || s[i] == ',')
                inId = false; // parameters or a text assertion's second half
            if (inId)
                id += s[i];
            ++i;
        }
        // An assertion with no closing "]" makes the whole path invalid.
        if (i >= s.size())
            return false;
        ++i; // "]"
        return true;
    };
    while (i < s.size()) {
        const char c = s[i];
        // Only a time or a point may follow the character offset.
        if (m_offset >= 0 && c != '~' && c != '@')
            return false;
        if (c == '/') {
            ++i;
            Step step;
            if (!number(step.index) || step.index == 0 || !assertion(step.id))
                return false;
            // The steps in both paths together are limited to kMaxSteps.
            if (m_package.size() + m_content.size() >= kMaxSteps)
                return false;
            steps->push_back(step);
        } else if (c == '!') {
            // "!" may appear only once, and only after at least one package step.
            if (m_indirect || m_package.empty())
                return false;
            ++i;
            m_indirect = true;
            steps = &m_content;
        } else if (c == ':') {
            // A second offset, or an offset where the caller disallows one, makes the path
            // invalid.
            if (!allowOffset || m_offset >= 0)
                return false;
            ++i;
            unsigned long value = 0;
            std::string text;
            if (!number(value) || !assertion(text))
                return false;
            m_offset = static_cast<long>(value);
        } else if (c == '~' || c == '@') {
            // A time or a point in a picture: not a place in the text.
            i = s.size();
        } else {
            return false;
        }
    }
    return true;
}

bool Cfi::parse(const std::string& raw) {
    *this = Cfi();
    size_t from = 0, to = raw.size();
    while (from < to && (raw[from] == ' ' || raw[from] == '\t' || raw[from] == '\n' || raw[from] == '\r'))
        ++from;
    while (to > from && (raw[to - 1] == ' ' || raw[to - 1] == '\t' || raw[to - 1] == '\n' || raw[to - 1] == '\r'))
        --to;
    const std::string text = raw.substr(from, to - from);
    // The text must fit kMaxLength after trimming and must start with the prefix and end with ")".
    if (text.size() > kMaxLength || !isCfi(text) || text.back() != ')')
        return false;
    // Drops the prefix and the final ")". For example, "epubcfi(/6/4!/2)" gives "/6/4!/2".
    const std::string body = text.substr(sizeof(kPrefix) - 1, text.size() - sizeof(kPrefix));

    // A range: the common path and the start's path are the place.
    std::vector<std::string> parts(1);
    bool inAssertion = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Escaped characters are copied with their "^" so that parsePath can unescape them. An
        // escaped "," or "[" therefore neither splits the text nor opens an assertion.
        if (c == '^' && i + 1 < body.size()) {
            parts.back() += c;
            parts.back() += body[++i];
            continue;
        }
        if (c == '[')
            inAssertion = true;
        else if (c == ']')
            inAssertion = false;
        if (c == ',' && !inAssertion) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    // A CFI is either one path, or a common path plus a start and an end. The end part is never
    // read.
    if (parts.size() != 1 && parts.size() != 3)
        return false;
    size_t i = 0;
    // In a range, the offset belongs to the start part, so the common path may carry one only when
    // there is no range.
    bool ok = !parts[0].empty() && parts[0][0] == '/' && parsePath(parts[0], i, parts.size() == 1);
    if (ok && parts.size() == 3) {
        i = 0;
        ok = !parts[1].empty() && parsePath(parts[1], i, true);
    }
    if (!ok) {
        *this = Cfi();
        return false;
    }
    // Without a "!", the single path is taken as the content document's path, leaving m_package
    // empty.
    if (!m_indirect)
        m_content.swap(m_package);
    m_valid = true;
    return true;
}

std::string Cfi::str() const {
    if (!m_valid)
        return std::string();
    // Writes only the common path joined with the start path, so a range's end does not come back
    // out.
    std::string out = kPrefix + writeSteps(m_package);
    if (m_indirect)
        out += "!";
    out += writeSteps(m_content);
    if (m_offset >= 0)
        out += ":" + std::to_string(m_offset);
    return out + ")";
}

std::string Cfi::contentStr() const {
    if (!m_valid)
        return std::string();
    // Writes only the content document's steps, with the package path and "!" left out.
    std::string out = kPrefix + writeSteps(m_content);
    if (m_offset >= 0)
        out += ":" + std::to_string(m_offset);
    return out + ")";
}

std::string Cfi::spineIdref(const std::string& packageMarkup) const {
    if (!m_valid || !m_indirect || m_package.empty())
        return std::string();
    Markup doc(packageMarkup);
    if (!doc.root())
        return std::string();
    // Follows only the package steps, which must end on an itemref element and not in text. The
    // itemref's idref is the result.
    const Spot spot = walk(doc.root(), m_package, -1);
    if (spot.resolved != m_package.size() || spot.text || localName(spot.element) != "itemref")
        return std::string();
    return attribute(spot.element, "idref");
}

bool Cfi::markPlace(std::string& markup, const std::string& id) const {
    if (!m_valid || m_content.empty())
        return false;
    Markup doc(markup);
    if (!doc.root())
        return false;
    // A partial walk is still accepted: the mark goes at the deepest element the steps reached.
    Spot spot = walk(doc.root(), m_content, m_offset);
    if (spot.resolved == 0)
        return false;
    node_t* body = nullptr;
    // The loop does not break, so the last body child of the root is the one used.
    for (node_t* c : elementChildren(doc.root()))
        if (localName(c) == "body")
            body = c;
    if (!body)
        return false;

    // Nothing may go where the page shows no markup of ours: into pictures,
    // formulas, scripts, titles or the head. The outermost of them decides.
    node_t* opaque = nullptr;
    bool outsideBody = true;
    // Climbing from the reached element to the root, each match overwrites opaque, so the
    // outermost such element wins.
    for (node_t* n = spot.element; n && n != doc.root(); n = n->parent()) {
        const std::string name = localName(n);
        if (n == body)
            outsideBody = false;
        if (nameIn(name, {"svg", "math", "script", "style", "textarea", "title", "template", "select", "iframe",
                          "object", "video", "audio", "canvas"}))
            opaque = n;
    }
    size_t at = 0;
    bool selfClosed = false;
    if (outsideBody) {
        at = startTagEnd(doc, body, selfClosed);
        if (selfClosed)
            return false;
    } else if (opaque) {
        // name() - 1 is the "<" of the opaque element's start tag, so the span goes just before
        // that element.
        at = doc.at(opaque->name() - 1);
    } else if (spot.text) {
        // A position inside CDATA would not produce a span. Stepping back the 9 characters of
        // "<![CDATA[" places the span before the section instead.
        at = doc.at(spot.cdata ? spot.cdata->value() - 9 : spot.text);
    } else {
        // The parts of a table hold no text of their own: the table itself.
        node_t* target = spot.element;
        // Each table part found while climbing redirects target to the nearest table above it.
        // Higher parts overwrite lower ones.
        for (node_t* n = target; n && n != body; n = n->parent())
            if (nameIn(localName(n), {"thead", "tbody", "tfoot", "tr", "colgroup", "col"}))
                for (node_t* up = n->parent(); up && up != body; up = up->parent())
                    if (localName(up) == "table") {
                        target = up;
                        break;
                    }
        spot.element = target;
        const std::string name = localName(spot.element);
        const size_t inside = startTagEnd(doc, spot.element, selfClosed);
        // Inside the element where a span may stand, else just before it.
        if (spot.element != body &&
            nameIn(name, {"table", "thead", "tbody", "tfoot", "tr", "colgroup", "col", "ul", "ol", "dl", "img", "br",
                          "hr", "input", "image", "area", "wbr", "embed", "source", "track", "param"}))
            selfClosed = true;
        // A self-closed or listed element gets the span before its "<". Anything else gets it just
        // after its start tag.
        at = selfClosed ? doc.at(spot.element->name() - 1) : inside;
    }
    if (at > markup.size())
        return false;
    // This is the only change to markup, so the offsets computed on the unmodified copy are still
    // valid. The id is inserted as given.
    markup.insert(at, "<span id=\"" + id + "\"></span>");
    return true;
}

std::string Cfi::ofElementId(const std::string& markup, const std::string& id, size_t spineIndex,
                             unsigned long spineStep) {
    Markup doc(markup);
    if (!doc.root())
        return std::string();
    // The root itself cannot be targeted, because its path would have no steps.
    node_t* target = findById(doc.root(), id);
    if (!target || target == doc.root())
        return std::string();
    std::vector<Step> steps;
    for (node_t* n = target; n && n != doc.root(); n = n->parent()) {
        Step step;
        // The position counts only element siblings. For example, the third element child gets
        // index 6.
        unsigned long position = 1;
        for (node_t* s = n->previous_sibling(); s; s = s->previous_sibling())
            if (isElement(s))
                ++position;
        step.index = position * 2;
        // Only the last step carries the id assertion, which lets walk() find the element again
        // even if its position changes.
        if (n == target)
            step.id = id;
        steps.insert(steps.begin(), step);
        if (steps.size() > kMaxSteps)
            return std::string();
    }
    Cfi cfi;
    // For example, spineStep 6 and spineIndex 0 give "/6/2!" before the content path.
    cfi.m_package = {Step{spineStep, std::string()}, Step{(spineIndex + 1) * 2, std::string()}};
    cfi.m_content = steps;
    cfi.m_indirect = true;
    cfi.m_valid = true;
    return cfi.str();
}

namespace {

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f';
}

// Whether one raw character of markup text (an entity as the one it stands for) is HTML white space.
bool rawBlank(const char* p, size_t bytes) {
    // A single byte is white space only if it is one of the five characters isBlank accepts. A
    // longer character can be white space only as a numeric reference like "&#32;".
    if (bytes == 1)
        return isBlank(static_cast<unsigned char>(*p));
    if (*p != '&' || bytes < 4 || p[1] != '#')
        return false;
    const bool hex = p[2] == 'x' || p[2] == 'X';
    unsigned long code = 0;
    // Reads the digits between "&#" (or "&#x") and the final ";". A value above 0x10FFFF is not a
    // character and is not blank.
    for (size_t k = hex ? 3 : 2; k + 1 < bytes; ++k) {
        const char c = p[k];
        const unsigned long digit = isDigit(c) ? static_cast<unsigned long>(c - '0')
                                               : static_cast<unsigned long>((c | 0x20) - 'a' + 10);
        code = code * (hex ? 16 : 10) + digit;
        if (code > 0x10FFFF)
            return false;
    }
    return isBlank(static_cast<char32_t>(code));
}

// Elements whose text the extracted text leaves out.
bool textSkipped(const node_t* n) {
    // "epub:case" is matched with its prefix. Every other name is matched without its namespace
    // prefix.
    const std::string full(n->name(), n->name_size());
    if (full == "epub:case")
        return true;
    const std::string name = localName(n);
    return nameIn(name, {"head", "script", "style", "template", "rt", "rp", "iframe", "title", "desc",
                         "annotation-xml"});
}

// A place in a text chunk: its parent, the elements before it, the UTF-16 units before the place.
struct TextSpot {
    node_t* parent = nullptr;
    unsigned long elementsBefore = 0;
    long units = 0;
};

// Each step from root to parent records its position among element siblings and the element's id
// when it has one. A final odd step names the chunk: elementsBefore 2 gives /5.
std::vector<Cfi::Step> stepsTo(node_t* root, const TextSpot& spot) {
    std::vector<Cfi::Step> steps;
    for (node_t* n = spot.parent; n && n != root; n = n->parent()) {
        Cfi::Step step;
        unsigned long position = 1;
        for (node_t* s = n->previous_sibling(); s; s = s->previous_sibling())
            if (isElement(s))
                ++position;
        step.index = position * 2;
        step.id = attribute(n, "id");
        steps.insert(steps.begin(), step);
    }
    steps.push_back(Cfi::Step{spot.elementsBefore * 2 + 1, std::string()});
    return steps;
}

} // namespace

std::string Cfi::ofTextRange(const std::string& markup, const std::u32string& text, long start, long end,
                             size_t spineIndex, unsigned long spineStep) {
    // Asks for one range, so the result always has exactly one string, "" when no CFI could be
    // built.
    return ofTextRanges(markup, text, {{start, end}}, spineIndex, spineStep).front();
}

std::vector<std::string> Cfi::ofTextRanges(const std::string& markup, const std::u32string& text,
                                           const std::vector<std::pair<long, long>>& ranges, size_t spineIndex,
                                           unsigned long spineStep) {
    // Each range that cannot be resolved keeps "" in its slot.
    std::vector<std::string> out(ranges.size());
    // The characters other than white space before each place of the text.
    std::vector<long> solid(text.size() + 1, 0);
    // White space is ignored on both sides. For example, "a b" gives solid = [0,1,1,2]. The
    // non-white characters of text must match, one to one and in order, those that the walk below
    // meets in the markup.
    for (size_t i = 0; i < text.size(); ++i)
        solid[i + 1] = solid[i] + (isBlank(text[i]) ? 0 : 1);
    // What the walk looks for: the first and the last solid character of each range.
    struct Want {
        long count;
        size_t range;
        bool end;
    };
    std::vector<Want> wants;
    for (size_t r = 0; r < ranges.size(); ++r) {
        const long start = ranges[r].first, end = ranges[r].second;
        // Ranges are half-open indexes into text, so end may equal text.size(). A range outside
        // text is skipped.
        if (start < 0 || end < start || end > static_cast<long>(text.size()))
            continue;
        const long from = solid[static_cast<size_t>(start)];
        long to = solid[static_cast<size_t>(end)];
        // With from == to, both ends land on the next non-white character, and the CFI spans just
        // that character.
        if (to == from) // nothing but white space: a place, not a range
            to = from + 1;
        wants.push_back({from, r, false});
        wants.push_back({to - 1, r, true});
    }
    if (wants.empty())
        return out;
    // Sorted by count, so one forward pass over the markup meets every wanted character in order.
    std::sort(wants.begin(), wants.end(), [](const Want& a, const Want& b) { return a.count < b.count; });
    Markup doc(markup);
    if (!doc.root())
        return out;
    std::vector<TextSpot> firsts(ranges.size()), lasts(ranges.size());
    std::vector<char> found(ranges.size(), 0);
    size_t next = 0;
    long seen = 0;
    // Document order with a stack of our own: nesting depth comes from the book.
    struct Level {
        node_t* node;
        node_t* child;
        unsigned long elements;
        long chunkUnits;
    };
    // Each level keeps the next child to visit, the element children seen so far, and the UTF-16
    // units since the last element child. Those last two are a CFI text step and its offset.
    std::vector<Level> stack{{doc.root(), doc.root()->first_node(), 0, 0}};
    while (!stack.empty() && next < wants.size()) {
        Level& level = stack.back();
        node_t* c = level.child;
        if (!c) {
            stack.pop_back();
            continue;
        }
        level.child = c->next_sibling();
        if (isElement(c)) {
            ++level.elements;
            // An element starts a new text chunk, so the offset restarts from 0.
            level.chunkUnits = 0;
            // Skipped elements are counted as steps, but their text is not entered. This keeps the
            // walk consistent with how the extracted text leaves them out.
            if (!textSkipped(c)) {
                if (stack.size() > kMaxSteps)
                    return out;
                stack.push_back({c, c->first_node(), 0, 0});
            }
            continue;
        }
        if (!isText(c))
            continue;
        const char* p = c->value();
        const char* stop = p + c->value_size();
        const bool cdata = c->type() == rapidxml::node_cdata;
        while (p < stop && next < wants.size()) {
            size_t bytes = 1;
            long units = 1;
            if (cdata) {
                const unsigned char lead = static_cast<unsigned char>(*p);
                bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                bytes = std::min(bytes, static_cast<size_t>(stop - p));
                units = bytes == 4 ? 2 : 1;
            } else {
                oneCharacter(p, static_cast<size_t>(stop - p), bytes, units);
            }
            // Only non-white characters are matched with text. White space still advances
            // chunkUnits below.
            if (!(bytes == 1 ? isBlank(static_cast<unsigned char>(*p)) : !cdata && rawBlank(p, bytes))) {
                // Several wants may share one character, so all of them are recorded on the same
                // pass.
                for (; next < wants.size() && wants[next].count == seen; ++next) {
                    const Want& w = wants[next];
                    if (w.end) {
                        // A range's end lies after its last character, so its offset includes that
                        // character's units.
                        lasts[w.range] = TextSpot{level.node, level.elements, level.chunkUnits + units};
                        found[w.range] |= 2;
                    } else {
                        firsts[w.range] = TextSpot{level.node, level.elements, level.chunkUnits};
                        found[w.range] |= 1;
                    }
                }
                ++seen;
            }
            level.chunkUnits += units;
            p += bytes;
        }
    }
    const std::vector<Step> package{Step{spineStep, std::string()},
                                    Step{(static_cast<unsigned long>(spineIndex) + 1) * 2, std::string()}};
    const std::string packagePath = writeSteps(package);
    for (size_t r = 0; r < ranges.size(); ++r) {
        // A range is built only when both its start and its end were found.
        if (found[r] != 3)
            continue;
        const std::vector<Step> from = stepsTo(doc.root(), firsts[r]), to = stepsTo(doc.root(), lasts[r]);
        size_t common = 0;
        // The common path stops short of each side's last step. This leaves at least the text step
        // in both the start and the end.
        while (common + 1 < from.size() && common + 1 < to.size() && from[common].index == to[common].index &&
               from[common].id == to[common].id)
            ++common;
        const std::vector<Step> parent(from.begin(), from.begin() + static_cast<long>(common));
        const std::vector<Step> head(from.begin() + static_cast<long>(common), from.end());
        const std::vector<Step> tail(to.begin() + static_cast<long>(common), to.end());
        // The result has the form "epubcfi(/6/2!/4,/1:5,/3:2)": package path, common parent, then
        // the start and end, each with its offset.
        out[r] = std::string(kPrefix) + packagePath + "!" + writeSteps(parent) + "," + writeSteps(head) + ":" +
                 std::to_string(firsts[r].units) + "," + writeSteps(tail) + ":" + std::to_string(lasts[r].units) + ")";
    }
    return out;
}

} // namespace tf
