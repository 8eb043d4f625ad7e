#pragma once

#include <memory>

#include <litehtml.h>

namespace tf {

// The elements this program adds to the engine, answered through the
// container's element-creation hook: "audio" gives an el_audio, "img" and
// "image" an el_href_image, "style" and "link" elements that honour the page's
// choice of style sheets (el_style_sheet, el_sheet_link), "epub:case" and
// "iframe" an el_unshown, "math" an el_math. Any other tag gives null, so the engine makes its own.
std::shared_ptr<litehtml::element> create_added_element(const char* tag_name,
                                                        const std::shared_ptr<litehtml::document>& doc,
                                                        const litehtml::string_map& attributes = {});

} // namespace tf
