#include "engine-additions/element_factory.h"

#include <strings.h>

#include <litehtml/el_anchor.h>
#include <litehtml/el_font.h>

#include <cstring>

#include "engine-additions/el_audio.h"
#include "engine-additions/el_bidi_anchor.h"
#include "engine-additions/el_href_image.h"
#include "engine-additions/el_math.h"
#include "engine-additions/el_list_item.h"
#include "engine-additions/el_ruby.h"
#include "engine-additions/el_ruby_text.h"
#include "engine-additions/el_sheet_link.h"
#include "engine-additions/el_shifted.h"
#include "engine-additions/el_style_sheet.h"
#include "engine-additions/el_unshown.h"

namespace tf {

std::shared_ptr<litehtml::element> create_added_element(const char* tag_name,
                                                        const std::shared_ptr<litehtml::document>& doc,
                                                        const litehtml::string_map& attributes) {
    if (!tag_name || !doc)
        return nullptr;
    if (!std::strcmp(tag_name, "audio"))
        return std::make_shared<el_audio>(doc);
    // The HTML parser renames `image` to `img` outside SVG; both need the link attributes.
    if (!std::strcmp(tag_name, "img") || !std::strcmp(tag_name, "image"))
        return std::make_shared<el_shifted<el_href_image>>(doc);
    if (!std::strcmp(tag_name, "a"))
        return std::make_shared<el_shifted<el_bidi_anchor>>(doc);
    if (!std::strcmp(tag_name, "li"))
        return std::make_shared<el_list_item>(doc);
    if (!std::strcmp(tag_name, "ruby"))
        return std::make_shared<el_ruby>(doc);
    if (!std::strcmp(tag_name, "rt"))
        return std::make_shared<el_ruby_text>(doc);
    if (!std::strcmp(tag_name, "style"))
        return std::make_shared<el_style_sheet>(doc, attributes);
    if (!std::strcmp(tag_name, "link"))
        return std::make_shared<el_sheet_link>(doc);
    // MathML, also when written with a prefix ("m:math").
    const char* colon = std::strrchr(tag_name, ':');
    if (!strcasecmp(colon ? colon + 1 : tag_name, "math"))
        return std::make_shared<el_math>(doc);
    // EPUB's switch shows its default, never its other branches.
    // A frame is not shown; what the HTML parser reads in it is text (a
    // well-formed page has its fallback moved out: XhtmlMarkup).
    if (!strcasecmp(tag_name, "epub:case") || !std::strcmp(tag_name, "iframe"))
        return std::make_shared<el_unshown>(doc);
    // Inline elements the engine would make plain: raised or lowered as their
    // vertical-align says (the engine's own blocks, tables and breaks are left to it).
    if (!std::strcmp(tag_name, "a"))
        return std::make_shared<el_shifted<litehtml::el_anchor>>(doc);
    if (!std::strcmp(tag_name, "font"))
        return std::make_shared<el_shifted<litehtml::el_font>>(doc);
    static const char* const engine_own[] = {"br", "p", "li", "table", "td", "th", "link", "title", "tr",
                                             "base", "body", "div", "script"};
    for (const char* own : engine_own)
        if (!std::strcmp(tag_name, own))
            return nullptr;
    return std::make_shared<el_shifted<litehtml::html_tag>>(doc);
}

} // namespace tf
