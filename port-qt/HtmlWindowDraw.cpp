// The engine's container on QPainter: fonts, text, pictures, backgrounds,
// borders, list markers, clipping and the content lookups of layout.

#include "HtmlWindow.h"

#include <QByteArray>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <QThread>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "DisplayList.h"
#include "EmbeddedFonts.h"
#include "FontHandle.h"
#include "ImageCache.h"
#include "PictureTone.h"
#include "src/CssGuard.h"
#include "src/StyleSheetSet.h"
#include "src/PageBuild.h"
#include "utility/File.h"
#include "utility/Image.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// Implements HtmlWindow's litehtml container callbacks on Qt: fonts, pictures, drawing, clipping,
// geometry and style sheet lookups. Fonts become heap FontHandle objects whose pointers pass
// through the engine as opaque handles until delete_font frees them. Pictures are loaded once into
// m_images under their resolved address; SVGs first have their relative pictures inlined as data
// addresses. Drawing is split in two: while recordList runs, the engine's drawing context is a
// DisplayList, and draw_*, set_clip and del_clip append to it; replay later paints the items that
// fall inside a document rectangle, with clips, highlights and the selection. Style sheets are
// fetched through a PageBuild, which fetchStyleSheet asks before reading a path; kMinFontPixels
// and kMaxFontPixels bound the pixel size create_font gives QFont.
constexpr int kMinFontPixels = 1;
constexpr int kMaxFontPixels = 1000;

// During a draw the engine's drawing context is the list being recorded.
DisplayList* listOf(litehtml::uint_ptr hdc) {
    // The handle is a DisplayList only when recordList passes one. A zero handle gives null, and
    // each draw_* call in this file checks for null before recording.
    return reinterpret_cast<DisplayList*>(hdc);
}

FontHandle* fontOf(litehtml::uint_ptr font) {
    // Font handles are the FontHandle pointers that create_font returns and delete_font frees.
    return reinterpret_cast<FontHandle*>(font);
}

// litehtml's (x, y, width, height) order matches QRect's constructor, so the QRect's right() is x
// + width - 1.
QRect toRect(const litehtml::position& p) {
    return QRect(p.x, p.y, p.width, p.height);
}

// Keeps the engine's alpha. Text and path ink instead drop alpha and use black when alpha is 0.
QColor toColor(const litehtml::web_color& c) {
    return QColor(c.red, c.green, c.blue, c.alpha);
}

// True when any of the eight corner radii is positive; zero and negative radii count as none.
bool hasRadius(const litehtml::border_radiuses& r) {
    return r.top_left_x > 0 || r.top_left_y > 0 || r.top_right_x > 0 || r.top_right_y > 0 || r.bottom_right_x > 0 ||
           r.bottom_right_y > 0 || r.bottom_left_x > 0 || r.bottom_left_y > 0;
}

// A rectangle with a radius of its own at every corner.
QPainterPath roundedPath(const QRectF& r, const litehtml::border_radiuses& radius) {
    // Each radius is clamped to between 0 and half of its side. For example, a 40-wide box with
    // top_left_x 30 gets 20, so two arcs facing each other along one edge cannot overlap. The path
    // runs clockwise, starting on the top edge just after the top-left corner.
    auto clampX = [&](int v) { return std::min<qreal>(std::max(v, 0), r.width() / 2); };
    auto clampY = [&](int v) { return std::min<qreal>(std::max(v, 0), r.height() / 2); };
    const qreal tlx = clampX(radius.top_left_x), tly = clampY(radius.top_left_y);
    const qreal trx = clampX(radius.top_right_x), try_ = clampY(radius.top_right_y);
    const qreal brx = clampX(radius.bottom_right_x), bry = clampY(radius.bottom_right_y);
    const qreal blx = clampX(radius.bottom_left_x), bly = clampY(radius.bottom_left_y);
    QPainterPath path;
    path.moveTo(r.left() + tlx, r.top());
    path.lineTo(r.right() - trx, r.top());
    // Qt's arcTo angles are degrees counterclockwise from three o'clock, and a negative sweep
    // turns clockwise, so 90 to 0 runs from the top edge down to the right edge. A corner with a
    // zero radius on either axis gets no arc; its two edge points are joined by the next straight
    // line.
    if (trx > 0 && try_ > 0)
        path.arcTo(QRectF(r.right() - 2 * trx, r.top(), 2 * trx, 2 * try_), 90, -90);
    path.lineTo(r.right(), r.bottom() - bry);
    if (brx > 0 && bry > 0)
        path.arcTo(QRectF(r.right() - 2 * brx, r.bottom() - 2 * bry, 2 * brx, 2 * bry), 0, -90);
    path.lineTo(r.left() + blx, r.bottom());
    if (blx > 0 && bly > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bly, 2 * blx, 2 * bly), 270, -90);
    path.lineTo(r.left(), r.top() + tly);
    if (tlx > 0 && tly > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tlx, 2 * tly), 180, -90);
    path.closeSubpath();
    return path;
}

// A side counts only with a positive width and a style other than none or hidden. paintBorders
// treats every other side as width 0 when it places the inner edges.
bool drawn(const litehtml::border& b) {
    return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
}

// Decodes the payload of a "data:" address; false when it is not one.
bool decodeDataUrl(const std::string& url, std::string& mime, std::string& data) {
    // The "data:" prefix is matched case-insensitively. A string shorter than that, or one with no
    // comma, is refused, and mime and data are then left as they were.
    if (url.size() < 5 || str2lower(url.substr(0, 5)) != "data:")
        return false;
    const size_t comma = url.find(',');
    if (comma == std::string::npos)
        return false;
    std::string header = url.substr(5, comma - 5);
    // Only a header ending in ";base64" selects base64. For "data:image/png;base64,..." the header
    // is "image/png;base64", so base64 is true and mime becomes "image/png". Any other payload
    // goes through url_decode instead.
    const bool base64 = header.size() >= 7 && str2lower(header.substr(header.size() - 7)) == ";base64";
    mime = str2lower(header.substr(0, header.find(';')));
    data = base64 ? base64_decode(url.substr(comma + 1)) : url_decode(url.substr(comma + 1));
    return true;
}

// The box to highlight of a marked run: all of it, or the characters
// [part.first, part.second) of a left-to-right run marked in part.
QRect markedBox(const FontHandle& font, const DisplayList::Item& item, const DisplayList& list,
                const std::pair<long, long>& part) {
    const QRect whole = toRect(item.pos);
    // A negative start means the whole run is marked.
    if (part.first < 0)
        return whole;
    const QString text = QString::fromUtf8(list.textData(item), item.length);
    // Right-to-left runs are not split, because prefix widths are measured from the left edge.
    if (text.isRightToLeft())
        return whole;
    // Code points to UTF-16 positions.
    auto position = [&](long chars) {
        // Part offsets count code points, while QString indexes UTF-16 units, so a surrogate pair
        // moves two units. For "a😀b", position(2) walks 'a' (i = 1) and then the pair (i = 3), and
        // returns 3.
        qsizetype i = 0;
        for (long n = 0; n < chars && i < text.size(); ++n)
            i += (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        return i;
    };
    // The box runs from the width of the text before part.first to the width of the text before
    // part.second. The left edge is floored and the right edge ceiled to whole pixels.
    const qreal left = font.metrics().horizontalAdvance(text.left(position(part.first)));
    const qreal right = font.metrics().horizontalAdvance(text.left(position(part.second)));
    // A QRect built from two points includes both corners, hence the -1 on the far corner. The
    // intersection keeps the box inside the run.
    return QRect(QPoint(item.pos.x + qFloor(left), item.pos.y),
                 QPoint(item.pos.x + qCeil(right) - 1, item.pos.y + item.pos.height - 1))
        .intersected(whole);
}

} // namespace

// ---- fonts and text ------------------------------------------------------------------

litehtml::uint_ptr HtmlWindow::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                           litehtml::font_style italic, unsigned int decoration,
                                           litehtml::font_metrics* fm) {
    // The weight is clamped to 100–900 once here and again for setWeight. m_fonts->apply receives
    // the parsed family list with the weight and italic flag, and its result becomes the family
    // list. An empty result falls back to get_default_font_name().
    QStringList families = m_fonts->apply(FontHandle::families(faceName ? faceName : ""), std::clamp(weight, 100, 900),
                                          italic == litehtml::fontStyleItalic);
    if (families.isEmpty())
        families << QString::fromUtf8(get_default_font_name());
    QFont font;
    font.setFamilies(families);
    // A generic family anywhere in the list tells the matcher what to fall back to.
    for (const QString& family : FontHandle::families(faceName ? faceName : "")) {
        QFont::StyleHint hint;
        if (FontHandle::styleHint(family, hint) ||
            FontHandle::styleHint(family == QLatin1String("Sans Serif") ? QStringLiteral("sans-serif") : family,
                                  hint)) {
            font.setStyleHint(hint);
            break;
        }
    }
    // A zero, negative or huge CSS size still gives a valid QFont, between 1 and 1000 pixels.
    font.setPixelSize(std::clamp(size, kMinFontPixels, kMaxFontPixels));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font.setItalic(italic == litehtml::fontStyleItalic);
    font.setUnderline((decoration & litehtml::font_decoration_underline) != 0);
    font.setStrikeOut((decoration & litehtml::font_decoration_linethrough) != 0);
    font.setOverline((decoration & litehtml::font_decoration_overline) != 0);

    // The engine holds this handle until it calls delete_font.
    auto* handle = new FontHandle(font);
    if (fm) {
        // The true ascent and descent: the engine puts each run's top at its
        // line's baseline less the ascent, and draw_text puts the baseline back.
        fm->ascent = handle->ascent();
        fm->descent = handle->descent();
        fm->height = handle->ascent() + handle->descent();
        // x_height is not measured: it is set to the full pixel size.
        fm->x_height = size;
    }
    return reinterpret_cast<litehtml::uint_ptr>(handle);
}

void HtmlWindow::delete_font(litehtml::uint_ptr hFont) {
    delete fontOf(hFont);
}

int HtmlWindow::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    // A null handle measures as 0.
    FontHandle* font = fontOf(hFont);
    return font ? font->width(text) : 0;
}

int HtmlWindow::pt_to_px(int pt) const {
    // Multiplying before dividing truncates only once. At 96 dpi, 12 pt gives 12 * 96 / 72 = 16
    // px; at 120 dpi, 10 pt gives 1200 / 72 = 16 (16.67 truncated).
    return pt * m_dpiY.load() / 72;
}

void HtmlWindow::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (text.empty() || tt == litehtml::text_transform_none)
        return;
    // Case mapping is done on a QString so that non-ASCII letters change too. The result is
    // written back as UTF-8, and its byte length can differ from the input.
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    switch (tt) {
    case litehtml::text_transform_uppercase:
        s = s.toUpper();
        break;
    case litehtml::text_transform_lowercase:
        s = s.toLower();
        break;
    case litehtml::text_transform_capitalize:
        // Only the first letter of the whole run is raised; later words keep their case.
        for (int i = 0; i < s.size(); ++i) {
            if (s[i].isLetter()) {
                s.replace(i, 1, s.mid(i, 1).toUpper());
                break;
            }
        }
        break;
    // Any other transform value leaves the text untouched.
    default:
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    text.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
}

void HtmlWindow::forgetBook() {
    // Tiles of the page on screen stay until the new book's page replaces it.
    m_images->clear();
    // Both the picture cache and the font registry are emptied.
    m_fonts->clear();
}

void HtmlWindow::loadEmbeddedFonts() {
    // The reader lock is held for the whole loop, because every entry is read through the same
    // reader.
    auto lock = lockReader();
    BaseReader* reader = getReader();
    // Fonts are cleared before the reader check, so no fonts remain when no reader is open.
    m_fonts->clear();
    if (!reader)
        return;
    for (const std::string& name : reader->get_font_entries()) {
        std::string data;
        reader->get_entry(name, data);
        // An entry that reads as empty is skipped without a log. An entry whose bytes yield no
        // families is logged as a warning.
        if (data.empty())
            continue;
        const QStringList families = m_fonts->add(name, QByteArray(data.data(), static_cast<qsizetype>(data.size())));
        if (families.isEmpty())
            TF_LOG(LOG_WARN, "font not usable: " << name);
        else
            TF_LOG(LOG_INFO, "font " << name << ": " << families.join(", ").toStdString());
    }
}

// ---- pictures -------------------------------------------------------------------------

String HtmlWindow::resolveReference(const char* src, const char* baseurl) {
    // A null src becomes an empty reference.
    const String ref(src ? src : "");
    // A style sheet's own folder when the engine names one, the page's root otherwise.
    return baseurl && *baseurl ? URI::resolve(ref, String(baseurl)) : resolve(ref);
}

QByteArray HtmlWindow::inlineSvgPictures(const std::string& svg, const String& folder) {
    // Pictures an SVG names by a relative address are read here and put into
    // it as data addresses: the SVG renderer has no way to fetch them.
    static const QRegularExpression image(
        R"((<image\b[^>]*?\b(?:xlink:)?href\s*=\s*)(["'])([^"']*)\2)",
        QRegularExpression::CaseInsensitiveOption);
    // The pattern captures the tag up to the attribute (1), the opening quote (2) and the address
    // (3). The \2 makes the closing quote match the opening one, and [^>]*? keeps the match inside
    // one tag. At most 64 references are inlined; any after that stay as they are.
    constexpr int kMaxPictures = 64;
    const QString text = QString::fromUtf8(svg.data(), static_cast<qsizetype>(svg.size()));
    QString out;
    qsizetype done = 0;
    int count = 0;
    auto it = image.globalMatch(text);
    while (it.hasNext() && count < kMaxPictures) {
        const QRegularExpressionMatch m = it.next();
        const QString ref = m.captured(3).trimmed();
        // Empty references, data addresses, fragment references and anything containing "://" are
        // left alone. Only relative paths such as "pics/a.png" are resolved against folder.
        if (ref.isEmpty() || ref.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) ||
            ref.startsWith(QLatin1Char('#')) || ref.contains(QLatin1String("://")))
            continue;
        const QByteArray refBytes = ref.toUtf8();
        const String path =
            URI::resolve(String(std::string(refBytes.constData(), static_cast<size_t>(refBytes.size()))), folder);
        std::string bytes;
        uri_content(path, bytes);
        // A picture that cannot be read keeps its original reference.
        if (bytes.empty())
            continue;
        const QString lower = ref.toLower();
        // The MIME type comes only from the reference's extension; an unknown extension gets
        // "application/octet-stream".
        const char* mime = lower.endsWith(".png")                                 ? "image/png"
                           : lower.endsWith(".gif")                               ? "image/gif"
                           : lower.endsWith(".jpg") || lower.endsWith(".jpeg")    ? "image/jpeg"
                           : lower.endsWith(".svg")                               ? "image/svg+xml"
                                                                                  : "application/octet-stream";
        // Copies the text from the previous replacement up to this address, then writes the data
        // address in place of capture 3 only. The attribute name and quotes are kept.
        out += text.mid(done, m.capturedStart(3) - done);
        out += QLatin1String("data:") + QLatin1String(mime) + QLatin1String(";base64,");
        out += QString::fromLatin1(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64());
        // done moves to the end of the replaced address, so the next copy starts after it.
        done = m.capturedEnd(3);
        ++count;
    }
    // When nothing was replaced, the original bytes are returned without re-encoding from UTF-16.
    if (count == 0)
        return QByteArray(svg.data(), static_cast<qsizetype>(svg.size()));
    out += text.mid(done);
    return out.toUtf8();
}

void HtmlWindow::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool /*redraw_on_ready*/) {
    // An empty or null src loads nothing.
    if (!src || !*src)
        return;
    const String path = resolveReference(src, baseurl);
    const std::string key = path.str();
    // A key already in the cache is not loaded again.
    if (m_images->contains(key))
        return;

    std::string data, mime;
    // A data address is decoded from the key itself. Any other address is read with uri_content
    // from the resolved path.
    if (!decodeDataUrl(key, mime, data))
        uri_content(path, data);
    if (data.empty()) {
        m_images->insertFailure(key);
        return;
    }
    std::string decoded;
    // When isDataBase64Encoded reports the bytes as base64, its decoded form replaces them.
    if (isDataBase64Encoded(data, mime, decoded))
        data.swap(decoded);

    bool svg = mime == "image/svg+xml";
    int format = Image::getTypeFromMimeType(mime);
    // The MIME type decides first. Only when it names no known format and is not SVG do the path's
    // format and its SVG resource type decide instead.
    if (format == FIF_UNKNOWN && !svg) {
        format = Image::getType(path);
        svg = URI(path).rtype() == URI::RT_SVG;
    }
    // looksLikeSvg also sends content to the SVG path, so an SVG with a misleading name or MIME
    // type is not given to the raster decoder.
    if (svg || ImageCache::looksLikeSvg(data)) {
        // A data-address SVG has no folder to resolve relative pictures against, so only SVGs read
        // from a path go through inlineSvgPictures.
        const QByteArray source = key.compare(0, 5, "data:") == 0
                                      ? QByteArray(data.data(), static_cast<qsizetype>(data.size()))
                                      : inlineSvgPictures(data, URI(path).folder());
        if (!m_images->insertSvg(key, source))
            TF_LOG(LOG_WARN, "not a usable SVG picture: " << shortify(key, 80));
        return;
    }
    // Layout needs the size only: decoding waits until the picture is drawn.
    if (m_images->insertEncoded(key, data, format))
        return;
    // When insertEncoded does not take the bytes, the picture is decoded now. If a named format
    // fails, it is tried once more with FIF_UNKNOWN.
    QImage image = ImageCache::decodeRaster(data, format);
    if (image.isNull() && format != FIF_UNKNOWN)
        image = ImageCache::decodeRaster(data, FIF_UNKNOWN); // the name may lie about the format
    if (image.isNull())
        TF_LOG(LOG_WARN, "not a usable picture: " << shortify(key, 80));
    // A null image is still inserted, so the key is present after this call.
    m_images->insert(key, image);
}

bool HtmlWindow::picture_fills_width(const char* src, const char* baseurl) {
    if (!src || !*src)
        return false;
    const std::string key = resolveReference(src, baseurl).str();
    // Loads the picture on demand, then reports ratioOnly for its key.
    if (!m_images->contains(key))
        load_image(src, baseurl, false);
    return m_images->ratioOnly(key);
}

void HtmlWindow::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    if (!src || !*src)
        return;
    const std::string key = resolveReference(src, baseurl).str();
    // Loads on demand. sz stays as the engine passed it when the cache gives no size.
    if (!m_images->contains(key))
        load_image(src, baseurl, false);
    QSize size;
    if (m_images->size(key, size)) {
        sz.width = size.width();
        sz.height = size.height();
    }
}


// ---- drawing: the engine's calls are recorded, painting replays them ---------------

void HtmlWindow::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                           litehtml::web_color color, const litehtml::position& pos) {
    // Records the run for replay rather than painting it; the same holds for each draw_* call
    // below.
    if (DisplayList* list = listOf(hdc))
        list->addText(text, hFont, color, pos);
}

void HtmlWindow::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    if (DisplayList* list = listOf(hdc))
        list->addBackground(bg);
}

void HtmlWindow::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    if (DisplayList* list = listOf(hdc))
        list->addMarker(marker);
}

// The root flag is ignored; the borders and their box are recorded as given.
void HtmlWindow::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                              const litehtml::position& draw_pos, bool /*root*/) {
    if (DisplayList* list = listOf(hdc))
        list->addBorders(borders, draw_pos);
}

void HtmlWindow::draw_audio_player(litehtml::uint_ptr hdc, const litehtml::position& pos) {
    if (DisplayList* list = listOf(hdc))
        list->addAudio(pos);
}

void HtmlWindow::draw_math_path(litehtml::uint_ptr hdc, const std::vector<std::pair<float, float>>& points,
                                float thickness, bool fill, const litehtml::web_color& color) {
    if (DisplayList* list = listOf(hdc))
        list->addPath(points, thickness, fill, color);
}

void HtmlWindow::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                          bool valid_y) {
    // m_clips follows the engine's clip stack at all times. The DisplayList receives the clip only
    // while recording. Calls must pair with del_clip so that both stacks stay in step.
    m_clips.push_back(pos);
    if (m_recording)
        m_recording->pushClip(pos, bdr_radius, valid_x, valid_y);
}

void HtmlWindow::del_clip() {
    // A del_clip on an empty m_clips leaves it empty; the recording still gets its popClip.
    if (!m_clips.empty())
        m_clips.pop_back();
    if (m_recording)
        m_recording->popClip();
}

void HtmlWindow::recordDisplayList() {
    // shown = true draws through draw_document rather than the document's own draw.
    m_display = recordList(m_html, true);
}

std::unique_ptr<DisplayList> HtmlWindow::recordList(const litehtml::document::ptr& doc, bool shown) {
    auto list = std::make_unique<DisplayList>();
    list->document = doc.get();
    // m_recording points at this list only during the draw, so set_clip and del_clip reach it only
    // then. Clearing m_clips before and after keeps clips from a previous draw out of this list.
    m_recording = list.get();
    m_clips.clear();
    // Everything the engine would draw anywhere: the clip is the whole plane.
    constexpr int kFar = 1 << 24;
    const litehtml::position everything(-kFar, -kFar, 2 * kFar, 2 * kFar);
    // shown selects draw_document; any other document is drawn by its own draw().
    if (shown)
        draw_document(reinterpret_cast<litehtml::uint_ptr>(list.get()), 0, 0, &everything);
    else
        doc->draw(reinterpret_cast<litehtml::uint_ptr>(list.get()), 0, 0, &everything);
    m_recording = nullptr;
    m_clips.clear();
    // finish runs after the recording pointer is cleared and before the list is handed back.
    list->finish();
    return list;
}

void HtmlWindow::applyClip(QPainter& painter, const DisplayList& list, int clip) {
    // Walks from the item's clip up through each parent until the index is negative, intersecting
    // every area. Order does not matter, because intersection gives the same result in any order.
    for (int c = clip; c >= 0; c = list.clip(c).parent) {
        const DisplayList::Clip& area = list.clip(c);
        if (area.rounded) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setClipPath(roundedPath(QRectF(area.rect), area.radius), Qt::IntersectClip);
        } else {
            painter.setClipRect(area.rect, Qt::IntersectClip);
        }
    }
}

void HtmlWindow::replay(QPainter& painter, const DisplayList& list, const QRect& docRect, const PageMarks* marks,
                        bool selection) {
    // The device pixel ratio is stored for paintBackground and paintMarker, which scale pictures
    // to device pixels. It is 1.0 when the painter has no device.
    m_paintDpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    // Items are in document coordinates. Shifting by docRect's corner draws that corner at the
    // painter's origin: with docRect at (0, 2000), an item at y 2010 is drawn at y 10.
    painter.translate(-docRect.topLeft());
    // -1 means no clip. When an item's clip differs from the previous one, the earlier save is
    // restored and a new save holds the new clip, because Qt clips can only narrow.
    int activeClip = -1;
    bool clipped = false;
    const FontHandle* lastFont = nullptr;
    for (int i : list.itemsIn(docRect)) {
        const DisplayList::Item& item = list.item(i);
        if (item.clip != activeClip) {
            if (clipped)
                painter.restore();
            clipped = false;
            // Restoring returns the painter to its earlier font, so the next run must set its font
            // again.
            lastFont = nullptr;
            activeClip = item.clip;
            if (activeClip >= 0) {
                painter.save();
                clipped = true;
                applyClip(painter, list, activeClip);
            }
        }
        switch (item.kind) {
        case DisplayList::Text: {
            FontHandle* font = fontOf(item.font);
            if (!font)
                break;
            // Recorded at the origin (0, 0): document boxes are drawn boxes.
            std::pair<long, long> part;
            // The reader's highlights go under the text, as a selection does.
            if (marks && !marks->boxes.empty()) {
                // Highlights are looked up by the run's exact box (x, y, width, height), so a run
                // matches only when it is laid out at the same place.
                auto found = marks->boxes.find(std::make_tuple(item.pos.x, item.pos.y, item.pos.width, item.pos.height));
                if (found != marks->boxes.end()) {
                    for (const Highlight& h : found->second) {
                        const QRect box = markedBox(*font, item, list, {h.from, h.to});
                        // An underline band starts 2 px below the baseline and is height/12 thick,
                        // but at least 2: a 24-px run gets 2 px, a 48-px run 4 px.
                        if (h.underline)
                            painter.fillRect(QRect(box.left(), item.pos.y + font->ascent() + 2, box.width(),
                                                   std::max(2, item.pos.height / 12)),
                                             QColor::fromRgba(h.color));
                        else
                            painter.fillRect(box, QColor::fromRgba(h.color));
                    }
                }
            }
            // The selection is filled after the highlights and before the text, so the glyphs stay
            // on top. isMarkedDrawnRun supplies the marked part.
            if (selection && isMarkedDrawnRun(item.pos, part))
                painter.fillRect(markedBox(*font, item, list, part), QColor::fromRgba(kMarkColor));
            // The font is set only when it changes between consecutive runs.
            if (font != lastFont) {
                painter.setFont(font->font());
                lastFont = font;
            }
            // Text alpha is dropped: fully transparent ink paints black, and any other colour
            // paints opaque.
            painter.setPen(item.color.alpha == 0 ? QColor(Qt::black)
                                                 : QColor(item.color.red, item.color.green, item.color.blue));
            // No length limit on the conversion: a long URL or CJK line is one run.
            painter.drawText(QPointF(item.pos.x, item.pos.y + font->ascent()),
                             QString::fromUtf8(list.textData(item), item.length));
            break;
        }
        case DisplayList::Background:
            // Backgrounds save and restore the painter themselves; lastFont is forgotten so the
            // next run sets its font again.
            paintBackground(painter, list.background(item));
            lastFont = nullptr;
            break;
        case DisplayList::Borders:
            paintBorders(painter, list.borders(item), item.pos);
            break;
        case DisplayList::Marker:
            paintMarker(painter, list.marker(item).marker, list.marker(item).baseurl.c_str());
            break;
        case DisplayList::Audio:
            paintAudio(painter, item.pos);
            break;
        case DisplayList::Path: {
            const DisplayList::PathData& path = list.path(item);
            // A path with fewer than two points draws nothing.
            if (path.points.size() < 2)
                break;
            QPainterPath shape;
            shape.moveTo(path.points[0].first, path.points[0].second);
            for (size_t k = 1; k < path.points.size(); ++k)
                shape.lineTo(path.points[k].first, path.points[k].second);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor ink = item.color.alpha == 0 ? QColor(Qt::black)
                                                     : QColor(item.color.red, item.color.green, item.color.blue);
            // A filled path is closed back to its first point. A stroked path stays open, with
            // flat caps and miter joins.
            if (path.fill) {
                shape.closeSubpath();
                painter.fillPath(shape, ink);
            } else {
                painter.strokePath(shape, QPen(ink, path.thickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            }
            painter.restore();
            break;
        }
        }
    }
    // The last clip's save is restored first, then the outer save from the start.
    if (clipped)
        painter.restore();
    painter.restore();
}

void HtmlWindow::paintNoteMarks(QPainter& painter, const PageMarks& marks, const QRect& docRect) {
    painter.save();
    painter.translate(-docRect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const NoteMark& note : marks.notes) {
        // Notes whose box misses docRect are skipped.
        if (!note.box.intersects(docRect))
            continue;
        // A folded leaf: a square with its top right corner turned down.
        const QRectF box(note.box);
        // The fold is a third of the width: a 12-px box folds 4 px. The five-point leaf leaves out
        // the corner triangle, and that triangle is then filled darker(140) as the turned-down
        // flap.
        const qreal fold = box.width() / 3;
        QPainterPath leaf;
        leaf.moveTo(box.topLeft());
        leaf.lineTo(box.right() - fold, box.top());
        leaf.lineTo(box.right(), box.top() + fold);
        leaf.lineTo(box.bottomRight());
        leaf.lineTo(box.bottomLeft());
        leaf.closeSubpath();
        const QColor ink = QColor::fromRgba(note.color);
        painter.fillPath(leaf, ink);
        QPainterPath corner;
        corner.moveTo(box.right() - fold, box.top());
        corner.lineTo(box.right() - fold, box.top() + fold);
        corner.lineTo(box.right(), box.top() + fold);
        corner.closeSubpath();
        painter.fillPath(corner, ink.darker(140));
    }
    painter.restore();
}

void HtmlWindow::paintBackground(QPainter& p, const litehtml::background_paint& bg) {
    QPainter* painter = &p;
    const QRect clip = toRect(bg.clip_box);
    // An empty clip box draws nothing, neither colour nor picture.
    if (clip.isEmpty())
        return;
    painter->save();
    // Rounded corners clip to the border box's curve. The colour and picture are then limited to
    // the clip box inside it.
    if (hasRadius(bg.border_radius)) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(roundedPath(QRectF(toRect(bg.border_box)), bg.border_radius), Qt::IntersectClip);
    }
    // A fully transparent colour is not filled.
    if (bg.color.alpha)
        painter->fillRect(clip, toColor(bg.color));
    if (!bg.image.empty()) {
        const std::string key = resolveReference(bg.image.c_str(), bg.baseurl.c_str()).str();
        QSize natural;
        // The picture is drawn only when the cache gives a size for its key.
        if (m_images->size(key, natural)) {
            QSize size(bg.image_size.width, bg.image_size.height);
            if (size.width() <= 0 || size.height() <= 0)
                size = clip.size(); // no size from the engine: the box
            // The picture is requested in device pixels, at least 1: a 100×50 tile at ratio 2 asks
            // for 200×100.
            const QSize pixels(std::max(1, qRound(size.width() * m_paintDpr)),
                               std::max(1, qRound(size.height() * m_paintDpr)));
            QImage image = m_images->scaled(key, pixels);
            if (!image.isNull()) {
                // The first tile sits at the engine's position with the layout size.
                const QRect first(bg.position_x, bg.position_y, size.width(), size.height());
                painter->setClipRect(clip, Qt::IntersectClip);
                // With a valid m_pictureInk, forDarkPage may change the picture. Only no-repeat
                // passes its tile box, so that a backing is filled under a single picture.
                if (m_pictureInk.isValid())
                    image = forDarkPage(*painter, image,
                                        bg.repeat == litehtml::background_repeat_no_repeat ? first : QRect());
                if (bg.repeat == litehtml::background_repeat_no_repeat) {
                    painter->drawImage(first, image);
                } else {
                    QRect area = clip;
                    // repeat-x tiles only the row of the first tile and repeat-y only its column,
                    // each within the clip. Other repeat values fill the whole clip.
                    if (bg.repeat == litehtml::background_repeat_repeat_x)
                        area = QRect(clip.left(), first.top(), clip.width(), first.height()).intersected(clip);
                    else if (bg.repeat == litehtml::background_repeat_repeat_y)
                        area = QRect(first.left(), clip.top(), first.width(), clip.height()).intersected(clip);
                    if (!area.isEmpty()) {
                        QPixmap tile = QPixmap::fromImage(image);
                        // The ratio of image pixels to layout size makes each tile cover the
                        // layout size: a 200-px image for a 100-px tile gets ratio 2.
                        tile.setDevicePixelRatio(static_cast<qreal>(image.width()) / size.width());
                        auto phase = [](int from, int origin, int step) {
                            // Gives the offset into a tile where the area starts. C++ % keeps the
                            // sign of a negative left side, so a negative remainder is lifted by
                            // one step: from 5, origin 30, step 20 gives -25 % 20 = -5, and then
                            // 15.
                            int d = (from - origin) % step;
                            return d < 0 ? d + step : d;
                        };
                        painter->drawTiledPixmap(area, tile,
                                                 QPointF(phase(area.left(), first.left(), size.width()),
                                                         phase(area.top(), first.top(), size.height())));
                    }
                }
            }
        }
    }
    painter->restore();
}

QImage HtmlWindow::forDarkPage(QPainter& painter, const QImage& image, const QRect& area) const {
    // PictureTone::of chooses among three cases. Line art is re-inked with m_pictureInk.
    // Dark-on-clear keeps the picture but first fills the area with PictureTone::backing, which
    // the caller then draws over. Anything else is returned unchanged.
    switch (PictureTone::of(image)) {
    case PictureTone::LineArt:
        return PictureTone::inked(image, m_pictureInk);
    case PictureTone::DarkOnClear:
        if (!area.isEmpty())
            painter.fillRect(area, PictureTone::backing());
        return image;
    case PictureTone::Plain:
    default:
        return image;
    }
}

void HtmlWindow::paintMarker(QPainter& p, const litehtml::list_marker& marker, const char* baseurl) {
    QPainter* painter = &p;
    const QRect box = toRect(marker.pos);
    // A picture marker is used when its picture can be scaled to the box; otherwise the drawn
    // shape below is the fallback.
    if (!marker.image.empty()) {
        const std::string key = resolveReference(marker.image.c_str(), baseurl).str();
        QSize natural;
        if (m_images->size(key, natural) && !box.isEmpty()) {
            QImage image = m_images->scaled(
                key, QSize(qRound(box.width() * m_paintDpr), qRound(box.height() * m_paintDpr)));
            if (!image.isNull()) {
                painter->drawImage(box, image);
                return;
            }
        }
    }
    // Type none draws nothing. An empty box draws nothing either, even for a picture marker.
    if (marker.marker_type == litehtml::list_style_type_none || box.isEmpty())
        return;
    const QColor color = marker.color.alpha == 0 ? QColor(Qt::black) : toColor(marker.color);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (marker.marker_type) {
    case litehtml::list_style_type_circle:
        painter->setPen(QPen(color, 1));
        painter->setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1-px ring inside the box.
        painter->drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case litehtml::list_style_type_square:
        painter->fillRect(box, color);
        break;
    default:
        // A disc, also for the numbering systems the engine has no text for.
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(QRectF(box));
        break;
    }
    painter->restore();
}

void HtmlWindow::paintBorders(QPainter& p, const litehtml::borders& borders, const litehtml::position& draw_pos) {
    QPainter* painter = &p;
    const QRect box = toRect(draw_pos);
    if (box.isEmpty())
        return;
    const litehtml::border* sides[4] = {&borders.top, &borders.right, &borders.bottom, &borders.left};
    // Undrawn sides count as width 0, so the inner edges of neighbouring sides meet the outer box.
    const int top = drawn(borders.top) ? borders.top.width : 0;
    const int right = drawn(borders.right) ? borders.right.width : 0;
    const int bottom = drawn(borders.bottom) ? borders.bottom.width : 0;
    const int left = drawn(borders.left) ? borders.left.width : 0;
    // With no visible side, nothing is saved or painted.
    if (!top && !right && !bottom && !left)
        return;

    painter->save();
    // One uniform border with rounded corners: one stroke along the curve.
    const bool uniform = std::all_of(std::begin(sides), std::end(sides), [&](const litehtml::border* s) {
        return s->width == borders.top.width && s->style == borders.top.style && toColor(s->color) == toColor(borders.top.color);
    });
    // In this rounded case only dotted and dashed map to pen styles; every other style is stroked
    // solid.
    if (uniform && top > 0 && hasRadius(borders.radius)) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(toColor(borders.top.color), top);
        if (borders.top.style == litehtml::border_style_dotted)
            pen.setStyle(Qt::DotLine);
        else if (borders.top.style == litehtml::border_style_dashed)
            pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The rectangle is inset by half the pen width so the stroke lies inside the box: a 4-px
        // border insets 2.
        const qreal half = top / 2.0;
        painter->drawPath(roundedPath(QRectF(box).adjusted(half, half, -half, -half), borders.radius));
        painter->restore();
        return;
    }

    // r and b are one past the last pixel (x + width), not QRect::right().
    const int x = box.left(), y = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
    // Each side a trapezoid, so that corners meet on the diagonal.
    const QPolygon shapes[4] = {
        QPolygon({QPoint(x, y), QPoint(r, y), QPoint(r - right, y + top), QPoint(x + left, y + top)}),
        QPolygon({QPoint(r, y), QPoint(r, b), QPoint(r - right, b - bottom), QPoint(r - right, y + top)}),
        QPolygon({QPoint(r, b), QPoint(x, b), QPoint(x + left, b - bottom), QPoint(r - right, b - bottom)}),
        QPolygon({QPoint(x, b), QPoint(x, y), QPoint(x + left, y + top), QPoint(x + left, b - bottom)}),
    };
    const int widths[4] = {top, right, bottom, left};
    for (int i = 0; i < 4; ++i) {
        const litehtml::border& side = *sides[i];
        const int w = widths[i];
        if (w <= 0)
            continue;
        const QColor color = toColor(side.color);
        // Dotted and dashed sides are one straight line along the middle of the side, over its
        // full length, not a trapezoid.
        if (side.style == litehtml::border_style_dotted || side.style == litehtml::border_style_dashed) {
            QPen pen(color, w, side.style == litehtml::border_style_dotted ? Qt::DotLine : Qt::DashLine, Qt::FlatCap);
            painter->setPen(pen);
            const qreal h = w / 2.0;
            switch (i) {
            case 0: painter->drawLine(QPointF(x, y + h), QPointF(r, y + h)); break;
            case 1: painter->drawLine(QPointF(r - h, y), QPointF(r - h, b)); break;
            case 2: painter->drawLine(QPointF(x, b - h), QPointF(r, b - h)); break;
            default: painter->drawLine(QPointF(x + h, y), QPointF(x + h, b)); break;
            }
            continue;
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        // Double needs at least 3 px; thinner doubles are drawn as solid trapezoids. For w = 7, t
        // = 2: the outer band lies on the edge and the inner band starts 5 px in. The inner band
        // is longer by t at each end.
        if (side.style == litehtml::border_style_double && w >= 3) {
            // Two lines of a third each, the outer and the inner one.
            const int t = std::max(1, w / 3);
            QRect outer, inner;
            switch (i) {
            case 0: outer = QRect(x, y, r - x, t); inner = QRect(x + left - t, y + w - t, r - x - left - right + 2 * t, t); break;
            case 1: outer = QRect(r - t, y, t, b - y); inner = QRect(r - w, y + top - t, t, b - y - top - bottom + 2 * t); break;
            case 2: outer = QRect(x, b - t, r - x, t); inner = QRect(x + left - t, b - w, r - x - left - right + 2 * t, t); break;
            default: outer = QRect(x, y, t, b - y); inner = QRect(x + w - t, y + top - t, t, b - y - top - bottom + 2 * t); break;
            }
            painter->fillRect(outer, color);
            painter->fillRect(inner, color);
            continue;
        }
        painter->drawPolygon(shapes[i]);
    }
    painter->restore();
}

void HtmlWindow::paintAudio(QPainter& p, const litehtml::position& pos) {
    QPainter* painter = &p;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(100, 100, 100));
    painter->drawRoundedRect(toRect(pos), 5, 5);
    // mid is the vertical centre of the box. The yellow track runs from 25 px in to 10 px short of
    // the right edge, and the 10-px knob starts 8 px in, centred on mid.
    const int mid = pos.y + (pos.height - 2) / 2 + 1;
    painter->setPen(QPen(QColor(Qt::yellow), 2));
    painter->drawLine(pos.x + 25, mid, pos.x + pos.width - 10, mid);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(200, 200, 255));
    painter->drawEllipse(QRect(pos.x + 8, mid - 5, 10, 10));
    painter->restore();
}

// ---- geometry and the rest of the container ---------------------------------------------

void HtmlWindow::get_client_rect(litehtml::position& client) const {
    // A positive fixed width or height replaces the client's; each atomic is loaded separately.
    const int fixedW = m_fixedWidth.load(), fixedH = m_fixedHeight.load();
    client = litehtml::position(0, 0, fixedW > 0 ? fixedW : m_clientWidth.load(),
                                fixedH > 0 ? fixedH : m_clientHeight.load());
}

void HtmlWindow::get_media_features(litehtml::media_features& media) const {
    litehtml::position client;
    get_client_rect(client);
    media.type = litehtml::media_type_screen;
    media.width = client.width;
    media.height = client.height;
    media.device_width = client.width;
    media.device_height = client.height;
    // Fixed values: screen media, 8 colour bits, 256 indexed colours, not monochrome; the
    // resolution is the vertical dpi.
    media.color = 8;
    media.color_index = 256;
    media.monochrome = 0;
    media.resolution = m_dpiY.load();
}

void HtmlWindow::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    // The language is "en" and the culture is empty for every document.
    language = "en";
    culture.clear();
}

void HtmlWindow::set_cursor(const litehtml::tchar_t* cursor) {
    // Only the widget's own thread touches the cursor; calls from any other thread are ignored.
    if (QThread::currentThread() != thread())
        return;
    const bool pointer = cursor && std::strcmp(cursor, "pointer") == 0;
    // The cursor is set only when it switches between pointer and arrow.
    if (pointer == m_pointerCursor)
        return;
    m_pointerCursor = pointer;
    viewport()->setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Ignored: the caption is not shown.
void HtmlWindow::set_caption(const litehtml::tchar_t* /*caption*/) {}

// Ignored: addresses are resolved by resolveReference and PageBuild instead.
void HtmlWindow::set_base_url(const litehtml::tchar_t* /*base_url*/) {}


// ---- style sheets and content -------------------------------------------------------------

bool HtmlWindow::fetchStyleSheet(PageBuild& page, const String& path, std::string& css, String& folder) {
    // When page.firstRead refuses the path, nothing is read and the call fails.
    if (!page.firstRead(path.str()))
        return false;
    uri_content(path, css);
    // admitStyleSheet runs before the empty check, so it also sees a sheet that could not be read.
    page.admitStyleSheet(css, path);
    if (css.empty())
        return false;
    // Pictures and fonts named in the sheet are relative to the sheet, not to the page.
    folder = URI(path).folder();
    // @font-face sources are resolved against the sheet's folder.
    noteFontFaces(css, [&folder](const std::string& ref) { return URI::resolve(String(ref), folder); });
    return true;
}

void HtmlWindow::noteFontFaces(const std::string& css, const std::function<String(const std::string&)>& resolve) {
    for (const auto& face : EmbeddedFonts::fontFaces(css)) {
        // The first source the book holds as a font.
        for (const std::string& ref : face.sources) {
            const URI font(resolve(ref));
            // Only sources with the epub scheme are tried. The first source m_fonts->alias accepts
            // ends the search for that face.
            if (font.is("epub") && m_fonts->alias(face, font.member().str()))
                break;
        }
    }
}

void HtmlWindow::page_font_faces(PageBuild& page, const std::string& css) {
    // Faces in a page's own style are resolved by the page rather than by a sheet folder.
    noteFontFaces(css, [&page](const std::string& ref) { return page.resolve(String(ref)); });
}

void HtmlWindow::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
    // Calls from the engine outside a build get a PageBuild over the shown document.
    PageBuild shown(*this, document_root(), 0, 0);
    import_page_css(shown, text, url, baseurl);
}

void HtmlWindow::import_page_css(PageBuild& page, litehtml::tstring& text, const litehtml::tstring& url,
                                 litehtml::tstring& baseurl) {
    // Both <link rel="stylesheet"> (the page's folder) and @import (the importing sheet's folder).
    std::string ref = url;
    trim(ref);
    // @import "x.css" reaches here with its quotes.
    if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
        ref = ref.substr(1, ref.size() - 2);
    std::string css;
    String folder;
    // On failure, text and baseurl are left as the engine passed them.
    if (ref.empty() || !fetchStyleSheet(page, page.resolve(String(ref), baseurl.c_str()), css, folder))
        return;
    text.swap(css);
    // baseurl becomes the sheet's folder, so its own @import and url() references resolve from
    // there.
    baseurl = folder.str();
}

void HtmlWindow::link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) {
    PageBuild shown(*this, document_root(), 0, 0);
    link_page_css(shown, doc, el);
}

void HtmlWindow::link_page_css(PageBuild& page, const std::shared_ptr<litehtml::document>& doc,
                               const litehtml::element::ptr& el) {
    // Reached for rel values other than exactly "stylesheet"; the link element
    // has already left out the sheets that do not apply by default.
    if (!StyleSheetSet::isStyleSheet(el->get_attr("rel")))
        return;
    const char* href = el->get_attr("href");
    // A link with no href adds nothing.
    if (!href || !*href)
        return;
    const String path = page.resolve(String(href));
    std::string css;
    String folder;
    if (!fetchStyleSheet(page, path, css, folder)) {
        TF_LOG(LOG_ERROR, "CSS file not found: " << path.str());
        return;
    }
    const char* media = el->get_attr("media");
    // The media attribute passes through CssGuard::settleMediaList; when it is absent, null is
    // passed.
    doc->add_stylesheet(css.c_str(), folder.str().c_str(), media ? CssGuard::settleMediaList(media).c_str() : nullptr);
}

String HtmlWindow::page_content(const String& address, std::string& out, bool& openedBook) {
    const URI uri(address);
    String root = BookWidget::page_content(address, out, openedBook);
    // Only an SVG-type address whose content looks like SVG is wrapped; anything else is returned
    // as read.
    if (uri.rtype() == URI::RT_SVG && ImageCache::looksLikeSvg(out)) {
        // An SVG document shown as a page: a page that holds it as its picture.
        String key = address;
        // The fragment is dropped, so every fragment of one file shares one picture key.
        const size_t hash = key.find(L"#");
        if (hash != String::npos)
            key = String(key.substr(0, hash));
        const std::string name = key.str();
        m_images->insertSvg(name, inlineSvgPictures(out, URI(key).folder()));
        std::string escaped;
        // The name is escaped for a double-quoted attribute: &, ", < and > become entities.
        for (char c : name) {
            switch (c) {
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c; break;
            }
        }
        // max-width 100% shrinks a wide drawing to the page width.
        out = "<html><head><style>img { max-width: 100%; }</style></head><body><img src=\"" + escaped +
              "\"/></body></html>";
    }
    return root;
}

String HtmlWindow::uri_content(const String& address, std::string& out) {
    URI uri(address);
    // An SVG file named by a page is a picture, not a book to open.
    if (uri.rtype() == URI::RT_SVG && uri.is("file")) {
        file_get_contents(uri.m_path.str(), out);
        return uri.folder();
    }
    return BookWidget::uri_content(address, out);
}

} // namespace tf
