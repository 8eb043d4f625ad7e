/*
 * Turns a vertical-align value into an upward pixel shift, and folds that shift into
 * relative-position offsets.
 */
#include "engine-additions/el_shifted.h"

#include <cmath>

namespace tf {

int vertical_shift(const char* value, int parent_font_size, int font_size, int line_height,
                   const litehtml::document& doc) {
    // A missing or empty value gives no shift.
    if (!value || !*value)
        return 0;
    // Where common browsers put them: a third of the surrounding font up, a fifth down.
    if (!std::strcmp(value, "super"))
        return static_cast<int>(std::lround(parent_font_size / 3.0));
    if (!std::strcmp(value, "sub"))
        return -static_cast<int>(std::lround(parent_font_size / 5.0));
    litehtml::css_length length;
    length.fromString(value, "baseline;sub;super;top;text-top;middle;bottom;text-bottom");
    // Keywords other than super and sub give no shift.
    if (length.is_predefined())
        return 0;
    if (length.units() == litehtml::css_units_percentage)
        return static_cast<int>(std::lround(length.val() * line_height / 100.0));
    return doc.cvt_units(length, font_size);
}

litehtml::css_offsets shifted_offsets(litehtml::css_offsets offsets, int shift) {
    using litehtml::css_units_percentage;
    using litehtml::css_units_px;
    // A positive shift raises the box: it is subtracted from top or added to bottom. Percentage
    // offsets are left unchanged, and with neither offset set, top becomes -shift.
    if (!offsets.top.is_predefined()) {
        if (offsets.top.units() != css_units_percentage)
            offsets.top.set_value(offsets.top.val() - static_cast<float>(shift), css_units_px);
    } else if (!offsets.bottom.is_predefined()) {
        if (offsets.bottom.units() != css_units_percentage)
            offsets.bottom.set_value(offsets.bottom.val() + static_cast<float>(shift), css_units_px);
    } else {
        offsets.top.set_value(static_cast<float>(-shift), css_units_px);
    }
    return offsets;
}

} // namespace tf
