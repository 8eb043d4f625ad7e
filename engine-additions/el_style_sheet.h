#pragma once

#include <map>
#include <string>

#include <litehtml.h>
#include <el_style.h>

namespace tf {

// A `style` element: its sheet goes to the engine settled (CssGuard::settle,
// which also applies the sheet's namespaces to its selectors), with its media
// attribute, and only when it belongs to the sheets that apply by default
// (StyleSheetSet: a titled sheet of another set than the preferred is left out).
class el_style_sheet : public litehtml::el_style {
public:
    el_style_sheet(const std::shared_ptr<litehtml::document>& doc, const litehtml::string_map& attributes);

    void parse_attributes() override;
    bool appendChild(const ptr& el) override;
    void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override;
    const litehtml::tchar_t* get_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* def = nullptr) const override;

private:
    litehtml::elements_vector m_text;
    std::map<std::string, std::string> m_attributes;
};

} // namespace tf
