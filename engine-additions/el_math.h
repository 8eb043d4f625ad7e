#pragma once

#include <string>

#include <litehtml.h>

#include "engine-additions/MathLayout.h"
#include "engine-additions/MathNode.h"

namespace tf {

// A `math` element: one inline box (a block with display="block") that lays
// its MathML out itself (MathLayout) with the page's fonts, measured and drawn
// through the document's container, and stands on the line at its own
// baseline. Its child elements stay in the tree (styles, selectors) but the
// engine neither lays them out nor paints them. Its text is the formula read
// as one line (MathText). When the formula cannot be laid out and names a
// picture (`altimg`), the picture is shown instead.
class el_math : public litehtml::html_tag {
public:
    // The families tried first for a formula, before the page's own.
    static constexpr const char* kMathFonts =
        "STIX Two Math,STIXGeneral,Latin Modern Math,DejaVu Math TeX Gyre";

    explicit el_math(const std::shared_ptr<litehtml::document>& doc);

    void parse_styles(bool is_reparse = false) override;
    int render(int x, int y, int max_width, bool second_pass = false) override;
    bool is_replaced() const override;
    int get_base_line() override;
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, litehtml::draw_flag flag,
                       int zindex) override;
    litehtml::element::ptr get_child_by_point(int x, int y, int client_x, int client_y, litehtml::draw_flag flag,
                                              int zindex) override;
    void get_text(litehtml::tstring& text) override;
    void get_content_size(litehtml::size& sz, int max_width) override;

    // The formula as read from the element's children (once, when its styles are first parsed).
    const MathNode& formula();
    // The layout of the last render.
    const MathLayout::Box& box() const { return m_box; }
    // Whether the last render shows the `altimg` picture instead of the formula.
    bool showsPicture() const { return m_picture; }

    // The MathML tree below `el` (its tag and attributes, the text of tokens).
    static MathNode read(const litehtml::element::ptr& el);

private:
    void layoutFormula();

    MathNode m_formula;
    bool m_read = false;
    std::string m_text;
    bool m_textMade = false;
    MathLayout::Box m_box;
    int m_laidPx = -1;
    litehtml::web_color m_laidColor;
    bool m_picture = false;
    litehtml::size m_pictureSize;
    int m_offset = 0; // of the formula in a block wider than it
};

} // namespace tf
