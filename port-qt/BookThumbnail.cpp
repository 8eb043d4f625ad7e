/*
 * Draws a bounded, white-backed picture that stands for a book file. make checks the size and the
 * file, then tells the format from the name or the first bytes. For EPUB and FictionBook it opens
 * a reader to find a cover picture, decoded straight to the wanted size. With no picture, a cover
 * that is a page, or a picture that decodes to nothing or is too small, the book is laid out in an
 * offscreen HtmlWindow of kPageWidth by kPageHeight and its first page is rendered instead. Each
 * non-null result passes last through fit, which never enlarges and paints onto white RGB32.
 */
#include "BookThumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>

#include "HtmlWindow.h"
#include "ImageCache.h"
#include "readers/BaseReader.h"
#include "utility/Image.h"
#include "utility/URI.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// Leaves `why` untouched when the caller passed null, so every failure path may call it
// unconditionally.
void setWhy(QString* why, const QString& text) {
    if (why)
        *why = text;
}

// Path bytes in the file system's own encoding, the form the readers and URI are given here.
std::string bytesOf(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// "epub", "fb2" or "html" from the name; a name without a known ending is
// told by its first bytes. "" when it is none of them.
std::string formatOf(const QString& path) {
    // A type URI gives from the name decides first; SVG goes to the HTML view, so it counts as
    // html, and any other type falls through to the content test.
    switch (URI(String(bytesOf(path))).rtype()) {
    case URI::RT_EPUB:
        return "epub";
    case URI::RT_FB2:
        return "fb2";
    case URI::RT_HTML:
    case URI::RT_SVG:
        return "html";
    default:
        break;
    }
    QFile file(path);
    // An unopenable file gives the empty format, which make reports as no known book.
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    // Only the first 4096 bytes are examined, so a marker further in is not seen.
    const QByteArray head = file.read(4096);
    // An EPUB's first member is "mimetype", stored, holding the media type.
    if (head.startsWith("PK\x03\x04") && head.indexOf("mimetypeapplication/epub+zip") == 30)
        return "epub";
    // Another zip may hold one FictionBook file; the reader tells.
    if (head.startsWith("PK\x03\x04") || head.contains("FictionBook"))
        return "fb2";
    return std::string();
}

// A null result, for an undecodable or too small picture, makes make fall back to the first page.
QImage decodePicture(const std::string& bytes, int size) {
    // SVG is drawn at size by size and then fitted; it skips the too-small test below.
    if (ImageCache::looksLikeSvg(bytes)) {
        const QImage drawn = ImageCache::svgOnWhite(QByteArray::fromStdString(bytes), size, size);
        return drawn.isNull() ? drawn : BookThumbnail::fit(drawn, size);
    }
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Decoding straight to the small size spares most of a large JPEG's work.
    const QSize natural = reader.size();
    // Example: a 3000x2000 picture at size 200 is decoded at 200x133; expandedTo keeps a very thin
    // picture at least one pixel on each side.
    if (natural.isValid() && (natural.width() > size || natural.height() > size))
        reader.setScaledSize(natural.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        image = ImageCache::decodeRaster(bytes, -1); // formats Qt has no plug-in for
    if (image.isNull())
        return image;
    // The too-small test uses the natural size, so a large picture decoded small still passes;
    // when the reader cannot tell that size, the decoded size is used.
    const QSize own = natural.isValid() ? natural : image.size();
    if (Image::tooSmallForCover(own.width(), own.height())) {
        TF_LOG(LOG_INFO, "the cover picture is " << own.width() << "x" << own.height()
                                                 << " pixels, too small to be a cover");
        return QImage();
    }
    return BookThumbnail::fit(image, size);
}

// The cover picture's bytes, or "" when the book names none or it is a page.
std::string coverPicture(BaseReader& reader, std::string& coverEntry) {
    // coverEntry stays filled even when it names a page, and make passes it on to firstPage, which
    // then shows that page.
    reader.cover_page(coverEntry);
    if (coverEntry.empty())
        return std::string();
    const int type = URI(String(coverEntry)).rtype();
    if (type == URI::RT_HTML || type == URI::RT_XML)
        return std::string();
    std::string data;
    reader.get_entry(coverEntry, data);
    // An embedded picture holds this prefix, text up to the next colon, then base64; with no
    // second colon the result is empty, so no picture.
    static const std::string kEmbedded = "data64:";
    if (data.compare(0, kEmbedded.size(), kEmbedded) == 0) {
        const size_t colon = data.find(':', kEmbedded.size());
        data = colon == std::string::npos ? std::string() : base64_decode(data.substr(colon + 1));
    }
    return data;
}

// The first page as the reader lays it out: the cover page when it is a page
// of the book, else the first entry in reading order, else the cover page the
// reader makes up.
QImage firstPage(const QString& path, const std::string& format, const std::string& coverEntry, int size) {
    // The view picks the reader by the name's ending: give it one.
    QString file = path;
    // The directory, and any link in it, lasts until firstPage returns, which covers loading and
    // rendering.
    QTemporaryDir linkDir;
    const std::string ending = format == "epub" ? ".epub" : format == "fb2" ? ".fb2" : ".html";
    // An HTML book loads under any name; an EPUB or FictionBook told by its bytes under another
    // name is reached through a link named book plus the right ending.
    if (!QFileInfo(path).fileName().endsWith(QString::fromStdString(ending), Qt::CaseInsensitive) &&
        format != "html") {
        if (!linkDir.isValid())
            return QImage();
        file = linkDir.filePath(QString::fromStdString("book" + ending));
        if (!QFile::link(QFileInfo(path).absoluteFilePath(), file))
            return QImage();
    }

    HtmlWindow view;
    view.setFixedClientSize(QSize(BookThumbnail::kPageWidth, BookThumbnail::kPageHeight));
    view.set_preview_height(BookThumbnail::kPageHeight);
    const bool opened = view.load_uri(String(bytesOf(QFileInfo(file).absoluteFilePath())));
    if (format != "html") {
        std::string entry;
        BookWidget::Contents book;
        // Without contents there is no reading order to pick a first entry from, so no picture.
        if (!opened || !view.bookContents(book))
            return QImage();
        // A cover entry that is itself a page is shown; otherwise the first spine entry.
        const int type = URI(String(coverEntry)).rtype();
        if (!coverEntry.empty() && (type == URI::RT_HTML || type == URI::RT_XML))
            entry = coverEntry;
        else if (!book.spine.empty())
            entry = book.spine.front().first;
        // When the entry load left the same document, or no entry was chosen, the cover page the
        // reader makes up is shown.
        const auto before = view.document();
        if (!entry.empty())
            view.load_uri(URI::entryAddress(format, entry));
        if (view.document() == before)
            view.showCoverPage();
    }
    if (!view.has_document())
        return QImage();
    const QImage page = view.renderImage(QRect(0, 0, BookThumbnail::kPageWidth, BookThumbnail::kPageHeight));
    return page.isNull() ? page : BookThumbnail::fit(page, size);
}

} // namespace

// Example: 400x100 at size 64 becomes 64x16; a 50x50 image keeps its pixels and is only copied
// onto white.
QImage BookThumbnail::fit(const QImage& image, int size) {
    if (image.isNull() || size <= 0)
        return QImage();
    QSize target = image.size();
    if (target.width() > size || target.height() > size)
        target = target.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // A failed allocation is handed back as the null failure result.
    QImage out(target, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (target == image.size())
        painter.drawImage(QPoint(0, 0), image);
    else
        painter.drawImage(QRect(QPoint(0, 0), target),
                          image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return out;
}

QImage BookThumbnail::make(const QString& path, int size, QString* why) {
    // The size is checked first, so no file is touched for a bad request.
    if (size < 1 || size > kMaxSize) {
        setWhy(why, QString("the size must be from 1 to %1 pixels").arg(kMaxSize));
        return QImage();
    }
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        setWhy(why, "not a readable file");
        return QImage();
    }
    const std::string format = formatOf(path);
    if (format.empty()) {
        setWhy(why, "not an EPUB, FictionBook or HTML book");
        return QImage();
    }

    std::string coverEntry;
    if (format != "html") {
        std::unique_ptr<BaseReader> reader = BaseReader::create_smart(format);
        const std::string file = bytesOf(info.absoluteFilePath());
        // A null reader, a failed open and a failed parse all end as an unreadable book.
        if (!reader || !reader->open(file) || !reader->parse()) {
            setWhy(why, QString("not a readable %1 book").arg(format == "epub" ? "EPUB" : "FictionBook"));
            return QImage();
        }
        // coverEntry is filled here even when no picture bytes come back, and later steers which
        // page firstPage shows.
        const std::string picture = coverPicture(*reader, coverEntry);
        if (!picture.empty()) {
            const QImage cover = decodePicture(picture, size);
            if (!cover.isNull())
                return cover;
            TF_LOG(LOG_WARN, "the cover picture " << coverEntry << " cannot stand for the cover; the first page does");
        }
        reader->close();
    }
    // Reached for HTML books, for books with no cover picture, and when the picture could not
    // stand for the cover.
    const QImage page = firstPage(path, format, coverEntry, size);
    if (page.isNull())
        setWhy(why, "the book shows nothing to draw");
    return page;
}

} // namespace tf
