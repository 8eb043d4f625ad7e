// The document view offscreen: what a reader sees on the painted page, and
// what selection, links, tasks, search and closing do.

#include <QAbstractButton>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QtTest>

#include "Connector.h"
#include "ExternalLinks.h"
#include "FontHandle.h"
#include "HtmlWindow.h"
#include "ViewTestTools.h"
#include "corpus.h"

using namespace viewtest;

// Lets QVariant hold tf::String and std::string, so the link and command tests can read QSignalSpy
// arguments back with value<tf::String>() and value<std::string>(); initTestCase registers the
// same types at run time.
Q_DECLARE_METATYPE(tf::String)
Q_DECLARE_METATYPE(std::string)

namespace {

// The view's own mark colour. The tests count pixels of it to see that a marked run, a drag
// selection or a search hit is painted on the page.
const QColor kMark = QColor::fromRgba(tf::HtmlWindow::kMarkColor);

// Receives the addresses handed to the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each address the desktop services hand over, in the order open was called.
    QList<QUrl> urls;
public slots:
    // The name matters: QDesktopServices::setUrlHandler is given "open" and invokes this slot by
    // that name.
    void open(const QUrl& url) { urls.push_back(url); }
};

// Takes the main window's place as the view's Connector, so the test can see which keys the view
// passes on instead of handling them itself.
class KeyCatcher : public tf::Connector {
public:
    std::vector<int> keys;
    // Keeps only the key code; modifiers are dropped, so Ctrl+Right arrives as Key_Right, possibly
    // after a separate Key_Control that keysGoToTheMainWindow filters out.
    void processKey(QKeyEvent& event) override { keys.push_back(event.key()); }
};

// A view on screen (offscreen platform) of a fixed size.
struct ShownView {
    tf::HtmlWindow view;
    // Defaults to 700 by 500. The tests that need scrolling or several lines pass a smaller size.
    ShownView(int w = 700, int h = 500) {
        view.resize(w, h);
        view.show();
        // Waits until the offscreen platform has exposed the window. Viewport grabs, clicks and
        // scroll positions only mean something on a view that has been shown.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
};

void sendMouse(QWidget* viewport, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The event carries both the viewport position and the matching global position. `button` is
    // the button that changed; `buttons` is the set held after the event.
    QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    // sendEvent delivers the event synchronously, so the view has handled it by the time the call
    // returns and the test can check its effect at once.
    QCoreApplication::sendEvent(viewport, &event);
}

// A rectangle of logical viewport pixels in a grabbed image (device pixels on a scaled screen).
QRect devicePixels(const QImage& image, const QRect& logical) {
    // On a scaled screen a grab has more pixels than the viewport. With a ratio of 2, the logical
    // rectangle (10, 10, 6×6) becomes (20, 20, 12×12).
    const qreal r = image.devicePixelRatio();
    return QRect(QPoint(qRound(logical.x() * r), qRound(logical.y() * r)),
                 QSize(qRound(logical.width() * r), qRound(logical.height() * r)));
}

void click(tf::HtmlWindow& view, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    // A press with the button held, then a release at the same point with nothing held. There is
    // no move between them, so the view sees a click and not a drag.
    sendMouse(view.viewport(), QEvent::MouseButtonPress, pos, button, button);
    sendMouse(view.viewport(), QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

QPoint viewportPoint(tf::HtmlWindow& view, const QRect& docBox) {
    // Layout boxes are in document coordinates. Subtracting both scroll bar values gives the
    // viewport point: a box centred at y 1200 with the page scrolled by 913 lands at y 287.
    return docBox.center() - QPoint(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
}

// The middle of the first run reading `word`, in viewport coordinates (inline
// elements such as links have no box of their own; their runs do).
QPoint wordPoint(tf::HtmlWindow& view, const std::string& word) {
    const QRect box = runBox(view, runIndex(view, word));
    // An empty box only warns and still yields a point. The click or comparison that follows then
    // shows the failure.
    if (box.isEmpty())
        qWarning("no run \"%s\" on the page", word.c_str());
    return viewportPoint(view, box);
}

// Filler that makes a page longer than the viewport. Each paragraph carries its number, so no two
// have the same text.
std::string paragraphs(int count, const std::string& word) {
    std::string html;
    for (int i = 0; i < count; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " says " + word + " again and again.</p>";
    return html;
}

} // namespace

class TestHtmlWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // QSignalSpy records signal arguments as QVariant, and it needs these types registered at
        // run time to do so.
        qRegisterMetaType<tf::String>();
        qRegisterMetaType<std::string>();
    }

    // ---- what the page shows ------------------------------------------------------

    void corpusChapterIsNotBlankAndRunsAreInkedInsideTheirBoxes() {
        tf::HtmlWindow view;
        // A client size without showing a window. Layout and renderImage work at 800 by 1000
        // offscreen.
        view.setFixedClientSize(QSize(800, 1000));
        const std::string book = corpus_path("epub2-pg11-alice.epub");
        QVERIFY(view.load_uri(tf::String(book)));
        std::string chapter;
        {
            // The reader is read only under its lock. `at(2)` throws if the book's spine has fewer
            // than three entries.
            auto lock = view.lockReader();
            chapter = view.getReader()->spine().at(2).first;
        }
        view.load_uri(tf::String("epub://" + chapter));
        const QImage page = view.renderImage(QRect(0, 0, 800, 1000));
        // More than 20000 inked pixels means the chapter's text was painted, not merely laid out.
        QVERIFY(ink(page, page.rect()) > 20000);

        // Builds the list of text runs that textRange() iterates below.
        view.createTextRange();
        int words = 0, inked = 0;
        {
            // The document is locked for the whole walk, so the runs and their positions cannot
            // change while they are read.
            auto lock = view.lockDocument();
            for (const auto& run : view.textRange()) {
                const std::string text = tf::run_text(run);
                const QRect box = toRect(run.pos);
                // Runs of white space have no ink to find, and runs outside the rendered image
                // cannot be measured. Only the rest count as words.
                if (text.find_first_not_of(" \n\t") == std::string::npos || !page.rect().contains(box))
                    continue;
                ++words;
                if (ink(page, box) > 0)
                    ++inked;
            }
        }
        QVERIFY(words > 100);
        // Every counted word has ink inside its own box, so no text is painted away from where
        // layout put it.
        QCOMPARE(inked, words);
    }

    void previewBuiltAgainKeepsThePageSheets() {
        // The page starts with a hidden part, so the first prefix lays out too
        // short and the top is built again from a longer one, sheets and all.
        TempDir dir;
        // Red comes only through book.css importing red.css. A top that was rebuilt without its
        // sheets would paint black and fail the red count.
        writeFile(dir.path + "/red.css", "p { color: rgb(220, 0, 0) }");
        writeFile(dir.path + "/book.css", "@import \"red.css\";");
        std::string hidden, shown;
        // 500 paragraphs under display:none take up source text but no height. A prefix of the
        // page cut by size alone therefore lays out too short at first.
        for (int i = 0; i < 500; ++i)
            hidden += "<p>hidden words " + std::to_string(i) + " of the opening</p>";
        for (int i = 0; i < 6000; ++i)
            shown += "<p>shown paragraph " + std::to_string(i) + "</p>";
        const std::string html = "<html><head><link rel='stylesheet' href='book.css'/></head><body>"
                                 "<div style='display:none'>" + hidden + "</div>" + shown + "</body></html>";
        const QRect area(0, 0, 600, 400);
        tf::HtmlWindow whole, top;
        // Only `top` lays out just the first 400 px of the page. `whole` lays out everything.
        top.set_preview_height(area.height());
        for (tf::HtmlWindow* view : {&whole, &top}) {
            view->setFixedClientSize(area.size());
            loadPage(*view, dir, html);
        }
        // The top must be less than half the full height, or the preview was not a preview.
        QVERIFY2(top.documentSize().height() * 2 < whole.documentSize().height(), qPrintable(QString("%1 of %2 px laid out").arg(top.documentSize().height()).arg(whole.documentSize().height())));
        const QImage page = top.renderImage(area);
        // More than 50 red pixels shows that the imported sheet survived the rebuild.
        QVERIFY(countColor(page, area, QColor(220, 0, 0), 80) > 50);
        // The preview must paint the visible area pixel for pixel as the full layout does.
        QCOMPARE(page, whole.renderImage(area));
    }

    // Each row is a head fragment and whether the paragraph should come out red. Only the first
    // row's query is well formed.
    void malformedMediaQueriesApplyNowhere_data() {
        // The engine's media query parser throws on a lone "("; such a query
        // applies nowhere. The sound one shows that media still count.
        QTest::addColumn<QString>("head");
        QTest::addColumn<bool>("red");
        QTest::newRow("sound @media") << "<style>@media screen { p { color: rgb(220, 0, 0) } }</style>" << true;
        QTest::newRow("@media") << "<style>@media screen and ( { p { color: rgb(220, 0, 0) } }</style>" << false;
        QTest::newRow("nested @media")
            << "<style>@media screen { @media ( { p { color: rgb(220, 0, 0) } } }</style>" << false;
        QTest::newRow("@import media") << "<style>@import url(red.css) screen and (;</style>" << false;
        QTest::newRow("@import media in a linked sheet") << "<link rel='stylesheet' href='imports.css'/>" << false;
        QTest::newRow("link media") << "<link rel='stylesheet' href='red.css' media='screen and ('/>" << false;
        // &#40; decodes to "(" in the attribute value, so this query is as broken as the one
        // above.
        QTest::newRow("link media, bracket as a reference")
            << "<link rel='stylesheet' href='red.css' media='screen and &#40;'/>" << false;
    }

    void malformedMediaQueriesApplyNowhere() {
        QFETCH(QString, head);
        QFETCH(bool, red);
        TempDir dir;
        writeFile(dir.path + "/red.css", "p { color: rgb(220, 0, 0) }");
        // Used by the "linked sheet" row: a sheet whose own @import carries a broken media query.
        writeFile(dir.path + "/imports.css", "@import url(red.css) (;");
        tf::HtmlWindow view;
        const QRect area(0, 0, 600, 200);
        view.setFixedClientSize(area.size());
        loadPage(view, dir, "<html><head>" + head.toStdString() +
                                "</head><body><p>Some words to paint in the page's colour</p></body></html>");
        const QImage page = view.renderImage(area);
        // Some text must be painted, black or red. Otherwise a blank page would pass the rows that
        // expect no red.
        QVERIFY(countColor(page, area, Qt::black, 80) + countColor(page, area, QColor(220, 0, 0), 80) > 50);
        QCOMPARE(countColor(page, area, QColor(220, 0, 0), 80) > 50, red);
    }

    void markedRunShowsTheHighlight() {
        TempDir dir;
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 400));
        loadPage(view, dir, "<html><body><p>alpha beta gamma</p></body></html>");
        const int beta = runIndex(view, "beta");
        const int gamma = runIndex(view, "gamma");
        QVERIFY(beta >= 0 && gamma >= 0);
        // The first and last run indices are the same, so exactly the one run "beta" is marked.
        view.markRuns(static_cast<size_t>(beta), static_cast<size_t>(beta), true);
        const QImage page = view.renderImage(QRect(0, 0, 600, 400));
        const QRect box = runBox(view, beta);
        // The mark colour must fill more than a third of the run's box.
        QVERIFY(countColor(page, box, kMark) > box.width() * box.height() / 3);
        // The run next to it stays unmarked.
        QCOMPARE(countColor(page, runBox(view, gamma), kMark), 0);
    }

    void picturesAppearAtTheirBoxes_data() {
        QTest::addColumn<QString>("markup");
        // Each row shows a red picture in a 120 by 60 box, from a file, an SVG, a data: URL, the
        // content provider or a CSS background.
        QTest::newRow("png file") << "<img id='p' src='red.png' width='120' height='60'/>";
        QTest::newRow("svg file") << "<img id='p' src='red.svg' style='width:120px;height:60px'/>";
        QTest::newRow("data url")
            << QString::fromStdString("<img id='p' width='120' height='60' src='data:image/png;base64," +
                                      QByteArray::fromStdString(pngBytes(solid(4, 4, Qt::red))).toBase64().toStdString() +
                                      "'/>");
        // Served by the content provider set in the test, not by a file in the folder.
        QTest::newRow("content address") << "<img id='p' src='content://cover.png' width='120' height='60'/>";
        QTest::newRow("css background")
            << "<div id='p' style=\"width:120px;height:60px;background-image:url('red.png');"
               "background-size:120px 60px\"></div>";
    }

    void picturesAppearAtTheirBoxes() {
        QFETCH(QString, markup);
        TempDir dir;
        // 30 by 15 pixels, so the picture must be scaled to fill its 120 by 60 box.
        writeFile(dir.path + "/red.png", pngBytes(solid(30, 15, Qt::red)));
        writeFile(dir.path + "/red.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                  "<rect width='40' height='20' fill='#ff0000'/></svg>");
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 400));
        // The main window's built-in pictures ("get.content").
        view.setContentProvider([](const tf::URI*) { return pngBytes(solid(8, 4, Qt::red)); });
        loadPage(view, dir, "<html><body><p>before</p>" + markup.toStdString() + "<p>after</p></body></html>");
        const QRect box = boxOf(view, "p");
        QVERIFY(!box.isEmpty());
        QCOMPARE(box.size(), QSize(120, 60));
        const QImage page = view.renderImage(QRect(0, 0, 600, 400));
        // Inset by 2 px on each side to stay clear of blended edges. Then every pixel must be red:
        // for 120 by 60 that is 116 × 56 = 6496 pixels.
        QVERIFY(countColor(page, box.adjusted(2, 2, -2, -2), Qt::red, 30) == (box.width() - 4) * (box.height() - 4));
        // A 20 px strip starting 3 px right of the box has no red, so the picture was not drawn
        // larger than its box.
        QCOMPARE(countColor(page, QRect(box.right() + 3, box.top(), 20, box.height()), Qt::red, 60), 0);
    }

    void svgPictureTakesTheSizeItDeclares_data() {
        QTest::addColumn<QString>("root");
        // A view box alone gives a ratio but no size: the picture fills the width it is given.
        QTest::addColumn<bool>("fillsWidth");
        QTest::newRow("pixels") << "width='40' height='20'" << false;
        QTest::newRow("px units and fractions") << "width='40.6px' height=' 19.4 '" << false;
        QTest::newRow("view box only") << "viewBox='0 0 64,32'" << true;
        QTest::newRow("view box fractions") << "viewBox='0 0 64.6 31.5'" << true;
        QTest::newRow("size before view box") << "width='30' height='90' viewBox='0 0 10 10'" << false;
        QTest::newRow("other units") << "width='2cm' height='1in'" << false;
        QTest::newRow("percentages") << "width='100%' height='50%' viewBox='0 0 80 40'" << false;
        QTest::newRow("width only") << "width='70' viewBox='0 0 20 10'" << false;
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("absurd size") << "width='1e12' height='1e12' viewBox='0 0 8 8'" << false;
    }

    void svgPictureTakesTheSizeItDeclares() {
        // Whether the size is read from the root element or worked out by the
        // renderer, the box is what the renderer itself would say.
        QFETCH(QString, root);
        QFETCH(bool, fillsWidth);
        const QByteArray svg = "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg' " + root.toUtf8() +
                               "><rect x='0' y='0' width='5' height='5' fill='red'/></svg>";
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        // The expected box follows a fallback order. First comes the renderer's default size, then
        // the view box size, then 300 by 150.
        QSize expected = renderer.defaultSize();
        if (expected.isEmpty())
            expected = renderer.viewBoxF().size().toSize();
        if (expected.isEmpty())
            expected = QSize(300, 150);
        TempDir dir;
        writeFile(dir.path + "/pic.svg", svg.toStdString());
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 400));
        loadPage(view, dir, "<html><body id='b'><img id='p' src='pic.svg'/></body></html>");
        if (fillsWidth) {
            const int width = boxOf(view, "b").width();
            // A picture that fills the width must come out wider than its view box. Otherwise the
            // row would prove nothing.
            QVERIFY(width > expected.width());
            // The height keeps the ratio, with integer division. A 64 by 32 view box in a body 584
            // wide gives 584 × 32 / 64 = 292.
            expected = QSize(width, width * expected.height() / expected.width());
        }
        QCOMPARE(boxOf(view, "p").size(), expected);
    }

    void pictureDrawnLargeAfterSmallKeepsItsDetail() {
        // A fine checker: scaled down it turns grey; scaled up from the grey copy it would stay grey.
        QImage checker(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                checker.setPixel(x, y, ((x / 2 + y / 2) % 2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        TempDir dir;
        writeFile(dir.path + "/check.png", pngBytes(checker));
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 400));
        loadPage(view, dir,
                 "<html><body><img id='small' src='check.png' style='width:16px;height:16px'/>"
                 "<p>text</p></body></html>");
        // Paints the picture at 16 px first, so any scaled copy the view keeps comes from the
        // small size.
        view.renderImage(QRect(0, 0, 600, 400));
        // A second page under another file name, drawing the same picture at 256 px.
        loadPage(view, dir,
                 "<html><body><img id='big' src='check.png' style='width:256px;height:256px'/></body></html>",
                 "page2.html");
        const QImage page = view.renderImage(QRect(0, 0, 600, 400));
        const QRect box = boxOf(view, "big");
        QCOMPARE(box.size(), QSize(256, 256));
        int crisp = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (qGray(page.pixel(x, y)) < 60 || qGray(page.pixel(x, y)) > 195)
                    ++crisp;
        // More than half of the 65536 pixels must be crisp.
        QVERIFY2(crisp > box.width() * box.height() / 2, qPrintable(QString::number(crisp)));
    }

    void runsOfTwoSizesShareTheirBaseline() {
        TempDir dir;
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(700, 300));
        loadPage(view, dir,
                 "<html><body><p style='font-size:20px'>small <span style='font-size:60px'>BIG</span> "
                 "more <span style='font-size:10px'>tiny</span> end</p></body></html>");
        auto baseline = [&](const char* word) {
            const int i = runIndex(view, word);
            auto lock = view.lockDocument();
            const auto& run = view.textRange().at(static_cast<size_t>(i));
            auto* font = reinterpret_cast<tf::FontHandle*>(run.element->get_font());
            // The baseline is the run's top plus its font's ascent. Runs at 20, 60 and 10 px all
            // have to agree with the first one.
            return run.pos.y + font->ascent();
        };
        const int small = baseline("small");
        QCOMPARE(baseline("BIG"), small);
        QCOMPARE(baseline("tiny"), small);
        QCOMPARE(baseline("end"), small);
    }

    void longRunsAreMeasuredAndDrawnWhole() {
        TempDir dir;
        tf::HtmlWindow view;
        // 4000 px wide, so the 220-character word fits on one line.
        view.setFixedClientSize(QSize(4000, 300));
        const std::string word = "https://example.org/" + std::string(200, 'w');
        loadPage(view, dir, "<html><body><p>" + word + "</p></body></html>");
        const int i = runIndex(view, word);
        QVERIFY(i >= 0);
        const QRect box = runBox(view, i);
        // A run measured only in part would come out far narrower than 2000 px.
        QVERIFY2(box.width() > 2000, qPrintable(QString::number(box.width())));
        const QImage page = view.renderImage(QRect(0, 0, 4000, 300));
        // Ink at both ends of the run: it was drawn, not dropped.
        QVERIFY(ink(page, QRect(box.left(), box.top(), 60, box.height())) > 0);
        QVERIFY(ink(page, QRect(box.right() - 60, box.top(), 60, box.height())) > 0);
        QVERIFY(view.paintedText(QRect(0, 0, 4000, 300)).find(word) != std::string::npos);
    }

    void listMarkersBordersAndClipsArePainted() {
        TempDir dir;
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 600));
        loadPage(view, dir,
                 "<html><body>"
                 "<ul><li id='disc'>one</li></ul>"
                 "<ol><li id='num'>first</li></ol>"
                 "<div id='thick' style='border:6px solid #00c000; height:20px'>x</div>"
                 "<div id='clip' style='height:20px; overflow:hidden; line-height:20px; font-size:12px'>top<br/>hidden<br/>hidden</div>"
                 "<p id='after' style='margin-top:60px'>after</p>"
                 "</body></html>");
        const QImage page = view.renderImage(QRect(0, 0, 600, 600));
        const QRect disc = boxOf(view, "disc");
        const QRect num = boxOf(view, "num");
        // Markers sit left of the item's box. The 28 px strip ending 2 px before it must hold some
        // ink, for the bullet and for the number.
        QVERIFY(ink(page, QRect(disc.left() - 30, disc.top(), 28, disc.height())) > 4);
        QVERIFY(ink(page, QRect(num.left() - 30, num.top(), 28, num.height())) > 4);
        const QRect thick = boxOf(view, "thick");
        // The border box: all six pixels of the top border are green, not one.
        const QRect border = thick.adjusted(-6, -6, 6, 6);
        for (int dy = 0; dy < 6; ++dy)
            QVERIFY(near(page.pixel(border.center().x(), border.top() + dy), QColor(0, 192, 0), 30));
        // Just below the border the background is white again, so the border is not drawn thicker
        // than six pixels.
        QVERIFY(near(page.pixel(border.center().x(), border.top() + 7), Qt::white, 30));
        const QRect clip = boxOf(view, "clip");
        // The box keeps its 20 px height: one line of the three fits and the other two are
        // clipped.
        QCOMPARE(clip.height(), 20);
        QVERIFY(ink(page, clip) > 0);
        // Nothing is painted in the 40 px below the clipped box.
        QCOMPARE(ink(page, QRect(clip.left(), clip.bottom() + 1, clip.width(), 40)), 0);
        const std::string text = view.paintedText(QRect(0, 0, 600, 600));
        QVERIFY(text.find("top") != std::string::npos);
        // Clipped text is neither painted nor reported as painted.
        QVERIFY(text.find("hidden") == std::string::npos);
    }

    void audioElementShowsThePlayerPicture() {
        TempDir dir;
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 300));
        loadPage(view, dir, "<html><body><audio id='a' src='x.mp3'></audio></body></html>");
        const QRect box = boxOf(view, "a");
        // The player picture has a fixed 150 by 25 box, with no size given in the markup.
        QCOMPARE(box.size(), QSize(150, 25));
        const QImage page = view.renderImage(QRect(0, 0, 600, 300));
        // The vertical middle of the box: top + (25 − 2) / 2 + 1 = top + 12. Three colours of the
        // drawn picture are sampled from there and from near the top.
        const int mid = box.top() + (box.height() - 2) / 2 + 1;
        QVERIFY(near(page.pixel(box.left() + 60, mid), Qt::yellow, 40));
        QVERIFY(near(page.pixel(box.left() + 60, box.top() + 3), QColor(100, 100, 100), 10));
        QVERIFY(near(page.pixel(box.left() + 13, mid), QColor(200, 200, 255), 30));
    }

    void embeddedFontsAreUsedUnderTheirStyleSheetNames() {
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(800, 1000));
        QVERIFY(view.load_uri(tf::String(corpus_path("epub3-idpf-wasteland-otf-obf.epub"))));
        std::string chapter;
        {
            auto lock = view.lockReader();
            chapter = view.getReader()->spine().at(0).first;
        }
        view.load_uri(tf::String("epub://" + chapter));
        const int i = runIndex(view, "April");
        QVERIFY(i >= 0);
        auto lock = view.lockDocument();
        // The run's element holds the font handle that the view created for it.
        auto* font = reinterpret_cast<tf::FontHandle*>(view.textRange().at(static_cast<size_t>(i)).element->get_font());
        // Book fonts are registered under a name of the reader's own, never the
        // family they declare (which could stand in for a system family).
        const QString family = QFontInfo(font->font()).family();
        QVERIFY2(family.startsWith("Orinel book font "), qPrintable(family));
    }

    void tilesPaintWhatDirectPaintingPaints() {
        TempDir dir;
        ShownView shown(500, 300);
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir, "<html><body>" + paragraphs(80, "tiles") + "</body></html>");
        // Both grabs are taken at this same offset, once through the tile cache and once painted
        // directly.
        view.setScrollPosition(913);
        const QImage tiled = view.viewport()->grab().toImage();
        view.setTileCacheEnabled(false);
        const QImage direct = view.viewport()->grab().toImage();
        // Turning the cache off must not move the page.
        QCOMPARE(view.scrollPosition(), 913);
        QVERIFY(ink(direct, direct.rect()) > 1000);
        QCOMPARE(tiled.size(), direct.size());
        // The same page in the same place (glyph edges may blend a little differently).
        int differing = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x)
                if (!near(tiled.pixel(x, y), QColor(direct.pixel(x, y)), 60))
                    ++differing;
        // Fewer than one pixel in 200 may differ beyond a tolerance of 60. For a 500 by 300
        // viewport that is under 750 pixels.
        QVERIFY2(differing < direct.width() * direct.height() / 200, qPrintable(QString::number(differing)));
    }

    void resizingLaysThePageOutAgain() {
        TempDir dir;
        ShownView shown(700, 400);
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir, "<html><body>" + paragraphs(20, "wide") + "</body></html>");
        const QSize wide = view.documentSize();
        view.resize(400, 400);
        // QTRY_VERIFY waits, because the layout after a resize may come a moment later.
        QTRY_VERIFY(view.documentSize().width() < wide.width());
        // Narrower lines wrap into more lines, so the page grows taller.
        QVERIFY(view.documentSize().height() > wide.height()); // narrower lines, more of them
        const QImage page = view.viewport()->grab().toImage();
        QVERIFY(ink(page, page.rect()) > 1000);
    }

    // With a window that builds pages off its thread, a resize asks for the
    // page anew and the page on screen stays as it was until then; a page
    // asked for again drops its fragment, so it is built anew, not scrolled.
    void resizeAndRefreshAskForTheWholePageAgain() {
        TempDir dir;
        ShownView shown(700, 400);
        tf::HtmlWindow& view = shown.view;
        const std::string path = loadPage(view, dir, "<html><body>" + paragraphs(20, "wide") +
                                                         "<p id=\"end\">end</p></body></html>");
        // Shows the page with a fragment. The refresh below must ask for the page without it.
        view.load_uri(tf::String(path + "#end"));
        QSignalSpy relayouts(&view, &tf::HtmlWindow::relayoutRequested);
        QSignalSpy loads(&view, &tf::HtmlWindow::loadRequested);
        const auto shownDoc = view.document();
        const QSize wide = view.documentSize();
        view.resize(400, 400);
        // A resize sends exactly one request to lay the page out again.
        QTRY_COMPARE(relayouts.count(), 1);
        // Asked instead of laid out there and then: nothing else is on its way.
        QVERIFY(!view.relayoutPending());
        QCoreApplication::processEvents();
        // Until the requested page arrives, the same document stays on screen at its old size.
        QCOMPARE(view.document(), shownDoc);
        QCOMPARE(view.documentSize(), wide);
        view.load_refresh();
        QTRY_COMPARE(loads.count(), 1);
        // The request names the bare path; "#end" is dropped, so the page is built anew rather
        // than scrolled.
        QCOMPARE(loads.at(0).at(0).value<tf::String>().str(), path);
    }

    // ---- selection and copying -------------------------------------------------------

    void dragSelectsAndCopyYieldsTheText() {
        TempDir dir;
        ShownView shown(400, 400);
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir,
                 "<html><body><p>The quick brown fox jumps over the lazy dog while the cat watches "
                 "from the fence and the bird sings above them all day long.</p></body></html>");
        const int from = runIndex(view, "quick");
        const int to = runIndex(view, "sings");
        QVERIFY(from >= 0 && to > from);
        const QRect a = runBox(view, from), b = runBox(view, to);
        // The two ends lie on different lines, so the selection has to run across a line break.
        QVERIFY2(b.top() > a.bottom(), "the drag spans lines");
        QWidget* vp = view.viewport();
        // Press, a move at the start, a move to the end, then release. This gives the view the
        // drag it expects.
        sendMouse(vp, QEvent::MouseButtonPress, viewportPoint(view, a), Qt::LeftButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseMove, viewportPoint(view, a), Qt::NoButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseMove, viewportPoint(view, b), Qt::NoButton, Qt::LeftButton);
        sendMouse(vp, QEvent::MouseButtonRelease, viewportPoint(view, b), Qt::LeftButton, Qt::NoButton);

        // Both end runs are included, from "quick" through "sings".
        const QString expected = "quick brown fox jumps over the lazy dog while the cat watches from the fence and "
                                 "the bird sings";
        QCOMPARE(view.selectedText(), expected);
        tf::String wide;
        // The same text through the wide-string interface.
        view.selected_text(wide);
        QCOMPARE(QString::fromStdWString(wide), expected);
        // The marks show on the page.
        const QImage page = vp->grab().toImage();
        // Samples 6 by 6 logical pixels around the drag's start and converts them to device pixels
        // of the grab.
        QVERIFY(countColor(page, devicePixels(page, QRect(viewportPoint(view, a) - QPoint(3, 3), QSize(6, 6))), kMark) > 0);

        // Copying puts the text on the clipboard, then clears both the selection and the run
        // marks.
        view.copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QVERIFY(view.selectedText().isEmpty());
        QVERIFY(markedRuns(view).empty());
    }

    void aPlainClickClearsTheSelection() {
        TempDir dir;
        ShownView shown;
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir, "<html><body><p>one two three four</p></body></html>");
        view.createTextRange();
        // Marks runs 0 through 4, so there is a selection before the click.
        view.markRuns(0, 4, true);
        QVERIFY(!view.selectedText().isEmpty());
        click(view, viewportPoint(view, runBox(view, runIndex(view, "two"))));
        QVERIFY(view.selectedText().isEmpty());
    }

    // ---- links and tasks -----------------------------------------------------------------

    void linkClicksAskTheMainWindowToLoad_data() {
        QTest::addColumn<QString>("href");
        // A leading "#page" stands for the loaded page's own path; the test expands it below.
        QTest::addColumn<QString>("expected"); // relative to the page's folder; "#" = the page itself
        QTest::newRow("chapter") << "other.html" << "other.html";
        QTest::newRow("chapter with fragment") << "sub/other.html#n2" << "sub/other.html#n2";
        QTest::newRow("same-page note") << "#n5" << "#page#n5";
        QTest::newRow("parent folder") << "../up.html" << "../up.html";
    }

    void linkClicksAskTheMainWindowToLoad() {
        QFETCH(QString, href);
        QFETCH(QString, expected);
        TempDir dir;
        ShownView shown;
        tf::HtmlWindow& view = shown.view;
        QSignalSpy loads(&view, &tf::HtmlWindow::loadRequested);
        const std::string page = loadPage(
            view, dir, "<html><body><p>Go <a id='l' href='" + href.toStdString() + "'>there</a> now</p></body></html>");
        view.setScrollPosition(0);
        click(view, wordPoint(view, "there"));
        QCOMPARE(loads.count(), 1);
        const tf::String address = loads.at(0).at(0).value<tf::String>();
        std::string want = expected.toStdString();
        // Works out the expected address. "#page#n5" becomes the page path plus "#n5".
        // "../up.html" becomes the folder above dir.path, so /tmp/x turns into /tmp/up.html.
        // Anything else is joined to dir.path.
        if (want.rfind("#page", 0) == 0)
            want = page + want.substr(5);
        else if (want.rfind("../", 0) == 0)
            want = dir.path.substr(0, dir.path.rfind('/')) + "/" + want.substr(3);
        else
            want = dir.path + "/" + want;
        QCOMPARE(QString::fromStdString(address.str()), QString::fromStdString(want));
        // A link click is passed straight on as a load request, and no task is left queued.
        QCOMPARE(view.pendingTaskCount(), size_t(0));
    }

    void aDragOffTheLinkFollowsNothing() {
        TempDir dir;
        ShownView shown;
        tf::HtmlWindow& view = shown.view;
        QSignalSpy loads(&view, &tf::HtmlWindow::loadRequested);
        loadPage(view, dir, "<html><body><p>Go <a id='l' href='x.html'>there</a> now and later</p></body></html>");
        const QPoint on = wordPoint(view, "there");
        const QPoint off = viewportPoint(view, runBox(view, runIndex(view, "later")));
        // The press is on the link, but the release is on another word. The view treats this as a
        // drag, so no load follows.
        sendMouse(view.viewport(), QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view.viewport(), QEvent::MouseMove, off, Qt::NoButton, Qt::LeftButton);
        sendMouse(view.viewport(), QEvent::MouseButtonRelease, off, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(loads.count(), 0);
    }

    void commandLinksWorkOnlyOnTheHomePage() {
        // Two command links, a plain link to an encoded path, and a delete command with no file.
        const std::string page = "<html><body><p><a href='cmd://delete_all'>RemoveAll</a></p>"
                                 "<p><a href='cmd://delete?file=%2Fbooks%2Fa%20b%23c.epub'>RemoveOne</a></p>"
                                 "<p><a href='%2Fbooks%2Fa%20b%23c.epub'>OpenOne</a></p>"
                                 "<p><a href='cmd://delete'>RemoveNothing</a></p></body></html>";
        TempDir dir;
        ShownView shown;
        tf::HtmlWindow& view = shown.view;
        QSignalSpy all(&view, &tf::HtmlWindow::removeAllRequested);
        QSignalSpy one(&view, &tf::HtmlWindow::removeFileRequested);
        QSignalSpy loads(&view, &tf::HtmlWindow::loadRequested);

        // In a book: the commands do nothing.
        loadPage(view, dir, page);
        // A page loaded from a file never counts as the home page.
        QVERIFY(!view.isHomePageShown());
        click(view, wordPoint(view, "RemoveAll"));
        click(view, wordPoint(view, "RemoveOne"));
        QCOMPARE(all.count(), 0);
        QCOMPARE(one.count(), 0);

        // On the home page they reach the main window, with the path decoded.
        view.load_home_page(page);
        QVERIFY(view.isHomePageShown());
        click(view, wordPoint(view, "RemoveAll"));
        QCOMPARE(all.count(), 1);
        click(view, wordPoint(view, "RemoveOne"));
        QCOMPARE(one.count(), 1);
        // %2F, %20 and %23 decode to "/", " " and "#" in the path handed on.
        QCOMPARE(QString::fromStdString(one.at(0).at(0).value<std::string>()), QString("/books/a b#c.epub"));
        click(view, wordPoint(view, "RemoveNothing"));
        // The delete command without a file sends nothing.
        QCOMPARE(one.count(), 1);
        // Clears earlier loads, so that only the OpenOne click is counted.
        loads.clear();
        click(view, wordPoint(view, "OpenOne"));
        QCOMPARE(loads.count(), 1);
        QCOMPARE(QString::fromStdString(loads.at(0).at(0).value<tf::String>().str()), QString("/books/a b#c.epub"));

        // A page loaded after the home page is no home page.
        loadPage(view, dir, page, "again.html");
        QVERIFY(!view.isHomePageShown());
    }

    void webLinksOpenInTheUsersBrowser() {
        UrlCatcher catcher;
        // Routes QDesktopServices::openUrl for these two schemes to the catcher instead of the
        // system.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QDesktopServices::setUrlHandler("mailto", &catcher, "open");
        TempDir dir;
        ShownView shown;
        tf::HtmlWindow& view = shown.view;
        QSignalSpy loads(&view, &tf::HtmlWindow::loadRequested);
        loadPage(view, dir,
                 "<html><body><p><a id='w' href='https://example.org/a?b=1'>web</a></p>"
                 "<p><a id='m' href='mailto:someone@example.org'>mail</a></p></body></html>");
        // Each asks first; once agreed to, the system's handler opens it.
        auto agree = [&view] {
            tf::ExternalLinks* links = view.externalLinks();
            QTRY_VERIFY_WITH_TIMEOUT(links->pending(), 30000);
            for (QAbstractButton* b : links->pending()->buttons())
                if (b->text() == "Open") {
                    b->click();
                    break;
                }
            QTRY_VERIFY_WITH_TIMEOUT(!links->pending(), 30000);
        };
        click(view, wordPoint(view, "web"));
        // Until the reader agrees, nothing is opened.
        QVERIFY(catcher.urls.isEmpty());
        agree();
        click(view, wordPoint(view, "mail"));
        agree();
        // Gives the system back its handlers for these schemes before the results are checked.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("mailto");
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls.at(0), QUrl("https://example.org/a?b=1"));
        QCOMPARE(catcher.urls.at(1), QUrl("mailto:someone@example.org"));
        // Web and mail links never reach the main window as load requests.
        QCOMPARE(loads.count(), 0);
    }

    void savedPositionWaitsForItsOwnPage() {
        TempDir dir;
        ShownView shown(500, 300);
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir, "<html><body>" + paragraphs(60, "old") + "</body></html>");
        view.viewport()->grab();
        // Queued by the loader before the saved chapter loads: the page on
        // screen repaints meanwhile and must not take it.
        view.queueTask("scroll.set", tf::String("700"));
        view.viewport()->grab();
        QCoreApplication::processEvents();
        // After a repaint and an event pass, the old page is still at the top and the task is
        // still waiting.
        QCOMPARE(view.scrollPosition(), 0);
        QCOMPARE(view.pendingTaskCount(), size_t(1));
        loadPage(view, dir, "<html><body>" + paragraphs(60, "new") + "</body></html>", "new.html");
        view.viewport()->grab();
        // The new page takes the queued position once it paints.
        QTRY_COMPARE(view.scrollPosition(), 700);
        QCOMPARE(view.pendingTaskCount(), size_t(0));
        // Text that is no number scrolls to the top.
        view.queueTask("scroll.set", tf::String("abc"));
        loadPage(view, dir, "<html><body>" + paragraphs(60, "third") + "</body></html>", "third.html");
        // Scrolls by hand first. A non-numeric position must then bring the page to the top, not
        // leave it where it is.
        view.setScrollPosition(400);
        view.viewport()->grab();
        QTRY_COMPARE(view.scrollPosition(), 0);
    }

    void firstPaintAnnouncesTheBookOnce() {
        ShownView shown;
        tf::HtmlWindow& view = shown.view;
        QSignalSpy announced(&view, &tf::HtmlWindow::bookLoaded);
        QSignalSpy progress(&view, &tf::HtmlWindow::progressChanged);
        QVERIFY(view.load_uri(tf::String(corpus_path("epub2-pg11-alice.epub"))));
        view.showCoverPage();
        view.viewport()->grab();
        // Two paints, but the book is announced only once.
        view.viewport()->grab();
        QTRY_COMPARE(announced.count(), 1);
        // The cover page on show does not count as the book itself.
        QVERIFY(!view.isBook());
        QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).toInt() == 0);
        QList<int> values;
        for (const auto& args : progress)
            values << args.at(0).toInt();
        // Progress passes through 30, 80 and 90 and ends at 0.
        QVERIFY(values.contains(30) && values.contains(80) && values.contains(90));
    }

    void keysGoToTheMainWindow() {
        ShownView shown;
        KeyCatcher keys;
        // The view sends its keys to this catcher instead of a main window.
        shown.view.set_frame(&keys);
        QTest::keyClick(&shown.view, Qt::Key_F11);
        QTest::keyClick(&shown.view, Qt::Key_Right, Qt::ControlModifier);
        std::vector<int> pressed;
        for (int key : keys.keys)
            if (key != Qt::Key_Control)
                pressed.push_back(key);
        QCOMPARE(pressed, (std::vector<int>{Qt::Key_F11, Qt::Key_Right}));
    }

    // ---- search ------------------------------------------------------------------------

    void searchGoesToTheNextOccurrenceAndWraps() {
        TempDir dir;
        ShownView shown(500, 300);
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir,
                 "<html><body><p>A word here.</p>" + paragraphs(40, "filler") +
                     "<p>The Word again.</p>" + paragraphs(40, "filler") + "<p>Last WORD.</p></body></html>");
        // The three matches differ in case, and the third has punctuation attached.
        const int first = runIndex(view, "word");
        const int second = runIndex(view, "Word");
        const int third = runIndex(view, "WORD.");
        std::vector<int> hits;
        unsigned pos = 0;
        for (int step = 0; step < 4; ++step) {
            // Each call returns 0 here; the data-driven test shows that the result is the offset
            // within the first marked run. Four calls go through the three matches and then wrap
            // to the first.
            const int result = view.search_text("word", pos);
            QCOMPARE(result, 0);
            pos = static_cast<unsigned>(result) + 1;
            const auto marked = markedRuns(view);
            QCOMPARE(marked.size(), size_t(1));
            hits.push_back(marked.front());
            // Scrolled into view.
            const QRect box = runBox(view, marked.front());
            // After each step the hit's box lies within the visible page.
            QVERIFY(box.top() >= view.scrollPosition());
            QVERIFY(box.bottom() < view.scrollPosition() + view.pageSize());
        }
        QCOMPARE(hits, (std::vector<int>{first, second, third, first}));
        // Backwards from the first wraps to the last.
        QCOMPARE(view.search_text("word", pos, true), 0);
        QCOMPARE(markedRuns(view), std::vector<int>{third});
        // The highlight is on screen.
        const QImage page = view.viewport()->grab().toImage();
        const QRect around(viewportPoint(view, runBox(view, third)) - QPoint(2, 2), QSize(4, 4));
        QVERIFY(countColor(page, devicePixels(page, around), kMark) > 0);
    }

    void searchMatchesCaseFoldedTextAndPhrases_data() {
        QTest::addColumn<QString>("keyword");
        // The texts of the marked runs, in order. The offset is what search_text returns: the
        // position of the match in the first run, or −1 when nothing matches.
        QTest::addColumn<QStringList>("runs"); // the marked runs' texts
        QTest::addColumn<int>("offset");
        QTest::newRow("non-ASCII letters, other case") << "ÉTÉ" << QStringList{"été"} << 0;
        QTest::newRow("Cyrillic") << "москва" << QStringList{"МОСКВА,"} << 0;
        QTest::newRow("inside a run") << "bcd" << QStringList{"abcde."} << 1;
        // Two spaces in the keyword still match the single space between runs. The space runs are
        // marked as well.
        QTest::newRow("phrase across runs") << "quick  Brown fox" << QStringList{"quick", " ", "brown", " ", "fox,"} << 0;
        QTest::newRow("phrase across inline markup") << "bold text" << QStringList{"bold", " ", "text."} << 0;
        QTest::newRow("not on the page") << "absent" << QStringList{} << -1;
        // A phrase never matches across the end of one paragraph and the start of the next.
        QTest::newRow("across two paragraphs") << "end start" << QStringList{} << -1;
        QTest::newRow("only white space") << "   " << QStringList{} << -1;
    }

    void searchMatchesCaseFoldedTextAndPhrases() {
        QFETCH(QString, keyword);
        QFETCH(QStringList, runs);
        QFETCH(int, offset);
        TempDir dir;
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(600, 400));
        loadPage(view, dir,
                 "<html><body><p>Un été à МОСКВА, abcde.</p><p>The quick brown fox, some <b>bold</b> text.</p>"
                 "<p>the end</p><p>start here</p></body></html>");
        view.createTextRange();
        // An earlier mark on runs 0 to 2. After the search only the match is marked, or nothing
        // when nothing matched.
        view.markRuns(0, 2, true); // an earlier selection goes away
        const QByteArray utf8 = keyword.toUtf8();
        // The keyword is passed as UTF-8 bytes, so non-ASCII letters reach the search unchanged.
        QCOMPARE(view.search_text(std::string(utf8.constData(), static_cast<size_t>(utf8.size())), 0), offset);
        QStringList marked;
        {
            auto lock = view.lockDocument();
            for (int i : markedRuns(view))
                marked << QString::fromStdString(tf::run_text(view.textRange().at(static_cast<size_t>(i))));
        }
        QCOMPARE(marked, runs);
    }

    void searchScrollsToAMatchNearTheEnd() {
        TempDir dir;
        ShownView shown(500, 300);
        tf::HtmlWindow& view = shown.view;
        loadPage(view, dir, "<html><body>" + paragraphs(50, "filler") + "<p>needle</p></body></html>");
        // The needle lies more than 1000 px below the top, so finding it means scrolling far down.
        QVERIFY(view.maxScrollPosition() > 1000);
        QCOMPARE(view.search_text("needle", 0), 0);
        const QRect box = runBox(view, markedRuns(view).front());
        QVERIFY(box.top() >= view.scrollPosition());
        QVERIFY(box.bottom() < view.scrollPosition() + view.pageSize());
    }

    // ---- closing -----------------------------------------------------------------------------

    void closeEmptiesTheImageCacheAndClosesTheBook() {
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(800, 1000));
        QVERIFY(view.load_uri(tf::String(corpus_path("epub2-pg11-alice.epub"))));
        view.showCoverPage();
        // Painting the cover loads its pictures into the image cache.
        view.renderImage(QRect(0, 0, 800, 1000));
        QVERIFY(view.imageCacheSize() > 0);
        QVERIFY(view.isBookOpen());
        view.close();
        QCOMPARE(view.imageCacheSize(), size_t(0));
        QVERIFY(!view.isBookOpen());
        // Closing empties the cache and closes the book. The page stays shown until the next load.
        QVERIFY(view.has_document()); // the page stays until the next load
    }
};

// Builds the application object that the widgets need and runs the private slots in the order they
// are declared.
QTEST_MAIN(TestHtmlWindow)
#include "tst_htmlwindow.moc"
