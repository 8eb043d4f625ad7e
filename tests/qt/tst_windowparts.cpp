// The window's own pieces alone: the split between the contents panel and the
// page, and the status bar.

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QtTest>

#include <cstdlib>
#include <thread>

#include "ContentsSplit.h"
#include "SearchBox.h"
#include "StatusArea.h"

class WindowPartsTest : public QObject {
    Q_OBJECT
private slots:
    void thePanelKeepsItsWidthWhileOutOfSight();
    void theHomePageHidesThePanelUntilTheNextBook();
    void passingMessagesGiveWayToTheStatus();
};

namespace {

struct SplitRig {
    QSplitter bar{Qt::Horizontal};
    QWidget* panel = new QWidget(&bar);
    QWidget* page = new QWidget(&bar);
    tf::ContentsSplit* split = new tf::ContentsSplit(&bar);
    SplitRig() {
        bar.addWidget(panel);
        bar.addWidget(page);
        bar.resize(1000, 400);
        bar.show();
        split->setBarPosition(0);
    }
    int panelWidth() const { return bar.sizes().value(0); }
};

// The bar's handle takes a few pixels off what setSizes is given.
bool near(int width, int wanted) {
    return std::abs(width - wanted) <= 6;
}

} // namespace

void WindowPartsTest::thePanelKeepsItsWidthWhileOutOfSight() {
    SplitRig r;
    QVERIFY(QTest::qWaitForWindowExposed(&r.bar));
    QCOMPARE(r.split->barPosition(), 0);
    // Never shown: a fifth of the bar.
    QVERIFY(r.split->toggle());
    QCOMPARE(r.split->barPosition(), 20);
    r.bar.setSizes({300, 700});
    QVERIFY(r.split->toggle());
    QCOMPARE(r.split->barPosition(), 0);
    QVERIFY(r.split->toggle());
    QVERIFY(near(r.panelWidth(), 300));
    // Full screen: the page alone, and the panel back as it was.
    r.split->enterFullScreen();
    QCOMPARE(r.split->barPosition(), 0);
    QVERIFY(r.split->rememberShown());
    QVERIFY(near(r.split->rememberWidth(), 300));
    r.split->leaveFullScreen();
    QVERIFY(near(r.panelWidth(), 300));
    // Remembered as shown: shown once the window is laid out.
    r.split->show(false);
    r.split->restore(250, true);
    QVERIFY(r.split->pending());
    QVERIFY(r.split->showPending());
    QVERIFY(near(r.panelWidth(), 250));
    QVERIFY(!r.split->showPending());
}

void WindowPartsTest::theHomePageHidesThePanelUntilTheNextBook() {
    SplitRig r;
    QVERIFY(QTest::qWaitForWindowExposed(&r.bar));
    // The reader drags the panel to its width.
    r.bar.setSizes({280, 720});
    emit r.bar.splitterMoved(r.panelWidth(), 1);
    r.split->forBook(false, false);
    QVERIFY(r.panel->isHidden());
    QVERIFY(near(r.split->rememberWidth(), 280));
    // A toggle on the home page waits for the book: no new layout now.
    QVERIFY(!r.split->toggle());
    QVERIFY(r.panel->isHidden());
    QVERIFY(!r.split->rememberShown());
    QVERIFY(!r.split->toggle());
    r.split->forBook(true, false);
    QVERIFY(!r.panel->isHidden());
    QVERIFY(near(r.panelWidth(), 280));
    // In full screen the book's panel waits for the window to leave it.
    r.split->forBook(false, false);
    r.split->forBook(true, true);
    QCOMPARE(r.split->barPosition(), 0);
    r.split->leaveFullScreen();
    QVERIFY(near(r.panelWidth(), 280));
}

void WindowPartsTest::passingMessagesGiveWayToTheStatus() {
    QMainWindow window;
    tf::StatusArea status(window.statusBar(), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(status.text(), QString("Orinel Reader"));
    QVERIFY(!status.searchBox()->isVisible());
    status.setStatus("A Book");
    status.showMessage("Not found on this page: x");
    QCOMPARE(status.text(), QString("Not found on this page: x"));
    status.restore();
    QCOMPARE(status.text(), QString("A Book"));

    // Progress from the loader's thread shows once the window thread runs.
    QVERIFY(!status.progressBar()->isVisible());
    std::thread([&] { status.setProgress(40); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(status.progressBar()->isVisible(), 10000);
    QCOMPARE(status.progressBar()->value(), 40);
    // Only the latest of several reports is applied.
    status.setProgress(80);
    status.setProgress(0);
    QTRY_VERIFY_WITH_TIMEOUT(!status.progressBar()->isVisible(), 10000);

    status.showZoom(120);
    QVERIFY(status.zoomLabel()->isVisible());
    QCOMPARE(status.zoomLabel()->text(), QString("Zoom 120 %"));
    status.showZoom(0);
    QVERIFY(!status.zoomLabel()->isVisible());
}

QTEST_MAIN(WindowPartsTest)
#include "tst_windowparts.moc"
