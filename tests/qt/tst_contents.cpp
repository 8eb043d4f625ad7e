// The contents panel as a tree: nesting by depth, the chapter and section
// being read marked and kept in view while the reader moves, the filter box;
// the book's other navigation lists beside it, and going to a printed page.

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

#include "BookFixtures.h"
#include "ContentsTree.h"
#include "MainFrameTestSupport.h"

using test::Session;
using test::waitFor;

namespace {

std::string nestedBook(const TempDir& dir) {
    using fixture::paragraphs;
    return fixture::writeEpub(
        dir, "nested.epub", "Nested",
        {{"ch1.xhtml", "<h1>Chapter One</h1><div id=\"s1a\"><h2>Part A</h2>" + paragraphs("A", 40) +
                           "</div><div id=\"s1b\"><h2>Part B</h2>" + paragraphs("B", 40) + "</div>"},
         {"ch2.xhtml", "<h1>Chapter Two</h1>" + paragraphs("Two", 5) + "<div id=\"s2a\"><h2>Part C</h2>" +
                           paragraphs("C", 40) + "</div>"},
         {"ch3.xhtml", "<h1>An unlisted page</h1>" + paragraphs("D", 5)}},
        {{"One", "ch1.xhtml", {{"Part A", "ch1.xhtml#s1a", {}}, {"Part B", "ch1.xhtml#s1b", {}}}},
         {"Two", "ch2.xhtml", {{"Part C", "ch2.xhtml#s2a", {}}}}});
}

// A book of two long chapters with page marks and a figure; its contents in
// an NCX, which may carry more (`ncxMore`), and a navigation document when
// `navDocument` is not empty.
std::string listsBook(const TempDir& dir, const std::string& name, const std::string& navDocument,
                      const std::string& ncxMore) {
    using fixture::paragraphs;
    auto chapter = [](const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
               "<title>c</title></head><body>" + body + "</body></html>";
    };
    std::string manifest = "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
                           "<item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                           "<item id=\"c2\" href=\"ch2.xhtml\" media-type=\"application/xhtml+xml\"/>";
    std::vector<ZipMember> members = {
        {"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
        {"OEBPS/ch1.xhtml", chapter("<h1 id=\"p1\">One</h1>" + paragraphs("One", 30) + "<p id=\"p2\">Page two starts here</p>" +
                                    paragraphs("More", 30))},
        {"OEBPS/ch2.xhtml", chapter("<h1>Two</h1>" + paragraphs("Two", 30) + "<p id=\"fig1\">A figure</p>" +
                                    paragraphs("Rest", 10) + "<p id=\"p9\">Page nine starts here</p>" +
                                    paragraphs("End", 30))},
        {"OEBPS/toc.ncx", "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                          "version=\"2005-1\"><navMap><navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>One"
                          "</text></navLabel><content src=\"ch1.xhtml\"/></navPoint><navPoint id=\"n2\" "
                          "playOrder=\"2\"><navLabel><text>Two</text></navLabel><content src=\"ch2.xhtml\"/>"
                          "</navPoint></navMap>" + ncxMore + "</ncx>"},
    };
    if (!navDocument.empty()) {
        manifest += "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>";
        members.push_back({"OEBPS/nav.xhtml", navDocument});
    }
    members.push_back({"OEBPS/content.opf",
                       "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                       "unique-identifier=\"uid\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>"
                       "Lists</dc:title><dc:identifier id=\"uid\">" + name + "</dc:identifier></metadata><manifest>" +
                           manifest + "</manifest><spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/>"
                           "</spine></package>"});
    const std::string path = dir.path + "/" + name;
    return write_zip(path, members) ? path : std::string();
}

const char* const kNavDocument =
    "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Nav</title></head><body>"
    "<nav epub:type=\"toc\"><ol><li><a href=\"ch1.xhtml\">One</a></li><li><a href=\"ch2.xhtml\">Two</a></li></ol></nav>"
    "<nav epub:type=\"landmarks\"><ol><li><a epub:type=\"bodymatter\" href=\"ch1.xhtml\">Start of reading</a></li>"
    "</ol></nav>"
    "<nav epub:type=\"page-list\" hidden=\"\"><ol><li><a href=\"ch1.xhtml#p1\">1</a></li>"
    "<li><a href=\"ch1.xhtml#p2\">2</a></li><li><a href=\"ch2.xhtml#p9\">9</a></li></ol></nav>"
    "<nav epub:type=\"loi\"><h2>Figures</h2><ol><li><a href=\"ch2.xhtml#fig1\">A figure</a></li></ol></nav>"
    "</body></html>";

// The view shows `entry` scrolled to the element with `id`.
bool showsPlace(Session& s, const std::string& entry, const std::string& id) {
    return waitFor([&] {
        if (!s.settled() || tf::URI(s.view()->current_address()).member().str() != entry)
            return false;
        const int y = s.view()->find_anchor(id);
        return y > 0 && std::abs(s.view()->scrollPosition() - y) <= 2;
    });
}

bool bold(tf::ContentsTree* tree, int line) {
    return tree->itemOf(line) && tree->itemOf(line)->font(0).bold();
}

// The line's row lies inside the tree's visible area.
bool inView(tf::ContentsTree* tree, int line) {
    QTreeWidgetItem* item = tree->itemOf(line);
    const QRect row = tree->tree()->visualItemRect(item);
    return item && row.isValid() && tree->tree()->viewport()->rect().contains(row.center());
}

} // namespace

class ContentsTest : public QObject {
    Q_OBJECT
private slots:
    void nestedByDepthAndCollapsible();
    void marksFollowTheReadingPosition();
    void filterKeepsMatchesAndTheirBranches();
    void otherListsBesideTheContents();
    void goToAPrintedPage();
    void linksIntoPlaces();
};

void ContentsTest::nestedByDepthAndCollapsible() {
    Session s;
    TempDir dir;
    const std::string path = nestedBook(dir);
    QVERIFY(s.open(path));
    tf::ContentsTree* tree = s.frame->getContentsTree();
    QCOMPARE(tree->count(), 5);
    QCOMPARE(tree->tree()->topLevelItemCount(), 2);
    const int depths[] = {0, 1, 1, 0, 1};
    const char* labels[] = {"One", "Part A", "Part B", "Two", "Part C"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tree->depth(i), depths[i]);
        QCOMPARE(tree->label(i), QString(labels[i]));
    }
    QCOMPARE(tree->itemOf(2)->parent(), tree->itemOf(0));
    QCOMPARE(tree->itemOf(4)->parent(), tree->itemOf(3));
    tree->itemOf(0)->setExpanded(true);
    QVERIFY(tree->itemOf(0)->isExpanded());
    tree->itemOf(0)->setExpanded(false);
    QVERIFY(!tree->itemOf(0)->isExpanded());
    // A child line opens its place inside the chapter.
    tree->setCurrentLine(2);
    QVERIFY(waitFor([&] { return s.settled() && tf::URI(s.view()->current_address()).m_path.str() == "OEBPS/ch1.xhtml"; }));
    const int partB = s.view()->find_anchor("s1b");
    QVERIFY(partB > 0);
    QVERIFY(waitFor([&] { return s.settled() && std::abs(s.view()->scrollPosition() - partB) <= 2; }));

    // Depths that jump or run beyond all reason still make a tree.
    tree->setBook({{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}}, {3, 0, 5000, 1}, {});
    QCOMPARE(tree->depth(0), 0);
    QCOMPARE(tree->depth(2), 1);
    QCOMPARE(tree->depth(3), 1);
}

void ContentsTest::marksFollowTheReadingPosition() {
    Session s;
    TempDir dir;
    const std::string path = nestedBook(dir);
    QVERIFY(s.open(path));
    s.frame->onTogglePanel();
    tf::ContentsTree* tree = s.frame->getContentsTree();
    // The cover page is no chapter.
    QCOMPARE(tree->readingChapter(), -1);

    tree->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && tree->readingChapter() == 0; }));
    // At the top of chapter one, its first part is what is being read.
    QVERIFY(waitFor([&] { return tree->readingSection() == 1; }));
    QVERIFY(bold(tree, 0) && bold(tree, 1));
    QVERIFY(!bold(tree, 2) && !bold(tree, 3));
    QVERIFY(tree->itemOf(0)->isExpanded());

    // Scrolling into part B moves the section mark, not the chapter's.
    s.view()->setScrollPosition(s.view()->find_anchor("s1b") + 50);
    QVERIFY(waitFor([&] { return tree->readingSection() == 2; }));
    QCOMPARE(tree->readingChapter(), 0);
    QVERIFY(bold(tree, 2) && !bold(tree, 1));
    QVERIFY(inView(tree, 2));
    // The line picked at first does not stay highlighted beside the one being read.
    QCOMPARE(tree->tree()->currentItem(), tree->itemOf(2));
    QCOMPARE(tree->tree()->selectedItems().size(), 1);
    // Choosing the line being read, already current, goes to its start again:
    // by a click, and from code.
    for (bool click : {true, false}) {
        s.view()->setScrollPosition(s.view()->find_anchor("s1b") + 300);
        QVERIFY(waitFor([&] { return s.view()->scrollPosition() > s.view()->find_anchor("s1b") + 200; }));
        // The marks follow the scroll a moment later.
        QVERIFY(waitFor([&] { return tree->tree()->currentItem() == tree->itemOf(2) && tree->readingSection() == 2; }));
        if (click) {
            QTreeWidgetItem* item = tree->itemOf(2);
            tree->tree()->scrollToItem(item);
            QTest::mouseClick(tree->tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              tree->tree()->visualItemRect(item).center());
        } else {
            tree->setCurrentLine(2);
        }
        QVERIFY2(showsPlace(s, "OEBPS/ch1.xhtml", "s1b"), click ? "click" : "setCurrentLine");
    }
    // And back up.
    s.view()->setScrollPosition(0);
    QVERIFY(waitFor([&] { return tree->readingSection() == 1; }));

    // The next chapter, and a page the contents do not list, which belongs to the chapter before it.
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return s.settled() && tree->readingChapter() == 3; }));
    QCOMPARE(tree->readingSection(), 3);
    QVERIFY(bold(tree, 3) && !bold(tree, 0) && !bold(tree, 2));
    QVERIFY(inView(tree, 3));
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(waitFor([&] {
        return s.settled() && tf::URI(s.view()->current_address()).m_path.str() == "OEBPS/ch3.xhtml";
    }));
    QVERIFY(waitFor([&] { return tree->readingChapter() == 3; }));
    QVERIFY(inView(tree, tree->readingSection()));

    // Closing the book clears the marks with the lines.
    s.frame->onFileClose();
    QCOMPARE(tree->count(), 0);
    QCOMPARE(tree->readingChapter(), -1);
}

void ContentsTest::filterKeepsMatchesAndTheirBranches() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(nestedBook(dir)));
    tf::ContentsTree* tree = s.frame->getContentsTree();
    QTest::keyClicks(tree->filterBox(), "part b");
    const bool shown[] = {true, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(!tree->itemOf(i)->isHidden(), shown[i]);
    QVERIFY(tree->itemOf(0)->isExpanded());
    tree->setFilter(QString());
    for (int i = 0; i < 5; ++i)
        QVERIFY(!tree->itemOf(i)->isHidden());
    tree->setFilter("nothing like it");
    for (int i = 0; i < 5; ++i)
        QVERIFY(tree->itemOf(i)->isHidden());
}

void ContentsTest::otherListsBesideTheContents() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(listsBook(dir, "lists.epub", kNavDocument, "")));
    tf::ContentsTree* tree = s.frame->getContentsTree();
    QComboBox* choice = tree->listChoice();
    QVERIFY(!choice->isHidden());
    QStringList names;
    for (int i = 0; i < choice->count(); ++i)
        names << choice->itemText(i);
    // Lists of a known kind go by the reader's names, whatever their headings.
    QCOMPARE(names, (QStringList{"Contents", "Landmarks", "Pages", "Illustrations"}));
    QCOMPARE(tree->shownList(), -1);
    QCOMPARE(tree->count(), 2);

    // The pages: a line opens its chapter at its place.
    choice->setCurrentIndex(2);
    QCOMPARE(tree->shownList(), 1);
    QVERIFY(tree->tree()->isHidden());
    QVERIFY(!tree->listTree()->isHidden());
    QCOMPARE(tree->listTree()->topLevelItemCount(), 3);
    QCOMPARE(tree->listItemOf(2)->text(0), QString("9"));
    tree->listTree()->setCurrentItem(tree->listItemOf(2));
    QVERIFY(showsPlace(s, "OEBPS/ch2.xhtml", "p9"));
    // The filter works on the list shown.
    tree->setFilter("2");
    QVERIFY(tree->listItemOf(0)->isHidden() && !tree->listItemOf(1)->isHidden());
    tree->setFilter(QString());

    // The list of figures, then back to the contents.
    choice->setCurrentIndex(3);
    QCOMPARE(tree->listItemOf(0)->text(0), QString("A figure"));
    tree->listTree()->setCurrentItem(tree->listItemOf(0));
    QVERIFY(showsPlace(s, "OEBPS/ch2.xhtml", "fig1"));
    choice->setCurrentIndex(0);
    QVERIFY(!tree->tree()->isHidden());
    QVERIFY(tree->listTree()->isHidden());
    tree->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && tf::URI(s.view()->current_address()).member().str() == "OEBPS/ch1.xhtml"; }));

    // A book with its contents alone offers no choice; closing the book takes the lists along.
    s.frame->onFileClose();
    QVERIFY(choice->isHidden());
    QCOMPARE(tree->listCount(), 0);
    QVERIFY(s.open(nestedBook(dir)));
    QVERIFY(choice->isHidden());
    QVERIFY(!tree->tree()->isHidden());
}

void ContentsTest::goToAPrintedPage() {
    Session s;
    TempDir dir;
    // An EPUB 2 book: its pages in the NCX.
    const std::string pageList =
        "<pageList><navLabel><text>Pages</text></navLabel>"
        "<pageTarget id=\"t1\" value=\"1\" type=\"normal\"><navLabel><text>1</text></navLabel>"
        "<content src=\"ch1.xhtml#p1\"/></pageTarget>"
        "<pageTarget id=\"t2\" value=\"2\" type=\"normal\"><navLabel><text>2</text></navLabel>"
        "<content src=\"ch1.xhtml#p2\"/></pageTarget>"
        "<pageTarget id=\"t9\" value=\"9\" type=\"normal\"><navLabel><text>9</text></navLabel>"
        "<content src=\"ch2.xhtml#p9\"/></pageTarget></pageList>";
    QVERIFY(s.open(listsBook(dir, "pages.epub", "", pageList)));
    tf::ContentsTree* tree = s.frame->getContentsTree();
    QCOMPARE(tree->pageListIndex(), 0);
    QCOMPARE(tree->listChoice()->itemText(1), QString("Pages"));

    QTest::keyClick(s.frame.get(), Qt::Key_G, Qt::ControlModifier);
    QInputDialog* dialog = nullptr;
    QVERIFY(waitFor([&] {
        dialog = s.frame->findChild<QInputDialog*>("goToPageDialog");
        return dialog && dialog->isVisible();
    }));
    QVERIFY(dialog->labelText().contains("1 to 9"));
    dialog->setTextValue("2");
    dialog->accept();
    QVERIFY(showsPlace(s, "OEBPS/ch1.xhtml", "p2"));

    // A page the list does not mark: the last marked one before it; none beyond the last.
    QVERIFY(s.frame->goToPage(" 7 "));
    QVERIFY(showsPlace(s, "OEBPS/ch1.xhtml", "p2"));
    QVERIFY(s.frame->goToPage("9"));
    QVERIFY(showsPlace(s, "OEBPS/ch2.xhtml", "p9"));
    QVERIFY(!s.frame->goToPage("10"));
    QVERIFY(s.frame->statusText().contains("No page 10"));
    QVERIFY(!s.frame->goToPage("xiv"));

    // A book without page numbers asks for none.
    s.frame->onFileClose();
    QVERIFY(s.open(nestedBook(dir)));
    QTest::keyClick(s.frame.get(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(s.frame->statusText().contains("no page numbers"));
    QVERIFY(!s.frame->findChild<QInputDialog*>("goToPageDialog") ||
            !s.frame->findChild<QInputDialog*>("goToPageDialog")->isVisible());
}

void ContentsTest::linksIntoPlaces() {
    Session s;
    TempDir dir;
    QVERIFY(s.open(listsBook(dir, "places.epub", "", "")));
    s.frame->getContentsTree()->setCurrentLine(0);
    QVERIFY(waitFor([&] { return s.settled() && tf::URI(s.view()->current_address()).member().str() == "OEBPS/ch1.xhtml"; }));
    const std::string place = tf::Renderer::kPlaceId;

    // Through the reading order to the second chapter's paragraph of page nine (the body's 43rd child).
    s.view()->on_anchor_click("places.epub#epubcfi(/6/4!/4/86)", nullptr);
    s.view()->processTask("open.uri");
    QVERIFY(showsPlace(s, "OEBPS/ch2.xhtml", place));
    QVERIFY(std::abs(s.view()->find_anchor(place) - s.view()->find_anchor("p9")) <= 24);

    // Into the text of the figure's paragraph, in the chapter shown.
    s.view()->on_anchor_click("#epubcfi(/4/64[fig1]/1:2)", nullptr);
    s.view()->processTask("open.uri");
    QVERIFY(waitFor([&] {
        return s.settled() && std::abs(s.view()->find_anchor(place) - s.view()->find_anchor("fig1")) <= 24 &&
               std::abs(s.view()->scrollPosition() - s.view()->find_anchor(place)) <= 2;
    }));

    // Into another chapter by its name.
    s.view()->on_anchor_click("ch1.xhtml#epubcfi(/4/64)", nullptr);
    s.view()->processTask("open.uri");
    QVERIFY(showsPlace(s, "OEBPS/ch1.xhtml", place));
    QVERIFY(std::abs(s.view()->find_anchor(place) - s.view()->find_anchor("p2")) <= 24);
}

QTEST_MAIN(ContentsTest)
#include "tst_contents.moc"
