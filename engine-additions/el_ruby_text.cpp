/*
 * Makes `rt` an inline block unless it is hidden, so its `ruby` can move it as one box.
 */
#include "engine-additions/el_ruby_text.h"

namespace tf {

el_ruby_text::el_ruby_text(const std::shared_ptr<litehtml::document>& doc) : litehtml::html_tag(doc) {}

void el_ruby_text::parse_styles(bool is_reparse) {
    html_tag::parse_styles(is_reparse);
    if (m_display != litehtml::display_none)
        m_display = litehtml::display_inline_block;
}

} // namespace tf
