// The reader's marks in the window, offscreen: a highlight made from a
// selection with the bar, its colour changed and a note added by clicking
// it, painted under its text and kept across zoom, width and theme, a
// bookmark, and the marks panel: its list, filter and jump.

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "MainFrameTestSupport.h"
#include "MarkBar.h"
#include "MarksController.h"
#include "MarksPanel.h"
#include "ReadingTracker.h"
#include "src/BookTextCache.h"
#include "src/MarkStore.h"
#include "src/TextAnchorMap.h"
#include "src/ThemeStyle.h"
#include "utility/DataStore.h"
#include "utility/FoldedText.h"

using test::Session;
using test::waitFor;

namespace {

std::string bookPath(const char* name) {
    return QFileInfo(QString::fromStdString(corpus_path(name))).absoluteFilePath().toStdString();
}

// Two runs on screen a few words apart: where a drag selects from and to (viewport points).
bool visibleRuns(Session& s, QPoint& from, QPoint& to, long& start, long& end) {
    const tf::TextAnchorMap* map = s.frame->getTracker()->currentMap();
    if (!map)
        return false;
    const int top = s.view()->scrollPosition(), height = s.view()->pageSize();
    const auto& runs = map->runs();
    for (size_t i = 0; i + 6 < runs.size(); ++i) {
        const auto& a = runs[i];
        const auto& b = runs[i + 4];
        if (a.top < top + 40 || b.bottom > top + height - 40 || a.length < 3 || b.top != a.top)
            continue;
        from = QPoint(a.left + 1, a.top + (a.bottom - a.top) / 2 - top);
        to = QPoint(b.right - 1, b.top + (b.bottom - b.top) / 2 - top);
        start = a.offset;
        end = b.offset + b.length;
        return true;
    }
    return false;
}

void drag(QWidget* viewport, const QPoint& from, const QPoint& to) {
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // The pointer moves through the words in between, as a hand does.
    for (const QPoint& at : {from + QPoint(1, 0), (from + to) / 2, to}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// The colour painted at the top left of the run that shows text offset `offset` of the entry on screen.
QColor paintedAt(Session& s, long offset) {
    const tf::TextAnchorMap* map = s.frame->getTracker()->currentMap();
    if (!map)
        return QColor();
    for (const auto& run : map->runs()) {
        if (run.offset + run.length <= offset)
            continue;
        const QImage image = s.view()->renderImage(QRect(run.left, run.top, run.right - run.left, run.bottom - run.top));
        return image.pixelColor(1, 0);
    }
    return QColor();
}

void click(QWidget* bar, const char* name) {
    auto* button = bar->findChild<QToolButton*>(name);
    QVERIFY2(button, name);
    button->click();
}

std::vector<tf::Mark> storedMarks(const std::string& dataHome, const std::string& path) {
    tf::DataStore store(dataHome + "/OrinelReader/data.db");
    tf::MarkStore marks(store);
    const long long id = marks.bookId({path, "", tf::MarkStore::contentHash(path)}, false);
    return id > 0 ? marks.marks(id) : std::vector<tf::Mark>();
}

} // namespace

class MarksTest : public QObject {
    Q_OBJECT
private slots:
    void highlightNotePanelAndJump();
};

void MarksTest::highlightNotePanelAndJump() {
    Session s;
    s.frame->resize(900, 700);
    const std::string path = bookPath("epub2-pg11-alice.epub");
    QVERIFY(s.open(path));
    tf::MarksController* marks = s.frame->getMarks();
    QVERIFY(waitFor([&] { return marks->ready(); }));
    const std::string entry = test::readBook("epub", path).spine.at(2).first;
    s.frame->loadURI(test::epubAddress(entry));
    QVERIFY(s.waitAddress(test::epubAddress(entry)));
    s.view()->setScrollPosition(s.view()->pageSize());
    QVERIFY(s.waitSettled());

    // Selected by a drag, highlighted with the bar that comes up beside it.
    QPoint from, to;
    long start = 0, end = 0;
    QVERIFY(visibleRuns(s, from, to, start, end));
    drag(s.view()->viewport(), from, to);
    QVERIFY(waitFor([&] { return marks->bar()->isVisible(); }));
    QCOMPARE(marks->bar()->markId(), 0LL);
    click(marks->bar(), "markStyle_green");
    QCOMPARE(marks->marks().size(), size_t(1));
    const tf::Mark made = marks->marks().front();
    QCOMPARE(made.start, start);
    QCOMPARE(made.end, end);
    const std::u32string text = *s.frame->getTracker()->book()->text(2);
    QCOMPARE(made.quote, tf::FoldedText::encode(text, static_cast<size_t>(start), static_cast<size_t>(end)));
    // Written at once.
    QCOMPARE(storedMarks(s.dir.path, path).size(), size_t(1));
    const QColor page = s.view()->pageColor();
    QVERIFY(waitFor([&] { return paintedAt(s, start) == tf::MarkBar::inkOf(tf::Mark::GREEN, page); }));

    // A click on it brings the bar for it: another colour, a note.
    QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(2, 0));
    QVERIFY(waitFor([&] { return marks->bar()->isVisible() && marks->bar()->markId() == made.id; }));
    click(marks->bar(), "markStyle_blue");
    QCOMPARE(marks->find(made.id)->style, tf::Mark::BLUE);
    QVERIFY(waitFor([&] { return paintedAt(s, start) == tf::MarkBar::inkOf(tf::Mark::BLUE, page); }));
    marks->setAsk([](const QString&, QString& text) {
        text = "A note on the Caf\u00e9\nof two lines";
        return true;
    });
    marks->bar()->showFor(s.view()->viewport()->mapToGlobal(from), made.id);
    click(marks->bar(), "markNote");
    QCOMPARE(marks->find(made.id)->note, std::string("A note on the Caf\xc3\xa9\nof two lines"));
    QCOMPARE(storedMarks(s.dir.path, path).front().note, marks->find(made.id)->note);
    QCOMPARE(storedMarks(s.dir.path, path).front().style, tf::Mark::BLUE);

    // Painted on its text after zoom, width and theme.
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"zoom in", [&] { s.frame->onZoomIn(); }},
        {"narrower", [&] { s.frame->resize(620, 700); }},
        {"dark", [&] {
             tf::ThemeStyle dark;
             dark.theme = tf::ThemeStyle::THEME_DARK;
             s.frame->setReadingStyle(dark);
         }},
    };
    for (const Step& step : steps) {
        const QSize before = s.view()->documentSize();
        const QColor pageBefore = s.view()->pageColor();
        step.change();
        QVERIFY2(waitFor([&] {
                     return s.settled() &&
                            (s.view()->documentSize() != before || s.view()->pageColor() != pageBefore);
                 }),
                 step.what);
        const QColor ink = tf::MarkBar::inkOf(tf::Mark::BLUE, s.view()->pageColor());
        QVERIFY2(waitFor([&] { return paintedAt(s, start) == ink; }), step.what);
    }

    // A bookmark at the top of the view (Ctrl+D), and again: taken away.
    QTest::keyClick(s.frame.get(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(marks->marks().size(), size_t(2));
    QVERIFY(marks->toggleBookmark());
    QCOMPARE(marks->marks().size(), size_t(1));
    QVERIFY(marks->toggleBookmark());
    QCOMPARE(marks->marks().size(), size_t(2));
    QCOMPARE(storedMarks(s.dir.path, path).size(), size_t(2));

    // H highlights the selection in yellow.
    QPoint from2, to2;
    long start2 = 0, end2 = 0;
    s.view()->setScrollPosition(s.view()->scrollPosition() + s.view()->pageSize() / 2);
    QVERIFY(s.waitSettled());
    QVERIFY(visibleRuns(s, from2, to2, start2, end2));
    drag(s.view()->viewport(), from2, to2);
    QVERIFY(waitFor([&] { return marks->bar()->isVisible(); }));
    marks->bar()->hide();
    QTest::keyClick(s.frame.get(), Qt::Key_H);
    QCOMPARE(marks->marks().size(), size_t(3));
    long long pressed = 0;
    for (const tf::Mark& m : marks->marks())
        if (m.kind == tf::Mark::HIGHLIGHT && m.start == start2 && m.end == end2 && m.style == tf::Mark::YELLOW)
            pressed = m.id;
    QVERIFY(pressed > 0);
    QVERIFY(marks->remove(pressed));
    QCOMPARE(marks->marks().size(), size_t(2));

    // The panel: Ctrl+Shift+M, a group with both, the filter by text (accents aside) and colour.
    QVERIFY(!marks->dock()->isVisible());
    QTest::keyClick(s.frame.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(waitFor([&] { return marks->dock()->isVisible(); }));
    QCOMPARE(marks->dock()->windowTitle(), QString("Marks (2)"));
    tf::MarksPanel* panel = marks->panel();
    QCOMPARE(panel->shownCount(), 2);
    panel->filter()->setText("CAFE");
    QCOMPARE(panel->shownCount(), 1);
    panel->filter()->clear();
    panel->colours()->setCurrentIndex(1 + tf::Mark::GREEN);
    QCOMPARE(panel->shownCount(), 0);
    panel->colours()->setCurrentIndex(1 + tf::Mark::BLUE);
    QCOMPARE(panel->shownCount(), 1);
    panel->colours()->setCurrentIndex(0);

    // A click in the list goes there from another chapter.
    const std::string other = test::readBook("epub", path).spine.at(5).first;
    s.frame->loadURI(test::epubAddress(other));
    QVERIFY(s.waitAddress(test::epubAddress(other)));
    QTreeWidgetItem* item = nullptr;
    for (int g = 0; g < panel->list()->topLevelItemCount() && !item; ++g)
        for (int k = 0; k < panel->list()->topLevelItem(g)->childCount(); ++k)
            if (panel->list()->topLevelItem(g)->child(k)->text(0).contains("A note on the"))
                item = panel->list()->topLevelItem(g)->child(k);
    QVERIFY(item);
    panel->list()->scrollToItem(item);
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      panel->list()->visualItemRect(item).center());
    QVERIFY(s.waitAddress(test::epubAddress(entry)));
    QVERIFY(waitFor([&] {
        const tf::TextAnchorMap* map = s.frame->getTracker()->currentMap();
        const tf::TextAnchorMap::Run* run = nullptr;
        for (size_t i = 0; map && i < s.view()->textRangeSize(); ++i)
            if (s.view()->isRunMarked(i) && (run = map->runOfIndex(static_cast<int>(i))))
                break;
        return run && run->offset == start && run->top >= s.view()->scrollPosition() &&
               run->bottom <= s.view()->scrollPosition() + s.view()->pageSize();
    }));

    // Removed from the list: gone from the library too.
    QVERIFY(marks->remove(made.id));
    QCOMPARE(storedMarks(s.dir.path, path).size(), size_t(1));
    QCOMPARE(marks->dock()->windowTitle(), QString("Marks (1)"));

    // The book removed from the library: asked whether to keep its marks.
    s.frame->onFileClose();
    s.answer = true;
    s.frame->onDeleteEntry(path);
    QVERIFY(!s.questions.empty() && s.questions.back().contains("Keep the 1 marks"));
    QCOMPARE(storedMarks(s.dir.path, path).size(), size_t(1));
    s.answer = false;
    s.frame->onDeleteEntry(path);
    QVERIFY(storedMarks(s.dir.path, path).empty());
}

QTEST_MAIN(MarksTest)
#include "tst_marks.moc"
