#pragma once

#include <string>

#include <litehtml.h>

namespace tf {

// The text of a list item's marker for the numbering systems the engine
// hands to the container instead of drawing text itself (armenian, georgian,
// hebrew, cjk-ideographic, hiragana, katakana and their iroha orders), as
// CSS counter styles write them, with their suffix ("." as the engine writes its own, or the ideographic
// comma). A number a system cannot write (0, negative, beyond its range)
// comes out in decimal.
class ListMarkerText {
public:
    // Empty for bullets, "none" and the systems the engine writes itself.
    static std::string text(litehtml::list_style_type type, int index);
    static std::string decimal(int index);
};

} // namespace tf
