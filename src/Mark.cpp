/*
 * Maps mark styles to and from stored names by position in one table; either direction gives
 * yellow for a value outside it.
 */
#include "src/Mark.h"

namespace tf {

namespace {
const char* const kStyles[] = {"yellow", "green", "blue", "pink", "purple", "underline"};
}

const char* Mark::styleName(Style style) {
    const int i = static_cast<int>(style);
    return i >= 0 && i < STYLE_COUNT ? kStyles[i] : kStyles[0];
}

Mark::Style Mark::styleOf(const std::string& name) {
    for (int i = 0; i < STYLE_COUNT; ++i)
        if (name == kStyles[i])
            return static_cast<Style>(i);
    return YELLOW;
}

} // namespace tf
