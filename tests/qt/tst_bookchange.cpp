// What a view keeps of one book never shows in the next: pictures named alike
// in two books, a picture that failed in one, the names a book's style sheets
// give its fonts, and the fonts offered in Preferences. Also what a book
// shows first when its cover picture is a dot, and note marks as superscripts.

#include <QComboBox>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QtTest>

#include "BookThumbnail.h"
#include "EmbeddedFonts.h"
#include "FontHandle.h"
#include "HtmlWindow.h"
#include "MainFrame.h"
#include "PreferencesDialog.h"
#include "src/ThemeStyle.h"
#include "TempDir.h"
#include "ViewTestTools.h"
#include "ZipBuilder.h"
#include "corpus.h"
#include "utility/URI.h"

using namespace viewtest;

namespace {

const QSize kPage(600, 800);

// A FictionBook whose cover is the binary "cover.jpg" holding `base64`.
std::string fb2WithCover(const std::string& title, const std::string& base64, const std::string& body = "<p>Text</p>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-title>" +
           title +
           "</book-title><coverpage><image l:href=\"#cover.jpg\"/></coverpage></title-info></description>"
           "<body><section><title><p>One</p></title>" +
           body +
           "</section></body>"
           "<body name=\"notes\"><section id=\"n1\"><p>The note.</p></section></body>"
           "<binary id=\"cover.jpg\" content-type=\"image/png\">" +
           base64 + "</binary></FictionBook>";
}

std::string base64Png(const QImage& image) {
    const std::string png = pngBytes(image);
    return QByteArray(png.data(), static_cast<qsizetype>(png.size())).toBase64().toStdString();
}

// The cover page of `book` as the view paints it.
QImage coverOf(tf::HtmlWindow& view, const std::string& book) {
    view.load_uri(tf::String(book));
    view.showCoverPage();
    return view.renderImage(QRect(QPoint(0, 0), kPage));
}

QStringList familiesOf(tf::HtmlWindow& view, const char* face) {
    const litehtml::uint_ptr handle = view.create_font(face, 16, 400, litehtml::fontStyleNormal, 0, nullptr);
    const QStringList families = reinterpret_cast<tf::FontHandle*>(handle)->font().families();
    view.delete_font(handle);
    return families;
}

} // namespace

class TestBookChange : public QObject {
    Q_OBJECT

private slots:
    // "fb2://#cover.jpg" in one book is another picture in the next; a cover
    // that failed to decode in one does not blank the next one's.
    void eachBookShowsItsOwnCover() {
        TempDir dir;
        const std::string red = dir.path + "/red.fb2", blue = dir.path + "/blue.fb2", broken = dir.path + "/bad.fb2";
        writeFile(red, fb2WithCover("Red", base64Png(solid(40, 60, Qt::red))));
        writeFile(blue, fb2WithCover("Blue", base64Png(solid(40, 60, Qt::blue))));
        writeFile(broken, fb2WithCover("Broken", "!!!! this is *** not base64 at all ####"));
        struct Case {
            std::string first, second;
        };
        const Case cases[] = {
            {red, blue},
            {broken, blue},
            {corpus_path("fb2-fb2cng-_Test.fb2"), corpus_path("fb2-fbe-script-description-cp1251.fb2")},
            {corpus_path("fb2-fbe-script-description-cp1251.fb2"), red},
        };
        for (const Case& c : cases) {
            tf::HtmlWindow fresh;
            fresh.setFixedClientSize(kPage);
            const QImage expected = coverOf(fresh, c.second);

            tf::HtmlWindow reused;
            reused.setFixedClientSize(kPage);
            coverOf(reused, c.first);
            const QImage shown = coverOf(reused, c.second);
            QVERIFY2(shown == expected, (c.first + " then " + c.second).c_str());
        }
        // The pictures were told apart, not merely drawn alike.
        tf::HtmlWindow view;
        view.setFixedClientSize(kPage);
        const QImage redCover = coverOf(view, red);
        QVERIFY(countColor(redCover, redCover.rect(), Qt::red) > 1000);
        const QImage blueCover = coverOf(view, blue);
        QVERIFY(countColor(blueCover, blueCover.rect(), Qt::blue) > 1000);
        QCOMPARE(countColor(blueCover, blueCover.rect(), Qt::red), 0);
    }

    // A book's style sheets name its fonts ("OldStandard"); in the next book
    // that name means nothing. Preferences offer the system's fonts only.
    void fontsOfABookGoWithIt() {
        const QStringList before = QFontDatabase::families();
        tf::HtmlWindow view;
        view.setFixedClientSize(kPage);
        const std::string wasteland = corpus_path("epub3-idpf-wasteland-otf-obf.epub");
        QVERIFY(view.load_uri(tf::String(wasteland)));
        std::string first;
        {
            auto lock = view.lockReader();
            first = view.getReader()->spine().at(0).first;
        }
        view.load_uri(tf::URI::entryAddress("epub", first));
        const QStringList bookFamilies = familiesOf(view, "OldStandard");
        QVERIFY2(!bookFamilies.isEmpty() && !bookFamilies.contains("OldStandard"),
                 qPrintable(bookFamilies.join(",")));
        const QString embedded = bookFamilies.front();
        QVERIFY2(!before.contains(embedded), qPrintable(embedded));

        {
            tf::PreferencesDialog dialog(tf::ThemeStyle{});
            auto* fonts = dialog.findChild<QComboBox*>("fontBox");
            QVERIFY(fonts);
            QVERIFY(fonts->count() > 1);
            QCOMPARE(fonts->findData(embedded), -1);
        }

        TempDir dir;
        loadPage(view, dir, "<html><body><p style=\"font-family: OldStandard\">Plain</p></body></html>");
        QVERIFY(!familiesOf(view, "OldStandard").contains(embedded));
    }

    // A cover picture of a pixel is no cover: the book opens at its first
    // page, and its thumbnail is that page.
    void aDotForACoverIsNoCover() {
        TempDir dir;
        const std::string text = "<p>" + std::string(40, 'x') + " first page words here</p>";
        for (const int side : {1, 15}) {
            const std::string path = dir.path + "/dot" + std::to_string(side) + ".epub";
            const std::string png = pngBytes(solid(side, side, Qt::black));
            std::vector<ZipMember> members = {
                {"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                {"META-INF/container.xml",
                 "<?xml version=\"1.0\"?><container version=\"1.0\" "
                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                 "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
                {"content.opf",
                 "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
                 "unique-identifier=\"uid\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                 "<dc:title>Dot</dc:title><dc:identifier id=\"uid\">dot</dc:identifier>"
                 "<meta name=\"cover\" content=\"cover\"/></metadata><manifest>"
                 "<item id=\"cover\" href=\"cover.png\" media-type=\"image/png\"/>"
                 "<item id=\"c1\" href=\"one.xhtml\" media-type=\"application/xhtml+xml\"/>"
                 "</manifest><spine><itemref idref=\"c1\"/></spine></package>"},
                {"cover.png", png},
                {"one.xhtml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html "
                              "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>One</title></head><body>" +
                                  text + "</body></html>"},
            };
            QVERIFY(write_zip(path, members));

            tf::HtmlWindow view;
            view.setFixedClientSize(kPage);
            QVERIFY(view.load_uri(tf::String(path)));
            view.showCoverPage();
            QCOMPARE(view.current_address().str(), std::string("epub://one.xhtml"));
            QVERIFY(runIndex(view, "first") >= 0);

            QString why;
            const QImage thumb = tf::BookThumbnail::make(QString::fromStdString(path), 128, &why);
            QVERIFY2(!thumb.isNull(), qPrintable(why));
            QVERIFY(thumb.width() > 16 && thumb.height() > 16);
            QVERIFY(ink(thumb, thumb.rect()) > 0);
        }
    }

    // Note references stand raised and smaller than the words around them.
    void noteMarksAreSuperscripts() {
        TempDir dir;
        const std::string book = dir.path + "/notes.fb2";
        writeFile(book, fb2WithCover("Notes", base64Png(solid(40, 60, Qt::red)),
                                     "<p>Word<a l:href=\"#n1\" type=\"note\">7</a> after.</p>"));
        tf::HtmlWindow view;
        view.setFixedClientSize(kPage);
        QVERIFY(view.load_uri(tf::String(book)));
        view.load_uri(tf::String("fb2://section-1"));
        const QRect word = runBox(view, runIndex(view, "Word"));
        const QRect mark = runBox(view, runIndex(view, "7"));
        QVERIFY(!word.isEmpty() && !mark.isEmpty());
        QVERIFY2(mark.height() < word.height(), qPrintable(QString("%1 %2").arg(mark.height()).arg(word.height())));
        QVERIFY2(mark.bottom() < word.bottom(), qPrintable(QString("%1 %2").arg(mark.bottom()).arg(word.bottom())));

        // The same in the default sheet, for pages of any book.
        loadPage(view, dir, "<html><body><p>Word<a href=\"#n\" type=\"note\">7</a> after.</p></body></html>");
        const QRect word2 = runBox(view, runIndex(view, "Word"));
        const QRect mark2 = runBox(view, runIndex(view, "7"));
        QVERIFY(mark2.height() < word2.height() && mark2.bottom() < word2.bottom());
    }

    // The Open dialog lists every kind of file the reader opens as a book.
    void openDialogFilterNamesEveryBookKind() {
        const QString filter = QString::fromLatin1(tf::MainFrame::kOpenFilter);
        const QString books = filter.section(";;", 0, 0);
        for (const char* ending : {"epub", "fb2", "html", "htm", "xhtml", "svg"}) {
            QVERIFY2(books.contains(QRegularExpression(QString("\\*\\.%1[ )]").arg(ending))), ending);
            // Each is one the view opens as a book file.
            const int type = tf::URI(tf::String(std::string("/b/book.") + ending)).rtype();
            QVERIFY(type == tf::URI::RT_EPUB || type == tf::URI::RT_FB2 || type == tf::URI::RT_HTML ||
                    type == tf::URI::RT_SVG);
        }
    }
};

QTEST_MAIN(TestBookChange)
#include "tst_bookchange.moc"
