#pragma once

#include <litehtml.h>

namespace tf {

// What the engine's container interface lacks for right-to-left text: which
// text runs are drawn with a right-to-left base (their punctuation and
// brackets then stand and mirror as in their paragraph), and the box a list
// item's marker is mirrored in. The page's container implements it.
class RunDirections {
public:
    // `text` is the buffer an engine text element draws from.
    virtual void right_to_left_run(const char* text) = 0;
    // The content box of the list item being drawn when its marker stands at
    // its right; null again once it is drawn.
    virtual void mirror_markers(const litehtml::position* box) = 0;

protected:
    ~RunDirections() = default;
};

} // namespace tf
