/*
 * Numbers a list item on its first render, and while a right-to-left item is drawn, hands the
 * page's container the box its marker is mirrored in.
 */
#include "engine-additions/el_list_item.h"

#include <cstring>
#include <string>

#include "engine-additions/BidiLines.h"
#include "engine-additions/RunDirections.h"

namespace tf {

el_list_item::el_list_item(const std::shared_ptr<litehtml::document>& doc) : litehtml::html_tag(doc) {}

int el_list_item::render(int x, int y, int max_width, bool second_pass) {
    // The engine's own list item numbers itself here: its place among the
    // `li` of its list, from the list's "start".
    if (m_list_style_type >= litehtml::list_style_type_armenian && !m_numbered) {
        if (auto list = parent()) {
            const char* start = list->get_attr("start");
            int value = start ? std::atoi(start) : 1;
            for (int i = 0, n = static_cast<int>(list->get_children_count()); i < n; ++i) {
                auto child = list->get_child(i);
                if (child.get() == this) {
                    set_attr("list_index", std::to_string(value).c_str());
                    break;
                }
                // Children that are not `li`, and null children, do not advance the count.
                const char* name = child ? child->get_tagName() : nullptr;
                if (name && !std::strcmp(name, "li"))
                    ++value;
            }
        }
        m_numbered = true;
    }
    return html_tag::render(x, y, max_width, second_pass);
}

void el_list_item::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    auto doc = get_document();
    auto* sink = doc ? dynamic_cast<RunDirections*>(doc->container()) : nullptr;
    if (!sink || get_display() != litehtml::display_list_item ||
        BidiLines::directionOf(shared_from_this()) != BidiLines::Rtl) {
        html_tag::draw(hdc, x, y, clip);
        return;
    }
    // The box is made absolute by the draw offset, as the container receives it.
    litehtml::position box = m_pos;
    box.x += x;
    box.y += y;
    sink->mirror_markers(&box);
    html_tag::draw(hdc, x, y, clip);
    // Cleared after drawing so that items drawn later are not mirrored.
    sink->mirror_markers(nullptr);
}

} // namespace tf
