// Time to the first page of a chapter in pages against the first screen of
// it scrolled, the way orinel-render and the view build them: the chapter
// laid out from a prefix of its markup that reaches below the page (the
// whole chapter when none does), then in pages its cut (PageBreaks), then the
// page painted. A fresh view each run; the book is opened before the clock
// starts. Also the pages of the whole chapter (all laid out, all cut), for
// scale.
//
//   bench_first_page [RUNS [BOOK ENTRY]]   (QT_QPA_PLATFORM=offscreen)

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HtmlWindow.h"
#include "bench/bench_util.h"
#include "src/PageBreaks.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 1000;

enum class Mode { Scrolled, Paginated, AllPages };

double firstPage(const std::string& book, const std::string& entry, Mode mode, size_t* pageCount) {
    tf::HtmlWindow view;
    view.setFixedClientSize(QSize(kWidth, kHeight));
    view.setFontSize(20);
    if (!view.load_uri(tf::String(book)))
        return -1;
    // As orinel-render: a screen scrolled, or the first page, from a prefix
    // laid out to twice its height (a page must start below the first page's
    // reach to tell that it is the whole chapter's first page).
    view.set_preview_height(mode == Mode::AllPages ? 0 : kHeight);
    const tf::String address("epub://" + entry);
    const auto start = bench::Clock::now();
    view.load_uri(address);
    QRect area(0, 0, kWidth, kHeight);
    if (mode != Mode::Scrolled) {
        std::vector<tf::PageBreaks::Page> pages;
        auto cut = [&]() {
            auto lock = view.lockDocument();
            pages = tf::PageBreaks::pages(view.document(), kHeight);
        };
        cut();
        if (mode == Mode::Paginated && !tf::PageBreaks::settled(pages, 0, kHeight)) {
            view.set_preview_height(0);
            view.load_uri(address);
            cut();
        }
        area = QRect(0, pages[0].top, kWidth, std::max(1, pages[0].bottom - pages[0].top));
        if (pageCount)
            *pageCount = pages.size();
    }
    const QImage image = view.renderImage(area);
    const double took = bench::ms_since(start);
    return image.isNull() ? -1 : took;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<std::pair<std::string, std::string>> chapters;
    if (argc > 3)
        chapters.emplace_back(argv[2], argv[3]);
    else {
        chapters.emplace_back(corpus_path("epub2-pg1661-sherlock-holmes.epub"),
                              "OEBPS/@public@vhost@g@gutenberg@html@files@1661@1661-h@1661-h-12.htm.html");
        chapters.emplace_back(corpus_path("epub2-pg11-alice.epub"), "OEBPS/8860606395858576540_11-h-2.htm.html");
        chapters.emplace_back(corpus_path("epub3-idpf-linear-algebra-mathml.epub"),
                              "EPUB/xhtml/fcla-xml-2.30li100.xhtml");
    }
    std::printf("first page at %dx%d px, median of %d runs (ms)\n", kWidth, kHeight, runs);
    std::printf("%-40s %10s %10s %8s %12s %6s\n", "chapter", "scrolled", "paginated", "ratio", "all pages", "pages");
    int status = 0;
    for (const auto& chapter : chapters) {
        std::vector<double> scrolled, paginated, all;
        size_t count = 0;
        for (int i = 0; i < runs; ++i) {
            // Alternated, so that a slower stretch of the machine costs both alike.
            scrolled.push_back(firstPage(chapter.first, chapter.second, Mode::Scrolled, nullptr));
            paginated.push_back(firstPage(chapter.first, chapter.second, Mode::Paginated, nullptr));
            all.push_back(firstPage(chapter.first, chapter.second, Mode::AllPages, &count));
        }
        const double s = bench::median(scrolled), p = bench::median(paginated);
        if (s <= 0 || p <= 0)
            status = 1;
        std::string name = chapter.second.substr(chapter.second.rfind('/') + 1);
        if (name.size() > 40)
            name = name.substr(name.size() - 40);
        std::printf("%-40s %10.1f %10.1f %7.2fx %12.1f %6zu\n", name.c_str(), s, p, s > 0 ? p / s : 0,
                    bench::median(all), count);
    }
    std::fflush(stdout);
    std::_Exit(status);
}
