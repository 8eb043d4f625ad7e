#pragma once

#include <cstring>
#include <memory>

#include <litehtml.h>

namespace tf {

// How far (pixels, up is positive) an inline element's `vertical-align`
// raises it when the engine leaves it on the baseline: super, sub, a length
// or a percentage of its line height. 0 for the keywords the engine places.
int vertical_shift(const char* value, int parent_font_size, int font_size, int line_height,
                   const litehtml::document& doc);

// The raise applied to relative offsets an element already has (or its
// nearest relative inline ancestor's, as the engine draws text by those).
litehtml::css_offsets shifted_offsets(litehtml::css_offsets offsets, int shift);

// An inline element raised or lowered by `vertical-align` (super, sub,
// lengths, percentages), which the engine leaves on the baseline: drawn as a
// relative offset, so the line keeps the height the fonts and line-height
// give it. Nested ones add up. `font-size: smaller`/`larger` are read as the
// engine does not: one step of 1.2.
template <class Base>
class el_shifted : public Base {
public:
    explicit el_shifted(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}

    void parse_styles(bool is_reparse = false) override {
        Base::parse_styles(is_reparse);
        m_shift = 0;
        m_own_relative = this->m_el_position == litehtml::element_position_relative;
        if (this->m_el_position == litehtml::element_position_absolute ||
            this->m_el_position == litehtml::element_position_fixed)
            return;
        const litehtml::style_display d = this->m_display;
        if (d != litehtml::display_inline && d != litehtml::display_inline_block &&
            d != litehtml::display_inline_table)
            return;
        auto doc = this->get_document();
        auto parent = this->parent();
        if (!doc)
            return;
        m_shift = vertical_shift(this->get_style_property("vertical-align", false, nullptr),
                                 parent ? parent->get_font_size() : this->m_font_size, this->m_font_size,
                                 this->line_height(), *doc);
        if (m_shift)
            this->m_el_position = litehtml::element_position_relative;
    }

    litehtml::element_position get_element_position(litehtml::css_offsets* offsets = nullptr) const override {
        if (!m_shift)
            return Base::get_element_position(offsets);
        if (offsets)
            *offsets = get_css_offsets();
        return this->m_el_position;
    }

    litehtml::css_offsets get_css_offsets() const override {
        if (!m_shift)
            return Base::get_css_offsets();
        litehtml::css_offsets from = Base::get_css_offsets();
        if (!m_own_relative) {
            from = litehtml::css_offsets();
            for (auto p = this->parent(); p && p->get_display() == litehtml::display_inline; p = p->parent())
                if (p->get_element_position() == litehtml::element_position_relative) {
                    from = p->get_css_offsets();
                    break;
                }
        }
        return shifted_offsets(from, m_shift);
    }

    const litehtml::tchar_t* get_style_property(const litehtml::tchar_t* name, bool inherited,
                                                const litehtml::tchar_t* def = nullptr) const override {
        const litehtml::tchar_t* value = Base::get_style_property(name, inherited, def);
        if (value && name && !std::strcmp(name, "font-size")) {
            if (!std::strcmp(value, "smaller"))
                return "0.8333em";
            if (!std::strcmp(value, "larger"))
                return "1.2em";
        }
        return value;
    }

private:
    int m_shift = 0;
    bool m_own_relative = false;
};

} // namespace tf
