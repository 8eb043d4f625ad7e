/*
 * Records the engine's drawing calls once and replays them by region. Each add call stores its
 * payload in that kind's own table and appends an Item in painting order; the Item carries the
 * innermost open clip and bounds already cut to the whole clip chain, and an item whose bounds end
 * up empty is dropped. pushClip and popClip keep a stack of indices into a clip table whose
 * entries link to their parents. finish builds bands kBand pixels tall, each listing the items
 * that touch it; itemsIn reads only the bands a rectangle overlaps, so it finds nothing until
 * finish has run.
 */
#include "DisplayList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tf {

namespace {

// Half the side of the square that stands for "unbounded"; 2 * kFar is 1 << 25, which still fits
// an int, and path points beyond it are refused.
constexpr int kFar = 1 << 24;

QRect toRect(const litehtml::position& p) {
    return QRect(p.x, p.y, p.width, p.height);
}

// Floor rather than integer division, so negative coordinates get negative bands: y = -1 gives
// band -1, not 0; y = 511 gives 0 and y = 512 gives 1.
int bandOf(int y) {
    return static_cast<int>(std::floor(static_cast<double>(y) / DisplayList::kBand));
}

} // namespace

// The clip is the top of the stack at the time of recording, and cutting bounds to the whole chain
// means an item hidden by any outer clip never reaches the list or the band index.
void DisplayList::add(Item item) {
    item.clip = m_clipStack.empty() ? -1 : m_clipStack.back();
    if (item.clip >= 0)
        item.bounds = item.bounds.intersected(visibleArea(item.clip));
    if (item.bounds.isEmpty())
        return; // nothing of it can show
    m_items.push_back(item);
}

// Runs are appended to one buffer back to back with no separator, so a run is found only by its
// offset and byte length; a null or empty run records nothing.
void DisplayList::addText(const char* text, litehtml::uint_ptr font, const litehtml::web_color& color,
                          const litehtml::position& pos) {
    if (!text || !*text)
        return;
    Item item;
    item.kind = Text;
    item.index = static_cast<int>(m_text.size());
    item.length = static_cast<int>(std::strlen(text));
    item.font = font;
    item.color = color;
    // The bounds below grow by half the run's height plus 2 on every side: a run 20 high gets 12
    // pixels of margin.
    item.pos = pos;
    // Glyphs may reach a little outside their run's box (italics, accents).
    item.bounds = toRect(pos).adjusted(-pos.height / 2 - 2, -pos.height / 2 - 2, pos.height / 2 + 2, pos.height / 2 + 2);
    m_text.append(text, static_cast<size_t>(item.length));
    add(item);
}

void DisplayList::addBackground(const litehtml::background_paint& bg) {
    Item item;
    item.kind = Background;
    item.index = static_cast<int>(m_backgrounds.size());
    item.bounds = toRect(bg.clip_box);
    m_backgrounds.push_back(bg);
    add(item);
}

void DisplayList::addBorders(const litehtml::borders& borders, const litehtml::position& pos) {
    Item item;
    item.kind = Borders;
    item.index = static_cast<int>(m_borders.size());
    item.pos = pos;
    item.bounds = toRect(pos).adjusted(-1, -1, 1, 1);
    m_borders.push_back(borders);
    add(item);
}

void DisplayList::addMarker(const litehtml::list_marker& marker) {
    Item item;
    item.kind = Marker;
    item.index = static_cast<int>(m_markers.size());
    item.pos = marker.pos;
    item.bounds = toRect(marker.pos).adjusted(-1, -1, 1, 1);
    // The marker's base address is kept as text owned by MarkerData, and a null one becomes an
    // empty string.
    MarkerData copy{marker, marker.baseurl ? marker.baseurl : ""};
    copy.marker.baseurl = nullptr; // the copy's own string is used instead
    m_markers.push_back(std::move(copy));
    add(item);
}

// Audio items have no table of their own, so their index stays 0.
void DisplayList::addAudio(const litehtml::position& pos) {
    Item item;
    item.kind = Audio;
    item.pos = pos;
    item.bounds = toRect(pos).adjusted(-1, -1, 1, 1);
    add(item);
}

// A path needs two points; one non-finite or far-off coordinate drops the whole path. Bounds reach
// past the extreme points by the clamped thickness rounded up plus 1: thickness 2.5 gives 4
// pixels.
void DisplayList::addPath(const std::vector<std::pair<float, float>>& points, float thickness, bool fill,
                          const litehtml::web_color& color) {
    if (points.size() < 2)
        return;
    float left = points[0].first, right = left, top = points[0].second, bottom = top;
    for (const auto& p : points) {
        if (!std::isfinite(p.first) || !std::isfinite(p.second) || std::fabs(p.first) > kFar ||
            std::fabs(p.second) > kFar)
            return;
        left = std::min(left, p.first);
        right = std::max(right, p.first);
        top = std::min(top, p.second);
        bottom = std::max(bottom, p.second);
    }
    const float width = std::clamp(thickness, 0.1f, 1000.0f);
    const int reach = static_cast<int>(std::ceil(width)) + 1;
    Item item;
    item.kind = Path;
    item.index = static_cast<int>(m_paths.size());
    item.color = color;
    item.bounds = QRect(QPoint(static_cast<int>(std::floor(left)) - reach, static_cast<int>(std::floor(top)) - reach),
                        QPoint(static_cast<int>(std::ceil(right)) + reach, static_cast<int>(std::ceil(bottom)) + reach));
    m_paths.push_back({points, width, fill});
    add(item);
}

// An axis marked invalid spans the whole far square, so the clip limits only the other axis;
// rounding applies only when both axes are valid and some radius is positive. Clips stay in
// m_clips after popClip, so the indices items hold remain valid.
void DisplayList::pushClip(const litehtml::position& pos, const litehtml::border_radiuses& radius, bool validX,
                           bool validY) {
    Clip clip;
    clip.rect = toRect(pos);
    if (!validX)
        clip.rect = QRect(-kFar, clip.rect.top(), 2 * kFar, clip.rect.height());
    if (!validY)
        clip.rect = QRect(clip.rect.left(), -kFar, clip.rect.width(), 2 * kFar);
    clip.radius = radius;
    clip.rounded = validX && validY &&
                   (radius.top_left_x > 0 || radius.top_left_y > 0 || radius.top_right_x > 0 ||
                    radius.top_right_y > 0 || radius.bottom_right_x > 0 || radius.bottom_right_y > 0 ||
                    radius.bottom_left_x > 0 || radius.bottom_left_y > 0);
    clip.parent = m_clipStack.empty() ? -1 : m_clipStack.back();
    m_clips.push_back(clip);
    m_clipStack.push_back(static_cast<int>(m_clips.size()) - 1);
}

// More pops than pushes is harmless: an empty stack is left as it is.
void DisplayList::popClip() {
    if (!m_clipStack.empty())
        m_clipStack.pop_back();
}

// For -1 the loop does not run and the whole far square is returned.
QRect DisplayList::visibleArea(int clip) const {
    QRect area(-kFar, -kFar, 2 * kFar, 2 * kFar);
    for (int c = clip; c >= 0; c = m_clips[static_cast<size_t>(c)].parent)
        area = area.intersected(m_clips[static_cast<size_t>(c)].rect);
    return area;
}

// Leftover pushes are dropped here. QRect::bottom() is top + height - 1, so an item at y 0 that is
// 512 high lies in band 0 only, and one 513 high also in band 1; an item is listed in every band
// it touches.
void DisplayList::finish() {
    m_clipStack.clear();
    m_bands.clear();
    if (m_items.empty())
        return;
    int top = bandOf(m_items.front().bounds.top()), bottom = top;
    for (const Item& item : m_items) {
        top = std::min(top, bandOf(item.bounds.top()));
        bottom = std::max(bottom, bandOf(item.bounds.bottom()));
    }
    m_firstBand = top;
    m_bands.resize(static_cast<size_t>(bottom - top + 1));
    for (size_t i = 0; i < m_items.size(); ++i) {
        const QRect& b = m_items[i].bounds;
        for (int band = bandOf(b.top()); band <= bandOf(b.bottom()); ++band)
            m_bands[static_cast<size_t>(band - m_firstBand)].push_back(static_cast<int>(i));
    }
}

// Band indices are clamped to the index, and each candidate is still tested against the rectangle
// itself.
std::vector<int> DisplayList::itemsIn(const QRect& rect) const {
    std::vector<int> out;
    if (m_bands.empty() || rect.isEmpty())
        return out;
    const int first = std::max(bandOf(rect.top()) - m_firstBand, 0);
    const int last = std::min(bandOf(rect.bottom()) - m_firstBand, static_cast<int>(m_bands.size()) - 1);
    for (int band = first; band <= last; ++band)
        for (int i : m_bands[static_cast<size_t>(band)])
            if (m_items[static_cast<size_t>(i)].bounds.intersects(rect))
                out.push_back(i);
    // An item spanning several bands is found once per band; sorting item indices, which follow
    // recording order, restores painting order and lets unique drop the repeats. Within one band
    // the indices are already increasing, because finish pushes them in order.
    if (last > first) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

} // namespace tf
