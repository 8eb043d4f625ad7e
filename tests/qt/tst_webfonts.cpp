// A book's fonts: @font-face rules name them by any family (not the name in
// the file), in OpenType, TrueType, WOFF and WOFF2; weight and style
// descriptors choose among the faces of one family; a book's font is found
// by no other name, and is registered once for the process, however often
// its book opens.

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

#include "BookFixtures.h"
#include "EmbeddedFonts.h"
#include "FontHandle.h"
#include "HtmlWindow.h"
#include "TempDir.h"
#include "ZipBuilder.h"
#include "corpus.h"
#include "utility/URI.h"

namespace {

const QSize kPage(600, 800);

// The font the view makes for `face` at that weight and style.
QFont fontOf(tf::HtmlWindow& view, const char* face, int weight = 400, bool italic = false) {
    const litehtml::uint_ptr handle = view.create_font(
        face, 16, weight, italic ? litehtml::fontStyleItalic : litehtml::fontStyleNormal, 0, nullptr);
    const QFont font = reinterpret_cast<tf::FontHandle*>(handle)->font();
    view.delete_font(handle);
    return font;
}

// Opens `book` and shows its first reading-order entry.
void openFirstPage(tf::HtmlWindow& view, const std::string& book) {
    QVERIFY(view.load_uri(tf::String(book)));
    std::string first;
    {
        auto lock = view.lockReader();
        QVERIFY(view.getReader());
        first = view.getReader()->spine().at(0).first;
    }
    view.load_uri(tf::URI::entryAddress("epub", first));
}

std::string fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

class TestWebFonts : public QObject {
    Q_OBJECT

private slots:
    // The W3C suite's books: the family their style element gives the font is
    // the font, whatever its file calls itself and whatever its format.
    void theSuitesFontsAreUsedByTheirCssNames() {
        struct Case {
            const char* id;
            const char* family;
        } cases[] = {
            {"cnt-css-fonts_ot", "'Franky Toys'"},
            {"cnt-css-fonts_tt", "'Lobster'"},
            {"cnt-css-fonts_woff", "'Pacifico'"},
            {"cnt-css-fonts_woff2", "'Macondo'"},
        };
        const QStringList system = QFontDatabase::families();
        for (const Case& c : cases) {
            tf::HtmlWindow view;
            view.setFixedClientSize(kPage);
            openFirstPage(view, w3c_book_path(c.id));
            const QFont font = fontOf(view, c.family);
            const QString chosen = font.families().value(0);
            QVERIFY2(!chosen.isEmpty() && !system.contains(chosen), (std::string(c.id) + ": " + chosen.toStdString()).c_str());
            QVERIFY2(QFontDatabase::families().contains(chosen), c.id);
            QCOMPARE(QFontInfo(font).family(), chosen);
        }
    }

    // Three faces of one family told apart by their descriptors; the files'
    // own names (DejaVu Serif) do not shadow the system's family; the book
    // opened again registers nothing more.
    void descriptorsChooseTheFaceAndTheFontsAreRegisteredOnce() {
        const QString dir = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
        const std::string regular = fileBytes(dir + "DejaVuSerif.ttf");
        const std::string bold = fileBytes(dir + "DejaVuSerif-Bold.ttf");
        const std::string italic = fileBytes(dir + "DejaVuSerif-Italic.ttf");
        if (regular.empty() || bold.empty() || italic.empty())
            QSKIP("the DejaVu fonts (fonts-dejavu-core) are not installed");
        const QStringList before = QFontDatabase::families();
        TempDir tmp;
        const std::string css =
            "@font-face { font-family: Body; src: url(r.ttf) }"
            "@font-face { font-family: Body; font-weight: bold; src: url(missing.woff2) format('woff2'), url(b.ttf) }"
            "@font-face { font-family: \"Body\"; font-style: italic; src: url(i.ttf) }";
        const std::string styled = fixture::writeEpub(
            tmp, "styled.epub", "Styled",
            {{"one.xhtml", "<style>" + css + "</style><p style=\"font-family: Body\">Text</p>"}}, {},
            {{"OEBPS/r.ttf", regular}, {"OEBPS/b.ttf", bold}, {"OEBPS/i.ttf", italic}});
        {
            tf::HtmlWindow view;
            view.setFixedClientSize(kPage);
            openFirstPage(view, styled);
            const QString r = fontOf(view, "Body").families().value(0);
            const QString b = fontOf(view, "Body", 700).families().value(0);
            const QString b9 = fontOf(view, "Body", 900).families().value(0);
            const QString i = fontOf(view, "Body", 400, true).families().value(0);
            const QString bi = fontOf(view, "Body", 700, true).families().value(0);
            const QString light = fontOf(view, "Body", 300).families().value(0);
            QVERIFY2(!before.contains(r) && !before.contains(b) && !before.contains(i),
                     qPrintable(r + "," + b + "," + i));
            QVERIFY(r != b && r != i && b != i);
            QCOMPARE(b9, b);
            QCOMPARE(bi, i); // the style first, then the weight
            QCOMPARE(light, r);
            // In its book a face is also found by the family written in it...
            QCOMPARE(fontOf(view, "DejaVu Serif", 700).families().value(0), b);

            // ...and in a view without the book neither name leads to it: the
            // family written in the files is the system's there.
            tf::HtmlWindow other;
            // (a family missing here is named by the fallback found for it)
            const QString body = fontOf(other, "Body").families().value(0);
            QVERIFY2(!body.startsWith("Orinel book font ") && !QStringList({r, b, i}).contains(body), qPrintable(body));
            const QFont system = fontOf(other, "DejaVu Serif");
            QCOMPARE(system.families().value(0), QStringLiteral("DejaVu Serif"));
            QCOMPARE(QFontInfo(system).family(), QStringLiteral("DejaVu Serif"));
        }
        // Registered under the reader's own names, kept out of the list a reader chooses from.
        const QStringList once = QFontDatabase::families();
        QCOMPARE(once.size(), before.size() + 3);
        for (const QString& family : once)
            if (!before.contains(family))
                QVERIFY2(family.startsWith("Orinel book font "), qPrintable(family));
        QStringList system;
        for (const QString& family : once)
            if (!family.startsWith("Orinel book font "))
                system << family;
        QCOMPARE(tf::EmbeddedFonts::systemFamilies(), system);
        for (int again = 0; again < 2; ++again) {
            tf::HtmlWindow view;
            view.setFixedClientSize(kPage);
            openFirstPage(view, styled);
            QVERIFY(!before.contains(fontOf(view, "Body", 700).families().value(0)));
        }
        QCOMPARE(QFontDatabase::families(), once);
    }
};

QTEST_MAIN(TestWebFonts)
#include "tst_webfonts.moc"
