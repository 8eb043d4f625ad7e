// orinel-render --library-add and --library-list, as a script drives them:
// the counts printed, the books listed, on the database the reader uses.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "corpus.h"

namespace {

// Each call's result from `render`. `code` keeps -1 when the run timed out or crashed, so any
// check against 0, 2 or 3 fails in those cases.
struct Run {
    int code = -1;
    QStringList lines; // the standard output
};

class TestLibraryCommands : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_books;

    // Runs the binary with XDG_DATA_HOME set to m_data. Every call in this test therefore uses the
    // same library database, which is kept apart from the user's. It waits up to 300 seconds for
    // the program to finish.
    Run render(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", m_data.path());
        p.setProcessEnvironment(env);
        p.setProgram(ORINEL_RENDER_BIN);
        p.setArguments(args);
        p.start();
        Run r;
        // On timeout the child is killed and reaped, so it does not outlive the test. The result
        // then has code -1 and no lines.
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crash is not a normal exit. It is reported as -1 rather than whatever exitCode() would
        // hold.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // SkipEmptyParts drops the empty piece after the final newline, so line counts match the
        // printed lines.
        r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return r;
    }

    static QString corpus(const char* name) { return QString::fromStdString(corpus_path(name)); }

private slots:
    void initTestCase() {
        QVERIFY(m_data.isValid() && m_books.isValid());
        // Every book lies in both shelf and shelf/again. A single add of shelf reaches the
        // subfolder and meets each book twice.
        QDir(m_books.path()).mkpath("shelf/again");
        for (const char* name : {"epub2-pg11-alice.epub", "fb2-fb2cng-_Test.fb2", "epub3-idpf-regime-anticancer-arabic.epub",
                                 "broken-made-truncated-pg1661.epub"}) {
            QVERIFY(QFile::copy(corpus(name), m_books.filePath(QString("shelf/") + name)));
            QVERIFY(QFile::copy(corpus(name), m_books.filePath(QString("shelf/again/") + name)));
        }
    }

    void addPrintsTheCountsAndTheRefused() {
        // Worked count over 8 files: the 3 readable books are added once, and their second copies
        // are known (3). The truncated epub is refused in both places (2), so 3 + 3 + 2 = 8. Each
        // refusal then gets its own line: the path, a tab, and a reason.
        const Run first = render({"--library-add", m_books.filePath("shelf")});
        QCOMPARE(first.code, 0);
        QVERIFY2(!first.lines.isEmpty(), "no output");
        QVERIFY2(QRegularExpression("^added 3, known 3, refused 2, [0-9.]+ s$").match(first.lines[0]).hasMatch(),
                 qPrintable(first.lines[0]));
        QCOMPARE(first.lines.size(), 3);
        for (int i = 1; i < 3; ++i) {
            const QStringList fields = first.lines[i].split('\t');
            QCOMPARE(fields.size(), 2);
            QVERIFY(fields[0].endsWith("broken-made-truncated-pg1661.epub"));
            QVERIFY(!fields[1].isEmpty());
        }
        // On a second add, all six readable files are known. The two refusals are counted again
        // rather than becoming known.
        const Run again = render({"--library-add", m_books.filePath("shelf")});
        QVERIFY(again.lines.value(0).startsWith("added 0, known 6, refused 2, "));
        // A folder that does not exist makes the program exit with 3.
        QCOMPARE(render({"--library-add", m_books.filePath("none")}).code, 3);
    }

    void listSearchesAndSorts() {
        // Relies on the three books added by the test above, which runs first. Each line is five
        // tab-separated fields, with the file path last.
        const Run all = render({"--library-list", "--sort", "title"});
        QCOMPARE(all.code, 0);
        QCOMPARE(all.lines.size(), 3);
        const QStringList first = all.lines[0].split('\t');
        QCOMPARE(first.size(), 5);
        QCOMPARE(first[0], QString("Alice's Adventures in Wonderland"));
        QCOMPARE(first[1], QString("Lewis Carroll"));
        QVERIFY(first[4].endsWith("epub2-pg11-alice.epub"));
        QCOMPARE(all.lines[1].split('\t')[0], QString("Le Vrai Régime anti-cancer"));
        const QStringList test = all.lines[2].split('\t');
        QCOMPARE(test[0], QString("Тестовая книга"));
        QCOMPARE(test[2], QString("Тесты #1"));

        // Matching ignores case and folds accents, so "REGIME ANTI" finds "Régime anti-cancer".
        // Every word must match, so "alice zzz" finds nothing.
        const Run found = render({"--library-list", "--search", "REGIME ANTI"});
        QCOMPARE(found.lines.size(), 1);
        QVERIFY(found.lines[0].startsWith("Le Vrai Régime anti-cancer\t"));
        QCOMPARE(render({"--library-list", "--search", "иванов тестовая"}).lines.size(), 1);
        QCOMPARE(render({"--library-list", "--search", "alice zzz"}).lines.size(), 0);
        // An unknown sort key makes the program exit with 2.
        QCOMPARE(render({"--library-list", "--sort", "colour"}).code, 2);
    }

    void goneFileIsListedMissing() {
        // With both copies gone, the entry stays listed, with "missing" in its fourth field.
        QVERIFY(QFile::remove(m_books.filePath("shelf/again/epub2-pg11-alice.epub")));
        QVERIFY(QFile::remove(m_books.filePath("shelf/epub2-pg11-alice.epub")));
        const Run r = render({"--library-list", "--search", "alice"});
        QCOMPARE(r.lines.size(), 1);
        QCOMPARE(r.lines[0].split('\t').value(3), QString("missing"));
    }
};

} // namespace

QTEST_MAIN(TestLibraryCommands)
#include "tst_librarycommands.moc"
