// The window's search part alone: a bare window, a view with one page, the box.

#include <QKeyEvent>
#include <QMainWindow>
#include <QSignalSpy>
#include <QtTest>

#include "HtmlWindow.h"
#include "ReadingTracker.h"
#include "SearchBox.h"
#include "SearchControl.h"
#include "ViewTestTools.h"

namespace {

struct Rig {
    QMainWindow window;
    tf::HtmlWindow* view = new tf::HtmlWindow(&window);
    tf::SearchBox* box = new tf::SearchBox(&window);
    tf::ReadingTracker* tracker = new tf::ReadingTracker(view, &window);
    tf::SearchControl* search = new tf::SearchControl(&window, view, box, tracker);
    TempDir dir;

    Rig() {
        window.setCentralWidget(view);
        window.resize(600, 400);
        window.show();
        // The qualified call skips any setVisible that SearchBox itself defines, so the box starts
        // hidden and the first pageSearch or bookSearchBox call has to show it.
        box->QWidget::setVisible(false);
        // Each test's page has "needle" in exactly two runs, the first and third paragraphs, with
        // none in the middle one.
        viewtest::loadPage(*view, dir,
                           "<html><body><p>One needle here.</p><p>Hay, hay.</p><p>Another needle there.</p>"
                           "</body></html>");
    }
    // Search and tracker are deleted here, before the window's destruction deletes the view they
    // were built on.
    ~Rig() {
        delete search;
        delete tracker;
    }
};

} // namespace

class SearchControlTest : public QObject {
    Q_OBJECT
private slots:
    void pageSearchStepsThroughTheMatchesAndWraps();
    void nothingFoundIsAPassingMessage();
    void theBoxSwitchesBetweenPageAndBookAndTellsTheBar();
};

void SearchControlTest::pageSearchStepsThroughTheMatchesAndWraps() {
    Rig r;
    r.search->pageSearch();
    QVERIFY(r.box->isVisible());
    QVERIFY(!r.box->wholeBook());
    r.box->setText("needle");
    QSignalSpy done(r.search, &tf::SearchControl::messageDone);

    // A null event counts as plain Enter, which steps to the next match.
    r.search->find(nullptr);
    QVERIFY(r.box->searchPos > 0);
    const std::vector<int> first = viewtest::markedRuns(*r.view);
    QVERIFY(!first.empty());
    r.search->find(nullptr);
    const std::vector<int> second = viewtest::markedRuns(*r.view);
    QVERIFY(!second.empty());
    QVERIFY(second.front() > first.front());
    // Shift+Enter goes back to the first; Enter past the last wraps to it.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    // With only two matches, Shift+Enter from the second lands back on the first.
    r.search->find(&shift);
    QCOMPARE(viewtest::markedRuns(*r.view), first);
    // From the first match, the first call moves to the second and the next one wraps to the first
    // again.
    r.search->find(nullptr);
    r.search->find(nullptr);
    QCOMPARE(viewtest::markedRuns(*r.view), first);
    // There were five find calls and each ended one message, so the count is 5.
    QCOMPARE(done.count(), 5);
}

void SearchControlTest::nothingFoundIsAPassingMessage() {
    Rig r;
    r.search->pageSearch();
    r.box->setText("xylophone");
    QSignalSpy message(r.search, &tf::SearchControl::message);
    r.search->find(nullptr);
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.first().first().toString(), QString("Not found on this page: xylophone"));
    // A miss leaves searchPos at 0 and marks no run.
    QCOMPARE(r.box->searchPos, 0);
    QVERIFY(viewtest::markedRuns(*r.view).empty());
    // Escape hides the box and ends the message; the keyword stays.
    QSignalSpy done(r.search, &tf::SearchControl::messageDone);
    QVERIFY(r.search->closeBox());
    QVERIFY(!r.box->isVisible());
    QCOMPARE(done.count(), 1);
    QCOMPARE(r.box->text(), QString("xylophone"));
    // The box is already hidden, so there is nothing to close and the call returns false.
    QVERIFY(!r.search->closeBox());
}

void SearchControlTest::theBoxSwitchesBetweenPageAndBookAndTellsTheBar() {
    Rig r;
    QSignalSpy bar(r.search, &tf::SearchControl::barWanted);
    r.search->bookSearchBox();
    QVERIFY(r.box->isVisible());
    QVERIFY(r.box->wholeBook());
    QCOMPARE(bar.takeFirst().first().toBool(), true);
    // Ctrl+F from the whole-book box switches it to the page, the box staying out.
    r.search->pageSearch();
    QVERIFY(r.box->isVisible());
    QVERIFY(!r.box->wholeBook());
    // Switching the mode of a box that is already out asks nothing new of the bar.
    QVERIFY(bar.isEmpty());
    // Ctrl+F again hides it, and the bar may go.
    r.search->pageSearch();
    QVERIFY(!r.box->isVisible());
    QVERIFY(!bar.isEmpty());
    QCOMPARE(bar.last().first().toBool(), false);
    // Ctrl+Shift+F twice: out and in.
    bar.clear();
    r.search->bookSearchBox();
    // The second call hides the box opened by the first, and the bar is released with false.
    r.search->bookSearchBox();
    QVERIFY(!r.box->isVisible());
    QCOMPARE(bar.last().first().toBool(), false);
}

QTEST_MAIN(SearchControlTest)
#include "tst_searchcontrol.moc"
