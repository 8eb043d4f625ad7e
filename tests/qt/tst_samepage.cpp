// One process reading many books at many zoom levels draws a page exactly as
// a fresh one does: nothing a book, a page or a zoom level leaves behind
// (fonts a book brought, metrics, shaping) changes how later text is measured
// or drawn. Each reference page is taken first, then again after the tour.

#include <QDir>
#include <QFileInfo>
#include <QTextDocument>
#include <QPainter>
#include <QtTest>

#include "BookFixtures.h"
#include "FontHandle.h"
#include "MainFrameTestSupport.h"
#include "ViewTestTools.h"
#include "corpus.h"

using namespace viewtest;

namespace {

struct Snapshot {
    std::vector<QRect> runs;
    std::vector<std::string> words;
    QImage image;
};

const QRect kPage(0, 0, 700, 900);

// The page `address` of the open book at `fontSize`: its text runs and its top screen.
Snapshot take(tf::HtmlWindow& view, const std::string& book, const std::string& entry, int fontSize) {
    Snapshot shot;
    view.setFontSize(fontSize);
    if (!view.load_uri(tf::String(book)))
        return shot;
    std::string type;
    {
        auto lock = view.lockReader();
        if (!view.getReader())
            return shot;
        type = view.getReader()->get_type();
    }
    view.load_uri(tf::String(type + "://" + entry));
    view.clearTextRange();
    view.createTextRange();
    {
        auto lock = view.lockDocument();
        for (const auto& run : view.textRange()) {
            shot.runs.push_back(toRect(run.pos));
            shot.words.push_back(tf::run_text(run));
        }
    }
    view.clearTextRange();
    shot.image = view.renderImage(kPage);
    return shot;
}

// Text drawn by Qt's own text layout (as the note pop-up draws it).
QImage richText(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    doc.setTextWidth(400);
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter);
    return image;
}

} // namespace

class TestSamePage : public QObject {
    Q_OBJECT

private slots:
    void windowDrawsAPageAlikeAfterAnHourOfReading();
    void wordsAreDrawnWithTheFontTheyWereMeasuredWith();
    void pagesDrawAlikeAfterManyBooksAndZoomLevels() {
        struct Reference {
            const char* book;
            const char* entry;
            int fontSize;
        };
        const std::vector<Reference> references = {
            {"epub3-idpf-regime-anticancer-arabic.epub", "", 16},
            {"epub3-idpf-linear-algebra-mathml.epub", "EPUB/xhtml/fcla-xml-2.30li48.xhtml", 16},
            {"epub2-pg11-alice.epub", "", 16},
            {"epub3-idpf-moby-dick.epub", "", 20},
        };
        const QString noteHtml = QString::fromUtf8(
            "<p>This section <a href=\"#n\">note</a> \u0627\u0644\u0633\u0631\u0637\u0627\u0646 "
            "<i>italic words</i> <b>bold</b></p>");

        std::vector<std::string> firstEntries(references.size());
        std::vector<Snapshot> before;
        const QImage noteBefore = richText(noteHtml);
        for (size_t i = 0; i < references.size(); ++i) {
            tf::HtmlWindow view;
            view.setFixedClientSize(kPage.size());
            const std::string book = corpus_path(references[i].book);
            std::string entry = references[i].entry;
            if (entry.empty()) {
                QVERIFY(view.load_uri(tf::String(book)));
                auto lock = view.lockReader();
                const auto spine = view.getReader()->spine();
                QVERIFY(spine.size() > 2);
                entry = spine[2].first;
            }
            firstEntries[i] = entry;
            before.push_back(take(view, book, entry, references[i].fontSize));
            QVERIFY2(before.back().runs.size() > 20, references[i].book);
        }

        // The tour: every sound book of the corpus, its cover and first
        // chapters at several zoom levels, in one view as a reader does.
        tf::HtmlWindow view;
        view.setFixedClientSize(kPage.size());
        const QDir dir(QString::fromStdString(corpus_path("")));
        for (const QString& name : dir.entryList({"*.epub", "*.fb2", "*.xhtml", "*.svg"}, QDir::Files, QDir::Name)) {
            if (name.startsWith("broken-") || name.contains("mahabharata"))
                continue;
            const std::string book = dir.filePath(name).toStdString();
            for (int size : {11, 16, 24, 33}) {
                view.setFontSize(size);
                if (!view.load_uri(tf::String(book)))
                    continue;
                std::string type;
                tf::pair_list_t spine;
                {
                    auto lock = view.lockReader();
                    if (!view.getReader())
                        continue;
                    type = view.getReader()->get_type();
                    spine = view.getReader()->spine();
                }
                view.renderImage(kPage);
                for (size_t e = 0; e < std::min<size_t>(spine.size(), 4); ++e) {
                    view.load_uri(tf::String(type + "://" + spine[e].first));
                    view.renderImage(kPage);
                }
            }
            richText(noteHtml);
        }

        QVERIFY2(richText(noteHtml) == noteBefore, "Qt's own text drawing changed");
        for (size_t i = 0; i < references.size(); ++i) {
            const Snapshot again = take(view, corpus_path(references[i].book), firstEntries[i], references[i].fontSize);
            const QString where = QString("%1 %2").arg(references[i].book, QString::fromStdString(firstEntries[i]));
            QCOMPARE(again.words.size(), before[i].words.size());
            for (size_t r = 0; r < again.runs.size(); ++r) {
                if (again.runs[r] != before[i].runs[r] || again.words[r] != before[i].words[r])
                    QFAIL(qPrintable(QString("%1: run %2 \"%3\" was %4,%5 %6x%7, now %8,%9 %10x%11")
                                         .arg(where)
                                         .arg(r)
                                         .arg(QString::fromStdString(again.words[r]))
                                         .arg(before[i].runs[r].x())
                                         .arg(before[i].runs[r].y())
                                         .arg(before[i].runs[r].width())
                                         .arg(before[i].runs[r].height())
                                         .arg(again.runs[r].x())
                                         .arg(again.runs[r].y())
                                         .arg(again.runs[r].width())
                                         .arg(again.runs[r].height())));
            }
            QVERIFY2(again.image == before[i].image, qPrintable(where + ": the page is drawn otherwise"));
        }
    }
};

void TestSamePage::windowDrawsAPageAlikeAfterAnHourOfReading() {
    // The reader's own window: pages built on its loader thread, painted on
    // the window thread, the theme and the zoom changed as a reader does.
    test::Session s;
    const std::string book =
        QFileInfo(QString::fromStdString(corpus_path("epub3-idpf-linear-algebra-mathml.epub"))).absoluteFilePath().toStdString();
    const tf::String chapter = test::epubAddress("EPUB/xhtml/fcla-xml-2.30li48.xhtml");
    auto shoot = [&](Snapshot& shot) {
        if (!s.open(book))
            return false;
        s.frame->loadURI(chapter);
        if (!s.waitAddress(chapter))
            return false;
        s.view()->setScrollPosition(0);
        if (!s.waitSettled())
            return false;
        s.view()->clearTextRange();
        s.view()->createTextRange();
        {
            auto lock = s.view()->lockDocument();
            for (const auto& run : s.view()->textRange()) {
                shot.runs.push_back(toRect(run.pos));
                shot.words.push_back(tf::run_text(run));
            }
        }
        s.view()->clearTextRange();
        shot.image = s.view()->renderImage(QRect(0, 0, s.view()->viewport()->width(), 800));
        return true;
    };
    Snapshot first;
    QVERIFY(shoot(first));
    QVERIFY(first.runs.size() > 50);

    const QDir dir(QString::fromStdString(corpus_path("")));
    int zoomSteps = 0;
    for (const QString& name : dir.entryList({"*.epub", "*.fb2"}, QDir::Files, QDir::Name)) {
        if (name.startsWith("broken-") || name.contains("mahabharata"))
            continue;
        QVERIFY2(s.open(QFileInfo(dir.filePath(name)).absoluteFilePath().toStdString()), qPrintable(name));
        for (int step = 0; step < 2; ++step) {
            s.frame->onChapterNext();
            QVERIFY(s.waitSettled());
            if (++zoomSteps % 2)
                s.frame->onZoomIn();
            else
                s.frame->onZoomOut();
            QVERIFY(s.waitSettled());
            s.frame->onGoEnd();
            QVERIFY(s.waitSettled());
        }
        s.frame->onZoomReset();
        QVERIFY(s.waitSettled());
    }

    Snapshot again;
    QVERIFY(shoot(again));
    QCOMPARE(again.words.size(), first.words.size());
    for (size_t r = 0; r < again.runs.size(); ++r)
        QVERIFY2(again.runs[r] == first.runs[r],
                 qPrintable(QString("run %1 \"%2\" moved or changed its size").arg(r).arg(QString::fromStdString(again.words[r]))));
    QVERIFY(again.image == first.image);
}

void TestSamePage::wordsAreDrawnWithTheFontTheyWereMeasuredWith() {
    // A book names a family it does not bring; a later book brings it. Pages
    // are measured on the loader and drawn on the window thread, and Qt keeps
    // what it found for a font per thread, forgetting it only on the thread
    // that adds a font: each word must be drawn in the font it was measured in.
    test::Session s;
    TempDir dir;
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += "<p style=\"font-family: 'Old Standard TT', serif\">This section of the whale is a long sentence, "
                "set in the font the book names.</p>";
    const std::string names = fixture::writeEpub(dir, "names.epub", "Names", {{"c1.xhtml", body}}, {{"One", "c1.xhtml", {}}});
    const std::string brings =
        QFileInfo(QString::fromStdString(corpus_path("epub3-idpf-wasteland-otf-obf.epub"))).absoluteFilePath().toStdString();
    const tf::String chapter = test::epubAddress("OEBPS/c1.xhtml");

    // The width each run was laid out with, against the width the window
    // thread draws it (the painter resolves the run's font on its own thread).
    auto check = [&](const char* when) {
        s.frame->loadURI(chapter);
        QVERIFY(s.waitAddress(chapter));
        s.view()->renderImage(QRect(0, 0, s.view()->viewport()->width(), 600));
        s.view()->clearTextRange();
        s.view()->createTextRange();
        int runs = 0;
        {
            auto lock = s.view()->lockDocument();
            for (const auto& run : s.view()->textRange()) {
                const std::string word = tf::run_text(run);
                auto* handle = reinterpret_cast<tf::FontHandle*>(run.element->get_font());
                if (!handle || word.size() < 2)
                    continue;
                QFont drawn = handle->font();
                drawn.setPixelSize(drawn.pixelSize()); // a copy of its own, as the painter takes
                const qreal width = QFontMetricsF(drawn).horizontalAdvance(QString::fromStdString(word));
                QVERIFY2(std::abs(width - run.pos.width) <= 1,
                         qPrintable(QString("%1: \"%2\" laid out %3 px wide, drawn %4 px in %5")
                                        .arg(when, QString::fromStdString(word))
                                        .arg(run.pos.width)
                                        .arg(width)
                                        .arg(QFontInfo(drawn).family())));
                ++runs;
            }
        }
        s.view()->clearTextRange();
        QVERIFY(runs > 50);
    };
    QVERIFY(s.open(names));
    check("before the font came");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(s.open(brings));
    QVERIFY(s.open(names));
    check("after another book brought it");
}

QTEST_MAIN(TestSamePage)
#include "tst_samepage.moc"
