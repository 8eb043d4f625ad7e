// The reader's marks in the window, offscreen: a highlight made from a
// selection with the bar, its colour changed and a note added by clicking
// it, painted under its text and kept across zoom, width and theme, a
// bookmark, and the marks panel: its list, filter and jump. Highlights on
// the following page and in a far piece of a long chapter, a note's mark in
// the margin, and the tool bar's bookmark toggle.

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include <climits>

#include "BookFixtures.h"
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

// A short first chapter (the next one shows below its end at once) and a
// second one of many lines; a long chapter of 4000 paragraphs comes last.
std::string writeBook(const TempDir& dir) {
    std::string two, longBody;
    for (int i = 0; i < 60; ++i)
        two += "<p>Second" + std::to_string(i) +
               " chapter words that run across the page and on to the next line of it, line after line.</p>\n";
    for (int i = 0; i < 4000; ++i)
        longBody += "<p id=\"p" + std::to_string(i) + "\">Mark" + std::to_string(i) +
                    " words enough to fill a line or two of the page while the reader moves along it.</p>\n";
    return fixture::writeEpub(dir, "marks.epub", "Marks",
                              {{"one.xhtml", "<p>The opening chapter.</p><p>It is short.</p>"},
                               {"two.xhtml", two},
                               {"long.xhtml", longBody}},
                              {{"One", "one.xhtml", {}}, {"Two", "two.xhtml", {}}, {"Long", "long.xhtml", {}}});
}

bool show(Session& s, const std::string& entry, int y = 0) {
    const tf::String address = test::epubAddress(entry);
    s.frame->loadURI(address);
    if (!s.waitAddress(address))
        return false;
    s.view()->setScrollPosition(y);
    return s.waitSettled();
}

// A highlight of a few words on screen made with the bar; its id (0: none) and the run box where it starts.
long long highlightOnScreen(Session& s, tf::Mark::Style style, QRect& firstRun) {
    tf::MarksController* marks = s.frame->getMarks();
    QPoint from, to;
    long start = 0, end = 0;
    if (!visibleRuns(s, from, to, start, end))
        return 0;
    const size_t before = marks->marks().size();
    drag(s.view()->viewport(), from, to);
    if (!waitFor([&] { return marks->bar()->isVisible(); }))
        return 0;
    auto* button = marks->bar()->findChild<QToolButton*>(QString("markStyle_%1").arg(tf::Mark::styleName(style)));
    if (!button)
        return 0;
    button->click();
    if (marks->marks().size() != before + 1)
        return 0;
    for (const auto& run : s.frame->getTracker()->currentMap()->runs())
        if (run.offset <= start && run.offset + run.length > start)
            firstRun = QRect(run.left, run.top, run.right - run.left, run.bottom - run.top);
    for (const tf::Mark& mark : marks->marks())
        if (mark.start == start && mark.end == end)
            return mark.id;
    return 0;
}

QColor pixel(Session& s, const QRect& box) {
    return s.view()->renderImage(box).pixelColor(1, 0);
}

} // namespace

class MarksTest : public QObject {
    Q_OBJECT
private slots:
    void highlightNotePanelAndJump();
    void highlightsOnTheFollowingPage();
    void highlightInAFarPieceOfALongChapter();
    void aNotesMarkInTheMargin();
    void toolBarBookmarkToggle();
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

void MarksTest::highlightsOnTheFollowingPage() {
    TempDir dir;
    Session s;
    s.frame->resize(900, 700);
    QVERIFY(s.open(writeBook(dir)));
    tf::MarksController* marks = s.frame->getMarks();
    QVERIFY(waitFor([&] { return marks->ready(); }));

    // Made in the second chapter, where it is the page shown.
    QVERIFY(show(s, "OEBPS/two.xhtml"));
    QRect run;
    const long long id = highlightOnScreen(s, tf::Mark::GREEN, run);
    QVERIFY(id > 0);
    const QColor page = s.view()->pageColor();
    QVERIFY(waitFor([&] { return pixel(s, run) == tf::MarkBar::inkOf(tf::Mark::GREEN, page); }));
    const QImage onItsPage = s.view()->renderImage(run.adjusted(-4, -4, 4, 4));

    // The first chapter, with the second painted below its end: the same picture at the same place in it.
    QVERIFY(show(s, "OEBPS/one.xhtml"));
    const tf::String two = test::epubAddress("OEBPS/two.xhtml");
    QVERIFY(waitFor([&] { return s.view()->followingAddress() == two; }));
    auto below = [&](const QRect& box) { return box.translated(0, s.view()->followingTop()); };
    QVERIFY(waitFor([&] { return s.view()->renderImage(below(run.adjusted(-4, -4, 4, 4))) == onItsPage; }));

    // Another colour, another theme: repainted there; removed: gone.
    QVERIFY(marks->setStyle(id, tf::Mark::BLUE));
    QVERIFY(waitFor([&] { return pixel(s, below(run)) == tf::MarkBar::inkOf(tf::Mark::BLUE, page); }));
    tf::ThemeStyle dark;
    dark.theme = tf::ThemeStyle::THEME_DARK;
    s.frame->setReadingStyle(dark);
    QVERIFY(waitFor([&] {
        return s.settled() && s.view()->pageColor() != page && s.view()->followingAddress() == two &&
               pixel(s, below(run)) == tf::MarkBar::inkOf(tf::Mark::BLUE, s.view()->pageColor());
    }));
    QVERIFY(marks->remove(id));
    QVERIFY(waitFor([&] { return pixel(s, below(run)) == s.view()->pageColor(); }));
}

void MarksTest::highlightInAFarPieceOfALongChapter() {
    TempDir dir;
    Session s;
    s.frame->resize(900, 700);
    QVERIFY(s.open(writeBook(dir)));
    tf::MarksController* marks = s.frame->getMarks();
    QVERIFY(waitFor([&] { return marks->ready(); }));
    auto at = [&](int paragraph) {
        const tf::String address = test::epubAddress("OEBPS/long.xhtml#p" + std::to_string(paragraph));
        s.frame->loadURI(address);
        // A jump inside the chapter shown may keep the address it was shown with: the place tells.
        return waitFor([&] {
            if (!s.settled() || s.frame->getTracker()->currentEntry() != 2)
                return false;
            const tf::TextAnchorMap* map = s.frame->getTracker()->currentMap();
            const std::string word = "Mark" + std::to_string(paragraph) + " ";
            const long offset = static_cast<long>(s.frame->getTracker()->book()->text(2)->find(
                std::u32string(word.begin(), word.end())));
            const int top = map ? map->topOf(offset) : -1;
            return top >= s.view()->scrollPosition() && top < s.view()->scrollPosition() + s.view()->pageSize();
        });
    };
    QVERIFY(at(3500));
    tf::Renderer::WindowSpan span;
    QVERIFY(s.view()->window_span(span) && span.above);
    QRect run;
    const long long id = highlightOnScreen(s, tf::Mark::PINK, run);
    QVERIFY(id > 0);
    const long start = marks->find(id)->start;
    QVERIFY(waitFor([&] { return paintedAt(s, start) == tf::MarkBar::inkOf(tf::Mark::PINK, s.view()->pageColor()); }));

    // The chapter's top, then back: its piece laid out again, the highlight on its text.
    QVERIFY(at(5));
    QVERIFY(at(3500));
    QVERIFY(waitFor([&] { return paintedAt(s, start) == tf::MarkBar::inkOf(tf::Mark::PINK, s.view()->pageColor()); }));
}

void MarksTest::aNotesMarkInTheMargin() {
    TempDir dir;
    Session s;
    s.frame->resize(900, 700);
    QVERIFY(s.open(writeBook(dir)));
    tf::MarksController* marks = s.frame->getMarks();
    QVERIFY(waitFor([&] { return marks->ready(); }));
    QVERIFY(show(s, "OEBPS/two.xhtml"));
    QRect run;
    const long long plain = highlightOnScreen(s, tf::Mark::YELLOW, run);
    QVERIFY(plain > 0);
    s.view()->setScrollPosition(s.view()->scrollPosition() + s.view()->pageSize() / 2);
    QVERIFY(s.waitSettled());
    QRect noted;
    const long long id = highlightOnScreen(s, tf::Mark::PURPLE, noted);
    QVERIFY(id > 0);
    QVERIFY(marks->setNote(id, "Look here"));

    // Something painted beside the first line, outside the text column (found by its pixels).
    auto margin = [&](const QRect& line) {
        const tf::TextAnchorMap* map = s.frame->getTracker()->currentMap();
        int left = INT_MAX, right = INT_MIN;
        for (const auto& r : map->runs()) {
            left = std::min(left, r.left);
            right = std::max(right, r.right);
        }
        const int width = s.view()->documentSize().width();
        const QImage image = s.view()->renderImage(QRect(0, line.top(), width, line.height()));
        QRect found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((x < left - 1 || x > right + 1) && image.pixelColor(x, y) != s.view()->pageColor())
                    found = found.united(QRect(x, line.top() + y, 1, 1));
        return found;
    };
    for (tf::ThemeStyle::Theme theme : {tf::ThemeStyle::THEME_LIGHT, tf::ThemeStyle::THEME_SEPIA, tf::ThemeStyle::THEME_DARK}) {
        tf::ThemeStyle style;
        style.theme = theme;
        const QColor before = s.view()->pageColor();
        s.frame->setReadingStyle(style);
        QVERIFY(waitFor([&] { return s.settled() && (theme == tf::ThemeStyle::THEME_LIGHT || s.view()->pageColor() != before); }));
        // The lines stay where they were: the runs of the two highlights are found again.
        for (const auto& r : s.frame->getTracker()->currentMap()->runs()) {
            if (r.offset <= marks->find(id)->start && r.offset + r.length > marks->find(id)->start)
                noted = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (r.offset <= marks->find(plain)->start && r.offset + r.length > marks->find(plain)->start)
                run = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        QRect mark;
        QVERIFY(waitFor([&] { return !(mark = margin(noted)).isEmpty(); }));
        QVERIFY2(margin(run).isEmpty(), "a highlight without a note has no mark");
        for (const auto& r : s.frame->getTracker()->currentMap()->runs())
            QVERIFY(!QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).intersects(mark));
        QVERIFY(mark.width() >= 6 && mark.height() >= 6);

        // Hovered: the note; clicked: the bar for its highlight.
        s.view()->setScrollPosition(std::max(0, mark.top() - 100));
        QVERIFY(s.waitSettled());
        const QPoint at = mark.center() - QPoint(0, s.view()->scrollPosition());
        QHelpEvent help(QEvent::ToolTip, at, s.view()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(s.view()->viewport(), &help);
        QVERIFY(waitFor([] { return QToolTip::isVisible(); }));
        QCOMPARE(QToolTip::text(), QString("Look here"));
        QToolTip::hideText();
        marks->bar()->hide();
        QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(waitFor([&] { return marks->bar()->isVisible() && marks->bar()->markId() == id; }));
        marks->bar()->hide();
    }
    // The note taken away: the mark goes.
    QVERIFY(marks->setNote(id, ""));
    QVERIFY(waitFor([&] { return margin(noted).isEmpty(); }));
}

void MarksTest::toolBarBookmarkToggle() {
    TempDir dir;
    Session s;
    s.frame->resize(900, 700);
    tf::MarksController* marks = s.frame->getMarks();
    QAction* toggle = marks->bookmarkAction();
    auto* button = qobject_cast<QToolButton*>(s.frame->getToolSet()->widgetForAction(toggle));
    QVERIFY(button);
    QVERIFY(toggle->isCheckable());
    QVERIFY(!toggle->icon().isNull());
    QVERIFY(!toggle->isEnabled()); // the home page

    QVERIFY(s.open(writeBook(dir)));
    QVERIFY(waitFor([&] { return marks->ready(); }));
    QVERIFY(show(s, "OEBPS/two.xhtml", 300));
    QVERIFY(toggle->isEnabled());
    QVERIFY(!toggle->isChecked());
    button->click();
    QCOMPARE(marks->marks().size(), size_t(1));
    QCOMPARE(marks->marks().front().kind, tf::Mark::BOOKMARK);
    QVERIFY(toggle->isChecked());
    const int place = s.view()->scrollPosition();

    // It follows the view: scrolled away, another chapter, and back.
    s.view()->setScrollPosition(place + s.view()->pageSize());
    QVERIFY(waitFor([&] { return !toggle->isChecked(); }));
    s.view()->setScrollPosition(place);
    QVERIFY(waitFor([&] { return toggle->isChecked(); }));
    QVERIFY(show(s, "OEBPS/one.xhtml"));
    QVERIFY(waitFor([&] { return !toggle->isChecked(); }));
    QVERIFY(show(s, "OEBPS/two.xhtml", place));
    QVERIFY(waitFor([&] { return toggle->isChecked(); }));

    // Ctrl+D takes it away as the button does; the button puts it back.
    QTest::keyClick(s.frame.get(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(marks->marks().empty());
    QVERIFY(!toggle->isChecked());
    button->click();
    QCOMPARE(marks->marks().size(), size_t(1));
    QVERIFY(toggle->isChecked());
    button->click();
    QVERIFY(marks->marks().empty());
    QVERIFY(!toggle->isChecked());

    s.frame->onFileClose();
    QVERIFY(waitFor([&] { return s.view()->isHomePageShown(); }));
    QVERIFY(!toggle->isEnabled());
}

QTEST_MAIN(MarksTest)
#include "tst_marks.moc"
