/*
 * Keeps pictures under string keys as shared entries guarded by one mutex: decoded images, encoded
 * raster bytes waiting to be decoded, or SVG sources, with failures also stored. Each insert
 * records a size up front, from the image header or the SVG's declared size, so size() and
 * ratioOnly() can answer before any decoding. Raster bytes are decoded lazily in original(),
 * outside the lock, and are then dropped. scaled() hands out copies at a bounded pixel size and
 * keeps the most recently used few per entry.
 */
#include "ImageCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "utility/Image.h"
#include "utility/log.h"

namespace tf {

namespace {

// The size an SVG asks for: its width and height, else its view box, else the
// size a replaced element gets without one.
QSize svgSize(QSvgRenderer& renderer) {
    QSize size = renderer.defaultSize();
    if (size.width() > 0 && size.height() > 0)
        return size;
    QSizeF box = renderer.viewBoxF().size();
    if (box.width() > 0 && box.height() > 0)
        return box.toSize().expandedTo(QSize(1, 1));
    return QSize(300, 150);
}

// The size the root element of an SVG declares, in whole pixels: width and
// height in pixels, or else a view box. Reading it costs next to nothing,
// where the renderer parses the whole picture (decoding the pictures inside
// it) only to tell the size. False for anything else (other units,
// percentages, no root), which the renderer is left to work out.
bool declaredSvgSize(const QByteArray& svg, QSize& size, bool& ratioOnly) {
    ratioOnly = false;
    QXmlStreamReader xml(svg);
    // Skips the XML declaration, comments and DOCTYPE up to the first element; the loop stops at
    // the end of the input if there is none.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
    }
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("svg"))
        return false;
    const QXmlStreamAttributes attributes = xml.attributes();
    auto pixels = [&attributes](const char* name, double& out) {
        QString value = attributes.value(QLatin1String(name)).toString().trimmed();
        if (value.endsWith(QLatin1String("px")))
            value.chop(2);
        bool ok = false;
        out = value.toDouble(&ok);
        return ok && out > 0;
    };
    const bool hasWidth = attributes.hasAttribute(QLatin1String("width"));
    const bool hasHeight = attributes.hasAttribute(QLatin1String("height"));
    double w = 0, h = 0;
    // If only one of the two is present, the other reads as empty, fails to parse, and the
    // renderer decides.
    if (hasWidth || hasHeight) {
        // The renderer drops the fraction of a declared size and rounds a view box.
        if (!pixels("width", w) || !pixels("height", h))
            return false;
        // For example, 10.7 becomes 10, and 0.5 becomes 0, which the next check rejects.
        w = std::floor(w);
        h = std::floor(h);
        if (w < 1 || h < 1)
            return false;
    } else {
        // "0 0 24 24" and "0,0,24,24" both split into four parts; only the last two, width and
        // height, are used.
        const QStringList box = attributes.value(QLatin1String("viewBox"))
                                    .toString()
                                    .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        bool okW = false, okH = false;
        if (box.size() != 4)
            return false;
        w = box[2].toDouble(&okW);
        h = box[3].toDouble(&okH);
        if (!okW || !okH || w <= 0 || h <= 0)
            return false;
        // The size came from a view box alone; ratioOnly() reports this for the key.
        ratioOnly = true;
    }
    // Beyond any real picture (and beyond an int): left to the renderer.
    if (w > 1e7 || h > 1e7)
        return false;
    // A view box is rounded here, so 23.5 becomes 24; a declared size was already floored.
    size = QSize(qRound(w), qRound(h));
    return !size.isEmpty();
}

// `pixels` shrunk (keeping its proportions) so that no side exceeds the limit.
QSize bounded(QSize pixels) {
    // Only the longer side is compared. The scaled result keeps its proportions, and expandedTo
    // stops a very thin side from rounding to zero.
    const int side = std::max(pixels.width(), pixels.height());
    if (side <= ImageCache::kMaxSide)
        return pixels;
    return pixels.scaled(ImageCache::kMaxSide, ImageCache::kMaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

// Detects SVG from its bytes alone: the root tag may come straight after a BOM and white space, or
// behind a prologue.
bool ImageCache::looksLikeSvg(const std::string& bytes) {
    size_t i = 0;
    // A byte-order mark and white space may come first.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i])))
        ++i;
    if (bytes.compare(i, 4, "<svg") == 0)
        return true;
    if (bytes.compare(i, 5, "<?xml") != 0 && bytes.compare(i, 4, "<!--") != 0 && bytes.compare(i, 9, "<!DOCTYPE") != 0)
        return false;
    // An XML prologue: an SVG root must follow soon.
    return bytes.find("<svg", i) != std::string::npos &&
           bytes.find("<svg", i) < std::min<size_t>(bytes.size(), 4096);
}

QImage ImageCache::decodeRaster(const std::string& bytes, int freeImageFormat) {
    // The size must fit the int that Image takes.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
        return QImage();
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    Image picture(data.data(), static_cast<int>(data.size()), static_cast<FREE_IMAGE_FORMAT>(freeImageFormat));
    if (picture.isEmpty())
        return QImage();
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!picture.toRGBA32(pixels, w, h) || w <= 0 || h <= 0)
        return QImage();
    QImage argb(w, h, QImage::Format_ARGB32);
    if (argb.isNull())
        return argb;
    // Each row goes through scanLine, so the QImage's own row stride is used rather than assumed.
    for (int y = 0; y < h; ++y)
        std::memcpy(argb.scanLine(y), pixels.data() + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
    // Premultiplied pixels are what the painter blends fastest.
    return argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool ImageCache::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(key) != 0;
}

// Replaces any entry under the key; a null image is stored as a failure, so size() answers false
// for it.
void ImageCache::insert(const std::string& key, const QImage& image) {
    auto entry = std::make_shared<Entry>();
    if (image.isNull()) {
        entry->failed = true;
    } else {
        entry->original = image;
        entry->size = image.size();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[key] = std::move(entry);
}

// Reads only the header for the size, so nothing is decoded here. The bytes are moved into the
// entry, and the view wraps them without copying.
bool ImageCache::insertEncoded(const std::string& key, std::string bytes, int freeImageFormat) {
    QByteArray view = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    int w = 0, h = 0;
    // Formats Qt has no reader for (WebP, AVIF) are measured by the picture path's own.
    if (!size.isValid() && Image::pictureSize(bytes, w, h))
        size = QSize(w, h);
    // The area is computed in long long because, for example, 50000×50000 is 2.5e9 and would
    // overflow int.
    if (!size.isValid() || size.isEmpty() || static_cast<long long>(size.width()) * size.height() > Image::kMaxPixels)
        return false;
    auto entry = std::make_shared<Entry>();
    entry->encoded = std::move(bytes);
    entry->format = freeImageFormat;
    entry->size = size;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[key] = std::move(entry);
    return true;
}

// Returns the decoded image, decoding at most once per entry. SVG entries, with no encoded bytes,
// get their null original back.
QImage ImageCache::original(const std::shared_ptr<Entry>& entry) {
    std::string encoded;
    int format = FIF_UNKNOWN;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (entry->failed)
            return QImage();
        if (!entry->original.isNull() || entry->encoded.empty())
            return entry->original;
        encoded = entry->encoded;
        format = entry->format;
    }
    // Decoded outside the lock: layout may go on meanwhile.
    QImage image = decodeRaster(encoded, format);
    // Retried with FIF_UNKNOWN instead of the given format.
    if (image.isNull() && format != FIF_UNKNOWN)
        image = decodeRaster(encoded, FIF_UNKNOWN); // the name may lie about the format
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another thread may have decoded the same entry meanwhile; the first result stored is kept
    // and this one is discarded.
    if (entry->original.isNull() && !entry->failed) {
        if (image.isNull()) {
            entry->failed = true;
            TF_LOG(LOG_WARN, "picture cannot be decoded");
        } else {
            entry->original = image;
        }
        // The bytes are freed whether decoding worked or failed; later calls then return at the
        // early checks.
        entry->encoded.clear();
        entry->encoded.shrink_to_fit();
    }
    return entry->original;
}

// Decodes ahead of drawing; an unknown key is a no-op.
void ImageCache::decode(const std::string& key) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        entry = it->second;
    }
    original(entry);
}

// Replaces any entry under the key; returns false, and stores a failure, when the renderer cannot
// parse the source.
bool ImageCache::insertSvg(const std::string& key, const QByteArray& svg) {
    auto entry = std::make_shared<Entry>();
    // A picture that declares its size is parsed once, when it is drawn.
    if (declaredSvgSize(svg, entry->size, entry->ratioOnly)) {
        entry->svg = svg;
    } else {
        QSvgRenderer renderer(svg);
        if (renderer.isValid()) {
            entry->svg = svg;
            entry->size = svgSize(renderer);
        } else {
            entry->failed = true;
        }
    }
    const bool ok = !entry->failed;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[key] = std::move(entry);
    return ok;
}

void ImageCache::insertFailure(const std::string& key) {
    auto entry = std::make_shared<Entry>();
    entry->failed = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unlike the inserts above, emplace leaves an existing entry under the key untouched.
    m_entries.emplace(key, std::move(entry));
}

bool ImageCache::ratioOnly(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    return it != m_entries.end() && !it->second->failed && it->second->ratioOnly;
}

// On false, out is left unchanged.
bool ImageCache::size(const std::string& key, QSize& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second->failed)
        return false;
    out = it->second->size;
    return true;
}

QImage ImageCache::renderSvg(const QByteArray& svg, const QSize& pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // A new QImage's memory is uninitialised, so it is cleared before the SVG is drawn over it.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

// Renders the SVG at the given height, opaque on white, without caching. For example, a 300×150
// picture at height 40 gets width 80, capped at maxWidth and then bounded.
QImage ImageCache::svgOnWhite(const QByteArray& svg, int height, int maxWidth) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || height <= 0 || maxWidth <= 0)
        return QImage();
    const QSize natural = svgSize(renderer);
    const int width = static_cast<int>(
        std::clamp(static_cast<double>(natural.width()) * height / natural.height(), 1.0, double(maxWidth)));
    QImage image(bounded(QSize(width, height)), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    return image;
}

// Returns the entry's picture at the wanted size, bounded to kMaxSide. Hits are returned from
// under the lock; misses are made outside it. Two threads missing on the same size may both make
// and store a copy.
QImage ImageCache::scaled(const std::string& key, const QSize& wanted) {
    if (wanted.width() <= 0 || wanted.height() <= 0)
        return QImage();
    const QSize pixels = bounded(wanted);
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end() || it->second->failed)
            return QImage();
        entry = it->second;
        // Only rasters have an original; for an SVG it is null, so this check is skipped.
        if (!entry->original.isNull() && entry->original.size() == pixels)
            return entry->original;
        for (auto copy = entry->copies.begin(); copy != entry->copies.end(); ++copy) {
            if (copy->size() == pixels) {
                // The hit is moved to the front, so the list runs from most to least recently
                // used.
                entry->copies.splice(entry->copies.begin(), entry->copies, copy);
                return entry->copies.front();
            }
        }
    }
    QImage made;
    if (entry->svg.isEmpty()) {
        const QImage source = original(entry);
        if (source.isNull())
            return source;
        // Scaled outside the lock, always from the original.
        made = source.size() == pixels ? source
                                       : source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        made = renderSvg(entry->svg, pixels);
    }
    if (made.isNull())
        return made;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The newest copy goes first, and the least recently used ones are dropped past
    // kCopiesPerImage.
    entry->copies.push_front(made);
    while (entry->copies.size() > kCopiesPerImage)
        entry->copies.pop_back();
    return made;
}

void ImageCache::clear() {
    // The map is swapped out under the lock; the entries' references are released when old goes
    // out of scope, after the lock is freed.
    std::map<std::string, std::shared_ptr<Entry>> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_entries);
    }
}

size_t ImageCache::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

} // namespace tf
