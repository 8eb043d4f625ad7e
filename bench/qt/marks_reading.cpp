// What 2,000 highlights cost while reading: the same book in the main window
// without marks and with 2,000 highlights spread evenly over its text (every
// chapter has its share, painted under its text): opening chapters (from
// loadURI until the chapter is painted with its highlights) and scroll steps
// through the largest chapter (one wheel step, the strip scrolled in painted,
// and the whole viewport painted anew). Two windows, one over each library,
// are measured in turns. Target: with marks no more than 10 % slower.
//
//   bench_marks_reading [RUNS] [MARKS]   (QT_QPA_PLATFORM=offscreen by default; default 3 runs, 2000 marks)

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HtmlWindow.h"
#include "MainFrame.h"
#include "MarksController.h"
#include "PaintWatch.h"
#include "ReadingTracker.h"
#include "bench/bench_util.h"
#include "src/DataHelper.h"
#include "src/MarkAnchor.h"
#include "src/MarkBook.h"
#include "src/MarkStore.h"
#include "tests/support/TempDir.h"
#include "utility/DataStore.h"

namespace {

struct Figures {
    std::vector<double> open, step, whole;
};

bool ready(tf::MainFrame& frame, const tf::String& address) {
    tf::HtmlWindow* view = frame.getView();
    return !frame.busy() && view->current_address() == address && view->layoutSized() && !view->relayoutPending() &&
           frame.getTracker()->currentMap() != nullptr;
}

// A main window over the library of `dataHome`, with `book` open and its `marks` read.
std::unique_ptr<tf::MainFrame> window(const std::string& dataHome, const std::string& book, size_t marks) {
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    auto frame = std::make_unique<tf::MainFrame>();
    frame->setQuestionHandler([](const QString&, const QString&) { return true; });
    frame->resize(900, 700);
    frame->show();
    bench::PaintWatch::spin([&] { return frame->isActivated() && frame->getView()->isHomePageShown(); });
    frame->openBook(QString::fromStdString(book));
    bench::PaintWatch::spin([&] {
        return !frame->busy() && !frame->getView()->isHomePageShown() && frame->getMarks()->ready() &&
               frame->getMarks()->marks().size() == marks;
    });
    return frame;
}

double openChapter(tf::MainFrame& frame, const std::string& entry) {
    const tf::String address("epub://" + entry);
    const auto start = bench::Clock::now();
    frame.loadURI(address);
    bench::PaintWatch::spin([&] { return ready(frame, address); });
    frame.getView()->viewport()->repaint(); // with its highlights, placed once the layout was taken in
    return bench::ms_since(start);
}

double scrollStep(tf::MainFrame& frame, int y, bool whole) {
    tf::HtmlWindow* view = frame.getView();
    const auto start = bench::Clock::now();
    view->setScrollPosition(y);
    if (whole) {
        view->dropTiles();
        view->viewport()->repaint();
    } else {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return bench::ms_since(start);
}

void report(const char* what, const std::vector<double>& without, const std::vector<double>& with) {
    const double a = bench::median(without), b = bench::median(with);
    std::printf("%-34s without %8.2f ms   with %8.2f ms   %+6.1f %%\n", what, a, b, a > 0 ? (b / a - 1) * 100 : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const size_t count = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 2000;
    TempDir data;
    setenv("XDG_CONFIG_HOME", (data.path + "/config").c_str(), 1);
    QApplication app(argc, argv);
    const std::string book =
        QFileInfo(QString::fromStdString(corpus_path("epub3-idpf-moby-dick.epub"))).absoluteFilePath().toStdString();

    // The chapters: ten from the middle of the book, and the largest.
    std::unique_ptr<tf::MarkBook> marked = tf::MarkBook::open(book);
    if (!marked) {
        std::fprintf(stderr, "cannot open %s\n", book.c_str());
        return 1;
    }
    tf::BookTextCache& text = marked->text();
    std::vector<long> lengths;
    long total = 0;
    size_t largest = 0;
    for (size_t i = 0; i < text.entryCount(); ++i) {
        lengths.push_back(static_cast<long>(text.text(i)->size()));
        total += lengths.back();
        if (lengths[i] > lengths[largest])
            largest = i;
    }
    std::vector<std::string> chapters;
    for (size_t i = text.entryCount() / 2; i < text.entryCount() && chapters.size() < 10; ++i)
        chapters.push_back(text.entryName(i));

    // 2,000 highlights of 80 characters, evenly over the book's text, in the second library.
    const std::string plain = data.path + "/plain", markedHome = data.path + "/marked";
    QDir().mkpath(QString::fromStdString(plain));
    QDir().mkpath(QString::fromStdString(markedHome));
    {
        setenv("XDG_DATA_HOME", markedHome.c_str(), 1);
        tf::DataHelper library;
        tf::MarkStore marks(*library.getStore());
        const long long id = marks.bookId(marked->key(), true);
        std::vector<tf::Mark> list;
        for (size_t k = 0; k < count; ++k) {
            long at = static_cast<long>(total * static_cast<double>(k) / count);
            size_t entry = 0;
            while (entry + 1 < lengths.size() && at >= lengths[entry])
                at -= lengths[entry++];
            tf::Mark mark;
            mark.entry = text.entryName(entry);
            mark.start = at;
            mark.end = std::min(at + 80, lengths[entry]);
            mark.style = static_cast<tf::Mark::Style>(k % tf::Mark::STYLE_COUNT);
            tf::MarkAnchor::describe(mark, *text.text(entry));
            list.push_back(mark);
        }
        marks.merge(id, list);
    }
    // The two windows side by side, measured in turns: a busy machine slows both alike.
    std::unique_ptr<tf::MainFrame> a = window(plain, book, 0);
    std::unique_ptr<tf::MainFrame> b = window(markedHome, book, count);
    Figures without, with;
    for (int r = 0; r < runs; ++r) {
        for (const std::string& entry : chapters) {
            without.open.push_back(openChapter(*a, entry));
            with.open.push_back(openChapter(*b, entry));
        }
    }
    openChapter(*a, text.entryName(largest));
    openChapter(*b, text.entryName(largest));
    const int step = 3 * tf::HtmlWindow::kLineStep;
    for (int r = 0; r < runs; ++r) {
        for (bool whole : {false, true}) {
            for (tf::MainFrame* frame : {a.get(), b.get()}) {
                frame->getView()->setScrollPosition(0);
                frame->getView()->viewport()->repaint();
            }
            QApplication::processEvents();
            const int end = std::min(a->getView()->maxScrollPosition(), b->getView()->maxScrollPosition());
            for (int y = step; y <= end; y += step) {
                (whole ? without.whole : without.step).push_back(scrollStep(*a, y, whole));
                (whole ? with.whole : with.step).push_back(scrollStep(*b, y, whole));
            }
        }
    }
    a->waitForLoads();
    b->waitForLoads();
    std::printf("%zu highlights over Moby-Dick; the largest chapter (%ld characters) has about %ld\n", count,
                lengths[largest], static_cast<long>(count * lengths[largest] / total));
    report("chapter open (to painted)", without.open, with.open);
    report("scroll step (strip painted)", without.step, with.step);
    report("scroll step (whole view painted)", without.whole, with.whole);
    return 0;
}
