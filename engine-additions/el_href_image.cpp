/*
 * Lets an image element take its picture from link attributes, and sizes pictures that have
 * proportions but no size of their own. parse_attributes writes the source found by source_of into
 * "src" before the engine's element reads it. render runs the engine's layout first and may then
 * replace its width and height.
 */
#include "engine-additions/el_href_image.h"

#include <algorithm>

#include "src/PageBuild.h"

namespace tf {

namespace {

// True only when a prefix precedes the suffix; a bare ":href" does not count.
bool endsWithHref(const std::string& name) {
    static const std::string suffix = ":href";
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

el_href_image::el_href_image(const std::shared_ptr<litehtml::document>& doc) : litehtml::el_image(doc) {}

int el_href_image::render(int x, int y, int max_width, bool second_pass) {
    const int ret = litehtml::el_image::render(x, y, max_width, second_pass);
    // A width or height from the page keeps the engine's size.
    if (!m_css_width.is_predefined() || !m_css_height.is_predefined())
        return ret;
    auto doc = get_document();
    const char* src = get_attr("src");
    auto* page = doc ? dynamic_cast<PageBuild*>(doc->container()) : nullptr;
    if (!page || !src || !*src || !page->pictureFillsWidth(src))
        return ret;
    litehtml::size sz;
    doc->container()->get_image_size(src, nullptr, sz);
    if (sz.width <= 0 || sz.height <= 0)
        return ret;
    // The sizes are long long, so w * sz.height cannot overflow int. For example, 600 px of room
    // for a 4×3 picture gives a height of 450.
    long long w = std::max(0, max_width - content_margins_left() - content_margins_right());
    if (!m_css_max_width.is_predefined())
        w = std::min<long long>(w, doc->cvt_units(m_css_max_width, m_font_size, max_width));
    long long h = w * sz.height / sz.width;
    if (!m_css_max_height.is_predefined()) {
        int room = 0;
        const bool percent = m_css_max_height.units() == litehtml::css_units_percentage;
        // A percentage max-height applies only when the parent's height is known; otherwise it is
        // ignored.
        if (!percent || (parent() && parent()->get_predefined_height(room))) {
            const long long most = doc->cvt_units(m_css_max_height, m_font_size, room);
            // Capping the height scales the width back: with 4×3, a height of 450 capped to 300
            // gives a width of 400.
            if (h > most) {
                h = most;
                w = h * sz.width / sz.height;
            }
        }
    }
    m_pos.width = static_cast<int>(std::max(0LL, w));
    m_pos.height = static_cast<int>(std::max(0LL, h));
    return m_pos.width + content_margins_left() + content_margins_right();
}

std::string el_href_image::source_of(const litehtml::string_map& attributes, bool plainHref) {
    auto it = attributes.find("src");
    if (it != attributes.end() && !it->second.empty())
        return it->second;
    it = attributes.find("xlink:href");
    if (it != attributes.end() && !it->second.empty())
        return it->second;
    // When several prefixed links exist, the map's order of names decides which one wins.
    for (const auto& attr : attributes)
        if (endsWithHref(attr.first) && !attr.second.empty())
            return attr.second;
    if (plainHref) {
        it = attributes.find("href");
        if (it != attributes.end())
            return it->second;
    }
    return "";
}

void el_href_image::parse_attributes() {
    // The engine's element reads "src" only; hand it the link as "src".
    const char* src = get_attr("src");
    if (!src || !*src) {
        const char* tag = get_tagName();
        // Only an `image` tag also accepts a plain "href".
        std::string found = source_of(m_attrs, tag && std::string(tag) == "image");
        if (!found.empty())
            set_attr("src", found.c_str());
    }
    litehtml::el_image::parse_attributes();
}

} // namespace tf
