/*
 * Command-line library operations and the SVG cover thumbnailer the library import calls back.
 * addFolder and list each open their own DataHelper, check that the library is available, print to
 * the given stream and return an exit code: 0 on success, 2 for an unknown sort name, 3 when the
 * path is not a folder, 5 when there is no library. Both commands pass their text through field()
 * so that each record stays on one line with its columns split at tabs. svgThumbnail renders a
 * cover through ImageCache::svgOnWhite and saves it with PngWriter.
 */
#include "LibraryCommands.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cmath>

#include "ImageCache.h"
#include "PngWriter.h"
#include "src/DataHelper.h"
#include "src/Library.h"
#include "src/LibraryImport.h"
#include "utility/log.h"

namespace tf {

namespace {

// A field of a tab-separated line: its tabs and line breaks as spaces.
std::string field(const std::string& text) {
    // Works on a copy and replaces only tab, LF and CR; every other byte passes through unchanged.
    std::string out = text;
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

// Whole values print without decimals and others with %g, so a series index of 3.0 gives "3" and
// 2.5 gives "2.5"; %g keeps six significant digits.
std::string number(double n) {
    char buffer[32];
    if (n == std::floor(n))
        std::snprintf(buffer, sizeof buffer, "%.0f", n);
    else
        std::snprintf(buffer, sizeof buffer, "%g", n);
    return buffer;
}

} // namespace

int LibraryCommands::addFolder(const std::string& folder, FILE* out) {
    // The argument is decoded with the local file-name encoding, and the absolute path is encoded
    // back the same way for the import.
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(folder)));
    if (!info.isDir()) {
        std::fprintf(out, "not a folder: %s\n", folder.c_str());
        return 3;
    }
    DataHelper library;
    if (!library.isAvailable()) {
        std::fprintf(out, "the library is not available\n");
        return 5;
    }
    LibraryImport import(library, &LibraryCommands::svgThumbnail, true);
    const LibraryImport::Result result =
        import.addFolder(QFile::encodeName(info.absoluteFilePath()).toStdString());
    // The refused count is a vector size, hence %zu.
    std::fprintf(out, "added %d, known %d, refused %zu, %.2f s\n", result.added, result.known, result.refused.size(),
                 result.seconds);
    for (const LibraryImport::Refusal& r : result.refused)
        std::fprintf(out, "%s\t%s\n", field(r.path).c_str(), field(r.reason).c_str());
    std::fflush(out);
    return 0;
}

int LibraryCommands::list(const std::string& words, const std::string& sort, FILE* out) {
    Library::Query query;
    query.words = words;
    // An empty sort keeps the Query's default. An unknown name returns 2 before the library is
    // opened.
    if (!sort.empty() && !Library::sortOf(sort, query.sort)) {
        std::fprintf(out, "--sort wants last-read, added, title, author, series or progress, not \"%s\"\n",
                     sort.c_str());
        return 2;
    }
    DataHelper library;
    // The store is needed as well, because the Library catalogue is built on it.
    if (!library.isAvailable() || !library.getStore()) {
        std::fprintf(out, "the library is not available\n");
        return 5;
    }
    Library catalogue(*library.getStore());
    // Called before list(), so whatever it records is reflected in the books listed.
    catalogue.checkMissing();
    for (const Library::Book& b : catalogue.list(query)) {
        std::string series = b.series;
        if (!series.empty() && b.seriesIndex >= 0)
            series += " #" + number(b.seriesIndex);
        // "missing" takes precedence over a percentage, and a negative progress leaves the column
        // empty; progress 42 prints "42%".
        const std::string progress =
            b.missing ? "missing" : b.progress >= 0 ? std::to_string(b.progress) + "%" : std::string();
        // progress skips field() because it holds only digits, "%" or a fixed word.
        std::fprintf(out, "%s\t%s\t%s\t%s\t%s\n", field(b.title).c_str(), field(b.authors).c_str(),
                     field(series).c_str(), progress.c_str(), field(b.filename).c_str());
    }
    std::fflush(out);
    return 0;
}

bool LibraryCommands::svgThumbnail(const std::string& svg, int height, const std::string& path) {
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    // An existing file counts as success, so each path is rendered at most once and later imports
    // do not rewrite it.
    if (QFileInfo::exists(file))
        return true;
    // The width is capped at kMaxThumbnailAspect times the height.
    const QImage image = ImageCache::svgOnWhite(QByteArray::fromStdString(svg), height,
                                                DataHelper::kMaxThumbnailAspect * height);
    QString why;
    if (image.isNull()) {
        TF_LOG(LOG_WARN, "The cover picture could not be decoded for " << path);
        return false;
    }
    // On failure, PngWriter fills `why`, which is logged.
    if (!PngWriter::write(image, file, &why)) {
        TF_LOG(LOG_WARN, "Could not write the thumbnail " << path << ": " << why.toStdString());
        return false;
    }
    return true;
}

} // namespace tf
