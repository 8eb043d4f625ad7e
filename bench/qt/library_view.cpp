// The library view over a generated library of 10,000 books: the time from
// asking for the view to its first paint, each keystroke's search (to the
// list painted), each sort change, and the memory the view takes above the
// floor (the process with its library open, before the view).
//
//   bench_library_view [BOOKS [RUNS]]     (default 10000 books, 5 runs; medians and worst in ms)

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LibraryModel.h"
#include "LibraryView.h"
#include "bench/bench_util.h"
#include "src/DataHelper.h"
#include "tests/support/GeneratedLibrary.h"
#include "tests/support/TempDir.h"

using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

// One key pressed and let go in `widget`, as the keyboard sends it.
void key(QWidget* widget, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// The window thread's processor time in ms: what the machine's other work does not add to.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int books = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TempDir dir;
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    {
        tf::DataHelper maker;
        generate_library(*maker.getStore(), books);
    }
    tf::DataHelper library;
    const double floor = bench::memoryMb("VmRSS");

    std::vector<double> shown, keys, sorts, shownCpu, keysCpu, sortsCpu;
    double peakAbove = 0;
    for (int run = 0; run < runs; ++run) {
        auto view = std::make_unique<tf::LibraryView>(&library, QString());
        const Clock::time_point start = Clock::now();
        double cpu = threadMs();
        view->show();
        view->repaint();
        QApplication::processEvents();
        shown.push_back(ms_since(start));
        shownCpu.push_back(threadMs() - cpu);
        if (view->model()->rowCount() != books) {
            std::fprintf(stderr, "the view lists %d books, not %d\n", view->model()->rowCount(), books);
            return 1;
        }
        // A reader typing two words, then taking them back.
        const QString typed = "mémoire chateau";
        for (const QChar c : typed) {
            const Clock::time_point t = Clock::now();
            cpu = threadMs();
            key(view->searchBox(), 0, QString(c));
            view->table()->viewport()->repaint();
            keys.push_back(ms_since(t));
            keysCpu.push_back(threadMs() - cpu);
        }
        const int found = view->model()->rowCount();
        for (int i = 0; i < typed.size(); ++i) {
            const Clock::time_point t = Clock::now();
            cpu = threadMs();
            key(view->searchBox(), Qt::Key_Backspace, QString());
            view->table()->viewport()->repaint();
            keys.push_back(ms_since(t));
            keysCpu.push_back(threadMs() - cpu);
        }
        for (tf::Library::Sort sort : {tf::Library::SORT_TITLE, tf::Library::SORT_AUTHOR, tf::Library::SORT_SERIES,
                                       tf::Library::SORT_PROGRESS, tf::Library::SORT_ADDED,
                                       tf::Library::SORT_LAST_READ}) {
            const Clock::time_point t = Clock::now();
            cpu = threadMs();
            view->setSort(sort);
            view->table()->viewport()->repaint();
            sorts.push_back(ms_since(t));
            sortsCpu.push_back(threadMs() - cpu);
        }
        // The grid of covers too: only the covers painted are read.
        view->showGrid(true);
        view->repaint();
        QApplication::processEvents();
        peakAbove = std::max(peakAbove, bench::memoryMb("VmRSS") - floor);
        if (run == 0)
            std::printf("\"%s\" finds %d of %d books\n", typed.toUtf8().constData(), found, books);
    }
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%-20s %10s %10s %12s %12s %8s\n", "", "median ms", "worst ms", "median cpu", "worst cpu", "limit");
    std::printf("%-20s %10.1f %10.1f %12.1f %12.1f %8s\n", "view shown", median(shown), worst(shown), median(shownCpu),
                worst(shownCpu), "150");
    std::printf("%-20s %10.2f %10.2f %12.2f %12.2f %8s\n", "keystroke search", median(keys), worst(keys),
                median(keysCpu), worst(keysCpu), "16");
    std::printf("%-20s %10.1f %10.1f %12.1f %12.1f %8s\n", "sort change", median(sorts), worst(sorts),
                median(sortsCpu), worst(sortsCpu), "50");
    std::printf("%-20s %10.1f MB above the floor of %.1f MB (limit 120)\n", "memory", peakAbove, floor);
    return 0;
}
