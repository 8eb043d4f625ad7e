/*
 * Re-places a ruby's runs after the engine's own render. Annotations go on top, each centred with
 * the base runs before it, and the element's width becomes the pairs' total. get_base_line then
 * reports the baseline of the first base text run, so the base, not the annotation, sits on the
 * surrounding line.
 */
#include "engine-additions/el_ruby.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine-additions/el_ruby_text.h"

namespace tf {

el_ruby::el_ruby(const std::shared_ptr<litehtml::document>& doc) : litehtml::html_tag(doc) {}

void el_ruby::parse_styles(bool is_reparse) {
    html_tag::parse_styles(is_reparse);
    if (m_display != litehtml::display_none)
        m_display = litehtml::display_inline_block;
}

int el_ruby::render(int x, int y, int max_width, bool second_pass) {
    html_tag::render(x, y, max_width, second_pass);
    // Reset to -1 so that, with no base text run, get_base_line falls back to the engine's value.
    m_baseFromBottom = -1;
    // The runs as the engine laid them in a row; each annotation takes the base runs before it.
    litehtml::elements_vector items;
    // The runs of every line box are flattened into one row.
    for (auto& b : m_boxes) {
        if (!b || b->get_type() != litehtml::box_line)
            continue;
        litehtml::elements_vector line;
        b->get_elements(line);
        for (auto& el : line)
            if (el && !el->skip())
                items.push_back(el);
    }
    auto isAnnotation = [](const litehtml::element::ptr& el) {
        return dynamic_cast<el_ruby_text*>(el.get()) != nullptr;
    };
    // annotation holds the tallest annotation's height; baseTop and baseBottom hold the vertical
    // extent of the base runs. With no base run, both become 0.
    int annotation = 0, baseTop = INT_MAX, baseBottom = INT_MIN;
    for (const auto& el : items) {
        if (isAnnotation(el)) {
            annotation = std::max(annotation, el->height());
        } else {
            baseTop = std::min(baseTop, el->top());
            baseBottom = std::max(baseBottom, el->bottom());
        }
    }
    if (baseTop > baseBottom)
        baseTop = baseBottom = 0;
    int cursor = 0;
    litehtml::elements_vector base;
    auto pair = [&](const litehtml::element::ptr& rt) {
        int baseWidth = 0;
        for (const auto& el : base)
            baseWidth += el->width();
        const int rtWidth = rt ? rt->width() : 0;
        const int width = std::max(baseWidth, rtWidth);
        // A pair is as wide as its wider part, and the narrower part is centred: a base 40 px wide
        // under a 60 px annotation starts 10 px in.
        int bx = cursor + (width - baseWidth) / 2;
        for (const auto& el : base) {
            litehtml::position& pos = el->get_position();
            pos.x += bx - el->left();
            // Base runs move down by the annotation height, and each annotation's bottom lands on
            // that same line.
            pos.y += annotation - baseTop;
            bx += el->width();
        }
        if (rt) {
            litehtml::position& pos = rt->get_position();
            pos.x += cursor + (width - rtWidth) / 2 - rt->left();
            pos.y += annotation - rt->height() - rt->top();
        }
        cursor += width;
        base.clear();
    };
    for (const auto& el : items) {
        if (isAnnotation(el))
            pair(el);
        else
            base.push_back(el);
    }
    // Base text left after the last annotation forms a pair with no annotation.
    if (!base.empty())
        pair(nullptr);
    const int height = annotation + (baseBottom - baseTop);
    for (const auto& el : items) {
        if (isAnnotation(el) || el->get_display() != litehtml::display_inline_text)
            continue;
        litehtml::font_metrics fm;
        el->get_font(&fm);
        // Measured up from the box's bottom: with a height of 40, a run top of 16 and an ascent of
        // 14, the result is 40 - 30 = 10.
        m_baseFromBottom = height - (el->top() + fm.ascent);
        break;
    }
    m_pos.width = cursor;
    m_pos.height = height;
    return cursor + content_margins_left() + content_margins_right();
}

int el_ruby::get_base_line() {
    if (m_baseFromBottom < 0)
        return html_tag::get_base_line();
    return m_baseFromBottom + content_margins_bottom();
}

} // namespace tf
