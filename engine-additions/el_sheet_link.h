#pragma once

#include <litehtml.h>
#include <el_link.h>

namespace tf {

// A `link` element whose style sheet is read only when it belongs to the
// sheets that apply by default (StyleSheetSet): an alternate sheet or one of
// another titled set than the preferred is left out.
class el_sheet_link : public litehtml::el_link {
public:
    explicit el_sheet_link(const std::shared_ptr<litehtml::document>& doc);

protected:
    void parse_attributes() override;
};

} // namespace tf
