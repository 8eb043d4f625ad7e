// The Open button's drop-down: the library's last ten books, newest first;
// a line opens its book, a book whose file is gone cannot be chosen.

#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "MainFrameTestSupport.h"
#include "RecentBooksMenu.h"
#include "ZipBuilder.h"
#include "utility/DataStore.h"

using test::Session;

namespace {

std::string book(const char* name) {
    return QFileInfo(QString::fromStdString(corpus_path(name))).absoluteFilePath().toStdString();
}

// An EPUB of one chapter whose cover is a picture of one colour.
std::string coloredEpub(const std::string& path, const std::string& title, QColor color) {
    QImage cover(60, 90, QImage::Format_RGB32);
    cover.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    const std::vector<ZipMember> members = {
        {"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
        {"content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
         "unique-identifier=\"uid\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
             title + "</dc:title><dc:identifier id=\"uid\">" + path +
             "</dc:identifier><meta name=\"cover\" content=\"cover\"/></metadata><manifest>"
             "<item id=\"cover\" href=\"cover.png\" media-type=\"image/png\"/>"
             "<item id=\"c1\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
             "</manifest><spine><itemref idref=\"c1\"/></spine></package>"},
        {"cover.png", std::string(png.constData(), static_cast<size_t>(png.size()))},
        {"one.xhtml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                      "<head><title>One</title></head><body><p>Text.</p></body></html>"},
    };
    return write_zip(path, members) ? path : std::string();
}

} // namespace

class TestRecentBooks : public QObject {
    Q_OBJECT

private slots:
    void openButtonListsTheLastTenBooks() {
        Session s;
        QVERIFY(s.exposed);
        auto* button = qobject_cast<QToolButton*>(
            s.frame->getToolSet()->widgetForAction(s.frame->action(tf::MainFrame::CMD_FILE_OPEN)));
        QVERIFY(button);
        QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
        auto* menu = qobject_cast<tf::RecentBooksMenu*>(button->menu());
        QVERIFY(menu);

        // An empty library: one line that says so and does nothing.
        menu->refresh();
        QCOMPARE(menu->actions().size(), 1);
        QVERIFY(!menu->actions()[0]->isEnabled());

        tf::DataHelper* library = s.frame->getLibrary();
        const std::string holmes = book("epub2-pg1661-sherlock-holmes.epub");
        const std::string alice = book("epub2-pg11-alice.epub");
        QVERIFY(library->addNewFile(tf::String(holmes), tf::String("Holmes & Watson"), tf::String("")));
        for (int i = 0; i < 9; ++i)
            QVERIFY(library->addNewFile(tf::String("/gone/" + std::to_string(i) + ".epub"),
                                        tf::String("Gone " + std::to_string(i)), tf::String("")));
        QVERIFY(library->addNewFile(tf::String(alice), tf::String(""), tf::String("")));

        menu->refresh();
        const QList<QAction*> lines = menu->actions();
        QCOMPARE(lines.size(), tf::RecentBooksMenu::kCount);
        // Newest first; a book without a title shows its file name.
        QCOMPARE(lines[0]->text(), QString("epub2-pg11-alice.epub"));
        QVERIFY(lines[0]->isEnabled());
        for (int i = 1; i < 10; ++i) {
            QCOMPARE(lines[i]->text(), QString("Gone %1").arg(9 - i));
            QVERIFY(!lines[i]->isEnabled());
        }
        // The eleventh book, Holmes, is not listed.
        for (QAction* line : lines)
            QVERIFY(!line->toolTip().contains("holmes"));

        // With Alice removed, Holmes is the tenth.
        library->removeFile(tf::String(alice));
        menu->refresh();
        QCOMPARE(menu->actions().size(), tf::RecentBooksMenu::kCount);
        QAction* last = menu->actions().back();
        // "&" is shown as it is, not taken for a shortcut mark.
        QCOMPARE(last->text(), QString("Holmes && Watson"));
        QCOMPARE(last->toolTip(), QString::fromStdString(holmes));
        last->trigger();
        QVERIFY(s.waitLoaded(holmes));
    }

    // Opening a book puts it first in the drop-down and on the home page,
    // however long ago it was recorded.
    void theBookLastReadComesFirst() {
        Session s;
        QVERIFY(s.exposed);
        tf::DataHelper* library = s.frame->getLibrary();
        const std::string alice = book("epub2-pg11-alice.epub");
        const std::string holmes = book("epub2-pg1661-sherlock-holmes.epub");
        QVERIFY(library->addNewFile(tf::String(alice), tf::String("Alice"), tf::String("")));
        QVERIFY(library->addNewFile(tf::String(holmes), tf::String("Holmes"), tf::String("")));
        auto* menu = s.frame->findChild<tf::RecentBooksMenu*>("recentBooks");
        QVERIFY(menu);
        auto firstLine = [menu] {
            menu->refresh();
            return menu->actions().value(0) ? menu->actions()[0]->text() : QString();
        };
        QCOMPARE(firstLine(), QString("Holmes"));

        QVERIFY(s.open(alice));
        // Noted by the recorder, after the book's first paint.
        QTRY_COMPARE_WITH_TIMEOUT(firstLine(), QString("Alice"), 30000);
        const std::string home = s.homePage();
        QVERIFY(home.find("Alice") < home.find("Holmes"));
        // The home page names the book's author from its metadata.
        QVERIFY(home.find("Lewis Carroll") != std::string::npos);
    }

    // The home page at the window's first size: no path, title and author,
    // no horizontal scroll bar, and no contents panel beside it.
    void homePageFitsAndHasNoPanel() {
        Session s;
        QVERIFY(s.exposed);
        s.frame->resize(800, 650);
        tf::DataHelper* library = s.frame->getLibrary();
        // Long titles without a space, and a cover shaped like a banner.
        const std::string banner = library->createBookDirectory("Banner") + "/cover.png";
        {
            QImage wide(4000, 500, QImage::Format_RGB32);
            wide.fill(Qt::darkGreen);
            QVERIFY(wide.save(QString::fromStdString(banner)));
        }
        QVERIFY(library->addNewFile(tf::String("/b/banner.epub"), tf::String("Banner"), tf::String(banner)));
        for (int i = 0; i < 5; ++i)
            QVERIFY(library->addNewFile(tf::String("/very/long/folder/name/" + std::to_string(i) + ".fb2"),
                                        tf::String("fb2-fb2cng-_Test_" + std::string(30, char('a' + i))),
                                        tf::String("")));
        QVERIFY(library->noteRead(tf::String("/b/banner.epub"), "Anna Author-Writer"));
        s.frame->onHomePage();
        QVERIFY(s.view()->isHomePageShown());
        QTRY_VERIFY_WITH_TIMEOUT(s.view()->viewport()->width() > 700, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.view()->horizontalScrollBar()->maximum(), 0, 10000);
        QVERIFY(s.frame->getContentsTree()->isHidden());
        // Paths stay in the links only.
        QVERIFY(s.homePage().find(">/very/") == std::string::npos);
        QVERIFY(s.homePage().find("..") == std::string::npos);
        QVERIFY(s.homePage().find("Anna Author-Writer") != std::string::npos);

        // A book brings the panel back; shown beside it, it is still not
        // beside the home page, and comes back with the next book as it was.
        QVERIFY(s.open(book("epub2-pg11-alice.epub")));
        QVERIFY(!s.frame->getContentsTree()->isHidden());
        s.frame->onTogglePanel();
        QTRY_VERIFY_WITH_TIMEOUT(s.frame->getBarPosition() > 0, 10000);
        const int width = s.frame->getSplitBar()->sizes().value(0);
        s.frame->onFileClose();
        QTRY_VERIFY_WITH_TIMEOUT(s.view()->isHomePageShown(), 10000);
        QVERIFY(s.frame->getContentsTree()->isHidden());
        QVERIFY(s.open(book("epub2-pg11-alice.epub")));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(s.frame->getSplitBar()->sizes().value(0) - width) <= 2, 10000);
    }

    // Two editions of one title: each keeps the thumbnail of its own cover.
    void booksOfOneTitleKeepTheirOwnCovers() {
        Session s;
        QVERIFY(s.exposed);
        TempDir dir;
        const std::string red = coloredEpub(dir.path + "/red.epub", "Same Title", Qt::red);
        const std::string blue = coloredEpub(dir.path + "/blue.epub", "Same Title", Qt::blue);
        QVERIFY(!red.empty() && !blue.empty());
        QVERIFY(s.open(red));
        QVERIFY(s.open(blue));
        tf::DataHelper* library = s.frame->getLibrary();
        auto coverOf = [library](const std::string& book) {
            tf::DataStore* store = library->getStore();
            tf::DataStore::Rows rows;
            store->getQuery("SELECT cover FROM files WHERE filename=?", {book}, rows);
            return rows.empty() ? std::string() : rows.front()["cover"];
        };
        QTRY_VERIFY_WITH_TIMEOUT(!coverOf(red).empty() && !coverOf(blue).empty(), 30000);
        QVERIFY(coverOf(red) != coverOf(blue));
        const QImage redThumb(QString::fromStdString(coverOf(red)));
        const QImage blueThumb(QString::fromStdString(coverOf(blue)));
        QVERIFY(!redThumb.isNull() && !blueThumb.isNull());
        const QColor r = redThumb.pixelColor(redThumb.rect().center());
        const QColor b = blueThumb.pixelColor(blueThumb.rect().center());
        QVERIFY2(r.red() > 200 && r.blue() < 60, qPrintable(r.name()));
        QVERIFY2(b.blue() > 200 && b.red() < 60, qPrintable(b.name()));
    }
};

QTEST_MAIN(TestRecentBooks)
#include "tst_recentbooks.moc"
