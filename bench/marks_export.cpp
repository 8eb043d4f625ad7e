// Export of a book's marks: 2,000 highlights spread over Moby-Dick, placed
// in the book (their offsets hold) and written as Markdown and as W3C Web
// Annotation JSON (with an EPUB CFI each), on a book whose texts are
// extracted already (the reader's own state when it exports).
//
//   bench_marks_export [runs] [marks]   (default 5 runs of 2000 marks; medians are printed)
//
// Target: export of 2,000 marks <= 200 ms. The reader's log lines go to the
// standard error stream; send it to /dev/null.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "src/MarkAnchor.h"
#include "src/MarkBook.h"
#include "src/MarkExchange.h"

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const std::string path = corpus_path("epub3-idpf-moby-dick.epub");
    std::unique_ptr<tf::MarkBook> book = tf::MarkBook::open(path);
    if (!book) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    // Every entry's text, and the marks spread evenly over the book's characters.
    std::vector<long> lengths;
    long total = 0;
    for (size_t i = 0; i < book->text().entryCount(); ++i) {
        lengths.push_back(static_cast<long>(book->text().text(i)->size()));
        total += lengths.back();
    }
    std::vector<tf::Mark> marks;
    for (long k = 0; k < count; ++k) {
        long at = total * k / count;
        size_t entry = 0;
        while (entry + 1 < lengths.size() && at >= lengths[entry])
            at -= lengths[entry++];
        tf::Mark mark;
        mark.id = k + 1;
        mark.entry = book->text().entryName(entry);
        mark.start = at;
        mark.end = std::min(at + 80, lengths[entry]);
        mark.style = static_cast<tf::Mark::Style>(k % tf::Mark::STYLE_COUNT);
        if (k % 4 == 0)
            mark.note = "A note on mark " + std::to_string(k);
        tf::MarkAnchor::describe(mark, *book->text().text(entry));
        marks.push_back(mark);
    }
    std::vector<double> place, cfi, json, markdown;
    size_t jsonBytes = 0, markdownBytes = 0;
    for (int r = 0; r < runs; ++r) {
        std::vector<tf::Mark> list = marks;
        auto t = bench::Clock::now();
        book->place(list);
        book->order(list);
        place.push_back(bench::ms_since(t));
        t = bench::Clock::now();
        book->cfis(list);
        cfi.push_back(bench::ms_since(t));
        t = bench::Clock::now();
        jsonBytes = tf::MarkExchange::json(*book, list).size();
        json.push_back(bench::ms_since(t));
        t = bench::Clock::now();
        markdownBytes = tf::MarkExchange::markdown(*book, list).size();
        markdown.push_back(bench::ms_since(t));
    }
    std::printf("%ld marks in %s\n", count, "epub3-idpf-moby-dick.epub");
    std::printf("place and order: %.1f ms\n", bench::median(place));
    std::printf("of which CFIs:   %.1f ms\n", bench::median(cfi));
    std::printf("export json:     %.1f ms (%zu bytes)  target <= 200 ms\n", bench::median(json), jsonBytes);
    std::printf("export markdown: %.1f ms (%zu bytes)  target <= 200 ms\n", bench::median(markdown), markdownBytes);
    return bench::median(json) <= 200 && bench::median(markdown) <= 200 ? 0 : 1;
}
