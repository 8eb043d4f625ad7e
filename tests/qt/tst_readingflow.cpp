// The reading flow alone: a bare view with a small book, and loads that only
// record what they are asked for.

#include <QKeyEvent>
#include <QtTest>

#include <functional>
#include <vector>

#include "BookFixtures.h"
#include "HtmlWindow.h"
#include "PageLoads.h"
#include "ReadingFlow.h"
#include "utility/URI.h"

namespace {

struct RecordedLoads : tf::PageLoads {
    bool busy = false;
    bool waiting = false;
    tf::String pending;
    std::vector<Request> requests;
    std::vector<std::function<void()>> jobs;

    void load(const Request& request) override {
        pending = request.address;
        requests.push_back(request);
    }
    tf::String pendingAddress() const override { return pending; }
    bool loading() const override { return busy; }
    bool loadWaiting() const override { return waiting; }
    void runOnLoader(std::function<void()> job) override { jobs.push_back(std::move(job)); }
};

struct Rig {
    TempDir dir;
    tf::HtmlWindow view;
    RecordedLoads loads;
    tf::ReadingFlow flow{&view, &loads};
    std::vector<tf::String> chapters;

    bool open() {
        const std::string book = fixture::writeEpub(dir, "flow.epub", "Flow",
                                                    {{"c1.xhtml", fixture::paragraphs("one", 40)},
                                                     {"c2.xhtml", fixture::paragraphs("two", 40)},
                                                     {"c3.xhtml", fixture::paragraphs("three", 40)}},
                                                    {{"One", "c1.xhtml", {}}, {"Two", "c2.xhtml", {}}});
        view.setFixedClientSize(QSize(500, 400));
        if (book.empty() || !view.load_uri(tf::String(book)))
            return false;
        auto lock = view.lockReader();
        for (const auto& entry : view.getReader()->spine())
            chapters.push_back(tf::URI::entryAddress("epub", entry.first));
        return chapters.size() == 3;
    }
    bool show(int chapter) {
        view.load_uri(chapters[static_cast<size_t>(chapter)], false);
        return view.current_address() == chapters[static_cast<size_t>(chapter)];
    }
};

QKeyEvent keyEvent(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, key, mods);
}

} // namespace

class ReadingFlowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<tf::String>(); }
    void stepsCountFromTheChapterAskedForLast();
    void pageBackAtTheTopFlowsIntoTheChapterBefore();
    void readingKeysScrollAndLeaveTheOthers();
    void oneWindowJobAtATime();
};

void ReadingFlowTest::stepsCountFromTheChapterAskedForLast() {
    Rig r;
    QVERIFY(r.open());
    QVERIFY(r.show(0));
    // Loads under way: the next step counts from the chapter asked for, not the one shown.
    r.loads.busy = true;
    r.loads.pending = r.chapters[1];
    r.flow.stepChapter(true);
    QCOMPARE(r.loads.requests.size(), size_t(1));
    QCOMPARE(r.loads.requests.back().address, r.chapters[2]);
    QVERIFY(!r.loads.requests.back().atEnd);
    // Past the last chapter there is nothing to ask for.
    r.flow.stepChapter(true);
    QCOMPARE(r.loads.requests.size(), size_t(1));
    r.flow.stepChapter(false);
    QCOMPARE(r.loads.requests.back().address, r.chapters[1]);
    // Ctrl+Left is the same step back.
    r.flow.readingKey(keyEvent(Qt::Key_Left, Qt::ControlModifier));
    QCOMPARE(r.loads.requests.back().address, r.chapters[0]);
}

void ReadingFlowTest::pageBackAtTheTopFlowsIntoTheChapterBefore() {
    Rig r;
    QVERIFY(r.open());
    QVERIFY(r.show(1));
    r.view.setScrollPosition(0);
    r.flow.pageStep(false);
    QCOMPARE(r.loads.requests.size(), size_t(1));
    const tf::PageLoads::Request& request = r.loads.requests.back();
    QCOMPARE(request.address, r.chapters[0]);
    QVERIFY(request.atEnd);
    // The chapter left goes on below it.
    QCOMPARE(request.following, r.chapters[1]);
    QVERIFY(r.view.flowPending());
    // One flow at a time.
    r.flow.pageStep(false);
    QCOMPARE(r.loads.requests.size(), size_t(1));
}

void ReadingFlowTest::readingKeysScrollAndLeaveTheOthers() {
    Rig r;
    QVERIFY(r.open());
    QVERIFY(r.show(1));
    QVERIFY(r.view.maxScrollPosition() > 2 * r.view.pageSize());
    r.view.setScrollPosition(0);
    QVERIFY(r.flow.readingKey(keyEvent(Qt::Key_PageDown)));
    const int step = r.view.scrollPosition();
    // A line of the screen left behind stays in sight.
    QCOMPARE(step, r.view.pageSize() - tf::HtmlWindow::kLineStep);
    QVERIFY(r.flow.readingKey(keyEvent(Qt::Key_Down)));
    QCOMPARE(r.view.scrollPosition(), step + tf::HtmlWindow::kLineStep);
    QVERIFY(r.flow.readingKey(keyEvent(Qt::Key_Space, Qt::ShiftModifier)));
    QCOMPARE(r.view.scrollPosition(), tf::HtmlWindow::kLineStep);
    QVERIFY(r.flow.readingKey(keyEvent(Qt::Key_End)));
    QVERIFY(r.view.scrollPosition() > step);
    QVERIFY(r.flow.readingKey(keyEvent(Qt::Key_Home)));
    QCOMPARE(r.view.scrollPosition(), 0);
    // The window's keys are not the flow's: zoom, Ctrl+Space, letters.
    const int keys[][2] = {{Qt::Key_Up, Qt::ControlModifier},
                           {Qt::Key_Down, Qt::ControlModifier},
                           {Qt::Key_Space, Qt::ControlModifier},
                           {Qt::Key_F, Qt::ControlModifier},
                           {Qt::Key_F3, Qt::NoModifier}};
    for (const auto& key : keys)
        QVERIFY(!r.flow.readingKey(keyEvent(key[0], Qt::KeyboardModifiers(key[1]))));
    QVERIFY(r.loads.requests.empty());
}

void ReadingFlowTest::oneWindowJobAtATime() {
    Rig r;
    QVERIFY(r.open());
    QVERIFY(r.show(1));
    // A load waits: no window job may take its place.
    r.loads.waiting = true;
    r.flow.requestWindow(100);
    QVERIFY(r.loads.jobs.empty());
    r.loads.waiting = false;
    r.flow.requestWindow(200);
    r.flow.requestWindow(300);
    QCOMPARE(r.loads.jobs.size(), size_t(1));
    // The waiting job was replaced by a load: the next request asks again.
    r.flow.forgetWindowJob();
    r.flow.requestWindow(400);
    QCOMPARE(r.loads.jobs.size(), size_t(2));
    // The following page is built again only while nothing loads.
    r.loads.busy = true;
    r.flow.rebuildFollowing();
    QCOMPARE(r.loads.jobs.size(), size_t(2));
    r.loads.busy = false;
    r.flow.rebuildFollowing();
    QCOMPARE(r.loads.jobs.size(), size_t(3));
}

QTEST_MAIN(ReadingFlowTest)
#include "tst_readingflow.moc"
