/*
 * Reorders the inline runs of laid-out lines for bidirectional text once the engine has rendered a
 * document. layOut renders and then calls apply, which walks the element tree and hands every
 * non-ruby tag that owns boxes to a BlockOrder. BlockOrder builds each paragraph's code points
 * with isolate marks around nested `dir` elements, gets embedding levels from FriBidi, then
 * reorders each line's items by rule L2 and shifts their x positions, placing right-to-left or
 * right-aligned lines within the line box. A paragraph that is left-to-right, holds no
 * right-to-left character and is not end-aligned keeps the engine's layout untouched.
 */
#include "engine-additions/BidiLines.h"

#include <fribidi.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <el_text.h>

#include "engine-additions/RunDirections.h"
#include "engine-additions/el_ruby.h"

namespace tf {

namespace {

// The engine keeps a block's lines and a line's bounds to itself; these reach
// them through the classes that own them (the standard way to name a
// protected member from outside).
struct TagAccess : litehtml::html_tag {
    // A pointer to member named through the derived class still applies to any html_tag, so
    // callers write `tag.*TagAccess::boxes()` on tags that were never TagAccess objects.
    static litehtml::box::vector litehtml::html_tag::*boxes() { return &TagAccess::m_boxes; }
    static litehtml::css_length litehtml::html_tag::*indent() { return &TagAccess::m_css_text_indent; }
};
struct BoxAccess : litehtml::box {
    static int litehtml::box::*left() { return &BoxAccess::m_box_left; }
    static int litehtml::box::*right() { return &BoxAccess::m_box_right; }
};
struct TextAccess : litehtml::el_text {
    static litehtml::tstring litehtml::el_text::*text() { return &TextAccess::m_text; }
    static litehtml::tstring litehtml::el_text::*transformed() { return &TextAccess::m_transformed_text; }
};

// Reads one UTF-8 code point at `i` and advances `i` past it; a stray continuation byte, a bad
// continuation or a sequence cut off at the end gives U+FFFD. Example: C3 A9 gives (0x03 << 6) |
// 0x29 = U+00E9.
char32_t decode(const std::string& s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = more == 3 ? (c & 0x07) : more == 2 ? (c & 0x0F) : (c & 0x1F);
    if (!more)
        return 0xFFFD;
    for (; more > 0 && i < s.size(); --more) {
        const unsigned char d = static_cast<unsigned char>(s[i]);
        // `i` is left on the offending byte, so the next call reads it as a fresh lead byte.
        if ((d & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (d & 0x3F);
        ++i;
    }
    return more ? 0xFFFD : cp;
}

// Blocks of right-to-left scripts, plus the right-to-left mark, embedding, override and isolate
// controls.
bool rtlCodePoint(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B ||
           c == 0x202E || c == 0x2067;
}

enum class Align { Left, Right, Center };

// `text-align` as the engine reads it, with `start` and `end` (and the
// engine's unknown `justify`) taken by the block's direction.
Align alignOf(const litehtml::element::ptr& block, bool rtl) {
    const char* v = block->get_style_property("text-align", true, nullptr);
    const Align start = rtl ? Align::Right : Align::Left;
    const Align end = rtl ? Align::Left : Align::Right;
    if (!v)
        return start;
    if (!strcasecmp(v, "left"))
        return Align::Left;
    if (!strcasecmp(v, "right"))
        return Align::Right;
    if (!strcasecmp(v, "center"))
        return Align::Center;
    if (!strcasecmp(v, "end"))
        return end;
    // Any other value, `start` included, falls back to the direction's start side.
    return start;
}

struct Item {
    litehtml::element::ptr el;
    size_t first = 0, count = 0; // its characters in the paragraph
    // Set by paragraph() to the lowest level among its characters, or to the paragraph level when
    // it has none (an empty text).
    int level = 0;
};

struct Line {
    litehtml::box* box;
    std::vector<Item> items;
    // True only for the first box of the block; a leading non-line box leaves no line marked.
    // place() uses it to apply text-indent.
    bool firstOfBlock;
};

// Gathers one block's lines into paragraphs and reorders them; the text and lines build up across
// boxes until paragraph() consumes them.
class BlockOrder {
public:
    BlockOrder(const litehtml::element::ptr& block, RunDirections* sink) : m_block(block), m_sink(sink) {}

    void run(litehtml::html_tag& tag) {
        auto& boxes = tag.*TagAccess::boxes();
        bool first = true;
        for (auto& b : boxes) {
            if (!b)
                continue;
            // A non-line box ends the current paragraph, so the lines before and after it are
            // ordered separately.
            if (b->get_type() != litehtml::box_line) {
                paragraph();
                first = false;
                continue;
            }
            Line line{b.get(), {}, first};
            first = false;
            litehtml::elements_vector els;
            b->get_elements(els);
            for (auto& el : els) {
                if (!el || el->skip())
                    continue;
                // Isolate marks are pushed before item.first, so they sit between items and belong
                // to none.
                isolate(el);
                Item item;
                item.el = el;
                item.first = m_text.size();
                if (el->get_display() == litehtml::display_inline_text) {
                    std::string t;
                    el->get_text(t);
                    for (size_t i = 0; i < t.size();) {
                        const char32_t c = decode(t, i);
                        m_mixed = m_mixed || rtlCodePoint(c);
                        m_text.push_back(c);
                    }
                } else {
                    // A break goes in as a paragraph separator and any other inline element as one
                    // object replacement character, so each still takes a level.
                    m_text.push_back(el->is_break() ? U'\u2029' : U'\uFFFC');
                }
                item.count = m_text.size() - item.first;
                line.items.push_back(std::move(item));
            }
            m_lines.push_back(std::move(line));
        }
        paragraph();
    }

private:
    // An inline element with a `dir` of its own is an isolate: its text is
    // ordered apart from what surrounds it (LRI, RLI or FSI ... PDI around it).
    void isolate(const litehtml::element::ptr& item) {
        std::vector<std::pair<const litehtml::element*, char32_t>> chain;
        for (auto e = item->parent(); e && e != m_block; e = e->parent()) {
            const char* dir = e->get_attr("dir");
            if (!dir)
                continue;
            const char32_t mark = !strcasecmp(dir, "rtl")   ? U'\u2067'
                                  : !strcasecmp(dir, "ltr") ? U'\u2066'
                                  : !strcasecmp(dir, "auto") ? U'\u2068'
                                                             : 0;
            // emplace at the front leaves the chain outermost first, matching m_open.
            if (mark)
                chain.emplace(chain.begin(), e.get(), mark);
        }
        // Keeps the isolates this item shares with the open ones, closes the rest with PDI and
        // opens the new ones. Example: open [A], chain [A, B] opens only B; a later item outside A
        // closes A with one PDI.
        size_t common = 0;
        while (common < chain.size() && common < m_open.size() && chain[common].first == m_open[common])
            ++common;
        for (size_t i = m_open.size(); i > common; --i)
            m_text.push_back(U'\u2069');
        m_open.resize(common);
        for (size_t i = common; i < chain.size(); ++i) {
            m_text.push_back(chain[i].second);
            m_open.push_back(chain[i].first);
            m_mixed = true;
        }
    }

    void paragraph() {
        for (; !m_open.empty(); m_open.pop_back())
            m_text.push_back(U'\u2069');
        if (m_lines.empty())
            return;
        // Resolved once per block, on its first paragraph.
        if (m_direction < 0)
            m_direction = BidiLines::directionOf(m_block);
        const bool ordered = m_mixed || m_direction != BidiLines::Ltr;
        // Nothing would move, so the paragraph is dropped unordered.
        if (!ordered && !endAligned()) {
            m_lines.clear();
            m_text.clear();
            return;
        }
        bool rtl = m_direction == BidiLines::Rtl;
        std::vector<FriBidiLevel> levels(m_text.size(), 0);
        if (ordered && !m_text.empty()) {
            const auto n = static_cast<FriBidiStrIndex>(m_text.size());
            std::vector<FriBidiChar> chars(m_text.begin(), m_text.end());
            std::vector<FriBidiCharType> types(m_text.size());
            std::vector<FriBidiBracketType> brackets(m_text.size());
            fribidi_get_bidi_types(chars.data(), n, types.data());
            fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
            // FRIBIDI_PAR_ON lets FriBidi take the base direction from the text; for Auto it is
            // read back from `base`.
            FriBidiParType base = m_direction == BidiLines::Rtl   ? FRIBIDI_PAR_RTL
                                  : m_direction == BidiLines::Ltr ? FRIBIDI_PAR_LTR
                                                                  : FRIBIDI_PAR_ON;
            // On failure every character stays at level 0, which leaves the line in logical order.
            if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()))
                std::fill(levels.begin(), levels.end(), 0);
            else if (m_direction == BidiLines::Auto)
                rtl = FRIBIDI_IS_RTL(base);
        }
        const int paraLevel = rtl ? 1 : 0;
        const Align align = alignOf(m_block, rtl);
        for (auto& line : m_lines) {
            for (auto& item : line.items) {
                // An item with mixed levels moves as a whole at its lowest level.
                int level = INT_MAX;
                for (size_t i = item.first; i < item.first + item.count; ++i)
                    level = std::min<int>(level, levels[i]);
                item.level = level == INT_MAX ? paraLevel : level;
            }
            place(line, align, rtl);
        }
        m_lines.clear();
        m_text.clear();
        m_mixed = false;
    }

    void place(Line& line, Align align, bool rtl) {
        auto& items = line.items;
        if (items.empty())
            return;
        // Each run's slot on the line as the engine laid it out, left to right in logical order.
        const int start = items.front().el->left();
        std::vector<int> gap(items.size(), 0);
        int end = start;
        // gap[i] is the space before item i in logical order. Example: items at [0,40] and [50,90]
        // give gaps {0,10} and width 90.
        for (size_t i = 0; i < items.size(); ++i) {
            gap[i] = items[i].el->left() - end;
            end = items[i].el->right();
        }
        const int width = end - start;
        // Rule L2: from the highest level down to the lowest odd one, reverse each run of items at that level or above.
        std::vector<size_t> order(items.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        int highest = 0, lowestOdd = INT_MAX;
        for (const auto& item : items) {
            highest = std::max(highest, item.level);
            if (item.level % 2)
                lowestOdd = std::min(lowestOdd, item.level);
        }
        // Example: levels [0,1,1,2] reverse item 3 alone at level 2, then items 1..3 at level 1,
        // giving order 0,3,2,1. With no odd level lowestOdd stays INT_MAX and nothing is reversed.
        for (int level = highest; level >= lowestOdd && level > 0; --level) {
            for (size_t i = 0; i < order.size();) {
                if (items[order[i]].level < level) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < order.size() && items[order[j]].level >= level)
                    ++j;
                std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
                i = j;
            }
        }
        // Where the line starts: the engine's own alignment stands for a
        // left-to-right block; a right-to-left one aligns in the mirrored box.
        int left = start;
        const int boxLeft = line.box->*BoxAccess::left();
        const int boxRight = line.box->*BoxAccess::right();
        // The first line of a right-to-left block has its text-indent taken off both bounds.
        // Centre example: lo 0, hi 600, width 400 gives left 100.
        if (rtl || align == Align::Right) {
            int indent = 0;
            if (rtl && line.firstOfBlock) {
                if (auto* tag = dynamic_cast<litehtml::html_tag*>(m_block.get()))
                    indent = (tag->*TagAccess::indent()).calc_percent(m_block->get_position().width);
            }
            const int lo = boxLeft - indent, hi = boxRight - indent;
            switch (align) {
            case Align::Left:
                left = lo;
                break;
            case Align::Right:
                left = hi - width;
                break;
            case Align::Center:
                left = lo + (hi - lo - width) / 2;
                break;
            }
        }
        int x = left;
        for (size_t v : order) {
            Item& item = items[v];
            // An even item takes its gap before it and an odd one after it, so the spacing inside
            // a reversed run is mirrored too.
            const bool odd = item.level % 2;
            if (!odd)
                x += gap[v];
            litehtml::position& pos = item.el->get_position();
            // Shifted by the difference, so the element's position stays relative to whatever it
            // was measured from.
            pos.x += x - item.el->left();
            x += item.el->width();
            if (odd)
                x += gap[v];
            // The sink hears both the raw and the transformed text of each odd-level text run.
            if (odd && m_sink && item.el->get_display() == litehtml::display_inline_text) {
                if (auto* text = dynamic_cast<litehtml::el_text*>(item.el.get())) {
                    m_sink->right_to_left_run((text->*TextAccess::text()).c_str());
                    m_sink->right_to_left_run((text->*TextAccess::transformed()).c_str());
                }
            }
        }
    }

    bool endAligned() const {
        const char* v = m_block->get_style_property("text-align", true, nullptr);
        return v && !strcasecmp(v, "end");
    }

    litehtml::element::ptr m_block;
    RunDirections* m_sink;
    // -1 until the first paragraph resolves it through directionOf.
    int m_direction = -1;
    bool m_mixed = false;
    std::u32string m_text;
    std::vector<Line> m_lines;
    // One entry per open isolate, outermost first, matching the LRI/RLI/FSI marks pushed without a
    // PDI yet.
    std::vector<const litehtml::element*> m_open; // isolates open at the end of m_text
};

} // namespace

// apply reads the positions render has just set, so it has to come after it.
void BidiLines::layOut(const litehtml::document::ptr& doc, int width) {
    if (!doc)
        return;
    doc->render(width);
    apply(doc);
}

void BidiLines::apply(const litehtml::document::ptr& doc) {
    if (!doc || !doc->root())
        return;
    // Null when the container does not implement RunDirections; then the runs are reordered but
    // not reported.
    auto* sink = dynamic_cast<RunDirections*>(doc->container());
    // An explicit stack: a hostile nesting costs the engine's own depth already.
    std::vector<litehtml::element::ptr> stack{doc->root()};
    while (!stack.empty()) {
        litehtml::element::ptr el = std::move(stack.back());
        stack.pop_back();
        // Children of these are never pushed, so a hidden subtree is skipped entirely.
        if (el->get_display() == litehtml::display_none || el->get_display() == litehtml::display_inline_text)
            continue;
        // A ruby places its runs itself.
        auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
        // A ruby's own boxes are left alone, but its children are still visited.
        if (tag && !dynamic_cast<el_ruby*>(tag)) {
            if (!(tag->*TagAccess::boxes()).empty()) {
                BlockOrder order(el, sink);
                order.run(*tag);
            }
        }
        const int count = static_cast<int>(el->get_children_count());
        // Pushed last child first, so blocks are popped in document order.
        for (int i = count; i-- > 0;)
            if (auto child = el->get_child(i))
                stack.push_back(std::move(child));
    }
}

// The nearest ancestor with `dir="auto"` or a `direction` style decides; failing that, the nearest
// non-empty language tag, with xml:lang taking precedence over lang on the same element; otherwise
// Ltr.
BidiLines::Direction BidiLines::directionOf(const litehtml::element::ptr& el) {
    for (auto e = el; e; e = e->parent()) {
        const char* dir = e->get_attr("dir");
        if (dir && !strcasecmp(dir, "auto"))
            return Auto;
        if (const char* v = e->get_style_property("direction", false, nullptr)) {
            if (!strcasecmp(v, "rtl"))
                return Rtl;
            if (!strcasecmp(v, "ltr"))
                return Ltr;
        }
    }
    for (auto e = el; e; e = e->parent()) {
        const char* lang = e->get_attr("xml:lang");
        if (!lang || !*lang)
            lang = e->get_attr("lang");
        if (lang && *lang)
            return rtlLanguage(lang) ? Rtl : Ltr;
    }
    return Ltr;
}

bool BidiLines::rtlLanguage(const std::string& tag) {
    // Only the primary subtag is compared, lowercased. Example: "fa-IR" gives "fa", which is
    // listed.
    std::string primary = tag.substr(0, tag.find_first_of("-_"));
    for (auto& c : primary)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    static const char* const kRtl[] = {"ar", "he", "iw", "fa", "ur", "yi", "ji", "ps", "sd", "ug", "dv", "ckb", "syr", "arc", "ku-arab"};
    for (const char* l : kRtl)
        if (primary == l)
            return true;
    // A script subtag says so whatever the language.
    return tag.find("-Arab") != std::string::npos || tag.find("-Hebr") != std::string::npos;
}

// Bytes below 0xD6 are skipped one at a time: they are ASCII, continuation bytes, or lead bytes of
// code points below U+0580, and the lowest listed code point, U+0590, starts with D6.
bool BidiLines::hasRtl(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0xD6) {
            ++i;
            continue;
        }
        if (rtlCodePoint(decode(utf8, i)))
            return true;
    }
    return false;
}

} // namespace tf
