/*
 * When StyleSheetSet says a style sheet link does not apply, the engine's link handling, which
 * reads the sheet, is skipped; the plain tag still parses its attributes.
 */
#include "engine-additions/el_sheet_link.h"

#include "src/StyleSheetSet.h"

namespace tf {

el_sheet_link::el_sheet_link(const std::shared_ptr<litehtml::document>& doc) : litehtml::el_link(doc) {}

void el_sheet_link::parse_attributes() {
    litehtml::document::ptr doc = get_document();
    const char* rel = get_attr("rel");
    if (doc && StyleSheetSet::isStyleSheet(rel) && !StyleSheetSet::applies(*this, doc.get())) {
        litehtml::html_tag::parse_attributes();
        return;
    }
    litehtml::el_link::parse_attributes();
}

} // namespace tf
