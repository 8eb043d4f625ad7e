#pragma once

#include <utility>
#include <vector>

#include <litehtml.h>

namespace tf {

// The drawing callback MathML needs beyond text: the lines of fraction bars,
// radicals and stretched fences. The view's container implements it.
class MathPainter {
public:
    // A polyline through `points` (drawn coordinates) `thickness` wide, or, with
    // `fill`, the polygon they bound.
    virtual void draw_math_path(litehtml::uint_ptr hdc, const std::vector<std::pair<float, float>>& points,
                                float thickness, bool fill, const litehtml::web_color& color) = 0;

protected:
    ~MathPainter() = default;
};

} // namespace tf
