#pragma once

#include <memory>

#include <litehtml.h>

namespace tf {

// `rt`, a ruby annotation: an inline block of its own, which its `ruby` places.
class el_ruby_text : public litehtml::html_tag {
public:
    explicit el_ruby_text(const std::shared_ptr<litehtml::document>& doc);

    void parse_styles(bool is_reparse = false) override;
};

} // namespace tf
