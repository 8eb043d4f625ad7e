/*
 * Installs a style element's sheet only when StyleSheetSet says it applies. The element keeps its
 * own children and attributes: appendChild collects the text nodes, and set_attr and get_attr keep
 * lower-cased attribute names in a private map. parse_attributes then joins that text, settles it
 * with CssGuard, lets a PageBuild container note its font faces, and hands the sheet to the
 * document with its settled media list.
 */
#include "engine-additions/el_style_sheet.h"

#include "src/CssGuard.h"
#include "src/PageBuild.h"
#include "src/StyleSheetSet.h"
#include "utility/text.h"

namespace tf {

el_style_sheet::el_style_sheet(const std::shared_ptr<litehtml::document>& doc, const litehtml::string_map& attributes)
    : litehtml::el_style(doc) {
    // Each attribute goes through set_attr, so names are lower-cased before parse_attributes reads
    // "media".
    for (const auto& a : attributes)
        set_attr(a.first.c_str(), a.second.c_str());
}

void el_style_sheet::parse_attributes() {
    litehtml::document::ptr doc = get_document();
    // A sheet StyleSheetSet rejects adds nothing, not even font faces.
    if (!doc || !StyleSheetSet::applies(*this, doc.get()))
        return;
    litehtml::tstring text;
    for (const auto& child : m_text)
        child->get_text(text);
    const std::string css = CssGuard::settle(text);
    if (auto* page = dynamic_cast<PageBuild*>(doc->container()))
        page->noteFontFaces(css);
    const char* media = get_attr("media");
    // An absent media attribute stays null, so the sheet is not limited to any media.
    const std::string settledMedia = media ? CssGuard::settleMediaList(media) : std::string();
    doc->add_stylesheet(css.c_str(), nullptr, media ? settledMedia.c_str() : nullptr);
}

bool el_style_sheet::appendChild(const ptr& el) {
    m_text.push_back(el);
    return true;
}

void el_style_sheet::set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) {
    // Null names or values are dropped, and a repeated name that differs only in case overwrites
    // the earlier value.
    if (name && val)
        m_attributes[str2lower(name)] = val;
}

const litehtml::tchar_t* el_style_sheet::get_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* def) const {
    if (!name)
        return def;
    auto it = m_attributes.find(str2lower(name));
    return it == m_attributes.end() ? def : it->second.c_str();
}

} // namespace tf
