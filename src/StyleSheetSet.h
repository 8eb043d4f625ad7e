#pragma once

#include <string>

#include <litehtml.h>

namespace tf {

// Which of a page's style sheets apply by default, as HTML decides: a
// `link` applies when its rel names "stylesheet"; an untitled sheet always
// applies (persistent); a titled one only when its title names the
// preferred set (the `<meta http-equiv="Default-Style">` content, else the
// title of the first titled sheet that is not an alternate); an alternate
// (rel "alternate stylesheet") only when the preferred set is its own.
// A `style` element takes part by its title like a `link`.
class StyleSheetSet {
public:
    // Whether a rel attribute's words include "stylesheet" (any letter case).
    static bool isStyleSheet(const char* rel);
    static bool isAlternate(const char* rel);
    // `el` is a `link` or `style` element of `doc`.
    static bool applies(const litehtml::element& el, litehtml::document* doc);
    // The preferred set's name ("" when the page names none).
    static std::string preferred(litehtml::document* doc);
};

} // namespace tf
