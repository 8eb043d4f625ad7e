#pragma once

#include <memory>

#include <litehtml.h>

namespace tf {

// A list item (`li`), numbered as the engine's own, whose marker stands at
// its right when it runs right to left.
class el_list_item : public litehtml::html_tag {
public:
    explicit el_list_item(const std::shared_ptr<litehtml::document>& doc);

    int render(int x, int y, int max_width, bool second_pass = false) override;
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

private:
    bool m_numbered = false;
};

} // namespace tf
