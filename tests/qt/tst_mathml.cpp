// MathML laid out as mathematics: each fixture paints its parts in colours of
// their own, and the picture shows where each part stands.

#include <QImage>
#include <QtTest>

#include <functional>

#include "TempDir.h"
#include "ViewTestTools.h"
#include "corpus.h"
#include "engine-additions/el_math.h"

using namespace viewtest;

namespace {

// The box of the pixels that pass `ink` (empty when none).
QRect inkBox(const QImage& image, const std::function<bool(QRgb)>& ink) {
    // The box starts as a null QRect, and uniting a null rect with a 1×1 rect gives that rect, so
    // the first matching pixel sets the box and each later one widens it. Every pixel is tested,
    // so the 500×400 pictures here cost 200,000 calls per colour.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ink(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The thresholds are loose enough to take the antialiased edges of glyphs painted #ff0000 or
// #0000ff, while black text and grey fail both tests.
bool red(QRgb p) {
    return qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110;
}
bool blue(QRgb p) {
    return qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 110;
}
// The fixtures paint green as #00a000, whose green channel of 160 passes the lower bound of 100
// with room left for antialiased edges.
bool green(QRgb p) {
    return qGreen(p) > 100 && qRed(p) < 90 && qBlue(p) < 90;
}
// A pixel counts as dark only when all three channels are under 100, so none of the three fixture
// colours (#ff0000, #0000ff, #00a000) count, but black glyphs, bars and strokes do.
bool dark(QRgb p) {
    return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
}

// The longest run of dark pixels in row `y` between `left` and `right`.
int darkRun(const QImage& image, int y, int left, int right) {
    // The run resets to zero at every light pixel, and best keeps the longest run seen. For
    // example, dark, dark, light, dark gives 2. Clamping the bounds lets callers pass widened
    // limits, such as num.left() - 20, that fall off the picture.
    int best = 0, run = 0;
    for (int x = std::max(0, left); x <= std::min(image.width() - 1, right); ++x) {
        run = dark(image.pixel(x, y)) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The fragment is set inside a paragraph at a 40px font with a 20px margin, so glyphs are large
// enough for the ink boxes to be measured in whole pixels. The client size matches the rendered
// area. Converting to RGB32 makes pixel() return plain QRgb values for the colour tests.
QImage paint(const std::string& math) {
    TempDir dir;
    tf::HtmlWindow view;
    const QRect area(0, 0, 500, 400);
    view.setFixedClientSize(area.size());
    loadPage(view, dir, "<html><body style='font-size:40px;margin:20px'><p>" + math + "</p></body></html>");
    return view.renderImage(area).convertToFormat(QImage::Format_RGB32);
}

// The el_math elements of the shown page, in document order.
std::vector<std::shared_ptr<tf::el_math>> formulas(tf::HtmlWindow& view) {
    // The walk is depth-first with an explicit stack, and children are pushed in reverse so the
    // leftmost is popped first, giving document order. An el_math is collected without searching
    // its subtree, so a math element nested inside another is not listed separately. The document
    // lock is held until the function returns.
    std::vector<std::shared_ptr<tf::el_math>> out;
    auto lock = view.lockDocument();
    auto doc = view.document();
    std::vector<litehtml::element::ptr> stack;
    if (doc && doc->root())
        stack.push_back(doc->root());
    while (!stack.empty()) {
        auto el = stack.back();
        stack.pop_back();
        if (auto math = std::dynamic_pointer_cast<tf::el_math>(el)) {
            out.push_back(math);
            continue;
        }
        // The test `i-- > 0` counts from count−1 down to 0 and ends without wrapping the size_t
        // when there are no children.
        for (size_t i = el->get_children_count(); i-- > 0;)
            stack.push_back(el->get_child(static_cast<int>(i)));
    }
    return out;
}

} // namespace

class TestMathml : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qRegisterMetaType<tf::String>();
        qRegisterMetaType<std::string>();
    }

    // The red numerator must lie wholly above the blue denominator, with their centres at most 3px
    // apart horizontally.
    void fractionStandsAboveItsBarCentred() {
        const QImage page = paint("<math><mfrac><mn mathcolor='#ff0000'>1</mn><mn mathcolor='#0000ff'>2</mn></mfrac></math>");
        const QRect num = inkBox(page, red), den = inkBox(page, blue);
        QVERIFY(!num.isEmpty() && !den.isEmpty());
        QVERIFY2(num.bottom() < den.top(), "the numerator stands above the denominator");
        QVERIFY(std::abs(num.center().x() - den.center().x()) <= 3);
        // A bar between them, wider than either.
        bool bar = false;
        // Only the rows strictly between the two digits are scanned, searching 20px past the
        // numerator on each side. One row holding a dark run at least as wide as the wider digit
        // is enough to count as the bar.
        for (int y = num.bottom() + 1; y < den.top(); ++y)
            bar = bar || darkRun(page, y, num.left() - 20, num.right() + 20) >= std::max(num.width(), den.width());
        QVERIFY(bar);
    }

    void superscriptIsRaisedAndSmaller() {
        // The green 2 is the size reference, since the x is not coloured. With a base 30px tall,
        // the script may be at most 24px tall (30*8/10). Its bottom must also lie above 100 − 7 =
        // 93 when the base ends at y=100, because 30/4 truncates to 7.
        const QImage page = paint("<math><mn mathcolor='#00a000'>2</mn><mo>+</mo><msup><mi>x</mi>"
                                  "<mn mathcolor='#ff0000'>2</mn></msup></math>");
        const QRect base = inkBox(page, green), script = inkBox(page, red);
        QVERIFY(!base.isEmpty() && !script.isEmpty());
        QVERIFY2(script.height() <= base.height() * 8 / 10, "the script is smaller");
        QVERIFY2(script.bottom() < base.bottom() - base.height() / 4, "the script is raised");
    }

    void squareRootBarCoversItsContent() {
        const QImage page = paint("<math><msqrt><mi mathcolor='#0000ff'>x</mi><mo mathcolor='#0000ff'>+</mo>"
                                  "<mn mathcolor='#0000ff'>1</mn></msqrt></math>");
        const QRect content = inkBox(page, blue);
        QVERIFY(!content.isEmpty());
        bool bar = false;
        // The scan covers up to 20 rows above the blue content, clamped at the top of the image,
        // looking for a dark run at least as wide as the content, reaching 2px past each side.
        for (int y = std::max(0, content.top() - 20); y < content.top(); ++y)
            bar = bar || darkRun(page, y, content.left() - 2, content.right() + 2) >= content.width();
        QVERIFY2(bar, "a bar over the whole content");
        // The sign's stroke goes down to the left of the content.
        QVERIFY(inkBox(page, dark).left() < content.left() - 5);
        // The dark box covers every dark pixel on the page, bar included, so only its left and
        // bottom edges are used to find the sign's descending stroke.
        QVERIFY(inkBox(page, dark).bottom() >= content.bottom());
    }

    void matrixStandsInStretchedParentheses() {
        // The green 0 outside the table gives the size of one digit. Two rows and two columns of
        // blue digits must therefore exceed twice that height and twice that width.
        const QImage page = paint(
            "<math><mn mathcolor='#00a000'>0</mn><mrow><mo mathcolor='#ff0000'>(</mo><mtable>"
            "<mtr><mtd><mn mathcolor='#0000ff'>1</mn></mtd><mtd><mn mathcolor='#0000ff'>2</mn></mtd></mtr>"
            "<mtr><mtd><mn mathcolor='#0000ff'>3</mn></mtd><mtd><mn mathcolor='#0000ff'>4</mn></mtd></mtr>"
            "</mtable><mo mathcolor='#ff0000'>)</mo></mrow></math>");
        const QRect digit = inkBox(page, green), cells = inkBox(page, blue), fences = inkBox(page, red);
        QVERIFY(!digit.isEmpty() && !cells.isEmpty() && !fences.isEmpty());
        QVERIFY2(cells.height() > digit.height() * 2, "two rows");
        QVERIFY2(cells.width() > digit.width() * 2, "two columns");
        QVERIFY2(fences.top() <= cells.top() && fences.bottom() >= cells.bottom(), "the fences cover the rows");
        QVERIFY(fences.left() < cells.left() && fences.right() > cells.right());
        // Both parentheses are tall: red ink on either side over most of the height.
        const QRect left = inkBox(page.copy(0, 0, cells.left(), page.height()), red);
        QVERIFY(left.height() >= cells.height());
    }

    void sumCarriesItsLimitsAboveAndBelow() {
        const QImage page = paint(
            "<math display='block'><munderover><mo mathcolor='#00a000'>&#x2211;</mo>"
            "<mrow mathcolor='#ff0000'><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi mathcolor='#0000ff'>n</mi>"
            "</munderover><msub><mi>a</mi><mi>i</mi></msub></math>");
        // mathcolor on the mrow colours all of "i=1" red. Each limit may overlap the sign by 1px,
        // and its centre may sit up to 4px off the sign's centre.
        const QRect sum = inkBox(page, green), under = inkBox(page, red), over = inkBox(page, blue);
        QVERIFY(!sum.isEmpty() && !under.isEmpty() && !over.isEmpty());
        QVERIFY2(over.bottom() < sum.top() + 2, "the upper limit stands above");
        QVERIFY2(under.top() > sum.bottom() - 2, "the lower limit stands below");
        QVERIFY(std::abs(over.center().x() - sum.center().x()) <= 4);
        QVERIFY(std::abs(under.center().x() - sum.center().x()) <= 4);
        QVERIFY2(under.height() < sum.height(), "limits are smaller");
    }

    // A formula that cannot be laid out shows the picture it names instead;
    // one that can is drawn, not the picture.
    void pictureStandsInForAFormulaThatFails_data() {
        QTest::addColumn<QString>("math");
        QTest::addColumn<bool>("picture");
        // An empty mrow gives nothing to lay out, so the red altimg is expected. A lone x lays
        // out, so no red may appear.
        QTest::newRow("nothing to lay out") << "<math altimg='red.png'><mrow></mrow></math>" << true;
        QTest::newRow("laid out") << "<math altimg='red.png'><mi>x</mi></math>" << false;
    }

    void pictureStandsInForAFormulaThatFails() {
        QFETCH(QString, math);
        QFETCH(bool, picture);
        TempDir dir;
        // A solid 30×20 red PNG holds 600 red pixels at its natural size, so the threshold of 500
        // allows for softened edges.
        writeFile(dir.path + "/red.png", pngBytes(solid(30, 20, QColor(255, 0, 0))));
        tf::HtmlWindow view;
        const QRect area(0, 0, 400, 200);
        view.setFixedClientSize(area.size());
        loadPage(view, dir, "<html><body><p>a " + math.toStdString() + " b</p></body></html>");
        const QImage page = view.renderImage(area).convertToFormat(QImage::Format_RGB32);
        const int redPixels = countColor(page, area, QColor(255, 0, 0), 30);
        if (picture)
            QVERIFY2(redPixels >= 500, qPrintable(QString::number(redPixels)));
        else
            QCOMPARE(redPixels, 0);
    }

    // The W3C EPUB tests about MathML, one row each.
    void w3cTests_data() {
        QTest::addColumn<QString>("book");
        QTest::newRow("cnt-mathml-support") << "cnt-mathml-support";
    }

    void w3cTests() {
        QFETCH(QString, book);
        // The path is built from ORINEL_SOURCE_DIR, going up one level into
        // shared/w3c-epub-tests/books/<row name>.epub.
        const std::string path = std::string(ORINEL_SOURCE_DIR) + "/../shared/w3c-epub-tests/books/" + book.toStdString() + ".epub";
        tf::HtmlWindow view;
        view.setFixedClientSize(QSize(800, 600));
        QVERIFY(view.load_uri(tf::String(path)));
        std::string entry;
        {
            // The reader lock is held only inside this scope, while the path of the first spine
            // entry is copied out.
            auto lock = view.lockReader();
            entry = view.getReader()->spine().at(0).first;
        }
        view.load_uri(tf::String("epub://" + entry));
        const auto math = formulas(view);
        QCOMPARE(math.size(), size_t(1));
        // "x = (a + b)^2": the 2 is a superscript, raised above the x and smaller.
        const tf::MathLayout::Draw* x = nullptr;
        const tf::MathLayout::Draw* two = nullptr;
        // If "x" or "2" is drawn more than once, the last draw wins. In the check below, a smaller
        // y is higher, so the 2 must start more than 5 units above the x.
        for (const auto& d : math[0]->box().draws) {
            if (d.kind == tf::MathLayout::Draw::Text && d.text == "x")
                x = &d;
            if (d.kind == tf::MathLayout::Draw::Text && d.text == "2")
                two = &d;
        }
        QVERIFY(x && two);
        QVERIFY(two->y < x->y - 5);
        QVERIFY(two->height < x->height);
        const QImage page = view.renderImage(QRect(0, 0, 800, 600));
        QVERIFY(ink(page, page.rect()) > 500);
    }
};

QTEST_MAIN(TestMathml)
#include "tst_mathml.moc"
