/*
 * Gives a link one hit box per line that spans all of its runs on that line, wherever they stand.
 * collect walks the anchor's children, reads each child's line box through a pointer to the
 * engine's protected member, and widens one rectangle per line box. get_inline_boxes then adds the
 * anchor's padding and borders to those rectangles.
 */
#include "engine-additions/el_bidi_anchor.h"

#include <algorithm>
#include <vector>

namespace tf {

namespace {

// Derived only to take the address of the protected m_box; the resulting member pointer can then
// be applied to any element, not just this type.
struct ElementAccess : litehtml::element {
    static litehtml::box* litehtml::element::*lineBox() { return &ElementAccess::m_box; }
};

struct LineSpan {
    const litehtml::box* line;
    litehtml::position pos;
};

// The runs below `el` (inline elements lay theirs into the block's lines), per line.
void collect(const litehtml::element::ptr& el, std::vector<LineSpan>& spans, int depth) {
    // Inline nesting deeper than 64 levels is not followed, so runs below it get no box.
    if (depth > 64)
        return;
    const int count = static_cast<int>(el->get_children_count());
    for (int i = 0; i < count; ++i) {
        auto child = el->get_child(i);
        if (!child || child->skip())
            continue;
        const litehtml::box* line = (*child).*ElementAccess::lineBox();
        // A child with no line box of its own is not laid on a line; only an inline one is
        // descended, since its runs sit in the block's lines.
        if (!line) {
            if (child->get_display() == litehtml::display_inline)
                collect(child, spans, depth + 1);
            continue;
        }
        litehtml::position pos;
        pos.x = child->left() + child->margin_left();
        pos.y = child->top();
        pos.width = child->right() - child->margin_right() - pos.x;
        pos.height = child->height();
        // Runs on the same line box merge into one rectangle: runs at x 200–260 and 100–150 give
        // one box from 100 to 260.
        auto it = std::find_if(spans.begin(), spans.end(), [&](const LineSpan& s) { return s.line == line; });
        if (it == spans.end()) {
            spans.push_back({line, pos});
            continue;
        }
        const int left = std::min(it->pos.x, pos.x);
        const int right = std::max(it->pos.right(), pos.right());
        const int top = std::min(it->pos.y, pos.y);
        const int bottom = std::max(it->pos.bottom(), pos.bottom());
        it->pos = litehtml::position(left, top, right - left, bottom - top);
    }
}

} // namespace

el_bidi_anchor::el_bidi_anchor(const std::shared_ptr<litehtml::document>& doc) : litehtml::el_anchor(doc) {}

// Spans keep the order in which their lines were first met. The left padding and border go to the
// first span, and the right ones to the last, as for a box broken over lines. Indexing from
// boxes.size() - spans.size() leaves untouched any boxes the vector already held.
void el_bidi_anchor::get_inline_boxes(litehtml::position::vector& boxes) {
    std::vector<LineSpan> spans;
    collect(shared_from_this(), spans, 0);
    for (auto& s : spans) {
        s.pos.y -= m_padding.top + m_borders.top;
        s.pos.height += m_padding.height() + m_borders.height();
        boxes.push_back(s.pos);
    }
    if (!spans.empty()) {
        boxes[boxes.size() - spans.size()].x -= m_padding.left + m_borders.left;
        boxes[boxes.size() - spans.size()].width += m_padding.left + m_borders.left;
        boxes.back().width += m_padding.right + m_borders.right;
    }
}

} // namespace tf
