/*
 * Implements `math`: the MathML children are read once into a MathNode tree when styles are first
 * parsed, and a one-line text reading is kept. layoutFormula lays the tree out with MathLayout,
 * measuring through DocumentMeasure, and skips the work while font size and colour are unchanged.
 * It falls back to the `altimg` picture when the layout cut anything or drew nothing. draw paints
 * text through the container, and lines and fills through MathPainter, while the children
 * themselves are never painted or hit-tested.
 */
#include "engine-additions/el_math.h"

#include <cstring>
#include <vector>

#include "engine-additions/MathPainter.h"
#include "engine-additions/MathText.h"
#include "utility/log.h"

namespace tf {

namespace {

// The attributes the layout and the text reading look at.
constexpr const char* kAttributes[] = {
    "mathvariant", "mathcolor",   "color",       "mathsize",      "fontsize",     "displaystyle", "scriptlevel",
    "stretchy",    "form",        "lspace",      "rspace",        "largeop",      "movablelimits", "linethickness",
    "numalign",    "denomalign",  "accent",      "accentunder",   "columnalign",  "columnspacing", "rowspacing",
    "open",        "close",       "separators",  "notation",      "width",        "height",        "depth",
    "voffset",     "alttext",     "altimg",      "display"};

// Fonts and widths from the document: the page's families after those with
// mathematics, sizes in pixels.
class DocumentMeasure : public MathLayout::Measure {
public:
    DocumentMeasure(litehtml::document& doc, std::string families) : m_doc(doc), m_families(std::move(families)) {}

    // The weight and style are chosen from the flags; the ascent and descent come from the metrics
    // the document returns.
    Font font(int px, bool italic, bool bold) override {
        litehtml::font_metrics fm;
        Font f;
        f.handle = m_doc.get_font(m_families.c_str(), px, bold ? "bold" : "normal", italic ? "italic" : "normal", "",
                                  &fm);
        f.ascent = fm.ascent;
        f.descent = fm.descent;
        return f;
    }
    int width(const std::string& text, litehtml::uint_ptr font) override {
        auto* container = m_doc.container();
        // A missing container or font measures zero.
        return container && font ? container->text_width(text.c_str(), font) : 0;
    }
    litehtml::web_color color(const std::string& value, litehtml::web_color fallback) override {
        // Whitespace is collapsed first; an empty value keeps the fallback.
        const std::string v = MathNode::collapse(value);
        if (v.empty())
            return fallback;
        return litehtml::web_color::from_string(v.c_str(), m_doc.container());
    }

private:
    litehtml::document& m_doc;
    std::string m_families;
};

} // namespace

el_math::el_math(const std::shared_ptr<litehtml::document>& doc) : litehtml::html_tag(doc) {
    // Starts as an inline block until parse_styles reads "display".
    m_display = litehtml::display_inline_block;
}

void el_math::parse_styles(bool is_reparse) {
    html_tag::parse_styles(is_reparse);
    // Read while the page is built, on its one thread: readers of a finished
    // page (search, the reading position) may ask for the text from others.
    formula();
    // The text reading is made once, from the first formula read; later reparses do not renew it.
    if (!m_textMade) {
        m_textMade = true;
        m_text = MathText::linear(m_formula);
    }
    // A formula hidden by styles stays hidden.
    if (m_display == litehtml::display_none)
        return;
    const char* display = get_attr("display");
    // Either display="block" or a block style makes a block; any other display becomes an inline
    // block.
    if ((display && !std::strcmp(display, "block")) || m_display == litehtml::display_block)
        m_display = litehtml::display_block;
    else
        m_display = litehtml::display_inline_block;
    // -1 never matches a font size, so the next layoutFormula lays out again.
    m_laidPx = -1;
}

bool el_math::is_replaced() const {
    return true;
}

MathNode el_math::read(const litehtml::element::ptr& root) {
    MathNode out;
    int cuts = 0;
    // An explicit stack: the depth comes from the book.
    struct Step {
        litehtml::element::ptr el;
        MathNode* node;
        int depth;
    };
    // Pointers into the children vectors stay valid because each vector is sized fully before any
    // child is pushed, and is never resized afterwards.
    std::vector<Step> stack;
    stack.push_back({root, &out, 0});
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        MathNode& node = *step.node;
        const char* tag = step.el->get_tagName();
        node.tag = MathNode::localName(tag ? tag : "");
        for (const char* name : kAttributes)
            if (const char* value = step.el->get_attr(name))
                node.attributes.emplace_back(name, value);
        // Tokens, and any element at kMaxDepth, keep only their collapsed text. A cut non-token
        // becomes `mtext` and is counted.
        if (node.isToken() || step.depth >= MathNode::kMaxDepth) {
            if (!node.isToken()) {
                ++cuts;
                node.tag = "mtext";
            }
            litehtml::tstring text;
            step.el->get_text(text);
            node.text = MathNode::collapse(text);
            continue;
        }
        const size_t count = step.el->get_children_count();
        size_t elements = 0;
        for (size_t i = 0; i < count; ++i) {
            auto child = step.el->get_child(static_cast<int>(i));
            // Only elements become children; text runs and comments are skipped, and token text is
            // read whole through get_text.
            if (child && child->get_display() != litehtml::display_inline_text && !child->is_comment())
                ++elements;
        }
        node.children.resize(elements);
        size_t k = 0;
        for (size_t i = 0; i < count; ++i) {
            auto child = step.el->get_child(static_cast<int>(i));
            // Each child fills its own slot k, so the tree keeps document order even though the
            // stack pops the children in reverse.
            if (child && child->get_display() != litehtml::display_inline_text && !child->is_comment())
                stack.push_back({child, &node.children[k++], step.depth + 1});
        }
    }
    if (cuts)
        TF_LOG(tf::LOG_WARN, "MathML: nesting deeper than " << MathNode::kMaxDepth << " cut (" << cuts
                                                             << " elements read as text)");
    return out;
}

const MathNode& el_math::formula() {
    if (!m_read) {
        m_read = true;
        m_formula = read(shared_from_this());
    }
    return m_formula;
}

void el_math::get_text(litehtml::tstring& text) {
    text += m_text;
}

void el_math::layoutFormula() {
    const litehtml::web_color color = get_color("color", true, litehtml::web_color(0, 0, 0));
    // The cache key is the font size plus all four colour channels; a change in any of them lays
    // out again.
    if (m_laidPx == m_font_size && m_laidColor.red == color.red && m_laidColor.green == color.green &&
        m_laidColor.blue == color.blue && m_laidColor.alpha == color.alpha)
        return;
    auto doc = get_document();
    if (!doc || !doc->container())
        return;
    // The key is stored before layout, so a failed layout is not retried until the size or colour
    // changes.
    m_laidPx = m_font_size;
    m_laidColor = color;
    const char* family = get_style_property("font-family", true, nullptr);
    // The math families come first, then the page's own: "serif" gives kMathFonts followed by
    // ",serif".
    std::string families = kMathFonts;
    if (family && *family)
        families += std::string(",") + family;
    DocumentMeasure measure(*doc, families);
    // Scripts shrink no further than 8 px at the reader's default text size.
    const int minPx = std::max(1, (doc->container()->get_default_font_size() + 1) / 2);
    MathLayout layout(measure, std::max(1, m_font_size), minPx, color);
    m_box = layout.layout(formula(), m_display == litehtml::display_block);
    const bool failed = layout.cuts() > 0 || m_box.draws.empty();
    m_picture = false;
    const char* altimg = get_attr("altimg");
    // The picture replaces the formula only if its size is known after loading; otherwise the
    // failed layout is still shown.
    if (failed && altimg && *altimg) {
        litehtml::size sz;
        doc->container()->load_image(altimg, nullptr, false);
        doc->container()->get_image_size(altimg, nullptr, sz);
        if (sz.width > 0 && sz.height > 0) {
            m_picture = true;
            m_pictureSize = sz;
        }
    }
}

void el_math::get_content_size(litehtml::size& sz, int /*max_width*/) {
    layoutFormula();
    sz.width = m_picture ? m_pictureSize.width : m_box.width;
    sz.height = m_picture ? m_pictureSize.height : m_box.ascent + m_box.descent;
}

int el_math::render(int x, int y, int max_width, bool /*second_pass*/) {
    // Margins are computed first, because the box is placed inside them below.
    calc_outlines(max_width);
    m_pos.move_to(x, y);
    layoutFormula();
    litehtml::size sz;
    get_content_size(sz, max_width);
    m_pos.width = sz.width;
    m_pos.height = sz.height;
    m_offset = 0;
    if (m_display == litehtml::display_block) {
        // A displayed formula is centred in its block.
        const int room = max_width - content_margins_left() - content_margins_right();
        if (room > m_pos.width) {
            // A displayed formula widens to the room and is shifted by half the spare space: with
            // room 500 and a formula 200 wide, the offset is 150.
            m_offset = (room - m_pos.width) / 2;
            m_pos.width = room;
        }
    }
    m_pos.x += content_margins_left();
    m_pos.y += content_margins_top();
    return m_pos.width + content_margins_left() + content_margins_right();
}

// A picture sits on the baseline by its bottom edge; a formula sits by its descent.
int el_math::get_base_line() {
    // The distance from the bottom of the margin box up to the formula's baseline.
    return (m_picture ? 0 : m_box.descent) + content_margins_bottom();
}

void el_math::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    html_tag::draw(hdc, x, y, clip);
    litehtml::position box = m_pos;
    box.x += x;
    box.y += y;
    // Nothing is painted when the box lies outside the clip.
    if (clip && !box.does_intersect(clip))
        return;
    auto doc = get_document();
    auto* container = doc ? doc->container() : nullptr;
    if (!container)
        return;
    const int left = box.x + m_offset;
    if (m_picture) {
        const char* altimg = get_attr("altimg");
        // The picture is painted as a single, non-repeating background at its natural size.
        litehtml::background_paint bg;
        bg.image = altimg ? altimg : "";
        bg.attachment = litehtml::background_attachment_scroll;
        bg.repeat = litehtml::background_repeat_no_repeat;
        bg.color = litehtml::web_color(0, 0, 0, 0);
        bg.clip_box = litehtml::position(left, box.y, m_pictureSize.width, m_pictureSize.height);
        bg.origin_box = bg.border_box = bg.clip_box;
        bg.image_size = m_pictureSize;
        bg.position_x = left;
        bg.position_y = box.y;
        bg.is_root = false;
        container->draw_background(hdc, bg);
        return;
    }
    // Draw positions are relative to the formula's left edge and baseline, so the top of a text
    // run is baseline + d.y - d.ascent.
    const int baseline = box.y + m_box.ascent;
    auto* painter = dynamic_cast<MathPainter*>(container);
    for (const MathLayout::Draw& d : m_box.draws) {
        if (d.kind == MathLayout::Draw::Text) {
            const litehtml::position pos(left + d.x, baseline + d.y - d.ascent, d.width, d.height);
            container->draw_text(hdc, d.text.c_str(), d.font, d.color, pos);
        } else if (painter) {
            std::vector<std::pair<float, float>> pts = d.points;
            for (auto& p : pts) {
                p.first += static_cast<float>(left);
                p.second += static_cast<float>(baseline);
            }
            painter->draw_math_path(hdc, pts, d.thickness, d.kind == MathLayout::Draw::Fill, d.color);
        }
    }
}

// Empty: the children are never painted.
void el_math::draw_children(litehtml::uint_ptr, int, int, const litehtml::position*, litehtml::draw_flag, int) {
    // The formula's parts are painted by draw(), from its own layout.
}

// The children have no layout of their own here, so none is reported under the pointer.
litehtml::element::ptr el_math::get_child_by_point(int, int, int, int, litehtml::draw_flag, int) {
    return nullptr;
}

} // namespace tf
