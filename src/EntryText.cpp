/*
 * Turns one entry's markup into its plain text as code points, optionally with the offsets of
 * named elements. The markup first passes through XhtmlMarkup::forParser and HtmlGuard::bound,
 * then gumbo parses it and the tree is walked depth first with an explicit stack of (node, next
 * child) steps. All text goes through a Collector, which collapses white space and puts one line
 * break at block edges. The walk records each requested id's offset from Collector::next when it
 * first enters the element. Ruby readings gather per open ruby and are written as a line of their
 * own at the next block edge. Each formula is rebuilt as a MathNode tree and written in MathText's
 * linear form.
 */
#include "src/EntryText.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine-additions/MathNode.h"
#include "engine-additions/MathText.h"
#include "src/HtmlGuard.h"
#include "src/XhtmlMarkup.h"
#include "utility/FoldedText.h"

namespace tf {

namespace {

// Known tags are decided by gumbo's enum. An unknown tag is a block only when `name` is one of the
// FictionBook names; the match is exact and case-sensitive, so the caller passes the name already
// lowercased. A null name is never a block.
bool isBlock(GumboTag tag, const char* name) {
    switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY: case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_H1:
    case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_HR: case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI: case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU: case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY: case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD: case GUMBO_TAG_TR:
    case GUMBO_TAG_UL: case GUMBO_TAG_LISTING: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_XMP:
        return true;
    case GUMBO_TAG_UNKNOWN:
        // FictionBook's own block names, when an entry keeps them.
        for (const char* block : {"section", "title", "subtitle", "epigraph", "poem", "stanza", "v",
                                  "text-author", "cite", "annotation", "empty-line", "dialog"}) {
            if (name && std::strcmp(name, block) == 0)
                return true;
        }
        return false;
    default:
        return false;
    }
}

// Each element that returns true is dropped with its whole subtree: no text, no offsets, no block
// edges. `desc` counts only in the SVG namespace and `annotation-xml` only in MathML, so an HTML
// element of either name keeps its text.
bool isSkipped(const GumboElement& el) {
    switch (el.tag) {
    case GUMBO_TAG_HEAD: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_RP:
        return true;
    case GUMBO_TAG_IFRAME: // not shown: its text is markup as it stands
        return true;
    case GUMBO_TAG_TITLE: // never shown, in a head or a picture
        return true;
    case GUMBO_TAG_DESC:
        return el.tag_namespace == GUMBO_NAMESPACE_SVG;
    default:
        return el.tag_namespace == GUMBO_NAMESPACE_MATHML && el.tag == GUMBO_TAG_ANNOTATION_XML;
    }
}

// For an unknown tag, the name is cut from the source text ("<m:mi ..." gives "m:mi"), as written
// and not lowercased. A piece shorter than two bytes has no name after the '<', and the result is
// "".
std::string elementName(const GumboElement& el) {
    if (el.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(el.tag);
    if (!el.original_tag.data || el.original_tag.length < 2)
        return std::string();
    GumboStringPiece piece = el.original_tag;
    gumbo_tag_from_original_text(&piece);
    return std::string(piece.data, piece.length);
}

// Depth first without recursion: children are pushed last to first, so they pop in document order.
// For children A then B, B is pushed first and A is read first.
void appendText(const GumboNode* node, std::string& out) {
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_CDATA || n->type == GUMBO_NODE_WHITESPACE) {
            out += n->v.text.text;
        } else if (n->type == GUMBO_NODE_ELEMENT) {
            for (unsigned i = n->v.element.children.length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(n->v.element.children.data[i]));
        }
    }
}

// A formula as the view reads it (el_math): elements, attributes, token text.
MathNode readMath(const GumboNode* root) {
    // Each stack item carries a pointer to the MathNode it fills. Those pointers point into a
    // parent's children vector, which is sized once before any pointer is taken and never resized
    // afterwards, so they remain valid while the stack is processed.
    MathNode out;
    struct Item {
        const GumboNode* node;
        MathNode* into;
        int depth;
    };
    // Children pop in reverse order, but each one writes into its own preassigned slot, so the
    // tree keeps document order.
    std::vector<Item> stack{{root, &out, 0}};
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        const GumboElement& el = item.node->v.element;
        MathNode& node = *item.into;
        node.tag = MathNode::localName(elementName(el));
        for (unsigned i = 0; i < el.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
            node.attributes.emplace_back(a->name, a->value);
        }
        // A token element, or any element at kMaxDepth, keeps its attributes but gets the
        // collapsed text of its whole subtree instead of children. A non-token at the limit is
        // renamed mtext so that it still reads as text.
        if (node.isToken() || item.depth >= MathNode::kMaxDepth) {
            if (!node.isToken())
                node.tag = "mtext";
            std::string text;
            appendText(item.node, text);
            node.text = MathNode::collapse(text);
            continue;
        }
        // Only element children get a slot. Text directly under a non-token element is dropped.
        size_t count = 0;
        for (unsigned i = 0; i < el.children.length; ++i)
            count += static_cast<const GumboNode*>(el.children.data[i])->type == GUMBO_NODE_ELEMENT;
        node.children.resize(count);
        size_t k = 0;
        for (unsigned i = 0; i < el.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(el.children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT)
                stack.push_back({child, &node.children[k++], item.depth + 1});
        }
    }
    return out;
}

// Gumbo's MathML `math`, or an unknown tag whose part after the last colon is "math", so a
// prefixed "m:math" also counts.
bool isMath(const GumboElement& el, const char* name) {
    if (el.tag == GUMBO_TAG_MATH)
        return true;
    if (el.tag != GUMBO_TAG_UNKNOWN || !name)
        return false;
    const char* colon = std::strrchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, "math") == 0;
}

// Separators are held back and written only before the next visible character, and never at the
// very start. Leading and trailing space and breaks therefore vanish, and a pending break wins
// over a pending space. For example, "a", blockEdge(), " ", "b" gives "a\nb", not "a\n b".
class Collector {
public:
    explicit Collector(size_t reserve) { m_text.reserve(reserve); }

    // Input is decoded to code points first, so the whitespace test and every offset count code
    // points, not bytes.
    void text(const char* utf8, size_t length) {
        const std::u32string chars = FoldedText::decode(std::string(utf8, length));
        for (char32_t c : chars) {
            if (c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f') {
                m_space = true;
                continue;
            }
            if (!m_text.empty()) {
                if (m_break)
                    m_text.push_back(U'\n');
                else if (m_space)
                    m_text.push_back(U' ');
            }
            m_break = m_space = false;
            m_text.push_back(c);
        }
    }
    // <br> and <img> map here: at most one space, and it merges with any white space around it.
    void space() { m_space = true; }
    // Where the next character will stand (after the separator it waits for).
    long next() const { return static_cast<long>(m_text.size()) + ((m_break || m_space) && !m_text.empty() ? 1 : 0); }
    void blockEdge() { m_break = true; }
    std::u32string take() {
        // Reserved for the worst case; the text of a page is kept (a book's text cache).
        m_text.shrink_to_fit();
        return std::move(m_text);
    }

private:
    std::u32string m_text;
    bool m_space = false;
    bool m_break = false;
};

} // namespace

// Same walk with no ids: the offsets vector stays empty.
std::u32string EntryText::extract(const std::string& markup) {
    std::vector<long> none;
    return extract(markup, {}, none);
}

std::u32string EntryText::extract(const std::string& markup, const std::vector<std::string>& ids,
                                  std::vector<long>& offsets) {
    // With duplicate ids, emplace keeps the first index only, so a later duplicate's offset stays
    // -1.
    offsets.assign(ids.size(), -1);
    std::unordered_map<std::string, size_t> wanted;
    for (size_t i = 0; i < ids.size(); ++i)
        wanted.emplace(ids[i], i);
    // Read as the view reads it: a well-formed page as XML, then bounded.
    std::string xhtml, bounded;
    const std::string& read = XhtmlMarkup::forParser(markup, xhtml);
    // bound returns true when it has written a bounded copy into `bounded`; otherwise the markup
    // is read as it came.
    const std::string& page = HtmlGuard::bound(read, bounded) ? bounded : read;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.c_str(), page.size());
    // No parse output gives empty text, with every offset still -1.
    if (!output)
        return std::u32string();
    // The reserve is a guess at the text's size; take() trims the spare capacity.
    Collector out(page.size() / 2);
    // Walked with a stack of our own: nesting depth comes from the book.
    struct Step {
        const GumboNode* node;
        unsigned next; // the child to visit next
    };
    std::vector<Step> stack;
    // next == 0 marks an element's first visit. The open actions run only then, and the close
    // actions run once the children are exhausted.
    stack.push_back({output->root, 0});
    // Ruby readings wait for the end of their ruby (one per open ruby).
    std::vector<std::string> readings;
    std::string pending;
    // Counts the rt elements the walk is inside. While it is above zero, text goes to the
    // innermost ruby's readings, not to the output.
    int inReading = 0;
    // Readings are written before the block's break, on a line of their own. A pending that holds
    // only the spaces put in front of each rt is dropped.
    auto blockEdge = [&] {
        if (pending.find_first_not_of(' ') != std::string::npos) {
            out.blockEdge();
            out.text(pending.data(), pending.size());
        }
        pending.clear();
        out.blockEdge();
    };
    while (!stack.empty()) {
        Step& step = stack.back();
        const GumboNode* node = step.node;
        // Comments and other non-element nodes are popped without output.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA ||
                node->type == GUMBO_NODE_WHITESPACE) {
                if (inReading > 0)
                    readings.back() += node->v.text.text;
                else
                    out.text(node->v.text.text, std::strlen(node->v.text.text));
            }
            stack.pop_back();
            continue;
        }
        const GumboElement& el = node->v.element;
        const char* name = el.tag == GUMBO_TAG_UNKNOWN ? nullptr : gumbo_normalized_tagname(el.tag);
        std::string unknownName;
        // Unknown tags are named from their source text and lowercased, so that isBlock's
        // FictionBook names and "epub:case" match in any case.
        if (el.tag == GUMBO_TAG_UNKNOWN && el.original_tag.data && el.original_tag.length > 1) {
            // "<name ...": the name as written, for FictionBook's block names.
            GumboStringPiece piece = el.original_tag;
            gumbo_tag_from_original_text(&piece);
            unknownName.assign(piece.data, piece.length);
            // ASCII only: adding 32 maps 'A'..'Z' to 'a'..'z' and leaves UTF-8 bytes alone.
            for (char& c : unknownName)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            name = unknownName.c_str();
        }
        if (step.next == 0) {
            if (!wanted.empty()) {
                for (const char* attribute : {"id", "name"}) {
                    // "name" counts only on <a>. The `< 0` test keeps the first element in
                    // document order when several carry the same id.
                    if (attribute[0] == 'n' && el.tag != GUMBO_TAG_A)
                        continue;
                    const GumboAttribute* a = gumbo_get_attribute(&el.attributes, attribute);
                    auto it = a ? wanted.find(a->value) : wanted.end();
                    if (it != wanted.end() && offsets[it->second] < 0)
                        offsets[it->second] = out.next();
                }
            }
            // An EPUB switch's other branches are not shown: its default is.
            if (isSkipped(el) || (!unknownName.empty() && unknownName == "epub:case")) {
                // Skipped elements and non-default EPUB switch branches leave at first visit,
                // before any block edge, so they add no line break either.
                stack.pop_back();
                continue;
            }
            // A formula reads as one line of text (MathText), as its run in the view.
            if (isMath(el, name)) {
                // The whole formula is consumed here, and its children are never walked. It is
                // inline text: no block edge or separator is added around it.
                const std::string line = MathText::linear(readMath(node));
                out.text(line.data(), line.size());
                stack.pop_back();
                continue;
            }
            if (isBlock(el.tag, name))
                blockEdge();
            else if (el.tag == GUMBO_TAG_BR || el.tag == GUMBO_TAG_IMG)
                out.space();
            // Each ruby opens its own readings buffer. An rt adds one space first, so the readings
            // of consecutive rt elements stay apart.
            if (el.tag == GUMBO_TAG_RUBY) {
                readings.emplace_back();
            } else if (el.tag == GUMBO_TAG_RT) {
                if (readings.empty()) { // a reading outside ruby is not shown as one
                    stack.pop_back();
                    continue;
                }
                ++inReading;
                readings.back() += ' ';
            }
        }
        // `step` is not used after push_back, which may move the stack's storage.
        if (step.next < el.children.length) {
            const auto* child = static_cast<const GumboNode*>(el.children.data[step.next++]);
            stack.push_back({child, 0});
            continue;
        }
        // A block both opens and closes with an edge, so text after a closing block also starts on
        // a new line.
        if (isBlock(el.tag, name))
            blockEdge();
        // Only an rt that was counted on entry is counted off here; an rt skipped outside a ruby
        // never reaches this point.
        if (el.tag == GUMBO_TAG_RT && inReading > 0) {
            --inReading;
        } else if (el.tag == GUMBO_TAG_RUBY && !readings.empty()) {
            // The readings of a ruby wait for the end of its block, to stand
            // there as a line of their own: the base reads on ("漢字" with
            // a reading per character, "蟹が").
            const std::string reading = std::move(readings.back());
            // A ruby nested inside an outer ruby's rt hands its readings to the outer buffer.
            // Otherwise they wait in `pending` for the next block edge.
            readings.pop_back();
            if (inReading > 0)
                readings.back() += reading;
            else
                pending += reading;
        }
        stack.pop_back();
    }
    // The final edge writes readings still pending at the end of the page; its trailing break is
    // never written.
    blockEdge();
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    std::u32string text = out.take();
    // An offset taken while a separator was pending counts that separator. At the end of the text,
    // where none is written, this brings it back to the text's length. Absent ids stay -1.
    for (long& offset : offsets)
        offset = std::min(offset, static_cast<long>(text.size()));
    return text;
}

} // namespace tf
