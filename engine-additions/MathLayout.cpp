/*
 * Lays out a MathML element tree as boxes of positioned draw commands: text runs, polyline strokes
 * and filled shapes. Each box has a width, an ascent and a descent around a baseline at y = 0, and
 * y grows downward. layout applies the root's attributes to a Style holding size, display flag,
 * colour and script level, then lays the root's children out as a row. node dispatches on the tag
 * to one layout method per element; each lays out its children recursively and shifts their draws
 * into its own box with place. Measure supplies fonts, text widths and colours. Limits caps
 * stretched parts, radicals and tables, and m_cuts counts the cuts made during one layout call.
 */
#include "engine-additions/MathLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "utility/log.h"

namespace tf {

namespace {

using Points = std::vector<std::pair<float, float>>;

// Code points of UTF-8 text.
size_t points(const std::string& s) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so "é", stored as two bytes,
    // counts as 1.
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Exact, whole-string match by a linear scan of the list.
bool among(const std::string& s, std::initializer_list<const char*> set) {
    for (const char* c : set)
        if (s == c)
            return true;
    return false;
}

// Relations get 5/18 em of space on each side in op, whatever their form; ASCII spellings such as
// "<=" and "|->" count too.
bool relation(const std::string& s) {
    return among(s, {"=", "≠", "<", ">", "≤", "≥", "≈", "≡", "∼", "≅", "→", "←", "↔", "⇒", "⇐", "⇔", "↦", "∈",
                     "∉", "⊂", "⊃", "⊆", "⊇", "∝", "⊥", "∥", ":=", "≔", "⟶", "⟹", "⟺", "∋", "≺", "≻", "⪯", "⪰",
                     "≃", "≪", "≫", "⊊", "⊋", "⟼", "|->", "<=", ">=", "!=", "=="});
}

// Binary operators get 4/18 em on each side in op, but only when neither prefix nor postfix.
bool binary(const std::string& s) {
    return among(s, {"+", "-", "−", "×", "·", "⋅", "÷", "±", "∓", "∘", "⊕", "⊗", "∪", "∩", "∧", "∨", "*", "∗",
                     "∖", "⊙", "⊖", "⊎", "⊓", "⊔", "⋆", "∙"});
}

// Large operators are enlarged in displayed formulas and, except integrals, get movable limits.
bool largeOperator(const std::string& s) {
    return among(s, {"∑", "∏", "∐", "⋃", "⋂", "⨁", "⨂", "⨀", "⋁", "⋀", "∫", "∬", "∭", "∮", "⨄"});
}

// Integrals scale by 1.8 rather than 1.45 when enlarged, and their limits do not move beside them.
bool integral(const std::string& s) {
    return among(s, {"∫", "∬", "∭", "∮"});
}

// Fences and bars that stretch up and down.
bool verticalStretch(const std::string& s) {
    // row leaves these out when it finds the height to stretch to, and redraws them at that height
    // when they are operators.
    return among(s, {"(", ")", "[", "]", "{", "}", "|", "‖", "⟨", "⟩", "〈", "〉", "⌊", "⌋", "⌈", "⌉", "∥", "/",
                     "\\", "⟦", "⟧"});
}

// Accents and bars that stretch across.
bool horizontalStretch(const std::string& s) {
    // underOver redraws these, as operator parts, across the width of the base.
    return among(s, {"¯", "‾", "_", "→", "←", "↔", "⟶", "⟵", "^", "ˆ", "~", "˜", "⏞", "⏟", "︷", "︸", "⎴", "⎵",
                     "̅", "−", "⇒", "⇐", "⟹"});
}

// strtod reads the leading number and stops at a unit, so "2em" gives 2 with ok set, while "em"
// consumes nothing and fails. Results must be finite and below 1e6 in magnitude; any failure
// returns 0.
float num(const std::string& s, bool& ok) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    ok = end != s.c_str() && std::isfinite(v) && std::fabs(v) < 1e6;
    return ok ? static_cast<float>(v) : 0.0f;
}

} // namespace

MathLayout::MathLayout(Measure& measure, int px, int minPx, litehtml::web_color color, Limits limits)
    : m_measure(measure), m_px(std::clamp(px, 1, 2000)), m_minPx(std::max(1, minPx)), m_color(color),
      m_limits(limits) {}

// Delegates with default-constructed Limits.
MathLayout::MathLayout(Measure& measure, int px, int minPx, litehtml::web_color color)
    : MathLayout(measure, px, minPx, color, Limits()) {}

// The cut counter restarts on each call, so it reports only this formula's cuts. The root's own
// attributes (mathcolor, displaystyle, mathsize…) apply before its children are laid out.
MathLayout::Box MathLayout::layout(const MathNode& math, bool display) {
    m_cuts = 0;
    Style s;
    s.px = m_px;
    s.display = display;
    s.color = m_color;
    s = withAttributes(math, s);
    std::vector<const MathNode*> items;
    for (const MathNode& c : math.children)
        items.push_back(&c);
    return row(items, s);
}

// Copies each draw of part shifted by (dx, dy), points included. It leaves into's width, ascent
// and descent alone, so each caller sets those itself.
void MathLayout::place(Box& into, const Box& part, int dx, int dy) {
    for (const Draw& d : part.draws) {
        Draw moved = d;
        moved.x += dx;
        moved.y += dy;
        for (auto& p : moved.points) {
            p.first += static_cast<float>(dx);
            p.second += static_cast<float>(dy);
        }
        into.draws.push_back(std::move(moved));
    }
}

// A polyline through pts at the given thickness, in the style's colour.
MathLayout::Draw MathLayout::stroke(Points pts, float thickness, const Style& s) const {
    Draw d;
    d.kind = Draw::Stroke;
    d.points = std::move(pts);
    d.thickness = thickness;
    d.color = s.color;
    return d;
}

// Each level multiplies the size by 0.71, rounded and floored at m_minPx: 20 px becomes 14, then
// 10 (9.94 rounded). With a 12 px floor the second step gives 12 instead. Scripts are never in
// display style.
MathLayout::Style MathLayout::scriptStyle(const Style& s, int levels) const {
    Style out = s;
    out.display = false;
    for (int i = 0; i < levels; ++i) {
        ++out.level;
        // Scripts shrink to 71 %, never below the smallest size.
        out.px = std::max(m_minPx, static_cast<int>(std::lround(out.px * 0.71)));
    }
    if (out.px > s.px)
        out.px = s.px; // a formula already smaller than the floor stays as it is
    return out;
}

// Turns a MathML length into pixels at the style's size. Named spaces are eighteenths of an em:
// "thickmathspace" at 18 px gives 5 and "negativethinmathspace" gives -3. Empty text, an
// unparsable number or an unknown unit yields fallback, and "%" is a share of fallback.
int MathLayout::length(const std::string& raw, const Style& s, int fallback) const {
    const std::string v = MathNode::collapse(raw);
    if (v.empty())
        return fallback;
    static const struct {
        const char* name;
        int eighteenths;
    } named[] = {{"veryverythinmathspace", 1}, {"verythinmathspace", 2}, {"thinmathspace", 3},
                 {"mediummathspace", 4},       {"thickmathspace", 5},    {"verythickmathspace", 6},
                 {"veryverythickmathspace", 7}};
    for (const auto& n : named) {
        if (v == n.name)
            return s.px * n.eighteenths / 18;
        if (v == std::string("negative") + n.name)
            return -s.px * n.eighteenths / 18;
    }
    bool ok = false;
    const float value = num(v, ok);
    if (!ok)
        return fallback;
    // The unit begins at the first character that cannot be part of a number. Because 'e' is in
    // that set, the search for e/E next pulls the start back, so "2em" yields the unit "em" rather
    // than "m".
    size_t unitAt = v.find_first_not_of("+-0123456789.eE");
    // "1e" is no exponent: an "em" or "ex" unit follows the number.
    const size_t e = v.find_first_of("eE");
    if (e != std::string::npos && e < unitAt)
        unitAt = e;
    const std::string unit = unitAt == std::string::npos ? "" : MathNode::collapse(v.substr(unitAt));
    double px = value;
    // CSS ratios: 96 px per inch, 4/3 px per point. An ex is taken as 0.45 em and a mu as 1/18 em;
    // "50%" with a fallback of 30 gives 15.
    if (unit == "em")
        px = value * s.px;
    else if (unit == "ex")
        px = value * s.px * 0.45;
    else if (unit == "pt")
        px = value * 4.0 / 3.0;
    else if (unit == "pc")
        px = value * 16.0;
    else if (unit == "in")
        px = value * 96.0;
    else if (unit == "cm")
        px = value * 96.0 / 2.54;
    else if (unit == "mm")
        px = value * 96.0 / 25.4;
    else if (unit == "mu")
        px = value * s.px / 18.0;
    else if (unit == "%")
        px = value * fallback / 100.0;
    else if (!unit.empty() && unit != "px")
        return fallback;
    // Truncates toward zero after clamping to ±100000 px.
    return static_cast<int>(std::clamp(px, -1e5, 1e5));
}

// Returns the style changed by n's own attributes. mathcolor wins over color. displaystyle is true
// only for "true", and any other value turns it off.
MathLayout::Style MathLayout::withAttributes(const MathNode& n, Style s) const {
    if (const std::string* v = n.attribute("mathcolor"))
        s.color = m_measure.color(*v, s.color);
    else if (const std::string* c = n.attribute("color"))
        s.color = m_measure.color(*c, s.color);
    if (const std::string* v = n.attribute("displaystyle"))
        s.display = MathNode::collapse(*v) == "true";
    if (const std::string* v = n.attribute("scriptlevel")) {
        const std::string level = MathNode::collapse(*v);
        bool ok = false;
        // A fractional level such as "1.5" truncates to 1. level is non-empty here, because ok
        // requires num to have consumed at least one character.
        const int value = static_cast<int>(num(level, ok));
        if (ok) {
            // A leading sign makes the level relative: at level 1, "+1" targets 2 and "-1" targets
            // 0, while "3" targets 3. The target stays within 0 to 8.
            const int target = (level[0] == '+' || level[0] == '-') ? s.level + value : value;
            const int steps = std::clamp(target, 0, 8) - s.level;
            if (steps > 0) {
                const bool display = s.display;
                s = scriptStyle(s, steps);
                s.display = display;
            } else {
                // Going up levels divides by 0.71 per step, capped at four times the formula's
                // size: 10 px at level 2 set to "0" becomes 14, then 20.
                for (int i = 0; i < -steps; ++i)
                    s.px = std::min(m_px * 4, static_cast<int>(std::lround(s.px / 0.71)));
                s.level = std::clamp(target, 0, 8);
            }
        }
    }
    // mathsize wins over fontsize. small scales by 4/5 (floored at the minimum) and big by 6/5;
    // any other value is a length, with "%" taken of the current size, kept between the minimum
    // and eight times the formula's size.
    const std::string* size = n.attribute("mathsize");
    if (!size)
        size = n.attribute("fontsize");
    if (size) {
        const std::string v = MathNode::collapse(*size);
        if (v == "small")
            s.px = std::max(m_minPx, s.px * 4 / 5);
        else if (v == "big")
            s.px = s.px * 6 / 5;
        else if (v != "normal")
            s.px = std::clamp(length(v, s, s.px), m_minPx, std::max(m_minPx, m_px * 8));
    }
    return s;
}

// Attributes are applied once here, before dispatching. A lone mo is both first and last, so op
// infers neither prefix nor postfix and gives it infix spacing.
MathLayout::Box MathLayout::node(const MathNode& n, const Style& base) {
    const std::string& t = n.tag;
    const Style s = withAttributes(n, base);
    if (t == "mo")
        return op(n.text, &n, s, true, true);
    // Token elements other than mo become plain text.
    if (n.isToken())
        return token(n, s);
    if (t == "mfrac")
        return fraction(n, s);
    if (t == "msqrt")
        return radical(n, s, false);
    if (t == "mroot")
        return radical(n, s, true);
    if (t == "msub" || t == "msup" || t == "msubsup")
        return scripts(n, s);
    if (t == "munder" || t == "mover" || t == "munderover")
        return underOver(n, s);
    if (t == "mmultiscripts")
        return multiscripts(n, s);
    if (t == "mtable")
        return table(n, s);
    if (t == "mfenced")
        return fenced(n, s);
    if (t == "menclose" || t == "merror")
        return enclose(n, s);
    if (t == "mpadded")
        return padded(n, s);
    // Missing attributes give 0, so a bare mspace is an empty box; height and depth are capped
    // like stretched parts.
    if (t == "mspace") {
        Box b;
        b.width = std::clamp(length(n.attribute("width", ""), s, 0), 0, 100000);
        b.ascent = std::clamp(length(n.attribute("height", ""), s, 0), 0, m_limits.maxStretch);
        b.descent = std::clamp(length(n.attribute("depth", ""), s, 0), 0, m_limits.maxStretch);
        return b;
    }
    // Keeps the size and spacing of the content but none of its drawing.
    if (t == "mphantom") {
        std::vector<const MathNode*> items;
        for (const MathNode& c : n.children)
            items.push_back(&c);
        Box b = row(items, s);
        b.draws.clear();
        return b;
    }
    // Only the first child is shown; when that child is an annotation, nothing is shown.
    if (t == "semantics" || t == "maction") {
        if (n.children.empty() || n.children[0].tag == "annotation" || n.children[0].tag == "annotation-xml")
            return Box();
        return node(n.children[0], s);
    }
    if (t == "annotation" || t == "annotation-xml" || t == "none" || t == "mprescripts")
        return Box();
    // mrow, mstyle, mtd and anything unknown: a row of its children.
    std::vector<const MathNode*> items;
    for (const MathNode& c : n.children)
        items.push_back(&c);
    return row(items, s);
}

// Builds a box for one text run at the style's size. Its draw carries the font's full ascent and
// height for the renderer, and its width is never negative.
MathLayout::Box MathLayout::text(const std::string& str, const Style& s, bool italic, bool bold) {
    Box b;
    if (str.empty())
        return b;
    const Measure::Font f = m_measure.font(s.px, italic, bold);
    Draw d;
    d.kind = Draw::Text;
    d.text = str;
    d.font = f.handle;
    d.ascent = f.ascent;
    d.height = f.ascent + f.descent;
    d.width = std::max(0, m_measure.width(str, f.handle));
    d.color = s.color;
    b.width = d.width;
    // About the ink of letters and digits, not the font's whole line: stacked
    // parts (fractions, scripts) sit as close as in print.
    b.ascent = std::min(f.ascent, static_cast<int>(std::lround(s.px * 0.75)));
    // At 20 px the box's ascent is at most 15 and its descent at most 5.
    b.descent = std::min(f.descent, static_cast<int>(std::lround(s.px * 0.25)));
    b.italic = italic;
    b.draws.push_back(std::move(d));
    return b;
}

// A single-code-point mi is italic and a longer one, such as "sin", is upright. Any mathvariant
// replaces both defaults: "bold" gives upright bold and "bold-italic" both.
MathLayout::Box MathLayout::token(const MathNode& n, const Style& s) {
    const std::string variant = MathNode::collapse(n.attribute("mathvariant", ""));
    bool italic = false, bold = false;
    if (n.tag == "mi")
        italic = points(n.text) == 1;
    if (!variant.empty()) {
        italic = variant.find("italic") != std::string::npos;
        bold = variant.find("bold") != std::string::npos;
    }
    // ms is shown between straight double quotes and never italic.
    if (n.tag == "ms")
        return text("\"" + n.text + "\"", s, false, bold);
    return text(n.text, s, italic, bold);
}

// Builds an operator box. Spacing is counted in eighteenths of an em in l and r, then turned into
// pixels. Without a form attribute, the position in the row decides the form: the first of several
// items is prefix and the last is postfix, so a leading "-x" gets no binary spacing.
MathLayout::Box MathLayout::op(const std::string& raw, const MathNode* n, const Style& s, bool first, bool last) {
    // A hyphen-minus is drawn as the minus sign.
    std::string t = raw == "-" ? "−" : raw;
    const std::string form = n ? MathNode::collapse(n->attribute("form", "")) : "";
    const bool prefix = form == "prefix" || (form.empty() && first && !last);
    const bool postfix = form == "postfix" || (form.empty() && last && !first);
    int l = 0, r = 0;
    if (relation(t)) {
        l = r = 5;
    } else if (binary(t)) {
        if (!prefix && !postfix)
            l = r = 4;
    } else if (t == "," || t == ";") {
        r = 3;
    } else if (largeOperator(t)) {
        r = 3;
        l = 1;
    } else if (t == ":" ) {
        l = r = 3;
    }
    Box b;
    // largeop="false" turns off enlargement and movable limits even for a summation sign.
    const bool large = largeOperator(t) && !(n && MathNode::collapse(n->attribute("largeop", "")) == "false");
    if (large && s.display) {
        // A large operator in a displayed formula is drawn bigger, centred on the axis.
        Style big = s;
        big.px = static_cast<int>(std::lround(s.px * (integral(t) ? 1.8 : 1.45)));
        b = text(t, big, false, false);
        // The glyph is moved so that its centre, a quarter of its size above the baseline, lands
        // on the axis. With a 36 px glyph the centre is 9 px up, and with a 5 px axis the draws
        // move 4 px down: ascent shrinks by 4 and descent grows by 4.
        const int ink = static_cast<int>(std::lround(big.px * 0.25)); // centre of the glyph above the baseline
        const int shift = ink - axis(s);
        for (Draw& d : b.draws)
            d.y += shift;
        b.ascent = std::max(0, b.ascent - shift);
        b.descent = std::max(0, b.descent + shift);
    } else {
        b = text(t, s, false, false);
    }
    b.largeOp = large;
    b.movableLimits = large && !integral(t);
    if (n) {
        if (const std::string* v = n->attribute("movablelimits"))
            b.movableLimits = MathNode::collapse(*v) == "true";
        // An explicit lspace or rspace is converted back to eighteenths with integer division:
        // "0.5em" at 18 px is 9 px, which gives 9. The current spacing in pixels is the fallback
        // for unreadable values.
        if (const std::string* v = n->attribute("lspace"))
            l = length(*v, s, l * s.px / 18) * 18 / std::max(1, s.px);
        if (const std::string* v = n->attribute("rspace"))
            r = length(*v, s, r * s.px / 18) * 18 / std::max(1, s.px);
    }
    // No spacing in scripts, as in print.
    if (s.level > 0) {
        l = 0;
        r = 0;
    }
    // Spacing is kept between -1 and 4 em.
    b.lspace = std::clamp(l, -18, 72) * s.px / 18;
    b.rspace = std::clamp(r, -18, 72) * s.px / 18;
    // stretchy="false" stops any stretching. Horizontal accents are always marked; vertical
    // characters are marked only when they are fences or when stretchy="true", which slashes need.
    const std::string stretchy = n ? MathNode::collapse(n->attribute("stretchy", "")) : "";
    if (stretchy != "false" && (verticalStretch(t) || horizontalStretch(t))) {
        // A fence stretches by default; a bar or a slash only when asked.
        if (stretchy == "true" || among(t, {"(", ")", "[", "]", "{", "}", "⟨", "⟩", "〈", "〉", "⌊", "⌋", "⌈", "⌉",
                                            "|", "‖", "⟦", "⟧"}) ||
            horizontalStretch(t))
            b.stretch = t;
    }
    return b;
}

// Lays out items left to right. Annotations are dropped first, so "first" and "last" for operator
// forms count visible items only. Operators get their own attributes and their position;
// everything else goes through node.
MathLayout::Box MathLayout::row(const std::vector<const MathNode*>& items, const Style& s) {
    std::vector<Box> boxes;
    boxes.reserve(items.size());
    std::vector<const MathNode*> visible;
    for (const MathNode* item : items) {
        if (item->tag == "annotation" || item->tag == "annotation-xml")
            continue;
        visible.push_back(item);
    }
    for (size_t i = 0; i < visible.size(); ++i) {
        const MathNode& n = *visible[i];
        if (n.tag == "mo") {
            const Style os = withAttributes(n, s);
            boxes.push_back(op(n.text, &n, os, i == 0, i + 1 == visible.size()));
        } else {
            boxes.push_back(node(n, s));
        }
    }
    // Fences grow to what stands between them: the row's tallest other part.
    int ascent = 0, descent = 0;
    // When a row holds nothing but fences, there is no height to match and none are stretched.
    bool any = false;
    for (const Box& b : boxes) {
        if (!b.stretch.empty() && verticalStretch(b.stretch))
            continue;
        ascent = std::max(ascent, b.ascent);
        descent = std::max(descent, b.descent);
        any = true;
    }
    Box out;
    for (size_t i = 0; i < boxes.size(); ++i) {
        Box& b = boxes[i];
        // Only mo items are redrawn. stretched builds a box with no spacing, so the operator's
        // spacing is copied back onto it.
        if (any && !b.stretch.empty() && verticalStretch(b.stretch) && visible[i]->tag == "mo") {
            const int lspace = b.lspace, rspace = b.rspace;
            const Style os = withAttributes(*visible[i], s);
            b = stretched(b.stretch, ascent, descent, os);
            b.lspace = lspace;
            b.rspace = rspace;
        }
        // Each part starts after its own lspace and the pen then moves past its rspace, so the
        // first operator's lspace still indents the row.
        place(out, b, out.width + b.lspace, 0);
        out.width += b.lspace + b.width + b.rspace;
        out.ascent = std::max(out.ascent, b.ascent);
        out.descent = std::max(out.descent, b.descent);
    }
    // Carrying these facts lets an mrow wrapping a single summation sign still take limits beside
    // or under it in underOver.
    if (boxes.size() == 1) {
        // One child: the row is that child, operator facts included.
        Box single = std::move(boxes[0]);
        out.largeOp = single.largeOp;
        out.movableLimits = single.movableLimits;
        out.italic = single.italic;
        out.stretch = single.stretch;
    }
    // Negative spaces can pull the pen back past the origin; the row's width does not go below
    // zero.
    out.width = std::max(0, out.width);
    return out;
}

MathLayout::Box MathLayout::stretched(const std::string& c, int ascent, int descent, const Style& s) {
    // Fences are centred on the axis, as tall above it as below.
    const int a = axis(s);
    const int half = std::max(ascent - a, descent + a);
    int top = a + half, bottom = half - a;
    int h = top + bottom;
    if (h > m_limits.maxStretch) {
        ++m_cuts;
        TF_LOG(tf::LOG_WARN, "MathML: a stretched '" << c << "' of " << h << " px cut to " << m_limits.maxStretch << " px");
        const float scale = static_cast<float>(m_limits.maxStretch) / static_cast<float>(h);
        top = static_cast<int>(top * scale);
        bottom = static_cast<int>(bottom * scale);
        h = top + bottom;
    }
    // The plain glyph is measured at the style's size; when it already spans h within 10 %, it is
    // returned unchanged.
    Box glyph = text(c, s, false, false);
    // As tall as the glyph already: the glyph itself.
    if (h <= (glyph.ascent + glyph.descent) * 11 / 10)
        return glyph;
    const float em = static_cast<float>(s.px);
    const float w = std::clamp(em * 0.3f + h * 0.04f, em * 0.3f, em * 0.7f);
    // The stroke thickens with both size and height, but is never thinner than 1 px.
    const float t = std::max(1.0f, em / 14.0f + h / 200.0f);
    const float y0 = static_cast<float>(-top), y1 = static_cast<float>(bottom), ym = (y0 + y1) / 2;
    const float pad = std::max(1.0f, em * 0.08f);
    Box b;
    b.width = static_cast<int>(std::ceil(w + 2 * pad));
    b.ascent = top;
    b.descent = bottom;
    // Paths are drawn for the opening fence in a w-wide space; mirror flips one for the closing
    // fence, and shifted adds pad on the left, which b.width also holds on the right.
    auto mirror = [&](Points pts) {
        for (auto& p : pts)
            p.first = w - p.first;
        return pts;
    };
    auto shifted = [&](Points pts) {
        for (auto& p : pts)
            p.first += pad;
        return pts;
    };
    Points pts;
    std::vector<Points> lines;
    // The ends sit at 0.9 w and the control point at -0.35 w, so the curve's midpoint lies at x =
    // 0.275 w.
    if (c == "(" || c == ")") {
        // A quadratic curve bowed to the left.
        for (int i = 0; i <= 24; ++i) {
            const float u = static_cast<float>(i) / 24.0f;
            const float x = (1 - u) * (1 - u) * w * 0.9f + 2 * (1 - u) * u * (-w * 0.35f) + u * u * w * 0.9f;
            const float y = (1 - u) * (1 - u) * y0 + 2 * (1 - u) * u * ym + u * u * y1;
            pts.emplace_back(x, y);
        }
        lines.push_back(c == "(" ? pts : mirror(pts));
    } else if (c == "[" || c == "]" || c == "⟦" || c == "⟧") {
        // The horizontal arms are inset by half the stroke so the ink stays within top and bottom.
        pts = {{w * 0.85f, y0 + t / 2}, {w * 0.3f, y0 + t / 2}, {w * 0.3f, y1 - t / 2}, {w * 0.85f, y1 - t / 2}};
        lines.push_back(c == "[" || c == "⟦" ? pts : mirror(pts));
        // The white brackets add an inner upright at 0.55 w.
        if (c == "⟦" || c == "⟧")
            lines.push_back(c == "⟦" ? Points{{w * 0.55f, y0}, {w * 0.55f, y1}} : mirror({{w * 0.55f, y0}, {w * 0.55f, y1}}));
    } else if (c == "{" || c == "}") {
        // Eleven points: the arms bend in from 0.9 w, and the middle cusp reaches 0.1 w exactly at
        // the vertical centre.
        const float hh = y1 - y0;
        pts = {{w * 0.9f, y0},
               {w * 0.6f, y0 + hh * 0.03f},
               {w * 0.5f, y0 + hh * 0.1f},
               {w * 0.5f, ym - hh * 0.08f},
               {w * 0.4f, ym - hh * 0.02f},
               {w * 0.1f, ym},
               {w * 0.4f, ym + hh * 0.02f},
               {w * 0.5f, ym + hh * 0.08f},
               {w * 0.5f, y1 - hh * 0.1f},
               {w * 0.6f, y1 - hh * 0.03f},
               {w * 0.9f, y1}};
        lines.push_back(c == "{" ? pts : mirror(pts));
    } else if (c == "|" || c == "∥" || c == "‖") {
        // One bar sits in the middle; a double bar has strokes at 0.3 w and 0.7 w.
        if (c == "|") {
            lines.push_back({{w / 2, y0}, {w / 2, y1}});
        } else {
            lines.push_back({{w * 0.3f, y0}, {w * 0.3f, y1}});
            lines.push_back({{w * 0.7f, y0}, {w * 0.7f, y1}});
        }
    } else if (c == "⟨" || c == "〈" || c == "⟩" || c == "〉") {
        pts = {{w * 0.85f, y0}, {w * 0.15f, ym}, {w * 0.85f, y1}};
        lines.push_back(c == "⟨" || c == "〈" ? pts : mirror(pts));
    } else if (c == "⌊" || c == "⌋" || c == "⌈" || c == "⌉") {
        if (c == "⌊" || c == "⌋")
            pts = {{w * 0.3f, y0}, {w * 0.3f, y1 - t / 2}, {w * 0.85f, y1 - t / 2}};
        else
            pts = {{w * 0.85f, y0 + t / 2}, {w * 0.3f, y0 + t / 2}, {w * 0.3f, y1}};
        lines.push_back(c == "⌊" || c == "⌈" ? pts : mirror(pts));
    } else if (c == "/" || c == "\\") {
        pts = {{0, y1}, {w, y0}};
        lines.push_back(c == "/" ? pts : mirror(pts));
    } else {
        // No path for it: the glyph at the size that covers the height.
        Style big = s;
        // The font is scaled by h over the glyph's height, kept between the style's size and
        // maxStretch.
        big.px = std::clamp(static_cast<int>(std::lround(s.px * static_cast<double>(h) /
                                                         std::max(1, glyph.ascent + glyph.descent))),
                            s.px, std::max(s.px, m_limits.maxStretch));
        Box g = text(c, big, false, false);
        // Moves the glyph's ink centre, (g.descent - g.ascent) / 2, onto the centre of the span,
        // (bottom - top) / 2.
        const int shift = (bottom - top) / 2 + (g.ascent - g.descent) / 2;
        Box out;
        out.width = g.width;
        out.ascent = top;
        out.descent = bottom;
        place(out, g, 0, shift);
        return out;
    }
    for (Points& line : lines)
        b.draws.push_back(stroke(shifted(line), t, s));
    return b;
}

// Draws accent c across width, never narrower than half an em, just above the baseline. Braces are
// the exception: an under brace hangs below.
MathLayout::Box MathLayout::stretchedAcross(const std::string& c, int width, const Style& s) {
    const float em = static_cast<float>(s.px);
    const float t = std::max(1.0f, em / 16.0f);
    const float w = static_cast<float>(std::max(width, static_cast<int>(em * 0.5f)));
    Box b;
    b.width = static_cast<int>(w);
    // Bars lie one stroke above the baseline, with an ascent of two strokes.
    if (among(c, {"¯", "‾", "_", "̅", "−"})) {
        b.ascent = static_cast<int>(std::ceil(t * 2));
        b.descent = 0;
        b.draws.push_back(stroke({{0, -t}, {w, -t}}, t, s));
        return b;
    }
    // The shaft lies at half of 0.3 em above the baseline, with heads 0.8 of that height long.
    // Left arrows get only a left head, ↔ gets both, and the rest get a right head.
    if (among(c, {"→", "⟶", "←", "⟵", "↔", "⇒", "⇐", "⟹"})) {
        const float h = em * 0.3f, y = -h / 2;
        b.ascent = static_cast<int>(std::ceil(h));
        b.draws.push_back(stroke({{0, y}, {w, y}}, t, s));
        if (c != "←" && c != "⟵" && c != "⇐")
            b.draws.push_back(stroke({{w - h * 0.8f, y - h / 2}, {w, y}, {w - h * 0.8f, y + h / 2}}, t, s));
        if (c == "←" || c == "⟵" || c == "↔" || c == "⇐")
            b.draws.push_back(stroke({{h * 0.8f, y - h / 2}, {0, y}, {h * 0.8f, y + h / 2}}, t, s));
        return b;
    }
    if (among(c, {"^", "ˆ"})) {
        // Wider hats rise higher, up to 0.35 em: at 20 px over a 20 px base, min(7, 3 + 3) gives
        // 6.
        const float h = std::min(em * 0.35f, w * 0.15f + em * 0.15f);
        b.ascent = static_cast<int>(std::ceil(h + t));
        b.draws.push_back(stroke({{0, -t}, {w / 2, -h}, {w, -t}}, t, s));
        return b;
    }
    if (among(c, {"~", "˜"})) {
        const float h = em * 0.2f;
        Points pts;
        // One full sine period across the width, in 17 points.
        for (int i = 0; i <= 16; ++i) {
            const float u = static_cast<float>(i) / 16.0f;
            pts.emplace_back(u * w, -h / 2 - static_cast<float>(std::sin(u * 6.2832)) * h / 2);
        }
        b.ascent = static_cast<int>(std::ceil(h + t));
        b.draws.push_back(stroke(pts, t, s));
        return b;
    }
    // Braces over (⏞) or under (⏟) a part: the point away from it.
    const bool under = among(c, {"⏟", "︸", "⎵"});
    const float h = em * 0.35f;
    // e flips the brace: positive y (downward) for under braces, negative for over braces, and the
    // height goes into descent or ascent to match.
    const float e = under ? 1.0f : -1.0f;
    b.draws.push_back(stroke({{0, 0},
                              {w * 0.05f, e * h * 0.5f},
                              {w * 0.45f, e * h * 0.5f},
                              {w * 0.5f, e * h},
                              {w * 0.55f, e * h * 0.5f},
                              {w * 0.95f, e * h * 0.5f},
                              {w, 0}},
                             t, s));
    (under ? b.descent : b.ascent) = static_cast<int>(std::ceil(h + t));
    return b;
}

// Builds a fraction. In a displayed fraction the parts keep their size but leave display style;
// otherwise they drop one script level. Missing children become empty parts.
MathLayout::Box MathLayout::fraction(const MathNode& n, const Style& s) {
    const Style inner = s.display ? [&] {
        Style x = s;
        x.display = false;
        return x;
    }()
                                  : scriptStyle(s);
    Box top = n.children.size() > 0 ? node(n.children[0], inner) : Box();
    Box bottom = n.children.size() > 1 ? node(n.children[1], inner) : Box();
    int t = rule(s);
    // thin halves the default rule and thick doubles it. A bare unsigned number multiplies it, so
    // "3" with a 2 px rule gives 6; other values are lengths. The result stays between 0 and one
    // em, and 0 leaves out the bar.
    if (const std::string* v = n.attribute("linethickness")) {
        const std::string lt = MathNode::collapse(*v);
        if (lt == "thin")
            t = std::max(1, t / 2);
        else if (lt == "medium")
            t = rule(s);
        else if (lt == "thick")
            t = rule(s) * 2;
        else {
            bool ok = false;
            const float plain = num(lt, ok);
            if (ok && lt.find_first_not_of("0123456789.") == std::string::npos)
                t = static_cast<int>(std::lround(plain * rule(s))); // a bare number multiplies the default
            else
                t = length(lt, s, t);
        }
        t = std::clamp(t, 0, std::max(1, s.px));
    }
    const int a = axis(s);
    // Space between the bar and each part: three rules in display style, otherwise a rule plus a
    // twentieth of an em.
    const int gap = std::max(1, s.display ? 3 * rule(s) : rule(s) + s.px / 20);
    const int pad = std::max(1, s.px / 8);
    Box b;
    b.width = std::max(top.width, bottom.width) + 2 * pad;
    // The bar spans -a - (t+1)/2 to -a + t/2. Each baseline keeps its part gap away from the bar:
    // with axis 5, t = 2, gap 3 and a numerator descent of 4, numBase = -13; with a denominator
    // ascent of 10, denBase = 9.
    const int numBase = -(a + (t + 1) / 2 + gap + top.descent);
    const int denBase = -a + t / 2 + gap + bottom.ascent;
    // numalign and denomalign: left and right keep pad from the edge, and anything else centres.
    auto x = [&](const Box& part, const char* attr) {
        const std::string align = MathNode::collapse(n.attribute(attr, "center"));
        if (align == "left")
            return pad;
        if (align == "right")
            return b.width - pad - part.width;
        return (b.width - part.width) / 2;
    };
    place(b, top, x(top, "numalign"), numBase);
    place(b, bottom, x(bottom, "denomalign"), denBase);
    if (t > 0) {
        Draw bar;
        bar.kind = Draw::Fill;
        const float barTop = static_cast<float>(-a - (t + 1) / 2), barBottom = barTop + static_cast<float>(t);
        // The bar reaches half a pad past the wider part on each side.
        const float l = static_cast<float>(pad) / 2, r = static_cast<float>(b.width) - static_cast<float>(pad) / 2;
        bar.points = {{l, barTop}, {r, barTop}, {r, barBottom}, {l, barBottom}};
        bar.color = s.color;
        b.draws.push_back(std::move(bar));
    }
    // The ascent always covers the bar, even with an empty numerator.
    b.ascent = std::max(-numBase + top.ascent, a + t);
    b.descent = std::max(denBase + bottom.descent, 0);
    return b;
}

// mroot takes its first child as the base and its second as the index; msqrt lays all its children
// out as one row.
MathLayout::Box MathLayout::radical(const MathNode& n, const Style& s, bool root) {
    Box base;
    if (root) {
        base = n.children.empty() ? Box() : node(n.children[0], s);
    } else {
        std::vector<const MathNode*> items;
        for (const MathNode& c : n.children)
            items.push_back(&c);
        base = row(items, s);
    }
    const int t = rule(s);
    const int gap = std::max(1, s.display ? s.px / 5 : s.px / 8);
    // Above the base sit a gap and the rule; below, about a twelfth of an em. When cut, the top is
    // kept first and the bottom gets what remains of maxStretch.
    int top = base.ascent + gap + t;
    int bottom = base.descent + std::max(1, s.px / 12);
    if (top + bottom > m_limits.maxStretch) {
        ++m_cuts;
        TF_LOG(tf::LOG_WARN, "MathML: a radical of " << top + bottom << " px cut to " << m_limits.maxStretch << " px");
        top = std::min(top, m_limits.maxStretch);
        bottom = std::max(0, std::min(bottom, m_limits.maxStretch - top));
    }
    const int h = top + bottom;
    const float em = static_cast<float>(s.px);
    // The sign widens with height, up to one em.
    const float rw = std::min(em * 0.55f + h * 0.04f, em * 1.0f);
    const int pad = std::max(1, s.px / 10);
    // The index of a root sits in the notch of the sign.
    Box index;
    int shift = 0;
    // The notch sits 45 % of the sign's height above its foot.
    const float notchY = static_cast<float>(bottom) - h * 0.45f;
    if (root && n.children.size() > 1) {
        index = node(n.children[1], scriptStyle(s, 2));
        // An index wider than 0.55 of the sign pushes the sign and base right by the excess.
        shift = std::max(0, index.width - static_cast<int>(rw * 0.55f));
    }
    const float x0 = static_cast<float>(shift);
    const float yBar = static_cast<float>(-top) + t / 2.0f;
    // Path: a short tick up to the notch, down to the foot at mid-width, up to the bar, then along
    // the bar over the base with pad on each side.
    Points sign = {{x0, notchY + em * 0.08f},
                   {x0 + rw * 0.2f, notchY},
                   {x0 + rw * 0.5f, static_cast<float>(bottom)},
                   {x0 + rw, yBar},
                   {x0 + rw + static_cast<float>(pad * 2 + base.width), yBar}};
    Box b;
    b.width = shift + static_cast<int>(std::ceil(rw)) + 2 * pad + base.width + pad / 2;
    b.ascent = top;
    b.descent = bottom;
    b.draws.push_back(stroke(sign, static_cast<float>(t), s));
    place(b, base, shift + static_cast<int>(std::ceil(rw)) + pad, 0);
    if (root && n.children.size() > 1) {
        // The index sits right-aligned at 0.55 of the sign's width, its descent a tenth of an em
        // above the notch; it may raise the box's ascent.
        const int indexBase = static_cast<int>(notchY) - std::max(1, s.px / 10) - index.descent;
        place(b, index, std::max(0, static_cast<int>(x0 + rw * 0.55f) - index.width), indexBase);
        b.ascent = std::max(b.ascent, -indexBase + index.ascent);
    }
    return b;
}

// Attaches sub- and superscripts. u is the superscript's baseline rise and v the subscript's drop:
// at 20 px in text over a base 15 high and 5 deep, u = max(8, 5) = 8 and v = max(4, 3) = 4. Both
// are then pushed so the scripts clear the baseline.
MathLayout::Box MathLayout::scripts(const MathNode& n, const Style& s) {
    Box base = n.children.empty() ? Box() : node(n.children[0], s);
    const Style sc = scriptStyle(s);
    Box sub, sup;
    bool hasSub = false, hasSup = false;
    if (n.tag == "msub" && n.children.size() > 1) {
        sub = node(n.children[1], sc);
        hasSub = true;
    } else if (n.tag == "msup" && n.children.size() > 1) {
        sup = node(n.children[1], sc);
        hasSup = true;
    } else if (n.tag == "msubsup") {
        if (n.children.size() > 1) {
            sub = node(n.children[1], sc);
            hasSub = true;
        }
        if (n.children.size() > 2) {
            sup = node(n.children[2], sc);
            hasSup = true;
        }
    }
    // The box starts as the base, draws included. Clearing stretch keeps an enclosing row from
    // treating the scripted part as a fence; clearing largeOp keeps it from being taken for an
    // enlarged operator.
    Box b = base;
    b.largeOp = false;
    b.stretch.clear();
    int u = std::max(static_cast<int>(std::lround(s.px * (s.display ? 0.45 : 0.4))), base.ascent - s.px / 2);
    int v = std::max(static_cast<int>(std::lround(s.px * 0.2)), base.descent - s.px / 8);
    u = std::max(u, sup.descent + s.px / 4);
    v = std::max(v, sub.ascent - s.px * 2 / 5);
    // With both scripts, at least four rules must lie between them; any shortfall is split between
    // u and v, rounded up.
    if (hasSub && hasSup) {
        const int gap = 4 * rule(s);
        const int between = (v - sub.ascent) - (-u + sup.descent);
        if (between < gap) {
            u += (gap - between + 1) / 2;
            v += (gap - between + 1) / 2;
        }
    }
    // Only the superscript is kerned past an italic base.
    const int kern = base.italic ? std::max(1, s.px / 12) : 0;
    const int scriptSpace = std::max(1, s.px / 20);
    int width = base.width;
    if (hasSup) {
        place(b, sup, base.width + kern, -u);
        width = std::max(width, base.width + kern + sup.width);
        b.ascent = std::max(b.ascent, u + sup.ascent);
    }
    if (hasSub) {
        place(b, sub, base.width, v);
        width = std::max(width, base.width + sub.width);
        b.descent = std::max(b.descent, v + sub.descent);
    }
    b.width = width + scriptSpace;
    b.italic = false;
    return b;
}

// Builds munder, mover and munderover: the base is centred, with the under part below and the over
// part above. munderover's children are base, under, over.
MathLayout::Box MathLayout::underOver(const MathNode& n, const Style& s) {
    Box base = n.children.empty() ? Box() : node(n.children[0], s);
    const bool over = n.tag == "mover" || n.tag == "munderover";
    const bool under = n.tag == "munder" || n.tag == "munderover";
    const MathNode* underNode = under && n.children.size() > 1 ? &n.children[1] : nullptr;
    const MathNode* overNode =
        over ? (n.tag == "mover" ? (n.children.size() > 1 ? &n.children[1] : nullptr)
                                 : (n.children.size() > 2 ? &n.children[2] : nullptr))
             : nullptr;
    const bool accent = MathNode::collapse(n.attribute("accent", "")) == "true";
    const bool accentUnder = MathNode::collapse(n.attribute("accentunder", "")) == "true";
    // In running text, an operator with movable limits takes them as scripts: a copy of the node
    // is retagged and laid out by scripts.
    if (base.movableLimits && !s.display) {
        // In running text the limits of a sum go beside it, as scripts.
        MathNode as = n;
        as.tag = n.tag == "munder" ? "msub" : n.tag == "mover" ? "msup" : "msubsup";
        return scripts(as, s);
    }
    // Accents keep the base's style; limits drop a script level. A stretchable accent operator is
    // redrawn across the wider of the base and itself.
    auto part = [&](const MathNode* p, bool isAccent) {
        Style ps = isAccent ? s : scriptStyle(s);
        Box box = node(*p, ps);
        if (!box.stretch.empty() && horizontalStretch(box.stretch) && p->tag == "mo")
            box = stretchedAcross(box.stretch, std::max(base.width, box.width), ps);
        return box;
    };
    Box ob = overNode ? part(overNode, accent) : Box();
    Box ub = underNode ? part(underNode, accentUnder) : Box();
    Box b;
    b.width = std::max({base.width, ob.width, ub.width});
    place(b, base, (b.width - base.width) / 2, 0);
    b.ascent = base.ascent;
    b.descent = base.descent;
    const int gap = std::max(1, s.px / 10);
    if (overNode) {
        // Accents sit half the usual gap from the base.
        const int y = -(base.ascent + (accent ? gap / 2 : gap) + ob.descent);
        place(b, ob, (b.width - ob.width) / 2, y);
        b.ascent = std::max(b.ascent, -y + ob.ascent);
    }
    if (underNode) {
        const int y = base.descent + (accentUnder ? gap / 2 : gap) + ub.ascent;
        place(b, ub, (b.width - ub.width) / 2, y);
        b.descent = std::max(b.descent, y + ub.descent);
    }
    // The box keeps the base's operator spacing, so a summation sign with limits is still spaced
    // as an operator.
    b.lspace = base.lspace;
    b.rspace = base.rspace;
    return b;
}

// Children after the base come as subscript–superscript pairs, and mprescripts switches to the
// pairs written before the base. Prescripts are right-aligned toward the base and postscripts
// left-aligned. The shifts come from the base alone, with no collision check.
MathLayout::Box MathLayout::multiscripts(const MathNode& n, const Style& s) {
    if (n.children.empty())
        return Box();
    Box base = node(n.children[0], s);
    const Style sc = scriptStyle(s);
    std::vector<std::pair<Box, Box>> post, pre;
    bool prescripts = false;
    for (size_t i = 1; i < n.children.size(); ++i) {
        if (n.children[i].tag == "mprescripts") {
            prescripts = true;
            continue;
        }
        Box sub = node(n.children[i], sc);
        // The ++i consumes the pair's superscript. A subscript with nothing after it, or followed
        // by mprescripts, gets an empty superscript.
        Box sup = i + 1 < n.children.size() && n.children[i + 1].tag != "mprescripts" ? node(n.children[++i], sc)
                                                                                         : Box();
        (prescripts ? pre : post).emplace_back(std::move(sub), std::move(sup));
    }
    int u = std::max(static_cast<int>(std::lround(s.px * 0.4)), base.ascent - s.px / 2);
    int v = std::max(static_cast<int>(std::lround(s.px * 0.2)), base.descent - s.px / 8);
    Box b;
    auto column = [&](const std::pair<Box, Box>& pair, bool right) {
        const int w = std::max(pair.first.width, pair.second.width);
        place(b, pair.first, b.width + (right ? 0 : w - pair.first.width), v);
        place(b, pair.second, b.width + (right ? 0 : w - pair.second.width), -u);
        b.ascent = std::max(b.ascent, u + pair.second.ascent);
        b.descent = std::max(b.descent, v + pair.first.descent);
        b.width += w + std::max(1, s.px / 20);
    };
    for (const auto& p : pre)
        column(p, false);
    place(b, base, b.width, 0);
    b.width += base.width;
    b.ascent = std::max(b.ascent, base.ascent);
    b.descent = std::max(b.descent, base.descent);
    for (const auto& p : post)
        column(p, true);
    return b;
}

// Builds a table in text style. A child that is not mtr or mlabeledtr becomes a one-cell row, and
// mlabeledtr drops its first child, the label. Rows past maxRows and cells past maxColumns are
// dropped and counted as cuts.
MathLayout::Box MathLayout::table(const MathNode& n, const Style& s) {
    Style cs = s;
    cs.display = false;
    std::vector<const MathNode*> rows;
    for (const MathNode& r : n.children)
        rows.push_back(&r);
    if (rows.size() > m_limits.maxRows) {
        ++m_cuts;
        TF_LOG(tf::LOG_WARN, "MathML: a table of " << rows.size() << " rows cut to " << m_limits.maxRows);
        rows.resize(m_limits.maxRows);
    }
    std::vector<std::vector<Box>> cells(rows.size());
    std::vector<std::vector<std::string>> aligns(rows.size());
    std::vector<std::string> tableAligns;
    {
        // Table columnalign is split on spaces into per-column values.
        std::string list = MathNode::collapse(n.attribute("columnalign", ""));
        size_t at = 0;
        while (at < list.size()) {
            const size_t end = list.find(' ', at);
            tableAligns.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    size_t columns = 0;
    bool cut = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        const MathNode& row = *rows[r];
        const bool isRow = row.tag == "mtr" || row.tag == "mlabeledtr";
        std::vector<const MathNode*> entries;
        if (isRow) {
            for (size_t c = row.tag == "mlabeledtr" ? 1 : 0; c < row.children.size(); ++c)
                entries.push_back(&row.children[c]);
        } else {
            entries.push_back(&row);
        }
        if (entries.size() > m_limits.maxColumns) {
            cut = true;
            entries.resize(m_limits.maxColumns);
        }
        const std::string rowAlign = MathNode::collapse(row.attribute("columnalign", ""));
        for (size_t c = 0; c < entries.size(); ++c) {
            cells[r].push_back(node(*entries[c], cs));
            // A cell's own columnalign wins, then its row's, then the table's value for its
            // column, with the last repeating, then center. "left right" makes the third and later
            // columns right-aligned.
            std::string align = MathNode::collapse(entries[c]->attribute("columnalign", ""));
            if (align.empty())
                align = rowAlign.empty() ? (tableAligns.empty() ? "center"
                                                                 : tableAligns[std::min(c, tableAligns.size() - 1)])
                                         : rowAlign;
            aligns[r].push_back(align);
        }
        columns = std::max(columns, entries.size());
    }
    if (cut) {
        ++m_cuts;
        TF_LOG(tf::LOG_WARN, "MathML: table rows of more than " << m_limits.maxColumns << " cells cut");
    }
    std::vector<int> widths(columns, 0);
    std::vector<int> ascents(rows.size(), 0), descents(rows.size(), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < cells[r].size(); ++c) {
            widths[c] = std::max(widths[c], cells[r][c].width);
            ascents[r] = std::max(ascents[r], cells[r][c].ascent);
            descents[r] = std::max(descents[r], cells[r][c].descent);
        }
    }
    // Gaps default to 0.8 em between columns and 0.45 em between rows.
    const int colGap = length(n.attribute("columnspacing", ""), s, static_cast<int>(std::lround(s.px * 0.8)));
    const int rowGap = length(n.attribute("rowspacing", ""), s, static_cast<int>(std::lround(s.px * 0.45)));
    // Summed in 64 bits and capped at 2^24 so huge tables cannot overflow int.
    long long height = 0;
    for (size_t r = 0; r < rows.size(); ++r)
        height += ascents[r] + descents[r] + (r > 0 ? rowGap : 0);
    const int h = static_cast<int>(std::min<long long>(height, 1 << 24));
    // Centred on the axis, as a matrix stands between its fences.
    const int top = -axis(s) - h / 2;
    Box b;
    int y = top;
    for (size_t r = 0; r < rows.size(); ++r) {
        y += ascents[r];
        int x = 0;
        // A short row leaves its missing columns empty, but x still advances, so later rows line
        // up.
        for (size_t c = 0; c < columns; ++c) {
            if (c < cells[r].size()) {
                const Box& cell = cells[r][c];
                int dx = (widths[c] - cell.width) / 2;
                if (aligns[r][c] == "left")
                    dx = 0;
                else if (aligns[r][c] == "right")
                    dx = widths[c] - cell.width;
                place(b, cell, x + dx, y);
            }
            x += widths[c] + (c + 1 < columns ? colGap : 0);
        }
        b.width = std::max(b.width, x);
        y += descents[r] + rowGap;
    }
    b.ascent = -top;
    b.descent = h + top;
    return b;
}

// Rebuilds mfenced as a row: opening fence, children with separators between them, closing fence.
// An empty open or close adds no fence. Separators are the code points of the attribute,
// whitespace dropped; the i-th goes after child i, and the last repeats, so ";," around a, b, c, d
// gives a;b,c,d.
MathLayout::Box MathLayout::fenced(const MathNode& n, const Style& s) {
    // The fences and separators of mfenced are operators around its children.
    const std::string open = MathNode::collapse(n.attribute("open", "("));
    const std::string close = MathNode::collapse(n.attribute("close", ")"));
    std::vector<std::string> seps;
    for (const std::string& c : MathNode::codePoints(n.attribute("separators", ",")))
        if (c != " " && c != "\n" && c != "\t" && c != "\r")
            seps.push_back(c);
    std::vector<MathNode> made;
    made.reserve(n.children.size() * 2 + 2);
    auto mo = [&](const std::string& text) {
        MathNode m;
        m.tag = "mo";
        m.text = text;
        made.push_back(std::move(m));
    };
    std::vector<size_t> order; // indices into made, or SIZE_MAX - i for child i
    if (!open.empty()) {
        mo(open);
        order.push_back(made.size() - 1);
    }
    for (size_t i = 0; i < n.children.size(); ++i) {
        if (i > 0 && !seps.empty()) {
            mo(seps[std::min(i - 1, seps.size() - 1)]);
            order.push_back(made.size() - 1);
        }
        order.push_back(SIZE_MAX - i);
    }
    if (!close.empty()) {
        mo(close);
        order.push_back(made.size() - 1);
    }
    std::vector<const MathNode*> items;
    // Any k greater than made.size() is a child code; made's own indices are always smaller.
    for (size_t k : order)
        items.push_back(k > made.size() ? &n.children[SIZE_MAX - k] : &made[k]);
    return row(items, s);
}

// Builds menclose and merror: a row padded on all sides, with lines drawn at the sides the
// notation names. merror draws in a fixed red through Measure::color, with "box" as its default;
// menclose defaults to longdiv.
MathLayout::Box MathLayout::enclose(const MathNode& n, const Style& s) {
    std::vector<const MathNode*> items;
    for (const MathNode& c : n.children)
        items.push_back(&c);
    Style inner = s;
    if (n.tag == "merror")
        inner.color = m_measure.color("#c00000", s.color);
    Box content = row(items, inner);
    std::string notation = " " + MathNode::collapse(n.attribute("notation", n.tag == "merror" ? "box" : "longdiv")) + " ";
    // Spaces around the list and the name match whole words, so "roundedbox" does not count as
    // "box".
    auto has = [&](const char* name) { return notation.find(std::string(" ") + name + " ") != std::string::npos; };
    const int pad = std::max(2, s.px / 6);
    const float t = static_cast<float>(rule(s));
    Box b;
    b.width = content.width + 2 * pad;
    b.ascent = content.ascent + pad;
    b.descent = content.descent + pad;
    place(b, content, pad, 0);
    // Lines are inset by half the stroke so the ink stays inside the box. circle and roundedbox
    // are drawn as the full rectangle.
    const float l = t / 2, r = static_cast<float>(b.width) - t / 2;
    const float top = static_cast<float>(-b.ascent) + t / 2, bottom = static_cast<float>(b.descent) - t / 2;
    const bool box = has("box") || has("roundedbox") || has("circle");
    if (box || has("top") || has("longdiv") || has("actuarial"))
        b.draws.push_back(stroke({{l, top}, {r, top}}, t, inner));
    if (box || has("bottom") || has("madruwb"))
        b.draws.push_back(stroke({{l, bottom}, {r, bottom}}, t, inner));
    if (box || has("left") || has("longdiv"))
        b.draws.push_back(stroke({{l, top}, {l, bottom}}, t, inner));
    if (box || has("right") || has("actuarial") || has("madruwb"))
        b.draws.push_back(stroke({{r, top}, {r, bottom}}, t, inner));
    if (has("updiagonalstrike"))
        b.draws.push_back(stroke({{l, bottom}, {r, top}}, t, inner));
    if (has("downdiagonalstrike"))
        b.draws.push_back(stroke({{l, top}, {r, bottom}}, t, inner));
    if (has("horizontalstrike"))
        b.draws.push_back(stroke({{l, static_cast<float>(-axis(s))}, {r, static_cast<float>(-axis(s))}}, t, inner));
    if (has("verticalstrike"))
        b.draws.push_back(stroke({{b.width / 2.0f, top}, {b.width / 2.0f, bottom}}, t, inner));
    return b;
}

// Builds an mpadded box. Each attribute starting with + or - adjusts the content's value and any
// other replaces it; "%" is a share of the current value. With 40 px content, "+50%" gives 60 and
// "50%" gives 20.
MathLayout::Box MathLayout::padded(const MathNode& n, const Style& s) {
    std::vector<const MathNode*> items;
    for (const MathNode& c : n.children)
        items.push_back(&c);
    Box content = row(items, s);
    auto adjust = [&](const char* attr, int current) {
        const std::string* v = n.attribute(attr);
        if (!v)
            return current;
        const std::string value = MathNode::collapse(*v);
        if (value.empty())
            return current;
        const int amount = length(value[0] == '+' || value[0] == '-' ? value.substr(1) : value, s, current);
        if (value[0] == '+')
            return current + amount;
        if (value[0] == '-')
            return current - amount;
        return amount;
    };
    Box b;
    // lspace moves the content right without widening the box, and a positive voffset raises it.
    const int lspace = std::clamp(adjust("lspace", 0), -100000, 100000);
    b.width = std::clamp(adjust("width", content.width), 0, 100000);
    b.ascent = std::clamp(adjust("height", content.ascent), 0, m_limits.maxStretch);
    b.descent = std::clamp(adjust("depth", content.descent), 0, m_limits.maxStretch);
    const int voffset = std::clamp(adjust("voffset", 0), -m_limits.maxStretch, m_limits.maxStretch);
    place(b, content, lspace, -voffset);
    return b;
}

} // namespace tf
