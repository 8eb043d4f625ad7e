// Reading comfort in the real window, offscreen: themes (also through
// orinel-render --theme), line width, zoom by Ctrl+wheel and keys, settings
// that survive a restart, the window title, and the reasons given when a book
// cannot be opened.

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QSplitter>
#include <QWheelEvent>
#include <QtTest>

#include "MainFrameTestSupport.h"
#include "PreferencesDialog.h"
#include "Settings.h"
#include "ZipBuilder.h"
#include "src/ThemeStyle.h"

using test::Session;
using test::waitFor;
using tf::ThemeStyle;

namespace {

const char* const kAlice = "epub2-pg11-alice.epub";

// Resolves the corpus path to a canonical file path. If the file does not exist, canonicalFilePath
// gives an empty string, so the later open fails rather than reading some other path.
std::string book(const char* name) {
    return QFileInfo(QString::fromStdString(corpus_path(name))).canonicalFilePath().toStdString();
}

// Drops the alpha byte so pixels compare directly with the 0xRRGGBB theme colours. For example,
// 0xFF2B2B2B becomes 0x2B2B2B.
uint32_t rgbOf(QRgb pixel) {
    return static_cast<uint32_t>(pixel) & 0xFFFFFFu;
}

// A page whose own sheet paints dark text on white boxes, as many books do.
const char* const kStyledPage =
    "<html><head><title>Styled</title><style>p.x { color: #000000; background-color: #ffffff }"
    " div.box { background-color: #ffffff; border: 2px solid #000000; color: #111111 }</style></head><body>"
    "<h1>Heading</h1><p class='x'>The quick brown fox jumps over the lazy dog again and again and again, "
    "and once more over the lazy dog.</p><div class='box'>Boxed words with <a href='#x'>a link</a></div>"
    "<p>Plain words in the page's own colour, long enough to fill a few lines of text in the column "
    "that the reader lays out in the middle of the page for comfortable reading.</p></body></html>";

// The largest contrast of any pixel in `rect` against the page colour, and
// the share of pixels that stay pure white.
struct Ink {
    // Starts at 1.0 and only grows, so an area holding nothing but the page colour reports 1.0.
    double contrast = 1.0;
    // A fraction from 0 to 1 of the scanned pixels that are exactly 0xFFFFFF, whether or not white
    // is the page colour.
    double whiteShare = 0.0;
    // Both stay -1 when every pixel is the page colour, so callers check left >= 0 before
    // measuring a column.
    int left = -1, right = -1;  // columns holding anything but the page colour
};

// Scans every pixel of rect once. Pure white is counted before page-colour pixels are skipped, so
// on a white page the background itself adds to whiteShare. Every other pixel raises the highest
// contrast seen and widens the left..right span of ink.
Ink inkOf(const QImage& image, const QRect& rect, uint32_t page) {
    Ink ink;
    long white = 0, all = 0;
    // QRect's bottom() and right() are inclusive, hence <= on both loops.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const uint32_t rgb = rgbOf(image.pixel(x, y));
            ++all;
            if (rgb == 0xFFFFFF)
                ++white;
            if (rgb == page)
                continue;
            ink.contrast = std::max(ink.contrast, ThemeStyle::contrast(rgb, page));
            // The left < 0 test takes the first ink pixel found. After that only a column further
            // left replaces it.
            if (ink.left < 0 || x < ink.left)
                ink.left = x;
            ink.right = std::max(ink.right, x);
        }
    }
    // An empty rect leaves all at 0, and the share is then 0.0 instead of a division by zero.
    ink.whiteShare = all ? double(white) / all : 0.0;
    return ink;
}

// The result of one renderer run. A code of -1 marks a timeout or a crash, and the image is null
// when no PNG could be read.
struct Run {
    int code = -1;
    QImage image;
};

// Runs the renderer binary with args plus "-o out" and waits up to 120000 ms (two minutes). The
// exit code counts only on a normal exit, and the image is whatever PNG the run left at out.
Run render(const QStringList& args, const QString& out) {
    QProcess p;
    p.setProgram(ORINEL_RENDER_BIN);
    p.setArguments(args + QStringList{"-o", out});
    p.start();
    Run r;
    // On timeout the process is killed and the default Run, code -1 with a null image, is
    // returned.
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits again after kill so the process has ended before the QProcess goes out of scope.
        p.waitForFinished();
        return r;
    }
    // A crash maps to -1, so the QCOMPARE against 0 in the tests fails for it as well.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.image = QImage(out);
    return r;
}

// The smallest book files, one for each reason a book cannot open.
std::string container() {
    // The container points at content.opf in the archive root, the file that opf() supplies.
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
           "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// A package with a single manifest item and spine entry, c.xhtml. Its title is Locked.
std::string opf() {
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
           "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Locked"
           "</dc:title><dc:identifier id=\"id\">x</dc:identifier></metadata><manifest><item id=\"c\" "
           "href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/>"
           "</spine></package>";
}

} // namespace

// QTest runs each private slot as a test case. A slot ending in _data feeds rows to the slot of
// the same name without the suffix.
class ReadingTest : public QObject {
    Q_OBJECT
private slots:
    void renderThemesColourThePageReadably_data();
    void renderThemesColourThePageReadably();
    void windowFollowsTheTheme();
    void lineWidthBoundsTheTextColumn();
    void ctrlWheelAndKeysZoom();
    void settingsSurviveARestart();
    void preferencesDialogShowsAndReturnsTheChoices();
    void titleNamesTheBookOrTheProgram();
    void eachOpenFailureSaysWhy();
};

// Each row carries the theme's command-line name and its enum as an int, since the enum is cast
// back with ThemeStyle::Theme after QFETCH.
void ReadingTest::renderThemesColourThePageReadably_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("theme_id");
    QTest::newRow("light") << "light" << int(ThemeStyle::THEME_LIGHT);
    QTest::newRow("sepia") << "sepia" << int(ThemeStyle::THEME_SEPIA);
    QTest::newRow("dark") << "dark" << int(ThemeStyle::THEME_DARK);
}

// Renders the styled page at 800x500 once per theme, then checks the corner colours, the strongest
// ink contrast and how much pure white survives.
void ReadingTest::renderThemesColourThePageReadably() {
    QFETCH(QString, theme);
    QFETCH(int, theme_id);
    TempDir dir;
    const std::string page = dir.write("styled.html", kStyledPage);
    const Run run = render({"--theme", theme, "--width", "800", "--height", "500", QString::fromStdString(page)},
                           QString::fromStdString(dir.path + "/page.png"));
    QCOMPARE(run.code, 0);
    QVERIFY(!run.image.isNull());
    // The expected page, text and link colours come from ThemeStyle itself, not from fixed
    // numbers.
    const ThemeStyle::Colours colours = ThemeStyle::colours(ThemeStyle::Theme(theme_id));
    // The page, corners included, is the theme's colour.
    QCOMPARE(rgbOf(run.image.pixel(1, 1)), colours.page);
    // The bottom-right check sits one pixel in from each edge, at width-2 and height-2.
    QCOMPARE(rgbOf(run.image.pixel(run.image.width() - 2, run.image.height() - 2)), colours.page);
    const Ink ink = inkOf(run.image, run.image.rect(), colours.page);
    // Text stands out at least as much as the guidelines ask of body text.
    QVERIFY2(ink.contrast >= 4.5, qPrintable(QString::number(ink.contrast)));
    // The book's white boxes do not stay white on a tinted page.
    if (theme_id != ThemeStyle::THEME_LIGHT)
        QVERIFY2(ink.whiteShare < 0.001, qPrintable(QString::number(ink.whiteShare)));
    else
        QVERIFY(ink.whiteShare > 0.5);
    // The theme's text colour itself is what most of the ink is drawn in.
    QVERIFY(ThemeStyle::contrast(colours.text, colours.page) >= 7.0);
    // Links must reach at least 4.5 against the page, the same floor the page's ink is held to.
    QVERIFY(ThemeStyle::contrast(colours.link, colours.page) >= 4.5);
}

void ReadingTest::windowFollowsTheTheme() {
    Session s;
    QVERIFY(s.exposed);
    // The tool bar chooser starts on the light theme in a fresh session.
    QComboBox* chooser = s.frame->getThemeChooser();
    QVERIFY(chooser);
    QCOMPARE(chooser->currentData().toInt(), int(ThemeStyle::THEME_LIGHT));
    // Kept so the later switch back to light can be compared exactly against the window colour
    // before any theme was applied.
    const QColor lightWindow = s.frame->palette().color(QPalette::Window);

    // Chosen on the tool bar, as a user does.
    chooser->setCurrentIndex(chooser->findData(ThemeStyle::THEME_DARK));
    // setCurrentIndex does not emit activated, which QComboBox sends only for user interaction, so
    // the test emits it to take the user's path.
    emit chooser->activated(chooser->currentIndex());
    QCOMPARE(s.frame->getReadingStyle().theme, ThemeStyle::THEME_DARK);
    // The theme change rebuilds the home page, so the test waits for it before reading pixels.
    QVERIFY(waitFor([&] { return s.settled() && s.view()->isHomePageShown(); }));
    const uint32_t dark = ThemeStyle::colours(ThemeStyle::THEME_DARK).page;
    QCOMPARE(rgbOf(s.view()->pageColor().rgb()), dark);
    const QImage home = s.view()->renderImage(QRect(0, 0, 400, 300));
    QCOMPARE(rgbOf(home.pixel(2, 2)), dark);
    // QColor lightness runs from 0 to 255. The window must be darker than 80 and its text lighter
    // than 180.
    QVERIFY(s.frame->palette().color(QPalette::Window).lightness() < 80);
    QVERIFY(s.frame->palette().color(QPalette::WindowText).lightness() > 180);

    // A book opened now is dark too, and back to light restores the desktop's palette.
    QVERIFY(s.open(book(kAlice)));
    QCOMPARE(rgbOf(s.view()->renderImage(QRect(0, 0, 200, 200)).pixel(1, 1)), dark);
    // Copies the current style so only the theme changes between the two setReadingStyle calls.
    ThemeStyle light = s.frame->getReadingStyle();
    light.theme = ThemeStyle::THEME_LIGHT;
    s.frame->setReadingStyle(light);
    QCOMPARE(s.frame->palette().color(QPalette::Window), lightWindow);
    // The chooser follows a style set in code, not only a choice made on the tool bar.
    QCOMPARE(chooser->currentData().toInt(), int(ThemeStyle::THEME_LIGHT));
    QVERIFY(s.waitSettled());
    // The light page is pure white, 0xFFFFFF.
    QCOMPARE(rgbOf(s.view()->renderImage(QRect(0, 0, 200, 200)).pixel(1, 1)), 0xFFFFFFu);
}

// Renders the same page 1600 px wide at font size 20 for each line width and measures the span of
// ink. Each width must stay within its em bound, be centred, and come out wider than the one
// before.
void ReadingTest::lineWidthBoundsTheTextColumn() {
    TempDir dir;
    const std::string page = dir.write("styled.html", kStyledPage);
    const int width = 1600;
    // Name i must match ThemeStyle::LineWidth(i), since both the command-line name and the enum
    // come from the same index.
    const char* names[] = {"narrow", "medium", "wide", "full"};
    // Starts at 0, so the first width only has to produce some ink.
    int previous = 0;
    for (int i = 0; i < 4; ++i) {
        const QString name = names[i];
        const Run run = render({"--theme", "light", "--line-width", name, "--width", QString::number(width),
                                "--height", "400", "--font-size", "20", QString::fromStdString(page)},
                               QString::fromStdString(dir.path + "/" + names[i] + ".png"));
        QCOMPARE(run.code, 0);
        // The heading's and paragraphs' ink; the page colour is white here.
        const Ink ink = inkOf(run.image, run.image.rect(), 0xFFFFFF);
        QVERIFY(ink.left >= 0);
        // The span is inclusive: ink from column 400 to 1199 gives 800.
        const int column = ink.right - ink.left + 1;
        // A widthEm of 0 or less means the width has no em bound, which the else branch treats as
        // nearly the full page.
        const int em = ThemeStyle::widthEm(ThemeStyle::LineWidth(i));
        if (em > 0) {
            // Em counts turn into pixels at the 20 px font size. A widthEm of 30, for example,
            // allows at most 600 px of ink.
            QVERIFY2(column <= em * 20, qPrintable(name + ": " + QString::number(column)));
            // Centred: as much room on the left as on the right, give or take a ragged line end.
            QVERIFY2(std::abs(ink.left - (width - 1 - ink.right)) <= 3 * 20,
                     qPrintable(name + QString(": %1..%2").arg(ink.left).arg(ink.right)));
        } else {
            // The unbounded width must use more than 1400 of the 1600 px.
            QVERIFY2(column > width - 200, qPrintable(QString::number(column)));
        }
        QVERIFY2(column > previous, qPrintable(name));
        previous = column;
    }
}

void ReadingTest::ctrlWheelAndKeysZoom() {
    Session s;
    QVERIFY(s.open(book(kAlice)));
    QWidget* viewport = s.view()->viewport();
    const int start = s.view()->get_default_font_size();
    QCOMPARE(start, tf::HtmlWindow::kDefaultFontSize);
    const QPointF at(50, 50);
    // Builds a wheel event at viewport point (50,50) with a vertical angle delta and delivers it
    // synchronously with sendEvent.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    // In Qt's angleDelta, 120 is one standard wheel notch, in eighths of a degree.
    wheel(120, Qt::ControlModifier);
    QCOMPARE(s.view()->get_default_font_size(), start + tf::BookWidget::kFontStep);
    QVERIFY(s.waitSettled());
    // Half notches add up; a plain wheel scrolls and leaves the size alone.
    wheel(-60, Qt::ControlModifier);
    QCOMPARE(s.view()->get_default_font_size(), start + tf::BookWidget::kFontStep);
    wheel(-60, Qt::ControlModifier);
    QCOMPARE(s.view()->get_default_font_size(), start);
    QVERIFY(s.waitSettled());
    wheel(-120, Qt::NoModifier);
    QCOMPARE(s.view()->get_default_font_size(), start);

    // Each Ctrl key press moves the size by 2. Tracing the table: = gives start+2, + gives
    // start+4, - gives start+2, + gives start+4, and 0 returns to start.
    struct Key {
        Qt::Key key;
        int size;
    } keys[] = {{Qt::Key_Equal, start + 2}, {Qt::Key_Plus, start + 4}, {Qt::Key_Minus, start + 2},
                {Qt::Key_Plus, start + 4}, {Qt::Key_0, start}};
    for (const Key& k : keys) {
        QTest::keyClick(s.view(), k.key, Qt::ControlModifier);
        QCOMPARE(s.view()->get_default_font_size(), k.size);
        QVERIFY(s.waitSettled());
    }
    // The page was laid out again at the size: the text at 28 px runs longer than at 20.
    const int normal = s.view()->documentSize().height();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(s.view(), Qt::Key_Equal, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return s.settled() && s.view()->documentSize().height() > normal; }));
}

// Three sessions share one config directory. The first saves a style, a window size and a 240 px
// panel. The second checks them and hides the panel. The third checks that the panel stays hidden
// but comes back at 240 px.
void ReadingTest::settingsSurviveARestart() {
    TempDir config;
    // Every field set here differs from a default ThemeStyle, so a lost field shows up in the
    // comparison.
    ThemeStyle chosen;
    chosen.theme = ThemeStyle::THEME_SEPIA;
    chosen.lineWidth = ThemeStyle::WIDTH_NARROW;
    chosen.margin = 50;
    chosen.lineSpacing = 150;
    chosen.fontFamily = "DejaVu Sans";
    chosen.overrideBook = true;
    {
        Session first(config.path);
        QVERIFY(first.exposed);
        // A fresh config directory gives a default-constructed style.
        QCOMPARE(first.frame->getReadingStyle(), ThemeStyle());
        first.frame->setReadingStyle(chosen);
        first.frame->resize(930, 610);
        // The panel is set beside a book: the home page has none.
        QVERIFY(first.open(book(kAlice)));
        first.frame->onTogglePanel();
        QSplitter* bar = first.frame->getSplitBar();
        bar->setSizes({240, bar->width() - 240});
        QVERIFY(first.waitSettled());
        // Confirms the settings file lives under the temporary directory and not the user's own
        // config.
        QVERIFY(first.frame->getSettings()->fileName().startsWith(QString::fromStdString(config.path)));
    }
    QVERIFY(QFileInfo::exists(QString::fromStdString(config.path + "/OrinelReader/settings.conf")));
    {
        Session second(config.path);
        QVERIFY(second.exposed);
        QCOMPARE(second.frame->getReadingStyle(), chosen);
        QCOMPARE(second.frame->size(), QSize(930, 610));
        QCOMPARE(second.frame->getThemeChooser()->currentData().toInt(), int(ThemeStyle::THEME_SEPIA));
        QCOMPARE(rgbOf(second.view()->pageColor().rgb()), ThemeStyle::colours(ThemeStyle::THEME_SEPIA).page);
        QVERIFY(second.open(book(kAlice)));
        // QTRY_VERIFY polls until the panel is shown, which happens only once a book is open.
        QTRY_VERIFY(second.frame->getBarPosition() > 0);
        // The restored width may differ from 240 by up to 2 px.
        QVERIFY(std::abs(second.frame->getSplitBar()->sizes().value(0) - 240) <= 2);
        // Hidden now, hidden after the next start; its width is kept for when it comes back.
        second.frame->onTogglePanel();
        // A bar position of 0 means the panel is hidden.
        QCOMPARE(second.frame->getBarPosition(), 0);
    }
    {
        Session third(config.path);
        QVERIFY(third.open(book(kAlice)));
        QCOMPARE(third.frame->getBarPosition(), 0);
        third.frame->onTogglePanel();
        // After a start with the panel hidden, toggling it back restores the stored 240 px width.
        QVERIFY(std::abs(third.frame->getSplitBar()->sizes().value(0) - 240) <= 2);
    }
}

void ReadingTest::preferencesDialogShowsAndReturnsTheChoices() {
    ThemeStyle given;
    given.theme = ThemeStyle::THEME_DARK;
    given.lineWidth = ThemeStyle::WIDTH_WIDE;
    given.margin = 12;
    given.lineSpacing = 150;
    // A font family that is not installed must still be shown and returned unchanged.
    given.fontFamily = "No Such Family Installed";
    tf::PreferencesDialog dialog(given);
    // What it shows is what it was given, a family unknown to the system included.
    QCOMPARE(dialog.style(), given);
    QCOMPARE(dialog.themeBox()->currentText(), QString("Dark"));
    QCOMPARE(dialog.widthBox()->currentText(), QString("Wide"));
    dialog.themeBox()->setCurrentIndex(dialog.themeBox()->findData(ThemeStyle::THEME_SEPIA));
    dialog.widthBox()->setCurrentIndex(dialog.widthBox()->findData(ThemeStyle::WIDTH_FULL));
    // 1000 is above the range the dialog accepts, and the margin comes back as kMaxMargin.
    dialog.marginBox()->setValue(1000);
    // Index 0 of the spacing and font boxes read back as a line spacing of 0 and an empty family.
    dialog.spacingBox()->setCurrentIndex(0);
    dialog.fontBox()->setCurrentIndex(0);
    dialog.overrideBox()->setChecked(true);
    const ThemeStyle chosen = dialog.style();
    QCOMPARE(chosen.theme, ThemeStyle::THEME_SEPIA);
    QCOMPARE(chosen.lineWidth, ThemeStyle::WIDTH_FULL);
    QCOMPARE(chosen.margin, ThemeStyle::kMaxMargin);
    QCOMPARE(chosen.lineSpacing, 0);
    QCOMPARE(chosen.fontFamily, std::string());
    QVERIFY(chosen.overrideBook);

    // Values edited by hand in the settings file read as the defaults.
    TempDir config;
    // Points tf::Settings at the temporary directory. Because setenv overwrites, this holds for
    // the rest of the process.
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    tf::Settings settings;
    settings.setReadingStyle(given);
    {
        // A plain QSettings on the same file writes bad values by hand. It is destroyed at the end
        // of the block, and QSettings writes its changes on destruction, before readingStyle reads
        // them.
        QSettings raw(settings.fileName(), QSettings::IniFormat);
        raw.setValue("reading/theme", "purple");
        raw.setValue("reading/margin", -5);
        raw.setValue("reading/lineSpacing", 9999);
        raw.setValue("panel/width", "wide");
    }
    // Each bad value falls back on its own: theme to light, margin to the default, spacing to 0
    // and panel width to 0. The untouched line width keeps the value saved from given.
    const ThemeStyle read = settings.readingStyle();
    QCOMPARE(read.theme, ThemeStyle::THEME_LIGHT);
    QCOMPARE(read.margin, ThemeStyle::kDefaultMargin);
    QCOMPARE(read.lineSpacing, 0);
    QCOMPARE(read.lineWidth, ThemeStyle::WIDTH_WIDE);
    QCOMPARE(settings.panelWidth(), 0);
}

void ReadingTest::titleNamesTheBookOrTheProgram() {
    Session s;
    QCOMPARE(s.frame->windowTitle(), QString("Orinel Reader"));
    // Reads the title from the file separately, so the window title is checked against the book
    // and not against the window's own reader.
    const test::BookFacts facts = test::readBook("epub", book(kAlice));
    QVERIFY(!facts.title.empty());
    QVERIFY(s.open(book(kAlice)));
    QCOMPARE(s.frame->windowTitle(), QString::fromStdString(facts.title) + QString::fromUtf8(" — Orinel Reader"));
    // Closing the book brings the title back to the program name alone.
    s.frame->onFileClose();
    QCOMPARE(s.frame->windowTitle(), QString("Orinel Reader"));

    TempDir dir;
    const std::string page = dir.write("page.html", kStyledPage);
    s.frame->openBook(QString::fromStdString(page));
    // A single page is not an open book to the view: wait for the window to take it in.
    QVERIFY(waitFor([&] { return s.settled() && s.frame->windowTitle() == QString::fromUtf8("Styled — Orinel Reader"); }));
    // A single page takes a new theme too.
    ThemeStyle dark;
    dark.theme = ThemeStyle::THEME_DARK;
    s.frame->setReadingStyle(dark);
    const uint32_t darkPage = ThemeStyle::colours(ThemeStyle::THEME_DARK).page;
    // Built again: the book's white boxes are gone and the text stands out (the old page kept the boxes).
    QVERIFY(waitFor([&] {
        if (!s.settled() || !s.view()->has_document())
            return false;
        const QImage image = s.view()->renderImage(QRect(0, 0, 600, 300));
        const Ink ink = inkOf(image, image.rect(), darkPage);
        return rgbOf(image.pixel(2, 2)) == darkPage && ink.whiteShare < 0.001 && ink.contrast >= 7.0;
    }, 5000));
    // Restyling the page keeps the page's title in the window title.
    QCOMPARE(s.frame->windowTitle(), QString::fromUtf8("Styled — Orinel Reader"));
}

// Opens six files, each failing for a different reason. For each one it checks the exact status
// text, an unchanged window title, and a message box naming both the file and the reason.
void ReadingTest::eachOpenFailureSaysWhy() {
    Session s;
    TempDir dir;
    // Plain text with an .epub name.
    const std::string noZip = dir.write("plain.epub", "This is not an archive at all.");
    const std::string noPackage = dir.path + "/nopackage.epub";
    // A zip with a mimetype entry but no META-INF/container.xml.
    QVERIFY(write_zip(noPackage, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                                  {"c.xhtml", "<html><body><p>x</p></body></html>"}}));
    const std::string locked = dir.path + "/locked.epub";
    // A complete package whose META-INF/encryption.xml lists c.xhtml as encrypted.
    QVERIFY(write_zip(locked,
                      {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                       {"META-INF/container.xml", container()},
                       {"META-INF/encryption.xml",
                        "<?xml version=\"1.0\"?><encryption "
                        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><EncryptedData "
                        "xmlns=\"http://www.w3.org/2001/04/xmlenc#\"><EncryptionMethod "
                        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/><CipherData><CipherReference "
                        "URI=\"c.xhtml\"/></CipherData></EncryptedData></encryption>"},
                       {"content.opf", opf()},
                       {"c.xhtml", "\x13\x87\x02 scrambled bytes"}}));
    // HTML under an .fb2 name.
    const std::string notFb2 = dir.write("page.fb2", "<html><body><p>a web page</p></body></html>");
    // A FictionBook root with a description but no body element.
    const std::string noBody =
        dir.write("nobody.fb2", "<?xml version=\"1.0\"?><FictionBook "
                                "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
                                "<book-title>Empty</book-title></title-info></description></FictionBook>");
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.path + "/missing.epub", "The file is missing or cannot be read."},
        {noZip, "The file is not a zip archive."},
        {noPackage, "The book has no package document."},
        {locked, "The book is encrypted (DRM)."},
        {notFb2, "The file is not a FictionBook."},
        {noBody, "The book has no readable body."},
    };
    for (const Case& c : cases) {
        const QString name = QFileInfo(QString::fromStdString(c.path)).fileName();
        s.frame->openBook(QString::fromStdString(c.path));
        // On a timeout the failure message shows the status text that was actually displayed.
        QVERIFY2(waitFor([&] { return s.settled() && s.frame->statusText().startsWith("Could not open " + name); }),
                 qPrintable(name + ": " + s.frame->statusText()));
        QCOMPARE(s.frame->statusText(), QString("Could not open %1: %2").arg(name, c.reason));
        QCOMPARE(s.frame->windowTitle(), QString("Orinel Reader"));
        QMessageBox* box = nullptr;
        QVERIFY(waitFor([&] {
            box = s.frame->findChild<QMessageBox*>("openFailedBox");
            return box && box->isVisible();
        }));
        QVERIFY2(box->text().contains(c.reason), qPrintable(box->text()));
        QVERIFY(box->text().contains(name));
        box->close();
        // Waits until no child named openFailedBox is left, so the next case finds only its own
        // box.
        QVERIFY(waitFor([&] { return !s.frame->findChild<QMessageBox*>("openFailedBox"); }));
    }
}

// QTEST_MAIN supplies main(), which creates the application and runs the slots. The moc include
// provides the Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(ReadingTest)
#include "tst_reading.moc"
