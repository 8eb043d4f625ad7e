#pragma once

#include <string>

#include <litehtml.h>

namespace tf {

// Text direction for an engine that places every run of a line from left to
// right: after layout, each line's runs (words, spaces, inline blocks) are
// put in the visual order the Unicode bidirectional algorithm gives them, and
// a right-to-left block aligns to its right (`text-align: start`) with its
// first-line indent on that side. Positions are moved in place, so drawing,
// selection, search marks and links all follow.
class BidiLines {
public:
    enum Direction { Ltr, Rtl, Auto };

    // Lays `doc` out at `width` and orders its lines.
    static void layOut(const litehtml::document::ptr& doc, int width);
    // Orders the lines of a document just laid out (once per layout).
    static void apply(const litehtml::document::ptr& doc);
    // The base direction of `el`: the nearest `direction` (the `dir`
    // attribute sets it), or failing any, the nearest language's.
    static Direction directionOf(const litehtml::element::ptr& el);
    // Whether a language tag ("ar", "he-IL") is written right to left.
    static bool rtlLanguage(const std::string& tag);
    // Whether UTF-8 text holds a right-to-left letter or mark.
    static bool hasRtl(const std::string& utf8);
};

} // namespace tf
