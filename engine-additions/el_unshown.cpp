/*
 * Sets display to none after the base parses styles, so no style sheet can show it.
 */
#include "engine-additions/el_unshown.h"

namespace tf {

el_unshown::el_unshown(const std::shared_ptr<litehtml::document>& doc) : litehtml::html_tag(doc) {}

void el_unshown::parse_styles(bool is_reparse) {
    litehtml::html_tag::parse_styles(is_reparse);
    m_display = litehtml::display_none;
}

} // namespace tf
