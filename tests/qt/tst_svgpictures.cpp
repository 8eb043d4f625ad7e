// An SVG picture that declares a view box but no width or height has
// proportions and no size: it fills the width it is given (the view box is
// no size in pixels), within max-width, and keeps its proportions.

#include <QtTest>

#include "HtmlWindow.h"
#include "corpus.h"
#include "utility/URI.h"

namespace {

litehtml::element::ptr findTag(const litehtml::element::ptr& el, const char* tag) {
    if (!el)
        return nullptr;
    if (el->get_tagName() && std::string(el->get_tagName()) == tag)
        return el;
    for (size_t i = 0; i < el->get_children_count(); ++i)
        if (auto found = findTag(el->get_child(static_cast<int>(i)), tag))
            return found;
    return nullptr;
}

} // namespace

class TestSvgPictures : public QObject {
    Q_OBJECT

private slots:
    // The W3C suite's books: a picture of view box 46296 x 40689 and no size.
    void aViewBoxAloneFillsTheWidth() {
        for (const char* id : {"cnt-svg-css-reference", "pub-cmt-svg"}) {
            tf::HtmlWindow view;
            view.setFixedClientSize(QSize(600, 800));
            QVERIFY(view.load_uri(tf::String(w3c_book_path(id))));
            std::string first;
            {
                auto lock = view.lockReader();
                first = view.getReader()->spine().at(0).first;
            }
            view.load_uri(tf::URI::entryAddress("epub", first));
            auto doc = view.document();
            QVERIFY(doc);
            auto img = findTag(doc->root(), "img");
            QVERIFY2(img, id);
            auto body = findTag(doc->root(), "body");
            const litehtml::position pos = img->get_placement();
            QVERIFY2(pos.width > 100 && pos.width <= body->get_placement().width, qPrintable(QString::number(pos.width)));
            QVERIFY(std::abs(pos.height - pos.width * 40689.13 / 46296.26) <= 1.0);
        }
    }
};

QTEST_MAIN(TestSvgPictures)
#include "tst_svgpictures.moc"
