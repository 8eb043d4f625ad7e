// orinel-render: opens a book the way the reader does and writes one page of
// it as a PNG, without showing a window (tests, thumbnails, benchmarks).
//
//   orinel-render [--width W] [--height H] [--font-size S] [--chapter N | --entry NAME]
//                 [--full] [--text] [--toc] [--info] [--theme T] [--line-width W] -o OUT.png BOOK
//   orinel-render --paginate [--columns 1|2] [--page N] [--text] [--info] ... [-o OUT.png] BOOK
//   orinel-render --thumbnail SIZE BOOK OUT.png
//   orinel-render --search PHRASE [--exact] BOOK
//   orinel-render --export-marks markdown|json BOOK
//   orinel-render --import-marks FILE.json BOOK

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "BookThumbnail.h"
#include "HtmlWindow.h"
#include "LibraryCommands.h"
#include "PngWriter.h"
#include "src/BookSearch.h"
#include "src/BookTextCache.h"
#include "src/DataHelper.h"
#include "src/MarkBook.h"
#include "src/MarkExchange.h"
#include "src/MarkStore.h"
#include "src/PageBreaks.h"
#include "utility/DataStore.h"
#include "utility/String.h"
#include "utility/URI.h"

namespace {

// Tallest page --full writes; a longer chapter is cut there (and says so).
constexpr int kMaxFullHeight = 32000;

// Where the program's own output goes; main points it at a duplicate of the real standard output
// after sending descriptor 1 to standard error.
FILE* g_out = stdout;

// Flushes both streams, then ends at once with _Exit, which skips destructors and atexit handlers.
// The status is 1 unless the caller picks another, such as 2 for bad arguments.
[[noreturn]] void fail(const std::string& message, int code = 1) {
    std::fflush(g_out);
    std::fprintf(stderr, "orinel-render: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

// An unset option gives `fallback` unchecked. A set value must parse as an int in 1..max, or the
// program fails with status 1; for example --width 0 or --width abc fails.
int positive(const QCommandLineParser& args, const QString& name, int fallback, int max) {
    if (!args.isSet(name))
        return fallback;
    bool ok = false;
    const int value = args.value(name).toInt(&ok);
    if (!ok || value <= 0 || value > max)
        fail("--" + name.toStdString() + " wants a whole number from 1 to " + std::to_string(max) + ", not \"" +
             args.value(name).toStdString() + "\"");
    return value;
}

// Tabs and line breaks become spaces, so a title stays on one tab-separated output line.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

// A file manager's thumbnail: the cover (or first page) no larger than SIZE on
// its longer side. Fails with a status other than 0 and leaves no file behind.
[[noreturn]] void thumbnail(const QCommandLineParser& args) {
    // BOOK and OUT.png may both be positional, or BOOK alone with -o; two positionals together
    // with -o are refused.
    const QStringList positional = args.positionalArguments();
    QString out = args.value("output");
    if (positional.size() == 2 && out.isEmpty())
        out = positional[1];
    else if (positional.size() != 1 || out.isEmpty())
        fail("--thumbnail SIZE wants BOOK and OUT.png", 2);
    // The fallback 0 never applies, because this runs only when --thumbnail is set.
    const int size = positive(args, "thumbnail", 0, tf::BookThumbnail::kMaxSize);
    QString why;
    const QImage image = tf::BookThumbnail::make(positional[0], size, &why);
    if (image.isNull())
        fail("no thumbnail for " + positional[0].toStdString() + ": " + why.toStdString(), 4);
    if (!tf::PngWriter::write(image, out, &why)) {
        QFile::remove(out);
        fail("cannot write " + out.toStdString() + ": " + why.toStdString(), 6);
    }
    std::fflush(stderr);
    std::_Exit(0);
}

// --search: needs the book's text only, no layout.
int search(const std::string& path, const std::string& phrase, bool exact) {
    std::unique_ptr<tf::BookTextCache> book = tf::BookTextCache::open(path);
    if (!book)
        fail("cannot open " + path + ": not a readable book", 4);
    tf::BookSearch::Options options;
    options.mode = exact ? tf::FoldedText::EXACT : tf::FoldedText::LOOSE;
    // Each line holds the entry number from 1, the offset, and the context: the before text, the
    // match and the after text joined without separators. The callback always returns true, so
    // every entry is searched.
    tf::BookSearch::run(*book, phrase, options, [](size_t entry, std::vector<tf::BookSearch::Hit>& hits) {
        for (const auto& hit : hits)
            std::fprintf(g_out, "%zu\t%zu\t%s%s%s\n", entry + 1, hit.offset, hit.before.c_str(), hit.match.c_str(),
                         hit.after.c_str());
        return true;
    });
    std::fflush(g_out);
    std::fflush(stderr);
    std::_Exit(0);
}

// --export-marks, --import-marks: the marks kept in the reader's library.
int marks(const std::string& path, const std::string& format, const std::string& importFile) {
    std::unique_ptr<tf::MarkBook> book = tf::MarkBook::open(path);
    if (!book)
        fail("cannot open " + path + ": not a readable book", 4);
    tf::DataHelper library;
    if (!library.getStore())
        fail("the reader's library cannot be opened", 5);
    tf::MarkStore store(*library.getStore());
    if (!importFile.empty()) {
        QFile file(QFile::decodeName(importFile.c_str()));
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read " + importFile, 3);
        // The size is checked before reading, so an oversized file is never loaded; shifting by 20
        // gives whole MB for the message.
        if (file.size() > static_cast<qint64>(tf::MarkExchange::kMaxFileBytes))
            fail(importFile + ": the file is larger than " + std::to_string(tf::MarkExchange::kMaxFileBytes >> 20) +
                     " MB: refused",
                 6);
        const QByteArray bytes = file.readAll();
        tf::MarkExchange::Report report;
        std::string error;
        if (!tf::MarkExchange::import(bytes.toStdString(), *book, store, report, error))
            fail(importFile + ": " + error, 6);
        for (const std::string& message : report.messages)
            std::fprintf(stderr, "orinel-render: %s\n", message.c_str());
        std::fprintf(g_out, "placed %d, merged %d, not found %d, duplicates skipped %d, left out %d\n",
                     report.placed, report.merged, report.notFound, report.duplicates, report.skipped);
        std::fflush(g_out);
        std::fflush(stderr);
        // Status 1 when any mark failed, after the counts have still been printed.
        std::_Exit(report.failed > 0 ? 1 : 0);
    }
    if (format != "markdown" && format != "json")
        fail("--export-marks wants markdown or json, not \"" + format + "\"", 2);
    std::vector<tf::Mark> list;
    // A zero id leaves the list empty, so the export holds no marks.
    if (const long long id = store.bookId(book->key(), false)) {
        list = store.marks(id);
        // Marks are placed against the book's current text first; then the moved ones are written
        // back and the list is put in order for output.
        book->place(list);
        for (tf::Mark& mark : list)
            if (mark.status == tf::Mark::MOVED)
                store.update(mark); // found again: kept where it stands now
        book->order(list);
    }
    const std::string out =
        format == "json" ? tf::MarkExchange::json(*book, list) : tf::MarkExchange::markdown(*book, list);
    std::fwrite(out.data(), 1, out.size(), g_out);
    std::fflush(g_out);
    std::fflush(stderr);
    std::_Exit(0);
}

// --paginate: the chapter shown cut into pages of the view's height, as the
// reader shows it in pages; two columns show the spread that holds page N.
struct Paging {
    int columns = 1;
    int page = 0; // counted from 1; 0: none asked for
    int width = 0, height = 0;
    // Only the top of the chapter laid out, as far as the page (and the one
    // beside it) needs: the pages above are those of the whole chapter.
    int prefix = 0;
};

// Cuts the laid-out chapter into pages, under the document lock, and prints or paints the pages
// asked for. If only a prefix was laid out and it does not settle the last page needed, the whole
// chapter is reloaded and cut again. Never returns.
[[noreturn]] void paginate(tf::HtmlWindow& view, const Paging& paging, bool info, bool text, const QString& out,
                           const std::function<void()>& reload) {
    std::vector<tf::PageBreaks::Page> pages;
    auto cut = [&]() {
        auto lock = view.lockDocument();
        pages = tf::PageBreaks::pages(view.document(), paging.height);
    };
    cut();
    if (paging.prefix > 0) {
        // The 0-based index of the last page the output needs. Example: page 3 with two columns
        // gives 3 + 2 - 2 = 3, the fourth page, which sits beside the third.
        const size_t last = static_cast<size_t>(std::max(paging.page, 1) + paging.columns - 2);
        if (!tf::PageBreaks::settled(pages, last, paging.height)) {
            // The prefix fell short (or was the whole chapter): lay the chapter out whole.
            view.set_preview_height(0);
            reload();
            cut();
        }
    }
    const int count = static_cast<int>(pages.size());
    if (info)
        std::fprintf(g_out, "pages: %d\n", count);
    // With no page asked for (0) this never fails; otherwise a page past the count ends with
    // status 5.
    if (paging.page > count)
        fail("no such page: " + std::to_string(paging.page) + " (the chapter has " + std::to_string(count) + ")", 5);
    const int column = tf::PageBreaks::columnWidth(paging.width, paging.columns);
    auto area = [&](int n) {
        // n counts from 1; a page of zero height still gives a rectangle 1 px high.
        const tf::PageBreaks::Page& p = pages[static_cast<size_t>(n - 1)];
        return QRect(0, p.top, column, std::max(1, p.bottom - p.top));
    };
    if (text && paging.page > 0) {
        std::fputs(view.paintedText(area(paging.page)).c_str(), g_out);
    } else if (text) {
        // Every page, each after a line of its own that names it.
        for (int n = 1; n <= count; ++n) {
            std::fprintf(g_out, "--- page %d ---\n", n);
            std::fputs(view.paintedText(area(n)).c_str(), g_out);
        }
    }
    std::fflush(g_out);
    if (!out.isEmpty()) {
        const int page = std::max(1, paging.page);
        // The spread: page N with its neighbour in the other column.
        const int first = paging.columns == 2 ? page - (page - 1) % 2 : page;
        // Example: page 4 with two columns gives first = 4 - 3 % 2 = 3 and last = min(count, 4),
        // so pages 3 and 4. When the spread starts on the chapter's last page, the second column
        // stays empty.
        const int last = paging.columns == 2 ? std::min(count, first + 1) : page;
        // The image always spans the full width; pages are drawn at column-width-plus-gap steps
        // from x 0.
        QImage image(paging.width, paging.height, QImage::Format_RGB32);
        if (image.isNull())
            fail("cannot paint the page (" + std::to_string(paging.width) + "x" + std::to_string(paging.height) +
                     " px is too large)",
                 6);
        // The page colour also fills the gap between columns and any space below a short page.
        image.fill(view.pageColor());
        {
            QPainter painter(&image);
            for (int n = first; n <= last; ++n) {
                const int x = (n - first) * (column + tf::PageBreaks::columnGap(paging.width));
                painter.drawImage(x, 0, view.renderImage(area(n)));
            }
        }
        QString why;
        if (!tf::PngWriter::write(image, out, &why))
            fail("cannot write " + out.toStdString() + ": " + why.toStdString(), 6);
    }
    std::fflush(g_out);
    std::fflush(stderr);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    // A thumbnailer runs where no display may be reached (file managers
    // sandbox it), whatever platform the environment names.
    const bool thumbnailing = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        // Both "--thumbnail SIZE" and "--thumbnail=SIZE" are recognised by hand, because this runs
        // before QApplication exists to parse arguments.
        return std::strcmp(arg, "--thumbnail") == 0 || std::strncmp(arg, "--thumbnail=", 12) == 0;
    });
    // A platform set in the environment is kept, unless a thumbnail is being made.
    if (thumbnailing || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Parts of the core write diagnostics to the standard output; the
    // program's own output (--info, --toc, --text) keeps a clean stream.
    const int realOut = dup(STDOUT_FILENO);
    // After dup2, descriptor 1 writes to standard error and g_out writes to the duplicate of the
    // old standard output; if dup fails, g_out stays stdout.
    if (realOut >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
        g_out = fdopen(realOut, "w");
    // If fdopen fails, stdout serves, and it may by now lead to standard error.
    if (!g_out)
        g_out = stdout;

    QApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription("Renders a page of a book to a PNG image.");
    args.addHelpOption();
    args.addOptions({
        {"width", "Layout width in pixels (800).", "W"},
        {"height", "Height of the visible page in pixels (1000).", "H"},
        {"font-size", "Default font size in pixels (20).", "S"},
        {"chapter", "The N-th reading-order entry, counted from 1.", "N"},
        {"entry", "The entry of that name.", "NAME"},
        {"full", "The whole laid-out chapter instead of the visible page."},
        {"text", "Print the text of the painted runs, one block per line."},
        {"toc", "Print the contents entries with their depth."},
        {"info", "Print the title, format, spine length and contents length."},
        {"theme", "Paint as the reader does with this theme: light, sepia or dark (with the reader's default text "
                  "layout unless --line-width says otherwise).",
         "THEME"},
        {"line-width", "The reader's line width: narrow, medium, wide or full.", "WIDTH"},
        {{"o", "output"}, "The PNG file to write.", "OUT.png"},
        {"thumbnail", "Write the cover (or first page) at most SIZE pixels on its longer side: "
                      "--thumbnail SIZE BOOK OUT.png.", "SIZE"},
        {"search", "Print every match of PHRASE in the whole book in reading order, one per line: the entry "
                   "number (counted from 1, as --chapter), the character offset of the match in that entry's "
                   "text, and the context, tab-separated; nothing when there is none. The text of an entry is "
                   "its readable text without layout; a character is one Unicode code point of it. Case, "
                   "accents and runs of white space do not matter.",
         "PHRASE"},
        {"exact", "With --search: case and accents must match too."},
        {"export-marks", "Print the reader's marks of BOOK (from its library) as markdown or json (W3C Web "
                         "Annotations).",
         "FORMAT"},
        {"import-marks", "Merge the marks of FILE.json (W3C Web Annotations) into the reader's library for BOOK; "
                         "prints how many were placed, merged and not found.",
         "FILE.json"},
        {"library-add", "Add every book below FOLDER to the reader's library; print the numbers added, known "
                        "and refused and the time, then each refused file with the reason.",
         "FOLDER"},
        {"library-list", "Print the books of the reader's library, tab-separated: title, authors, series, "
                         "progress, path (with --search WORDS: those holding every word; --sort KEY: last-read, "
                         "added, title, author, series or progress)."},
        {"sort", "With --library-list: the order.", "KEY"},
        {"paginate", "Cut the chapter into pages of --height, as the reader shows it in pages: -o writes page "
                     "--page (the first by default), --text prints its text (every page's, each after a line "
                     "\"--- page N ---\", without --page), --info adds \"pages: M\"."},
        {"columns", "With --paginate: 1 or 2 columns; two show the spread that holds the page, each page as "
                    "wide as a column.",
         "N"},
        {"page", "With --paginate: the page, counted from 1.", "N"},
    });
    args.addPositionalArgument("BOOK", "An EPUB, FictionBook, HTML, XHTML or SVG file.");
    // parse rather than process, so that errors end through fail with status 2 and --help is
    // written to g_out below instead of by Qt.
    if (!args.parse(QCoreApplication::arguments()))
        fail(args.errorText().toStdString(), 2);
    if (args.isSet("help")) {
        std::fputs(args.helpText().toLocal8Bit().constData(), g_out);
        std::fflush(g_out);
        return 0;
    }
    // thumbnail never returns. The library commands run here, before any BOOK check, because they
    // take none.
    if (args.isSet("thumbnail"))
        thumbnail(args);
    if (args.isSet("library-add"))
        return tf::LibraryCommands::addFolder(QFile::encodeName(args.value("library-add")).toStdString(), g_out);
    if (args.isSet("library-list"))
        return tf::LibraryCommands::list(args.value("search").toUtf8().toStdString(),
                                         args.value("sort").toStdString(), g_out);
    const QStringList positional = args.positionalArguments();
    if (positional.size() != 1)
        fail("give exactly one BOOK (see --help)", 2);
    if (args.isSet("chapter") && args.isSet("entry"))
        fail("--chapter and --entry exclude each other", 2);
    const bool searching = args.isSet("search");
    const bool marking = args.isSet("export-marks") || args.isSet("import-marks");
    if (args.isSet("export-marks") && args.isSet("import-marks"))
        fail("--export-marks and --import-marks exclude each other", 2);
    // The printing modes may run without -o; otherwise a PNG to write is required.
    const bool printing = searching || marking || args.isSet("text") || args.isSet("toc") || args.isSet("info");
    if (!args.isSet("output") && !printing)
        fail("no output: give -o OUT.png", 2);

    const int width = positive(args, "width", 800, 20000);
    // The page height shares its cap with --full, so one visible page never exceeds the tallest
    // image written.
    const int height = positive(args, "height", 1000, kMaxFullHeight);
    const int fontSize = positive(args, "font-size", 20, 400);
    const bool paginating = args.isSet("paginate");
    Paging paging;
    if (paginating) {
        if (args.isSet("full"))
            fail("--paginate and --full exclude each other", 2);
        paging.columns = positive(args, "columns", 1, 2);
        // The bound keeps later sums such as page + columns within int.
        paging.page = positive(args, "page", 0, 1 << 30);
        paging.width = width;
        paging.height = height;
    } else if (args.isSet("columns") || args.isSet("page")) {
        fail("--columns and --page go with --paginate", 2);
    }

    const QFileInfo info(positional.front());
    if (!info.exists())
        fail("no such file: " + positional.front().toStdString(), 3);
    if (!info.isFile() || !info.isReadable())
        fail("not a readable file: " + positional.front().toStdString(), 3);
    const std::string path = QFile::encodeName(info.absoluteFilePath()).toStdString();
    const tf::String address(path);
    const int type = tf::URI(address).rtype();
    // HTML and SVG files are books of a single page: they have no entries to pick, and the file
    // itself is what is shown.
    const bool singleFile = type == tf::URI::RT_HTML || type == tf::URI::RT_SVG;
    if (type != tf::URI::RT_EPUB && type != tf::URI::RT_FB2 && !singleFile)
        fail("not a book: " + path + " (EPUB, FictionBook, HTML, XHTML or SVG expected)", 3);

    // Marks and search work from the book's text alone, so they run before any HtmlWindow is made.
    if (marking)
        return marks(path, args.value("export-marks").toStdString(),
                     QFile::encodeName(args.value("import-marks")).toStdString());
    if (searching)
        return search(path, args.value("search").toUtf8().toStdString(), args.isSet("exact"));

    tf::HtmlWindow view;
    if (args.isSet("theme") || args.isSet("line-width")) {
        tf::ThemeStyle style;
        if (args.isSet("theme") && !tf::ThemeStyle::themeFromName(args.value("theme").toStdString(), style.theme))
            fail("--theme wants light, sepia or dark, not \"" + args.value("theme").toStdString() + "\"", 2);
        if (args.isSet("line-width") &&
            !tf::ThemeStyle::widthFromName(args.value("line-width").toStdString(), style.lineWidth))
            fail("--line-width wants narrow, medium, wide or full, not \"" + args.value("line-width").toStdString() +
                     "\"",
                 2);
        view.setReadingStyle(style);
    }
    // In pages, the chapter is laid out at the width of a column.
    view.setFixedClientSize(QSize(paginating ? tf::PageBreaks::columnWidth(width, paging.columns) : width, height));
    view.setFontSize(fontSize);
    // Only the visible page is painted: a long chapter need not be laid out to its end.
    if (!args.isSet("full") && !paginating)
        view.set_preview_height(height);
    // A page asked for alone needs the chapter only down to a page below it.
    const long long reach = (static_cast<long long>(std::max(paging.page, 1)) + paging.columns) * height;
    // No prefix when --info must count every page, or when --text without --page prints every
    // page.
    if (paginating && !args.isSet("info") && (paging.page > 0 || !args.isSet("text")) && reach < (1 << 28)) {
        paging.prefix = static_cast<int>(reach);
        view.set_preview_height(paging.prefix / 2); // a preview lays out twice the height it is given

    }

    // For a single file, opened is not consulted; whether the view holds a document decides
    // instead.
    const bool opened = view.load_uri(address);
    std::string format = singleFile ? "html" : "";
    tf::pair_list_t spine, toc;
    std::vector<unsigned> depths;
    std::string title;
    {
        // The title, spine and contents are copied out while the reader lock is held.
        auto lock = view.lockReader();
        tf::BaseReader* reader = view.getReader();
        const bool usable = reader && (singleFile ? view.has_document() : (opened && reader->isOpen()));
        if (!usable)
            fail("cannot open " + path + ": not a readable " +
                     (type == tf::URI::RT_EPUB ? "EPUB book" : type == tf::URI::RT_FB2 ? "FictionBook" : "page"),
                 4);
        format = reader->get_type();
        title = reader->get_title();
        spine = reader->spine();
        toc = reader->toc();
        depths = reader->toc_depths();
    }

    if (args.isSet("info")) {
        std::fprintf(g_out, "title: %s\nformat: %s\nspine: %zu\ncontents: %zu\n", oneLine(title).c_str(),
                     format.c_str(), spine.size(), toc.size());
    }
    if (args.isSet("toc")) {
        for (size_t i = 0; i < toc.size(); ++i)
            std::fprintf(g_out, "%u\t%s\t%s\n", i < depths.size() ? depths[i] : 0u, oneLine(toc[i].second).c_str(),
                         toc[i].first.c_str());
    }

    // The page: the cover (a single file is its own), a chapter or an entry.
    const auto before = view.document();
    std::string entry;
    if (args.isSet("chapter")) {
        bool ok = false;
        const int n = args.value("chapter").toInt(&ok);
        // A single file counts as one chapter and leaves entry empty, so --chapter 1 shows the
        // file itself.
        const int count = singleFile ? 1 : static_cast<int>(spine.size());
        if (!ok || n < 1 || n > count)
            fail("no such chapter: " + args.value("chapter").toStdString() + " (the book has " +
                     std::to_string(count) + ")",
                 5);
        if (!singleFile) {
            entry = spine[static_cast<size_t>(n - 1)].first;
            if (entry.empty())
                fail("chapter " + std::to_string(n) + " names no entry of the book", 5);
        }
    } else if (args.isSet("entry")) {
        if (singleFile)
            fail("a single-file book has no entries", 5);
        entry = args.value("entry").toStdString();
        // A reading-order file that cannot be read is shown as a page saying
        // so; a name the book does not hold at all is the caller's mistake.
        bool inSpine = false;
        // An entry in the reading order is always tried; any other name must at least yield bytes
        // from the book.
        for (const auto& item : spine)
            inSpine = inSpine || item.first == entry;
        std::string bytes;
        if (!inSpine) {
            auto lock = view.lockReader();
            if (tf::BaseReader* reader = view.getReader())
                reader->get_entry(entry, bytes);
        }
        if (!inSpine && bytes.empty())
            fail("cannot show entry \"" + entry + "\" of " + path + ": the book holds no such file", 5);
    }
    if (!entry.empty()) {
        view.load_uri(tf::String(format + "://" + entry));
        if (view.document() == before)
            fail("cannot show entry \"" + entry + "\" of " + path, 5);
    } else if (!singleFile) {
        // Without --chapter or --entry a book with entries shows its cover page, which fails the
        // same way when the document does not change.
        view.showCoverPage();
        if (view.document() == before)
            fail("no cover page to show in " + path, 5);
    }
    if (!view.has_document())
        fail("nothing to show in " + path, 5);
    // paginate never returns; the lambda repeats the load done above, for when the chapter must be
    // laid out whole.
    if (paginating)
        paginate(view, paging, args.isSet("info"), args.isSet("text"), args.value("output"), [&]() {
            if (!entry.empty())
                view.load_uri(tf::String(format + "://" + entry));
            else if (singleFile)
                view.load_uri(address);
            else
                view.showCoverPage();
        });

    const QSize laidOut = view.documentSize();
    QRect area(0, 0, width, height);
    if (args.isSet("full")) {
        // max(1, …) keeps an empty layout from asking for an image of zero height.
        int full = std::max(1, laidOut.height());
        if (full > kMaxFullHeight) {
            std::fprintf(stderr, "orinel-render: the chapter is %d px high; the image holds its first %d px\n", full,
                         kMaxFullHeight);
            full = kMaxFullHeight;
        }
        area.setHeight(full);
    }
    if (args.isSet("text")) {
        // With --full the text covers the whole layout, even below the kMaxFullHeight the image is
        // cut to.
        QRect textArea = area;
        if (args.isSet("full"))
            textArea.setHeight(std::max(1, laidOut.height()));
        std::fputs(view.paintedText(textArea).c_str(), g_out);
    }
    std::fflush(g_out);

    if (args.isSet("output")) {
        // A null image means painting the area failed, which the message puts down to its size.
        const QImage image = view.renderImage(area);
        const QString out = args.value("output");
        QString why;
        if (image.isNull())
            fail("cannot paint the page (" + std::to_string(area.width()) + "x" + std::to_string(area.height()) +
                     " px is too large)",
                 6);
        if (!tf::PngWriter::write(image, out, &why))
            fail("cannot write " + out.toStdString() + ": " + why.toStdString(), 6);
    }
    // Done: the process ends without taking the laid-out book apart piece by piece.
    std::fflush(g_out);
    std::fflush(stderr);
    std::_Exit(0);
}
