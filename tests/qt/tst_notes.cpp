// Footnote pop-ups in the real window: a note link shows the note beside it
// (EPUB and FictionBook), pictures scaled and links working; "Go to note"
// jumps; Escape or a click outside closes; links that are no notes still jump.

#include <QBuffer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include "BookFixtures.h"
#include "MainFrameTestSupport.h"
#include "NotePopup.h"
#include "ViewTestTools.h"

using test::Session;
using test::waitFor;

namespace {

std::string png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::string notesBook(const TempDir& dir) {
    // The chapter offers four links. ref1 is marked noteref and points at an aside in notes.xhtml.
    // ref2 is a superscript link to a paragraph at the chapter's end. ref3 is a superscript link
    // to a heading. ref4 is a link of words to the same paragraph as ref2. Thirty filler
    // paragraphs before and after the heading push the targets off the first screen, so a jump
    // changes the scroll.
    const std::string chapter =
        "<h1>Chapter</h1>"
        "<p>A marked note<a id=\"ref1\" epub:type=\"noteref\" href=\"notes.xhtml#n1\">1</a> in the text.</p>"
        "<p>A plain mark<sup><a id=\"ref2\" href=\"#fn2\">2</a></sup> in the text.</p>"
        "<p>A mark to a heading<sup><a id=\"ref3\" href=\"#sec\">3</a></sup> and a word link "
        "<a id=\"ref4\" href=\"#fn2\">see below</a>.</p>" +
        fixture::paragraphs("Filler", 30) + "<h2 id=\"sec\">Section</h2>" + fixture::paragraphs("More", 30) +
        "<p id=\"fn2\">Second note text, in the chapter.</p>";
    // The text outside the aside, and the "Notes" heading, must stay out of the pop-up.
    const std::string notes = "<h1>Notes</h1><aside epub:type=\"footnote\" id=\"n1\"><p>First note text with "
                              "<a href=\"ch1.xhtml#sec\">a link</a> and a picture <img src=\"wide.png\" alt=\"wide\"/>"
                              "</p></aside><p>Other text outside the note.</p>";
    return fixture::writeEpub(dir, "notes.epub", "Notes", {{"ch1.xhtml", chapter}, {"notes.xhtml", notes}},
                              {{"Chapter", "ch1.xhtml", {{"Section", "ch1.xhtml#sec", {}}}}, {"Notes", "notes.xhtml", {}}},
                              {{"OEBPS/wide.png", png(1200, 60)}});
}

// The note link carries type="note" and points at section n1 in the notes body. That section has a
// title "1", its text, and an image pointing at binary #pic, a 30×20 PNG encoded in Base64. Twenty
// filler paragraphs follow the link.
std::string fictionBook(const TempDir& dir) {
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += "<p>Filler paragraph " + std::to_string(i) + " of the FictionBook chapter.</p>";
    return dir.write("notes.fb2",
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
                     "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
                     "<description><title-info><book-title>Noted</book-title></title-info></description>"
                     "<body><section><title><p>Chapter</p></title><p>Text with a note<a l:href=\"#n1\" type=\"note\" "
                     "id=\"fref\">1</a> in it.</p>" +
                         body +
                         "</section></body><body name=\"notes\"><title><p>Notes</p></title><section id=\"n1\"><title>"
                         "<p>1</p></title><p>FictionBook note text.</p><image l:href=\"#pic\"/></section></body>"
                         "<binary id=\"pic\" content-type=\"image/png\">" +
                         QByteArray::fromStdString(png(30, 20)).toBase64().toStdString() + "</binary></FictionBook>");
}

// The box of the words of the element with that id (a link is inline: its words have the boxes).
QRect wordsOf(Session& s, const std::string& id) {
    auto lock = s.view()->lockDocument();
    auto doc = s.view()->document();
    auto el = doc ? viewtest::elementById(doc->root(), id) : nullptr;
    QRect box;
    // The loop collects the placements of leaf elements, which are the word pieces of an inline
    // link. An unknown id leaves a null element on the stack, and the `el &&` guard stops it being
    // dereferenced, so the result is a null QRect. Boxes are in document coordinates.
    std::vector<litehtml::element::ptr> stack{el};
    while (el && !stack.empty()) {
        auto e = stack.back();
        stack.pop_back();
        if (e->get_children_count() == 0)
            box = box.united(viewtest::toRect(e->get_placement()));
        // Children are pushed in forward order, which is harmless because uniting rects does not
        // depend on order.
        for (size_t i = 0; i < e->get_children_count(); ++i)
            stack.push_back(e->get_child(static_cast<int>(i)));
    }
    return box;
}

// Clicks the centre of the element with that id, scrolled into view.
void clickElement(Session& s, const std::string& id) {
    // QVERIFY2 here returns only from this helper, not from the calling test.
    QRect box = wordsOf(s, id);
    QVERIFY2(box.isValid() && box.width() > 0, id.c_str());
    // The page is scrolled so the words sit 100px below the viewport top, or less near the start.
    // processEvents lets the scroll take effect before the click. The click point subtracts the
    // actual scroll offsets, so it stays correct even when the scroll is clamped at the end.
    s.view()->setScrollPosition(std::max(0, box.top() - 100));
    QApplication::processEvents();
    const QPoint at = box.center() - QPoint(s.view()->horizontalScrollBar()->value(), s.view()->scrollPosition());
    QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

tf::NotePopup* popupOf(Session& s) {
    return s.frame->getNotePopup();
}

bool shown(Session& s) {
    // The wait lasts up to 5000 ms and gives false if the pop-up never becomes visible.
    return waitFor([&] { return popupOf(s)->isVisible(); }, 5000);
}

std::string entryShown(Session& s) {
    // The result is the path part of the current address, for example "OEBPS/ch1.xhtml", which the
    // tests compare to tell entries apart.
    return tf::URI(s.view()->current_address()).m_path.str();
}

} // namespace

class NotesTest : public QObject {
    Q_OBJECT
private slots:
    void epubNoteLinksOpenThePopup();
    void goToNoteAndLinksInsideJump();
    void linksThatAreNoNotesStillJump();
    void fictionBookNoteShowsItsSection();
    void popupStaysInTheWindowWithReadableLinks();
};

void NotesTest::popupStaysInTheWindowWithReadableLinks() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(notesBook(dir)));
    // A small window with room on the screen below it.
    s.frame->setGeometry(40, 40, 520, 320);
    tf::ThemeStyle dark;
    dark.theme = tf::ThemeStyle::THEME_DARK;
    s.frame->setReadingStyle(dark);
    s.frame->getContentsTree()->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) == "OEBPS/ch1.xhtml"; }));

    // The link at the foot of the page: the pop-up goes above it, not past the window's edge.
    const QRect link = wordsOf(s, "ref1");
    QVERIFY(link.isValid());
    // The scroll is chosen so that link.bottom minus the scroll equals the viewport height minus
    // 8, which leaves the link's bottom 8px above the viewport's lower edge. A pop-up placed below
    // it would leave the window.
    s.view()->setScrollPosition(std::max(0, link.bottom() - s.view()->viewport()->height() + 8));
    QVERIFY(waitFor([&] { return s.settled(); }));
    const QPoint at = link.center() - QPoint(s.view()->horizontalScrollBar()->value(), s.view()->scrollPosition());
    QVERIFY(s.view()->viewport()->rect().contains(at));
    QTest::mouseClick(s.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(shown(s));
    tf::NotePopup* popup = popupOf(s);
    // The window's rect is taken in global coordinates to match the pop-up's frameGeometry, which
    // is global because the pop-up is a separate top-level widget.
    const QRect window(s.frame->mapToGlobal(QPoint(0, 0)), s.frame->size());
    const QRect placed = popup->frameGeometry();
    QVERIFY2(window.contains(placed),
             qPrintable(QString("pop-up %1,%2 %3x%4 in window %5,%6 %7x%8")
                            .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                            .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));

    // Its link stands out from its dark ground.
    QTextDocument* doc = popup->textView()->document();
    QColor linkColour;
    // The loop takes the foreground colour of the first anchor fragment with a non-empty href. The
    // inner break leaves only the fragment loop, and the outer condition then stops at the next
    // block.
    for (QTextBlock block = doc->begin(); block.isValid() && !linkColour.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor() && !it.fragment().charFormat().anchorHref().isEmpty()) {
                linkColour = it.fragment().charFormat().foreground().color();
                break;
            }
    QVERIFY(linkColour.isValid());
    const QColor ground = popup->textView()->viewport()->palette().color(QPalette::Base);
    // The ground's lightness must be under 80 on the 0–255 scale, and the link must differ from it
    // by over 100. A ground of 30 therefore needs a link lighter than 130.
    QVERIFY(ground.lightness() < 80);
    QVERIFY2(std::abs(linkColour.lightness() - ground.lightness()) > 100,
             qPrintable(linkColour.name() + " on " + ground.name()));
    QTest::keyClick(popup, Qt::Key_Escape);
}

void NotesTest::epubNoteLinksOpenThePopup() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(notesBook(dir)));
    s.frame->getContentsTree()->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) == "OEBPS/ch1.xhtml"; }));

    // Marked by the book, its note in another entry.
    clickElement(s, "ref1");
    QVERIFY(shown(s));
    tf::NotePopup* popup = popupOf(s);
    const QString text = popup->textView()->toPlainText();
    // The note's own text must be present, but neither its sibling paragraph nor the entry's
    // heading, so only the aside is shown.
    QVERIFY2(text.contains("First note text with a link"), qPrintable(text));
    QVERIFY(!text.contains("Other text outside the note"));
    QVERIFY(!text.contains("Notes"));
    // Beside the link, and the page stays where it was.
    QCOMPARE(entryShown(s), std::string("OEBPS/ch1.xhtml"));
    const QRect link = wordsOf(s, "ref1");
    // The link's bottom-left moves from document to viewport coordinates by subtracting the
    // scroll, then to global coordinates. The pop-up passes if its top is within 40px of that
    // point (placed below) or its bottom within 60px (placed above).
    const QPoint linkOnScreen = s.view()->viewport()->mapToGlobal(
        link.bottomLeft() - QPoint(s.view()->horizontalScrollBar()->value(), s.view()->scrollPosition()));
    QVERIFY(std::abs(popup->geometry().top() - linkOnScreen.y()) < 40 ||
            std::abs(popup->geometry().bottom() - linkOnScreen.y()) < 60);
    // The wide picture came from the book, scaled to the pop-up.
    const QVariant picture = popup->textView()->document()->resource(QTextDocument::ImageResource, QUrl("wide.png"));
    const QImage image = picture.value<QImage>();
    QVERIFY(!image.isNull());
    QVERIFY(image.width() < popup->width());
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
    // Escape closes it.
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY(!popup->isVisible());

    // A short superscript mark to a paragraph further on.
    clickElement(s, "ref2");
    QVERIFY(shown(s));
    QCOMPARE(popup->textView()->toPlainText().trimmed(), QString("Second note text, in the chapter."));
    // A click outside closes it.
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    QVERIFY(waitFor([&] { return !popup->isVisible(); }, 5000));
    QCOMPARE(entryShown(s), std::string("OEBPS/ch1.xhtml"));
}

void NotesTest::goToNoteAndLinksInsideJump() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(notesBook(dir)));
    s.frame->getContentsTree()->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) == "OEBPS/ch1.xhtml"; }));
    clickElement(s, "ref1");
    QVERIFY(shown(s));
    // Go closes the pop-up at once and then loads the note's entry.
    QTest::mouseClick(popupOf(s)->goButton(), Qt::LeftButton);
    QVERIFY(!popupOf(s)->isVisible());
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) == "OEBPS/notes.xhtml"; }));

    // The link inside the note leads back into the chapter, at its section.
    s.frame->getContentsTree()->setCurrentLine(1);
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) == "OEBPS/ch1.xhtml"; }));
    clickElement(s, "ref1");
    QVERIFY(shown(s));
    // Emitting anchorClicked stands for a click on the note's link without finding its place in
    // the pop-up.
    emit popupOf(s)->textView()->anchorClicked(QUrl("ch1.xhtml#sec"));
    QVERIFY(!popupOf(s)->isVisible());
    QCOMPARE(entryShown(s), std::string("OEBPS/ch1.xhtml"));
    const int section = s.view()->find_anchor("sec");
    QVERIFY(section > 0);
    // A target near the end cannot reach the top of the viewport, so the expected scroll is the
    // anchor's y clamped to maxScrollPosition, within 2px.
    QVERIFY(waitFor([&] { return std::abs(s.view()->scrollPosition() - std::min(section, s.view()->maxScrollPosition())) <= 2; }));
}

void NotesTest::linksThatAreNoNotesStillJump() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(notesBook(dir)));
    s.frame->getContentsTree()->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) == "OEBPS/ch1.xhtml"; }));
    // The anchors are read before any click, and each case's expectation is clamped the same way
    // as above.
    const int section = s.view()->find_anchor("sec"), note = s.view()->find_anchor("fn2");
    // A superscript mark to a heading, and a link of words: both go there.
    struct Case {
        const char* id;
        int y;
    } cases[] = {{"ref3", section}, {"ref4", note}};
    for (const Case& c : cases) {
        clickElement(s, c.id);
        const int expected = std::min(c.y, s.view()->maxScrollPosition());
        QVERIFY2(waitFor([&] { return s.settled() && std::abs(s.view()->scrollPosition() - expected) <= 2; }), c.id);
        QVERIFY(!popupOf(s)->isVisible());
    }
}

void NotesTest::fictionBookNoteShowsItsSection() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(fictionBook(dir)));
    s.frame->getContentsTree()->setCurrentLine(0);
    // The wait also needs the link to have a placement, since clicking needs its box once the
    // FictionBook page is laid out.
    QVERIFY(waitFor([&] { return s.settled() && tf::URI(s.view()->current_address()).is("fb2") &&
                                 wordsOf(s, "fref").isValid(); }));
    const std::string chapter = entryShown(s);
    clickElement(s, "fref");
    QVERIFY(shown(s));
    const QString text = popupOf(s)->textView()->toPlainText().trimmed();
    // The section's text without its title, and its picture from the book's binaries.
    QCOMPARE(text.left(22), QString("FictionBook note text."));
    const QImage picture =
        popupOf(s)->textView()->document()->resource(QTextDocument::ImageResource, QUrl("#pic")).value<QImage>();
    // The resource key "#pic" matches the image's l:href. The small picture keeps its 30×20 size.
    QCOMPARE(picture.size(), QSize(30, 20));
    QCOMPARE(entryShown(s), chapter);
    QTest::mouseClick(popupOf(s)->goButton(), Qt::LeftButton);
    // Go must leave the chapter's entry, and the note's text must then be painted in the newly
    // shown entry.
    QVERIFY(waitFor([&] { return s.settled() && entryShown(s) != chapter; }));
    QVERIFY(s.view()->paintedText(QRect(0, 0, 2000, 4000)).find("FictionBook note text.") != std::string::npos);
}

QTEST_MAIN(NotesTest)
#include "tst_notes.moc"
