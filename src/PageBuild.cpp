/*
 * The engine calls back into this container while it builds, lays out and paints one page; most
 * calls go straight on to the view. This page's own state changes some of them. References with no
 * folder resolve against the page root. Style sheets are read once each, capped in number and
 * checked against one shared budget. List markers can be mirrored to the right of their item, and
 * right-to-left runs are wrapped in an embedding. `build` ties the page's life to its document,
 * and `detach` stops font releases from reaching the view.
 */
#include "src/PageBuild.h"

#include <utility>

#include "src/ListMarkerText.h"
#include "src/PagePrefix.h"
#include "src/Renderer.h"
#include "utility/URI.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// A document and the page it was built for, freed in that order: the
// document frees its fonts through its container.
struct HeldPage {
    std::unique_ptr<PageBuild> page;
    litehtml::document::ptr document;
    // The explicit reset keeps the document, which calls back into `page` while it is freed, from
    // outliving it, whatever order the fields are declared in.
    ~HeldPage() { document.reset(); }
};

} // namespace

PageBuild::PageBuild(Renderer& view, String root, long elements, long long styleCost)
    : m_view(view), m_root(std::move(root)), m_rootText(m_root.str()) {
    m_budget.elements = elements;
    // The budget starts with `styleCost` already spent; `admitStyleSheet` passes this same budget
    // to `CssGuard::admit` for every fetched sheet, so they all draw on what remains.
    m_budget.used = styleCost;
}

litehtml::document::ptr PageBuild::build(std::unique_ptr<PageBuild> page, const std::string& html,
                                         litehtml::context* context, litehtml::css* userStyle) {
    auto held = std::make_shared<HeldPage>();
    held->page = std::move(page);
    // The engine gets the page as a raw container pointer; `held` is what keeps it alive.
    held->document = litehtml::document::createFromString(html.c_str(), held->page.get(), context, userStyle);
    // On failure `held` is released on return, which frees the page as well.
    if (!held->document)
        return litehtml::document::ptr();
    litehtml::document* document = held->document.get();
    // An aliasing shared_ptr: it points at the document but owns the whole `HeldPage`, so the page
    // lives until the last copy of the returned pointer goes.
    return litehtml::document::ptr(std::move(held), document);
}

String PageBuild::resolve(const String& ref, const char* base) const {
    // An empty `base` counts as none, just like null.
    if (base && *base)
        return URI::resolve(ref, String(base));
    // With no root, the view resolves the reference itself.
    return m_root.empty() ? m_view.resolve(ref) : URI::resolve(ref, m_root);
}

bool PageBuild::firstRead(const std::string& address) {
    // The cap is checked before inserting, so the set stops growing at `kMaxStyleSheets`: the 64th
    // new address is kept and true, the 65th is false and not stored; a repeated address gives
    // false from `insert`.
    return m_sheetsRead.size() < kMaxStyleSheets && m_sheetsRead.insert(address).second;
}

void PageBuild::admitStyleSheet(std::string& css, const String& address) {
    // An empty sheet skips the guard; a refused one is emptied so that nothing of it reaches the
    // engine.
    if (!css.empty() && !CssGuard::admit(css, &m_budget)) {
        TF_LOG(LOG_WARN, "style sheet left out: " << shortify(address.str(), 80));
        css.clear();
    }
    // This tests the text as the engine will get it, so a sheet that was cleared cannot mark the
    // page unsound.
    if (PagePrefix::looksAhead(css))
        m_sheetsSound = false;
}

const litehtml::tchar_t* PageBuild::baseOr(const litehtml::tchar_t* baseurl) const {
    // `m_rootText` is a member, so the pointer returned stays valid as long as the page does.
    return baseurl && *baseurl ? baseurl : m_rootText.c_str();
}

litehtml::uint_ptr PageBuild::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                          litehtml::font_style italic, unsigned int decoration,
                                          litehtml::font_metrics* fm) {
    return m_view.create_font(faceName, size, weight, italic, decoration, fm);
}

void PageBuild::delete_font(litehtml::uint_ptr hFont) {
    // After `detach` the view's fonts are already gone, so releases are dropped here.
    if (!m_detached)
        m_view.delete_font(hFont);
}

int PageBuild::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    return m_view.text_width(text, hFont);
}

void PageBuild::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                          litehtml::web_color color, const litehtml::position& pos) {
    if (m_markerBox) {
        // A number the engine writes as a list item's marker (only the marker
        // is drawn while an item draws itself): mirrored like a picture one.
        litehtml::position at = pos;
        // Reflects the span across the box: with the box from 0 to 400 and the text at x 10, width
        // 20, the new x is 400 − 30 = 370, so 10..30 becomes 370..390.
        at.x = m_markerBox->left() + m_markerBox->right() - (pos.x + pos.width);
        m_view.draw_text(hdc, text, hFont, color, at);
        return;
    }
    // The set holds buffer addresses, so only the very buffer passed to `right_to_left_run`
    // matches, not equal text elsewhere; the emptiness check skips the hash lookup on pages with
    // no such runs.
    if (text && !m_rtlRuns.empty() && m_rtlRuns.count(text)) {
        // An embedding (RLE ... PDF) gives the run a right-to-left base: its
        // punctuation stands at its left end and brackets mirror.
        const std::string run = "\u202B" + std::string(text) + "\u202C";
        m_view.draw_text(hdc, run.c_str(), hFont, color, pos);
        return;
    }
    m_view.draw_text(hdc, text, hFont, color, pos);
}

int PageBuild::pt_to_px(int pt) const {
    return m_view.pt_to_px(pt);
}

int PageBuild::get_default_font_size() const {
    return m_view.get_default_font_size();
}

const litehtml::tchar_t* PageBuild::get_default_font_name() const {
    return m_view.get_default_font_name();
}

void PageBuild::right_to_left_run(const char* text) {
    // Only the pointer is stored, so a run is recognised only while its text stays at that
    // address.
    if (text)
        m_rtlRuns.insert(text);
}

void PageBuild::mirror_markers(const litehtml::position* box) {
    // Null ends mirroring; the box is read through this pointer on every later marker draw, not
    // copied.
    m_markerBox = box;
}

void PageBuild::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& given) {
    litehtml::list_marker marker = given;
    if (m_markerBox) {
        // The engine puts it left of the item's content: the same distance right of it.
        marker.pos.x = m_markerBox->left() + m_markerBox->right() - (given.pos.x + given.pos.width);
    }
    // Picture markers never take the text path; when `drawMarkerText` declines, the marker is
    // painted below as usual.
    if (marker.image.empty() && drawMarkerText(hdc, marker))
        return;
    // Painting: only a picture marker the engine names no folder for needs one.
    if (marker.image.empty() || (marker.baseurl && *marker.baseurl)) {
        m_view.draw_list_marker(hdc, marker);
        return;
    }
    // A copy, so the engine's marker is left untouched while its `baseurl` points at the page
    // root.
    litehtml::list_marker own = marker;
    own.baseurl = baseOr(marker.baseurl);
    m_view.draw_list_marker(hdc, own);
}

bool PageBuild::drawMarkerText(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    // The engine writes decimal, alphabetic, roman and greek numbers itself and
    // hands the other systems over with the item's number: written here the
    // same way, ending where its own numbers end.
    const std::string text = ListMarkerText::text(marker.marker_type, marker.index);
    // Empty text means a system the engine writes itself; with no font the text cannot be
    // measured, so either way the caller paints as usual.
    if (text.empty() || !marker.font)
        return false;
    const int width = m_view.text_width(text.c_str(), marker.font);
    // Right-aligned to the marker box: box x 10, width 30 (right edge 40) and text width 12 put
    // the text at x 28.
    const litehtml::position pos(marker.pos.right() - width, marker.pos.y, width, marker.pos.height);
    m_view.draw_text(hdc, text.c_str(), marker.font, marker.color, pos);
    return true;
}

void PageBuild::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) {
    m_view.load_image(src, baseOr(baseurl), redraw_on_ready);
}

void PageBuild::noteFontFaces(const std::string& css) {
    m_view.page_font_faces(*this, css);
}

bool PageBuild::pictureFillsWidth(const char* src) {
    // Always resolved against the page root, since no folder is passed.
    return m_view.picture_fills_width(src, baseOr(nullptr));
}

void PageBuild::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    m_view.get_image_size(src, baseOr(baseurl), sz);
}

void PageBuild::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    // Only a picture with no folder named is changed; a box with no picture, or one whose folder
    // is given, passes as it is.
    if (!bg.baseurl.empty() || bg.image.empty()) {
        m_view.draw_background(hdc, bg);
        return;
    }
    litehtml::background_paint own = bg;
    own.baseurl = m_rootText;
    m_view.draw_background(hdc, own);
}

void PageBuild::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                             const litehtml::position& draw_pos, bool root) {
    m_view.draw_borders(hdc, borders, draw_pos, root);
}

void PageBuild::set_caption(const litehtml::tchar_t* caption) {
    m_view.set_caption(caption);
}

void PageBuild::set_base_url(const litehtml::tchar_t* base_url) {
    m_view.set_base_url(base_url);
}

void PageBuild::link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) {
    m_view.link_page_css(*this, doc, el);
}

void PageBuild::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) {
    m_view.on_anchor_click(url, el);
}

void PageBuild::set_cursor(const litehtml::tchar_t* cursor) {
    m_view.set_cursor(cursor);
}

void PageBuild::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    m_view.transform_text(text, tt);
}

void PageBuild::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    m_view.import_page_css(*this, text, url, baseurl);
}

void PageBuild::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                         bool valid_y) {
    m_view.set_clip(pos, bdr_radius, valid_x, valid_y);
}

void PageBuild::del_clip() {
    m_view.del_clip();
}

void PageBuild::get_client_rect(litehtml::position& client) const {
    m_view.get_client_rect(client);
}

std::shared_ptr<litehtml::element> PageBuild::create_element(const litehtml::tchar_t* tag_name,
                                                             const litehtml::string_map& attributes,
                                                             const std::shared_ptr<litehtml::document>& doc) {
    return m_view.create_element(tag_name, attributes, doc);
}

void PageBuild::get_media_features(litehtml::media_features& media) const {
    m_view.get_media_features(media);
}

void PageBuild::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    m_view.get_language(language, culture);
}

litehtml::tstring PageBuild::resolve_color(const litehtml::tstring& color) const {
    return m_view.resolve_color(color);
}

void PageBuild::draw_audio_player(litehtml::uint_ptr hdc, const litehtml::position& pos) {
    m_view.draw_audio_player(hdc, pos);
}

void PageBuild::draw_math_path(litehtml::uint_ptr hdc, const std::vector<std::pair<float, float>>& points,
                               float thickness, bool fill, const litehtml::web_color& color) {
    m_view.draw_math_path(hdc, points, thickness, fill, color);
}

} // namespace tf
