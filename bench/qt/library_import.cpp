// Import of a folder of distinct books made from corpus copies (each copy
// given a trailer of its own so that its content hash differs), with
// thumbnails, on the library's own connection as the window's import runs.
//
//   bench_library_import [BOOKS]     (default 1000; prints the counts and the time)

#include <QApplication>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryCommands.h"
#include "bench/bench_util.h"
#include "src/BookMetadata.h"
#include "src/DataHelper.h"
#include "src/LibraryImport.h"
#include "utility/DataStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/corpus.h"

namespace {

// User and system time of this process so far.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    // The readable corpus books (the damaged ones would be refused).
    const char* const kBooks[] = {
        "epub2-pg11-alice.epub", "epub2-pg1342-pride-and-prejudice-illustrated.epub",
        "epub2-pg1661-sherlock-holmes.epub", "epub3-idpf-moby-dick.epub", "epub3-idpf-regime-anticancer-arabic.epub",
        "epub3-idpf-svg-in-spine.epub", "epub3-idpf-wasteland-otf-obf.epub", "epub3-se-devils-dictionary.epub",
        "fb2-fb2cng-_Test.fb2", "fb2-fb2document-_Test_1-en.fb2", "fb2-fbe-script-description-cp1251.fb2",
        "epub3-idpf-kusamakura-japanese-vertical-writing.epub", "epub3-idpf-page-blanche.epub",
        "epub3-idpf-linear-algebra-mathml.epub", "xhtml-se-devils-dictionary-a.xhtml",
    };
    const size_t kinds = sizeof kBooks / sizeof kBooks[0];
    std::vector<std::string> bytes;
    for (const char* name : kBooks) {
        std::ifstream in(corpus_path(name), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        bytes.push_back(all.str());
    }
    TempDir data, books;
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    for (int i = 0; i < count; ++i) {
        const size_t k = static_cast<size_t>(i) % kinds;
        const std::string name = kBooks[k];
        const std::string ending = name.substr(name.find_last_of('.'));
        // A zip ignores bytes after its end record; XML takes a comment after its root.
        const std::string trailer = ending == ".epub" ? "copy " + std::to_string(i) : "\n<!-- copy " + std::to_string(i) + " -->\n";
        std::ofstream(books.path + "/book " + std::to_string(i) + ending, std::ios::binary) << bytes[k] << trailer;
    }
    tf::DataHelper library;
    tf::LibraryImport import(library, &tf::LibraryCommands::svgThumbnail, true);
    const double cpuBefore = processorSeconds();
    const bench::Clock::time_point start = bench::Clock::now();
    const tf::LibraryImport::Result result = import.addFolder(books.path);
    const double seconds = bench::ms_since(start) / 1000;
    // The processor time too: on a shared machine the wall time tells more of the others.
    const double cpu = processorSeconds() - cpuBefore;
    int thumbnails = 0;
    {
        tf::DataStore::Rows rows;
        library.getStore()->getQuery("SELECT COUNT(*) AS n FROM files WHERE cover <> ''", rows);
        thumbnails = rows.empty() ? 0 : std::atoi(rows[0]["n"].c_str());
    }
    std::printf("%d books: added %d, known %d, refused %zu, thumbnails %d, %.1f s (limit 60 s; processor %.1f s), "
                "peak %.0f MB\n",
                count, result.added, result.known, result.refused.size(), thumbnails, seconds, cpu,
                bench::memoryMb("VmHWM"));
    for (const auto& r : result.refused)
        std::printf("refused %s: %s\n", r.path.c_str(), r.reason.c_str());
    return 0;
}
