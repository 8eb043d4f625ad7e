// Every sound EPUB and FictionBook of the shared corpus, opened the way the
// window's loader opens it: cover page first, then every reading-order entry.
// No well-formed entry loses text to the HTML parser: each page holds the
// text its XML holds (the single XHTML and SVG files too).

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PageText.h"
#include "TestView.h"
#include "corpus.h"
#include "engine-additions/el_math.h"

using test::TestView;

namespace {

// True when s ends with suffix. The size check keeps the start offset of compare from going below
// zero, and an empty suffix always matches.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Returns bare file names, not paths, that end in any of the given extensions. They are sorted
// because readdir gives no fixed order, and the parameterised tests need a stable set of names. A
// directory that cannot be opened yields an empty list, so no test is instantiated.
std::vector<std::string> corpusFiles(const std::vector<std::string>& extensions) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(corpus_path("").c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            // rfind with start 0 is a prefix test, so any name beginning "broken-" is left out of
            // the sound corpus.
            if (name.rfind("broken-", 0) == 0)
                continue;
            for (const std::string& ext : extensions)
                if (endsWith(name, ext)) {
                    names.push_back(name);
                    break;
                }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> soundBooks() {
    return corpusFiles({".epub", ".fb2", ".fb2.zip"});
}

// Formulas below `root`; `blank` counts those laid out to nothing.
size_t formulas(const litehtml::element::ptr& root, size_t& blank) {
    size_t count = 0;
    std::vector<litehtml::element::ptr> stack;
    if (root)
        stack.push_back(root);
    // Depth-first walk with an explicit stack. A formula is counted and its subtree skipped by the
    // continue, so math nested inside math is counted once. A formula counts as blank when its box
    // has no draws or its placement width is zero or less.
    while (!stack.empty()) {
        auto el = stack.back();
        stack.pop_back();
        if (auto* math = dynamic_cast<tf::el_math*>(el.get())) {
            ++count;
            if (math->box().draws.empty() || math->get_placement().width <= 0)
                ++blank;
            continue;
        }
        for (size_t i = 0; i < el->get_children_count(); ++i)
            stack.push_back(el->get_child(static_cast<int>(i)));
    }
    return count;
}

class CorpusBooks : public testing::TestWithParam<std::string> {};

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example "a-b.epub" becomes "a_b_epub".
std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace

TEST_P(CorpusBooks, CoverPageAndEveryChapterLayOut) {
    const std::string path = corpus_path(GetParam());
    TestView view;
    // Stderr is captured for the whole load so the log can be searched at the end for "MathML:",
    // "ERROR" and "invalid uri".
    testing::internal::CaptureStderr();

    ASSERT_TRUE(view.load_uri(tf::String(path))) << "the load opened the book";
    view.showCoverPage();
    auto cover = view.document();
    // The cover counts as laid out only if a document exists and it has a positive height.
    bool coverLaidOut = cover && cover->height() > 0;

    size_t spineSize = 0;
    {
        // The reader is read only under its lock, and the lock is released at the closing brace
        // before stepping begins.
        auto lock = view.lockReader();
        ASSERT_NE(view.getReader(), nullptr);
        spineSize = view.getReader()->spine().size();
    }
    std::vector<tf::String> visited;
    size_t compared = 0, mathCount = 0, blankMath = 0;
    // Each step must queue exactly one chapter address; an empty queue ends the walk. The guard of
    // spineSize + 2 steps stops the loop even if stepping never runs out, and visited.size() is
    // checked against spineSize afterwards.
    for (size_t guard = 0; guard < spineSize + 2; ++guard) {
        view.stepChapterNext();
        auto next = view.takeAsyncLoads();
        if (next.empty())
            break;
        ASSERT_EQ(next.size(), 1u);
        visited.push_back(next[0]);
        // The queued address is loaded directly. The test expects load_uri to return false here,
        // yet still expects that address to become current.
        EXPECT_FALSE(view.load_uri(next[0]));
        EXPECT_EQ(view.current_address(), next[0]);
        std::string markup;
        view.uri_content(next[0], markup);
        // Each page's markup is compared with the laid-out document, and the result is added to
        // compared. For EPUBs the total must equal spineSize, meaning every entry was well-formed
        // and checked.
        compared += test::expectPageHoldsXmlText(markup, view.document(), next[0].str());
        // Every formula of a chapter laid out whole is drawn as mathematics.
        if (auto doc = view.document())
            mathCount += formulas(doc->root(), blankMath);
    }
    std::string log = testing::internal::GetCapturedStderr();
    if (endsWith(path, ".epub")) {
        EXPECT_EQ(compared, spineSize) << "every chapter of the corpus is well-formed";
    }
    RecordProperty("chapters_compared", static_cast<int>(compared));

    EXPECT_TRUE(coverLaidOut);
    EXPECT_EQ(visited.size(), spineSize);
    EXPECT_TRUE(view.has_document());
    EXPECT_EQ(blankMath, 0u) << "of " << mathCount << " formulas";
    // For this book the formula count must pass 1000, so the blank-formula check cannot pass just
    // because no formulas were found.
    if (GetParam() == "epub3-idpf-linear-algebra-mathml.epub") {
        EXPECT_GT(mathCount, 1000u);
    }
    EXPECT_EQ(log.find("MathML:"), std::string::npos) << "no formula was cut";
    EXPECT_EQ(log.find("ERROR"), std::string::npos);
    size_t bad = log.find("invalid uri");
    // On failure, the message shows up to 300 characters of log starting at the first "invalid
    // uri".
    EXPECT_EQ(bad, std::string::npos) << log.substr(bad == std::string::npos ? 0 : bad, 300);
}

INSTANTIATE_TEST_SUITE_P(Sound, CorpusBooks, testing::ValuesIn(soundBooks()), testName);

// A single XHTML or SVG file is its own page.
class CorpusPages : public testing::TestWithParam<std::string> {};

TEST_P(CorpusPages, PageHoldsTheXmlText) {
    std::string markup;
    tf::file_get_contents(corpus_path(GetParam()), markup);
    ASSERT_FALSE(markup.empty());
    TestView view;
    testing::internal::CaptureStderr();
    view.load_string(markup, "./");
    const bool compared = test::expectPageHoldsXmlText(markup, view.document(), GetParam());
    // The capture is ended and its text dropped: this test checks only the XML comparison, not the
    // log.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(compared) << "the file is well-formed";
}

INSTANTIATE_TEST_SUITE_P(Sound, CorpusPages, testing::ValuesIn(corpusFiles({".xhtml", ".svg"})), testName);
