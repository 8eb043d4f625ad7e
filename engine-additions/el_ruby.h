#pragma once

#include <memory>

#include <litehtml.h>

namespace tf {

// `ruby`: each annotation (`rt`, an inline block) centred above the base text
// before it, in a smaller font; the base keeps the line's baseline. Shown as
// an inline block whatever a style sheet calls it (`display: ruby` is unknown
// to the engine, which would run base and annotation together).
class el_ruby : public litehtml::html_tag {
public:
    explicit el_ruby(const std::shared_ptr<litehtml::document>& doc);

    void parse_styles(bool is_reparse = false) override;
    int render(int x, int y, int max_width, bool second_pass = false) override;
    int get_base_line() override;

private:
    int m_baseFromBottom = -1;
};

} // namespace tf
