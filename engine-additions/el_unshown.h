#pragma once

#include <memory>

#include <litehtml.h>

namespace tf {

// An element that is never shown, with all it holds, whatever a style sheet
// says: the branches of an EPUB `epub:switch` other than its `epub:default`
// (`epub:case`), which name content a reader that knows them shows instead,
// and frames, which this reader does not show (the HTML parser makes their
// content text: markup written out as it stands).
class el_unshown : public litehtml::html_tag {
public:
    explicit el_unshown(const std::shared_ptr<litehtml::document>& doc);

    void parse_styles(bool is_reparse = false) override;
};

} // namespace tf
