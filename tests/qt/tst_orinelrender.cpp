// orinel-render as a user runs it: pages as PNG files, the printed text,
// contents and book facts, and one clear error line for every bad input.

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include <functional>
#include <memory>

#include "ViewTestTools.h"
#include "corpus.h"
#include "readers/EPUBReader.h"
#include "readers/xhtml/XmlDoc.h"
#include "utility/text.h"
#include "src/BookSearch.h"
#include "src/BookTextCache.h"

using namespace viewtest;

namespace {

// The outcome of one run of the program. code stays -1 when the run timed out, and only in that
// case does crashed come from the timeout rather than the exit status.
struct Run {
    int code = -1;
    bool crashed = false;
    QString out;
    QStringList errors; // stderr lines from the program itself (not log lines)
};

// Runs ORINEL_RENDER_BIN with args and waits up to 300 s for it. A non-empty dataHome is put into
// a copy of the system environment as XDG_DATA_HOME. On timeout the process is killed and the Run
// comes back marked crashed, with no output. Only stderr lines that begin "orinel-render:" are
// kept, so errors.size() counts the program's own messages and ignores log lines.
Run render(const QStringList& args, const QString& dataHome = QString()) {
    QProcess p;
    if (!dataHome.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        p.setProcessEnvironment(env);
    }
    p.setProgram(ORINEL_RENDER_BIN);
    p.setArguments(args);
    p.start();
    Run r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.crashed = true;
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split('\n'))
        if (line.startsWith("orinel-render:"))
            r.errors << line;
    return r;
}

// Resolves a file name in the test corpus to a full path.
QString book(const char* name) {
    return QString::fromStdString(corpus_path(name));
}

// Words parted by any white space (no-break spaces too: the plain-text
// conversion of the source turns them into spaces).
QStringList words(const QString& text) {
    // Compiled once. The Unicode option makes \s also match spaces beyond ASCII, such as no-break
    // spaces.
    static const QRegularExpression space("\\s+", QRegularExpression::UseUnicodePropertiesOption);
    return text.split(space, Qt::SkipEmptyParts);
}

// `--paginate --text` without --page: each page's text after a line "--- page N ---".
QStringList pageTexts(const QString& out) {
    // Lines before the first header are dropped, and every line keeps its "\n". Headers must count
    // up from 1: "--- page 1 ---" followed by "--- page 3 ---" returns an empty list, because 3
    // differs from the expected 2.
    QStringList pages;
    static const QRegularExpression header("^--- page (\\d+) ---$");
    for (const QString& line : out.split('\n')) {
        const QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch()) {
            if (m.captured(1).toInt() != pages.size() + 1)
                return {};
            pages << QString();
        } else if (!pages.isEmpty()) {
            pages.back() += line + "\n";
        }
    }
    return pages;
}

int pagesLine(const QString& out) {
    // MultilineOption lets ^ and $ match at any line, so the "pages: N" line can sit anywhere in
    // the output. When there is no such line, -1 never equals a page count.
    static const QRegularExpression line("^pages: (\\d+)$", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Whether a row of pixels carries ink.
bool inkedRow(const QImage& image, int y, int left, int right) {
    // Looks at a strip one pixel tall, from left up to but not including right.
    return ink(image, QRect(left, y, right - left, 1)) > 0;
}

} // namespace

class TestOrinelRender : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every slot shares one temp dir for the lifetime of this object, so slots that reuse a file
    // name delete the old file first.
    QString out(const QString& name) const { return m_dir.filePath(name); }

private slots:

    // A chapter in pages: the pages' texts joined are the chapter's, word for
    // word (no line lost or repeated), for prose, pictures, tables and a long
    // chapter of formulas.
    void pagesHoldTheChapterOnce_data() {
        // Rows: chapter selector arguments, corpus book, and page height in pixels.
        QTest::addColumn<QStringList>("chapter");
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("height");
        QTest::newRow("prose") << QStringList{"--chapter", "3"} << "epub2-pg11-alice.epub" << 700;
        QTest::newRow("pictures") << QStringList{"--entry", "section-6"} << "fb2-fb2document-_Test_1-en.fb2" << 600;
        QTest::newRow("tables") << QStringList{"--entry", "section-7"} << "fb2-fb2document-_Test_1-en.fb2" << 800;
        QTest::newRow("long chapter, formulas") << QStringList{"--entry", "EPUB/xhtml/fcla-xml-2.30li100.xhtml"}
                                                << "epub3-idpf-linear-algebra-mathml.epub" << 1000;
    }
    void pagesHoldTheChapterOnce() {
        QFETCH(QStringList, chapter);
        QFETCH(QString, book);
        QFETCH(int, height);
        // Inside this slot the fetched QString book hides the namespace function, so the :: prefix
        // reaches the function.
        const QStringList common = chapter + QStringList{"--width", "700", "--text", ::book(book.toUtf8().constData())};
        // The whole chapter printed unpaginated is the reference text that the pages must add up
        // to.
        const Run whole = render(QStringList{"--full"} + common);
        QCOMPARE(whole.code, 0);
        const Run paged = render(QStringList{"--paginate", "--info", "--height", QString::number(height)} + common);
        QCOMPARE(paged.code, 0);
        QVERIFY(paged.errors.isEmpty());
        const QStringList pages = pageTexts(paged.out);
        // The "pages:" line from --info must match the number of page headers in the output.
        QCOMPARE(pagesLine(paged.out), pages.size());
        QVERIFY2(pages.size() >= 2, qPrintable(paged.out.left(400)));
        QStringList joined;
        for (const QString& page : pages)
            joined += words(page);
        const QStringList expected = words(whole.out);
        // Requiring more than 50 words keeps an almost empty chapter from passing trivially.
        QVERIFY(expected.size() > 50);
        QCOMPARE(joined, expected);
        // One page asked for prints that page's text.
        const int middle = (static_cast<int>(pages.size()) + 1) / 2;
        // middle is (n + 1) / 2 with pages counted from 1: 5 pages give 3 and 4 pages give 2. The
        // page text is therefore pages[middle - 1].
        const Run one = render(QStringList{"--paginate", "--page", QString::number(middle), "--height",
                                           QString::number(height)} + common);
        QCOMPARE(one.code, 0);
        QCOMPARE(words(one.out), words(pages[middle - 1]));
    }

    // Page images: a text page begins and ends on blank rows (no line cut in
    // two), a picture taller than a page fills pages of its own, an empty
    // chapter is one page.
    void pageImagesCutBetweenLines() {
        const QString alice = book("epub2-pg11-alice.epub");
        const QStringList common{"--paginate", "--chapter", "3", "--width", "600", "--height", "500"};
        // The page count comes from --info, and every page is then rendered to its own PNG.
        const int count = pagesLine(render(common + QStringList{"--info", alice}).out);
        QVERIFY(count > 4);
        int inkedPages = 0;
        for (int n = 1; n <= count; ++n) {
            const QString png = out(QString("page%1.png").arg(n));
            const Run r = render(common + QStringList{"--page", QString::number(n), "-o", png, alice});
            QCOMPARE(r.code, 0);
            const QImage image(png);
            QCOMPARE(image.size(), QSize(600, 500));
            // A page counts as inked above 1000; every page must be, so no blank page is produced.
            inkedPages += ink(image, image.rect()) > 1000;
            // On a 500 px tall page, rows 0 and 499 are the edges that must both be blank.
            QVERIFY2(!inkedRow(image, 0, 0, 600), qPrintable(QString("page %1: its top row is inked").arg(n)));
            QVERIFY2(!inkedRow(image, 499, 0, 600), qPrintable(QString("page %1: its bottom row is inked").arg(n)));
        }
        QCOMPARE(inkedPages, count);

        // A picture three pages tall between two lines of text.
        QTemporaryDir dir;
        // A solid black picture 2500 px tall, placed between two short paragraphs, on pages 1000
        // px tall.
        QImage tall(200, 2500, QImage::Format_RGB32);
        tall.fill(Qt::black);
        QVERIFY(tall.save(dir.filePath("tall.png")));
        const QString page = dir.filePath("tall.html");
        {
            QFile file(page);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html><body><p>Before the picture.</p><p><img src='tall.png'/></p><p>After it.</p>"
                       "</body></html>");
        }
        const QStringList tallArgs{"--paginate", "--width", "400", "--height", "1000"};
        const Run info = render(tallArgs + QStringList{"--info", "--text", page});
        QCOMPARE(info.code, 0);
        const QStringList pages = pageTexts(info.out);
        QCOMPARE(pagesLine(info.out), pages.size());
        // The text; the picture in three pages, the last one with the text after it.
        QCOMPARE(pages.size(), 4);
        QCOMPARE(words(pages.front()), QStringList({"Before", "the", "picture."}));
        QCOMPARE(words(pages.back()), QStringList({"After", "it."}));
        // The picture's 2500 rows split 1000, 1000 and then 500 over pages 2 to 4. Each of those
        // pages starts with picture ink, but only pages 2 and 3 are still inked at row 999.
        for (int n : {2, 3, 4}) {
            const QString png = out(QString("tall%1.png").arg(n));
            QCOMPARE(render(tallArgs + QStringList{"--page", QString::number(n), "-o", png, page}).code, 0);
            const QImage image(png);
            // The picture from the page's top (to its bottom): cut at the page height.
            QVERIFY(inkedRow(image, 0, 0, 400));
            QCOMPARE(inkedRow(image, 999, 0, 400), n < 4);
        }

        const QString empty = dir.filePath("empty.html");
        {
            QFile file(empty);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html><body></body></html>");
        }
        const QString png = out("empty-page.png");
        // Even an empty body gives "pages: 1" and a written PNG.
        const Run none = render({"--paginate", "--info", "--page", "1", "-o", png, empty});
        QCOMPARE(none.code, 0);
        QCOMPARE(pagesLine(none.out), 1);
        QVERIFY(QFile::exists(png));
    }

    // Two columns: a spread of two pages side by side, each laid out at the
    // width of a column; the spread holds pages 3 and 4 whichever is asked for.
    void twoColumnsShowASpread() {
        const QString alice = book("epub2-pg11-alice.epub");
        // A spread of two columns; page numbers count single columns.
        const QStringList two{"--paginate", "--columns", "2", "--chapter", "3", "--width", "1200", "--height", "800"};
        const Run listing = render(two + QStringList{"--info", "--text", alice});
        QCOMPARE(listing.code, 0);
        const QStringList pages = pageTexts(listing.out);
        QVERIFY(pages.size() >= 4);
        // The same chapter laid out one page at the full 1200 px width.
        const Run wide = render({"--paginate", "--info", "--chapter", "3", "--width", "1200", "--height", "800", alice});
        QVERIFY2(pagesLine(wide.out) < pages.size(), "narrower columns take more pages");
        const Run third = render(two + QStringList{"--text", "--page", "3", alice});
        QCOMPARE(words(third.out), words(pages[2]));

        const QString spread = out("spread.png"), fourth = out("spread4.png");
        // Pages 3 and 4 lie in the same spread, so both requests must give the same image.
        QCOMPARE(render(two + QStringList{"--page", "3", "-o", spread, alice}).code, 0);
        QCOMPARE(render(two + QStringList{"--page", "4", "-o", fourth, alice}).code, 0);
        const QImage image(spread);
        QCOMPARE(image.size(), QSize(1200, 800));
        QCOMPARE(QImage(fourth), image);
        // Each page alone, a column wide: the spread's two halves.
        const int column = (1200 - 50) / 2; // columnGap(1200) is 50
        // column is (1200 - 50) / 2 = 575. The left half covers x 0 to 574, the gap 575 to 624,
        // and the right half starts at 625.
        const QStringList one{"--paginate", "--chapter", "3", "--width", QString::number(column), "--height", "800"};
        const QString left = out("left.png"), right = out("right.png");
        QCOMPARE(render(one + QStringList{"--page", "3", "-o", left, alice}).code, 0);
        QCOMPARE(render(one + QStringList{"--page", "4", "-o", right, alice}).code, 0);
        // Converting to the spread's format keeps a mere pixel-format difference from failing the
        // comparison.
        QCOMPARE(image.copy(0, 0, column, 800), QImage(left).convertToFormat(image.format()));
        QCOMPARE(image.copy(column + 50, 0, column, 800),
                 QImage(right).convertToFormat(image.format()));
        // The 50 px gap between the columns must carry no ink.
        QCOMPARE(ink(image, QRect(column, 0, 50, 800)), 0);
    }

    // Each row pairs a wrong use of the paging options with text that must appear in the program's
    // single error line.
    void pagesAskedForWronglySaySo_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QString alice = book("epub2-pg11-alice.epub");
        QTest::newRow("page past the end") << QStringList{"--paginate", "--chapter", "3", "--page", "100000", "--text", alice}
                                           << "no such page: 100000 (the chapter has ";
        QTest::newRow("page 0") << QStringList{"--paginate", "--page", "0", "--text", alice} << "--page wants";
        QTest::newRow("three columns") << QStringList{"--paginate", "--columns", "3", "--text", alice} << "--columns wants";
        QTest::newRow("page without paginate") << QStringList{"--page", "2", "--text", alice} << "go with --paginate";
        QTest::newRow("paginate and full") << QStringList{"--paginate", "--full", "--text", alice} << "exclude";
    }
    // A wrong request must end normally with a non-zero code and exactly one error line.
    void pagesAskedForWronglySaySo() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const Run r = render(args);
        QVERIFY(!r.crashed);
        QVERIFY(r.code != 0);
        QCOMPARE(r.errors.size(), 1);
        QVERIFY2(r.errors.front().contains(says), qPrintable(r.errors.front()));
    }
    // With no size arguments, the page is expected to be 800 x 1000.
    void coverAndChapterArePagesOfTheAskedSize_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QSize>("size");
        QTest::newRow("cover, defaults") << QStringList{} << QSize(800, 1000);
        QTest::newRow("chapter, other size") << QStringList{"--chapter", "3", "--width", "600", "--height", "700"}
                                             << QSize(600, 700);
        QTest::newRow("entry by name") << QStringList{"--entry", "OEBPS/8860606395858576540_11-h-2.htm.html"}
                                       << QSize(800, 1000);
        QTest::newRow("bigger font") << QStringList{"--chapter", "2", "--font-size", "32"} << QSize(800, 1000);
    }

    void coverAndChapterArePagesOfTheAskedSize() {
        QFETCH(QStringList, args);
        QFETCH(QSize, size);
        const QString png = out("page.png");
        // Deleting the PNG first keeps an image left over from an earlier row from passing.
        QFile::remove(png);
        const Run r = render(args + QStringList{"-o", png, book("epub2-pg11-alice.epub")});
        QVERIFY(!r.crashed);
        QCOMPARE(r.code, 0);
        QVERIFY(r.errors.isEmpty());
        const QImage image(png);
        QCOMPARE(image.size(), size);
        // More than 2000 ink shows that something was painted, not just a blank page of the right
        // size.
        QVERIFY(ink(image, image.rect()) > 2000);
    }

    // The reference words are read directly from the third spine entry, which is what --chapter 3
    // names, since chapters are counted from 1.
    void fullChapterHoldsEveryWordOfIt() {
        std::string source, entry;
        {
            tf::EPUBReader reader;
            QVERIFY(reader.open(corpus_path("epub2-pg11-alice.epub")) && reader.parse());
            entry = reader.spine().at(2).first;
            reader.get_entry(entry, source);
        }
        const QString html = QString::fromStdString(source);
        // Starting at "<body" leaves the head, such as its title, out of the expected words.
        const QString body = html.mid(html.indexOf("<body"));
        // Qt's own HTML-to-plain-text conversion gives the expected words independently of the
        // program.
        const QStringList expected = words(QTextDocumentFragment::fromHtml(body).toPlainText());
        QVERIFY(expected.size() > 1000);

        const QString png = out("full.png");
        const Run r = render({"--chapter", "3", "--full", "--text", "-o", png, book("epub2-pg11-alice.epub")});
        QCOMPARE(r.code, 0);
        QCOMPARE(words(r.out), expected);
        const QImage image(png);
        QCOMPARE(image.width(), 800);
        // A single image taller than 4000 px shows that --full paints the whole chapter instead of
        // one page.
        QVERIFY(image.height() > 4000);
        // The end of the chapter is painted too.
        QVERIFY(ink(image, QRect(0, image.height() - 1500, 800, 1500)) > 1000);
        // Without --full only the first page's text.
        const Run page = render({"--chapter", "3", "--text", book("epub2-pg11-alice.epub")});
        QVERIFY(words(page.out).size() < expected.size() / 2);
        // Without --full the output must be a prefix of the chapter's words, and less than half of
        // them.
        QCOMPARE(words(page.out), expected.mid(0, words(page.out).size()));
    }

    // Every body of every sound corpus FictionBook is painted across its
    // entries; the words come from the file read on its own.
    void everyFictionBookBodyIsPaintedAcrossItsEntries() {
        // Each of these four FictionBooks is checked on its own.
        for (const char* name : {"fb2-fb2cng-_Test.fb2", "fb2-fb2document-_Test_1-en.fb2",
                                 "fb2-fbe-script-description-cp1251.fb2", "fb2-wolnelektury-asnyk-no-description.fb2"}) {
            std::string bytes;
            tf::file_get_contents(corpus_path(name), bytes);
            std::unique_ptr<tf::XmlDoc> doc(new tf::XmlDoc(bytes));
            // When a file declares an encoding other than UTF-8, its raw bytes are decoded with
            // QStringDecoder and parsed again from the UTF-8 text.
            const std::string encoding = tf::str2lower(doc->encoding());
            if (!encoding.empty() && encoding != "utf-8") {
                // Decoded as it stands (the document's own copy would print it anew, indented).
                QStringDecoder decode(encoding.c_str());
                QVERIFY(decode.isValid());
                const QString text = decode(QByteArray::fromStdString(bytes));
                doc.reset(new tf::XmlDoc(text.toStdString()));
            }
            QVERIFY(doc && doc->root_node() && !doc->root_node()->isEmpty());
            // Text as the book writes it: inline elements join their
            // neighbours, everything else stands apart.
            QString source;
            // Walks the tree recursively and appends text and CDATA. Block elements are padded
            // with spaces and inline ones are not: two adjacent paragraphs "a" and "b" give " a  b
            // ", while "a" followed by an emphasis "b" gives "ab".
            std::function<void(const rapidxml::xml_node<char>*)> collect = [&](const rapidxml::xml_node<char>* n) {
                for (auto* c = n->first_node(); c; c = c->next_sibling()) {
                    if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata) {
                        source += QString::fromUtf8(c->value(), int(c->value_size()));
                        continue;
                    }
                    const QString tag = QString::fromUtf8(c->name(), int(c->name_size()));
                    static const QStringList inlines{"emphasis", "strong", "a", "strikethrough", "sub",
                                                     "sup",      "code",   "style"};
                    const bool block = !inlines.contains(tag);
                    if (block)
                        source += ' ';
                    collect(c);
                    if (block)
                        source += ' ';
                }
            };
            // Only the root's direct "body" children are collected, so text outside the bodies
            // never counts.
            for (auto* n = doc->root_node()->getNode()->first_node(); n; n = n->next_sibling())
                if (std::string(n->name(), n->name_size()) == "body")
                    collect(n);

            const Run info = render({"--info", book(name)});
            QCOMPARE(info.code, 0);
            // The entry count is read from "spine: N" in the --info output.
            const QRegularExpressionMatch spine = QRegularExpression("spine: (\\d+)").match(info.out);
            QVERIFY(spine.hasMatch());
            QString painted;
            // Every entry is rendered in full and the outputs are joined with spaces, so the last
            // word of one entry cannot fuse with the first of the next.
            for (int n = 1; n <= spine.captured(1).toInt(); ++n) {
                // Wide enough for the widest table (nine columns) to stand whole.
                const Run page = render(
                    {"--chapter", QString::number(n), "--full", "--width", "1600", "--text", book(name)});
                QCOMPARE(page.code, 0);
                painted += page.out + " ";
            }
            // Words are compared as the page joins them: runs split at element
            // edges may join differently, so whole words are looked up.
            QHash<QString, int> shown;
            // Counts each painted word, so a word that occurs twice in the source needs two
            // painted copies.
            for (const QString& word : words(painted))
                ++shown[word];
            int found = 0;
            const QStringList wanted = words(source);
            QStringList missing;
            // Each source word uses up one painted copy. At most 20 missing words are kept for the
            // failure message.
            for (const QString& word : wanted) {
                if (shown.value(word) > 0) {
                    --shown[word];
                    ++found;
                } else if (missing.size() < 20) {
                    missing << word;
                }
            }
            // For 10000 source words, at least 9950 must be found. A body with no words gives a
            // recall of 0 and fails.
            const double recall = wanted.isEmpty() ? 0 : double(found) / wanted.size();
            QVERIFY2(recall >= 0.995, qPrintable(QString("%1: %2 of %3 words painted; not: %4")
                                                     .arg(name)
                                                     .arg(found)
                                                     .arg(wanted.size())
                                                     .arg(missing.join(' '))));
        }
    }

    // --info prints title, format, spine count and contents count in that order. --toc then prints
    // one tab-separated line per contents entry, whose first field is the depth.
    void infoAndContents() {
        const Run r = render({"--info", "--toc", book("epub2-pg11-alice.epub")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines.at(0), QString("title: Alice's Adventures in Wonderland"));
        QCOMPARE(lines.at(1), QString("format: epub"));
        QCOMPARE(lines.at(2), QString("spine: 15"));
        QCOMPARE(lines.at(3), QString("contents: 16"));
        const QStringList toc = lines.mid(4);
        QCOMPARE(toc.size(), 16);
        QCOMPARE(toc.at(3).split('\t').mid(0, 2), (QStringList{"0", "CHAPTER I. Down the Rabbit-Hole"}));

        // A FictionBook: an entry per top-level section and further body,
        // contents nested, each entry rendered by its number.
        const Run fb2 = render({"--info", "--toc", book("fb2-fb2cng-_Test.fb2")});
        QCOMPARE(fb2.code, 0);
        QVERIFY(fb2.out.contains("format: fb2\n"));
        const QStringList fb2Lines = fb2.out.split('\n', Qt::SkipEmptyParts);
        // The count is read after the "spine: " prefix on the third output line.
        const int entries = fb2Lines.at(2).mid(QString("spine: ").size()).toInt();
        QVERIFY2(entries > 3, qPrintable(fb2Lines.at(2)));
        int deepest = 0;
        // A depth above 1 shows that the contents are nested.
        for (const QString& line : fb2Lines.mid(4))
            deepest = std::max(deepest, line.split('\t').at(0).toInt());
        QVERIFY(deepest > 1);
        QVERIFY(fb2.out.contains("\tnotes\n"));
        const Run last = render({"--chapter", QString::number(entries), "--text", book("fb2-fb2cng-_Test.fb2")});
        QCOMPARE(last.code, 0);
        QVERIFY(!last.out.trimmed().isEmpty());
        // Asking for one entry past the last must exit with code 5.
        QCOMPARE(render({"--chapter", QString::number(entries + 1), "--text", book("fb2-fb2cng-_Test.fb2")}).code, 5);
    }

    void searchPrintsEveryMatchInReadingOrder() {
        // A query with mixed case and two spaces, expected to match the same places as "white
        // whale".
        const Run r = render({"--search", "White  WHALE", book("epub3-idpf-moby-dick.epub")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        std::unique_ptr<tf::BookTextCache> text = tf::BookTextCache::open(corpus_path("epub3-idpf-moby-dick.epub"));
        QVERIFY(text);
        size_t expected = 0;
        // The expected count adds up every batch of hits that the library search reports, one
        // output line per hit.
        tf::BookSearch::run(*text, "white whale", {}, [&](size_t, std::vector<tf::BookSearch::Hit>& hits) {
            expected += hits.size();
            return true;
        });
        QVERIFY(expected > 50);
        QCOMPARE(static_cast<size_t>(lines.size()), expected);
        // Each line must be entry, a tab, offset, a tab, then context containing the phrase in any
        // case.
        static const QRegularExpression form("^(\\d+)\t(\\d+)\t([^\t]*white whale[^\t]*)$",
                                             QRegularExpression::CaseInsensitiveOption);
        long lastEntry = 0, lastOffset = -1;
        for (const QString& line : lines) {
            const auto m = form.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const long entry = m.captured(1).toLong(), offset = m.captured(2).toLong();
            // (entry, offset) pairs must strictly increase. That puts the hits in reading order
            // and rules out any line printed twice.
            QVERIFY(entry > lastEntry || (entry == lastEntry && offset > lastOffset));
            lastEntry = entry;
            lastOffset = offset;
        }
        // The entry number is the one --chapter shows.
        const QString first = lines.first().section('\t', 0, 0);
        // The first hit's entry number, fed to --chapter, must show that entry's text containing
        // the phrase.
        const Run page = render({"--chapter", first, "--full", "--text", book("epub3-idpf-moby-dick.epub")});
        QCOMPARE(page.code, 0);
        QVERIFY(words(page.out).join(' ').contains("white whale", Qt::CaseInsensitive));

        // No match is not an error: code 0 and no output.
        const Run none = render({"--search", "zzqx no such phrase", book("epub3-idpf-moby-dick.epub")});
        QCOMPARE(none.code, 0);
        QVERIFY(none.out.isEmpty());
        // --exact must give fewer lines than the default search for the same words.
        const Run exact = render({"--search", "White Whale", "--exact", book("epub3-idpf-moby-dick.epub")});
        QCOMPARE(exact.code, 0);
        QVERIFY(exact.out.split('\n', Qt::SkipEmptyParts).size() < lines.size());
        // A single XHTML file is entry 1.
        const Run single = render({"--search", "abasement", book("xhtml-se-devils-dictionary-a.xhtml")});
        QCOMPARE(single.code, 0);
        QVERIFY(single.out.startsWith("1\t"));
        // A truncated book must fail the search with a non-zero code.
        QVERIFY(render({"--search", "x", book("broken-made-truncated-pg1661.epub")}).code != 0);
    }

    // The reader's marks in and out without a window, on the library of XDG_DATA_HOME.
    void marksAreImportedAndExported() {
        // Each marks run gets this dir as XDG_DATA_HOME, so the library it writes is private to
        // the test and persists between the runs below.
        const QString data = out("marks-data");
        QVERIFY(QDir().mkpath(data));
        const QString alice = book("epub2-pg11-alice.epub");
        const QString file = out("marks.json");
        QFile json(file);
        QVERIFY(json.open(QIODevice::WriteOnly));
        // Two marks: one quotes text that is in the book and carries a comment and the style class
        // "blue"; the other quotes text that is not.
        json.write(R"([{"type":"Annotation","motivation":"commenting",
            "body":{"type":"TextualBody","value":"Her words","purpose":"commenting"},
            "target":{"styleClass":"blue","selector":[{"type":"TextQuoteSelector","exact":"Curiouser and curiouser"}]}},
          {"type":"Annotation","target":{"selector":{"type":"TextQuoteSelector","exact":"zzqx not in the book"}}}])");
        json.close();
        const Run in = render({"--import-marks", file, alice}, data);
        QCOMPARE(in.code, 0);
        // One mark is placed and one is not found. The missing quote must also be named in an
        // error line.
        QCOMPARE(in.out.trimmed(), QString("placed 1, merged 0, not found 1, duplicates skipped 0, left out 0"));
        QVERIFY2(in.errors.join('\n').contains("not found in this edition: \"zzqx not in the book\""),
                 qPrintable(in.errors.join('\n')));

        const Run md = render({"--export-marks", "markdown", alice}, data);
        QCOMPARE(md.code, 0);
        // Markdown output begins with a level-one heading. The quote is followed by its comment,
        // missing marks get a section of their own, and a "## " heading comes before the first
        // quote.
        QVERIFY2(md.out.startsWith("# "), qPrintable(md.out));
        QVERIFY(md.out.contains("> Curiouser and curiouser\n\nHer words\n"));
        QVERIFY(md.out.contains("## Not found in this edition\n\n> zzqx not in the book"));
        QVERIFY(md.out.indexOf("## ") < md.out.indexOf("> Curiouser"));
        const Run exported = render({"--export-marks", "json", alice}, data);
        QCOMPARE(exported.code, 0);
        // The JSON export must carry all three selector kinds, the style class and an EPUB CFI.
        for (const char* part : {"\"TextQuoteSelector\"", "\"TextPositionSelector\"", "\"FragmentSelector\"",
                                 "\"styleClass\": \"blue\"", "epubcfi(/6/"})
            QVERIFY2(exported.out.contains(part), part);

        // The export read back in: nothing new.
        QFile again(out("again.json"));
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.write(exported.out.toUtf8());
        again.close();
        const Run twice = render({"--import-marks", out("again.json"), alice}, data);
        QCOMPARE(twice.code, 0);
        // Importing the export again places nothing new: two marks are skipped as duplicates and
        // the missing quote is still not found.
        QCOMPARE(twice.out.trimmed(), QString("placed 0, merged 0, not found 1, duplicates skipped 2, left out 0"));

        QFile bad(out("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{\"first\": [");
        bad.close();
        const Run refused = render({"--import-marks", out("bad.json"), alice}, data);
        // Malformed JSON exits with code 6 and exactly one error line.
        QCOMPARE(refused.code, 6);
        QCOMPARE(refused.errors.size(), 1);
        QVERIFY(refused.errors.first().contains("not JSON"));
        // An unknown export format exits with code 2.
        QCOMPARE(render({"--export-marks", "org", alice}, data).code, 2);
    }

    void singleFilesAreTheirOwnPage_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("svg") << book("svg-idpf-Tsuru_wiki-1b.svg");
        QTest::newRow("xhtml") << book("xhtml-se-devils-dictionary-a.xhtml");
    }

    // A single file renders as one entry: the default and --chapter 1 succeed, and --chapter 2
    // fails.
    void singleFilesAreTheirOwnPage() {
        QFETCH(QString, file);
        const QString png = out("single.png");
        QFile::remove(png);
        const Run r = render({"-o", png, file});
        QCOMPARE(r.code, 0);
        QVERIFY(ink(QImage(png), QRect(0, 0, 800, 1000)) > 2000);
        QCOMPARE(render({"--chapter", "1", "-o", png, file}).code, 0);
        QVERIFY(render({"--chapter", "2", "-o", png, file}).code != 0);
    }

    // Right-to-left text and ruby: --text prints the logical order, the picture shows the visual one.
    void scriptsShowInTheirOwnDirection() {
        // A right-to-left paragraph mixing scripts with "abc 42.", and a ruby base with its
        // reading set large.
        const QString page = out("scripts.xhtml");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version='1.0' encoding='utf-8'?>\n"
                   "<html xmlns='http://www.w3.org/1999/xhtml' xml:lang='he' dir='rtl'><body>"
                   "<p id='a'>\xd7\x90\xd7\x91 \xd7\x90\xd7\x91\xd7\x92\xd7\x93\xd7\x94\xd7\x95\xd7\x96"
                   "\xd7\x97\xd7\x98\xd7\x99 abc 42.</p>"
                   "<p dir='ltr' style='font-size: 60px'><ruby>\xe6\xbc\xa2<rt>\xe3\x81\x8b\xe3\x82\x93</rt></ruby></p>"
                   "</body></html>");
        file.close();
        const Run text = render({"--text", page});
        QCOMPARE(text.code, 0);
        const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 3, qPrintable(text.out));
        // --text gives logical order: the paragraph as written, then the ruby base line, then its
        // reading line.
        QCOMPARE(lines[0], QString::fromUtf8("\xd7\x90\xd7\x91 \xd7\x90\xd7\x91\xd7\x92\xd7\x93\xd7\x94"
                                             "\xd7\x95\xd7\x96\xd7\x97\xd7\x98\xd7\x99 abc 42."));
        QCOMPARE(lines[1], QString::fromUtf8("\xe6\xbc\xa2"));
        QCOMPARE(lines[2], QString::fromUtf8("\xe3\x81\x8b\xe3\x82\x93"));

        const QString png = out("scripts.png");
        QCOMPARE(render({"--font-size", "30", "-o", png, page}).code, 0);
        const QImage image(png);
        QVERIFY(!image.isNull());
        // The first line: the short first word at the right edge, a gap, then the long one.
        int top = -1, bottom = -1;
        // Finds the first inked row. The loop stops 60 rows below it once any ink has been found,
        // so bottom is the last inked row in that window, which is taken as the first line.
        for (int y = 0; y < image.height() && (bottom < 0 || y < top + 60); ++y) {
            const bool inked = ink(image, QRect(0, y, image.width(), 1)) > 0;
            if (inked && top < 0)
                top = y;
            if (top >= 0 && inked)
                bottom = y;
        }
        QVERIFY(top >= 0);
        const QRect line(0, top, image.width(), bottom - top + 1);
        int right = -1;
        // Scans from the right edge for the first column with ink in the line. Landing within 60
        // px of the edge shows the line is right-aligned.
        for (int x = image.width() - 1; x >= 0 && right < 0; --x)
            if (ink(image, QRect(x, line.top(), 1, line.height())) > 0)
                right = x;
        QVERIFY2(right > image.width() - 60, qPrintable(QString::number(right)));
        // Right of the line: the two-letter word (about 2 x 15 px); the rest to its left.
        QVERIFY(ink(image, QRect(right - 30, line.top(), 30, line.height())) > 0);
        // Ink between x 40 and 100 px from the right edge stands for the rest of the line, left of
        // the short word.
        QVERIFY(ink(image, QRect(40, line.top(), image.width() - 100 - 40, line.height())) > 0);

        // The ruby below: its reading's ink above its base's, both centred alike.
        auto band = [&](int from, int& first, int& last) {
            first = last = -1;
            for (int y = from; y < image.height(); ++y) {
                const bool inked = ink(image, QRect(0, y, image.width(), 1)) > 0;
                if (inked && first < 0)
                    first = y;
                if (first >= 0 && !inked)
                    break;
                if (inked)
                    last = y;
            }
        };
        int r1 = -1, r2 = -1, b1 = -1, b2 = -1;
        // The first band below the paragraph is expected to be the reading, and the band after it
        // the base.
        band(bottom + 1, r1, r2);
        band(r2 + 1, b1, b2);
        QVERIFY(r1 >= 0 && b1 > r2);
        QVERIFY2(r2 - r1 < b2 - b1, "the reading is smaller");
        // Returns the midpoint of the leftmost and rightmost inked columns in the rows y1 to y2:
        // ink from 380 to 420 gives 400. The two midpoints may differ by at most 4 px.
        auto centre = [&](int y1, int y2) {
            int lo = -1, hi = -1;
            for (int x = 0; x < image.width(); ++x) {
                if (ink(image, QRect(x, y1, 1, y2 - y1 + 1)) > 0) {
                    if (lo < 0)
                        lo = x;
                    hi = x;
                }
            }
            return (lo + hi) / 2;
        };
        QVERIFY(std::abs(centre(r1, r2) - centre(b1, b2)) <= 4);
    }

    // Each row pairs a bad input with text that must appear in the single error line.
    void badInputEndsWithOneClearError_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QString png = out("never.png");
        QTest::newRow("missing file") << QStringList{"-o", png, "/nonexistent/book.epub"} << "no such file";
        QTest::newRow("not a book") << QStringList{"-o", png, QString(ORINEL_SOURCE_DIR) + "/CMakeLists.txt"}
                                    << "not a book";
        QTest::newRow("truncated zip") << QStringList{"-o", png, book("broken-made-truncated-pg1661.epub")}
                                       << "cannot open";
        QTest::newRow("no container") << QStringList{"-o", png, book("broken-made-no-container-pg11.epub")}
                                       << "cannot open";
        QTest::newRow("chapter 0") << QStringList{"--chapter", "0", "-o", png, book("epub2-pg11-alice.epub")}
                                   << "no such chapter";
        QTest::newRow("chapter past the end")
            << QStringList{"--chapter", "16", "-o", png, book("epub2-pg11-alice.epub")} << "no such chapter";
        QTest::newRow("unknown entry") << QStringList{"--entry", "OEBPS/nothing.html", "-o", png,
                                                      book("epub2-pg11-alice.epub")}
                                       << "cannot show entry";
        QTest::newRow("bad width") << QStringList{"--width", "wide", "-o", png, book("epub2-pg11-alice.epub")}
                                   << "--width";
        QTest::newRow("unknown theme") << QStringList{"--theme", "purple", "-o", png, book("epub2-pg11-alice.epub")}
                                       << "--theme wants light, sepia or dark";
        QTest::newRow("unknown line width")
            << QStringList{"--line-width", "huge", "-o", png, book("epub2-pg11-alice.epub")}
            << "--line-width wants narrow, medium, wide or full";
        QTest::newRow("no output") << QStringList{book("epub2-pg11-alice.epub")} << "no output";
        QTest::newRow("no book") << QStringList{"-o", png} << "BOOK";
        QTest::newRow("both chapter and entry")
            << QStringList{"--chapter", "1", "--entry", "x", "-o", png, book("epub2-pg11-alice.epub")} << "exclude";
        QTest::newRow("unknown option") << QStringList{"--colour", "-o", png, book("epub2-pg11-alice.epub")}
                                        << "colour";
    }

    void badInputEndsWithOneClearError() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // Removed first, so a missing file afterwards shows that no image was written on error.
        QFile::remove(out("never.png"));
        const Run r = render(args);
        QVERIFY(!r.crashed);
        QVERIFY(r.code != 0);
        QCOMPARE(r.errors.size(), 1);
        QVERIFY2(r.errors.front().contains(says), qPrintable(r.errors.front()));
        QVERIFY(!QFile::exists(out("never.png")));
    }

    void damagedBooksShowWhatIsSoundAndSayWhatIsNot_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("bad CRC in a chapter") << book("broken-made-bad-crc-pg11.epub");
        QTest::newRow("chapter missing from the zip") << book("broken-made-missing-spine-doc-pg1661.epub");
    }

    void damagedBooksShowWhatIsSoundAndSayWhatIsNot() {
        QFETCH(QString, file);
        const QString png = out("damaged.png");
        // The default render of each damaged book still succeeds.
        QCOMPARE(render({"-o", png, file}).code, 0);
        // Every chapter paints; the one that cannot be read says so.
        int unreadable = 0;
        // Each of the first 15 chapters must exit with 0 and paint ink. Exactly one must print the
        // "could not be read" text.
        for (int n = 1; n <= 15; ++n) {
            QFile::remove(png);
            const Run r = render({"--chapter", QString::number(n), "--text", "-o", png, file});
            QVERIFY(!r.crashed);
            QCOMPARE(r.code, 0);
            QVERIFY(ink(QImage(png), QRect(0, 0, 800, 1000)) > 0);
            if (r.out.contains("This chapter could not be read"))
                ++unreadable;
        }
        QCOMPARE(unreadable, 1);
    }

    // Pictures drawn for a light page (black line art on a transparent
    // ground) stay visible on a dark one; pictures with a ground of their own
    // are drawn as they are.
    void darkPagesKeepTransparentPicturesVisible_data() {
        QTest::addColumn<QString>("svg");
        // Each row gives an SVG, the colour its shape must show in, and the colour of the rest of
        // the picture.
        QTest::addColumn<QRgb>("shape");     // the colour the 160 x 60 shape must show in
        QTest::addColumn<QRgb>("ground");    // and the rest of the 200 x 100 picture
        const QString frame = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>%1"
                              "<rect x='20' y='20' width='160' height='60' fill='%2'/></svg>";
        // text, page and backing are the colours the rows expect on a dark page: the shape drawn
        // in the text colour, the page around it, and a light ground put behind dark drawings.
        const QRgb text = 0xFFDCDCDC, page = 0xFF1E1E1E, backing = 0xFFE8E8E8;
        QTest::newRow("black on transparent: drawn in the text colour")
            << frame.arg("", "black") << text << page;
        QTest::newRow("dark colour on transparent: a light backing")
            << frame.arg("", "#600000") << QRgb(0xFF600000) << backing;
        QTest::newRow("own white ground: as it is")
            << frame.arg("<rect width='200' height='100' fill='white'/>", "black") << QRgb(0xFF000000)
            << QRgb(0xFFFFFFFF);
    }

    void darkPagesKeepTransparentPicturesVisible() {
        QFETCH(QString, svg);
        QFETCH(QRgb, shape);
        QFETCH(QRgb, ground);
        const QString file = out("picture.svg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(svg.toUtf8());
        f.close();
        const QString png = out("dark.png");
        QFile::remove(png);
        QCOMPARE(render({"--theme", "dark", "-o", png, file}).code, 0);
        // Converted to RGB32 so that pixel() compares colours without alpha.
        const QImage page = QImage(png).convertToFormat(QImage::Format_RGB32);
        // Counts pixels whose red, green and blue differences from the colour add up to less than
        // 24.
        auto count = [&page](QRgb colour) {
            int n = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) {
                    const QRgb p = page.pixel(x, y);
                    n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                             std::abs(qBlue(p) - qBlue(colour)) < 24;
                }
            return n;
        };
        // At least 90 % of the 160 x 60 = 9600 shape pixels, which is 8640.
        QVERIFY2(count(shape) >= 160 * 60 * 9 / 10, qPrintable(QString::number(count(shape))));
        // The ground check is skipped when the ground is the page colour, because the page around
        // the picture would also count.
        if (ground != 0xFF1E1E1E) // the page itself is of that colour all around
            QVERIFY2(count(ground) >= (200 * 100 - 160 * 60) * 9 / 10, qPrintable(QString::number(count(ground))));
    }

    void darkTitlePageShowsItsLettering() {
        const QString png = out("title-dark.png");
        QFile::remove(png);
        QCOMPARE(render({"--theme", "dark", "--entry", "epub/text/titlepage.xhtml", "-o", png,
                         book("epub3-se-devils-dictionary.epub")})
                     .code,
                 0);
        const QImage page = QImage(png).convertToFormat(QImage::Format_RGB32);
        int light = 0;
        // Counts pixels with a grey level above 160; more than 5000 of them show that the
        // lettering is drawn light on the dark page.
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                light += qGray(page.pixel(x, y)) > 160;
        QVERIFY2(light > 5000, qPrintable(QString::number(light)));
    }
};

QTEST_MAIN(TestOrinelRender)
#include "tst_orinelrender.moc"
