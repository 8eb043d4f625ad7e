// The reader: one main window; a book named on the command line opens at once.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include "AboutDialog.h"
#include "MainFrame.h"
#include "ReadingTracker.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"

#include <csignal>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("orinel-reader");
    QApplication::setApplicationDisplayName("Orinel Reader");
    QApplication::setApplicationVersion(tf::AboutDialog::kVersion);
    QGuiApplication::setDesktopFileName("orinel-reader");

    QCommandLineParser parser;
    parser.setApplicationDescription("Orinel Reader: EPUB, FictionBook and HTML books.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("book", "A book file to open.", "[BOOK]");
    parser.addOption({"new-window", "Start a reader of its own even when one is running."});
    // process itself ends the program for --help, --version or an argument it cannot parse.
    parser.process(app);

    // A reader already running takes the book and comes to the front instead.
    const QStringList books = parser.positionalArguments();
    tf::SingleInstance instance;
    // claim hands the first book (an empty string when none was given) to a reader already
    // running; on HandedOver this process ends with status 0 before any window is made. With
    // --new-window nothing is claimed.
    if (!parser.isSet("new-window") &&
        instance.claim(books.isEmpty() ? QString() : books.first()) == tf::SingleInstance::HandedOver)
        return 0;

    // result lives outside the block so the frame is destroyed at the block's end, while app still
    // exists.
    int result = 0;
    {
        tf::MainFrame frame;
        QIcon icon(":/icons/orinel-reader.svg");
        // The SVG serves any size; the PNGs are preferred at 32, 64 and 256 px.
        for (int size : {32, 64, 256})
            icon.addFile(QString(":/icons/orinel-reader-%1.png").arg(size), QSize(size, size));
        frame.setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
        frame.show();
        // A book handed over later by another start of the program goes to openFromOutside.
        QObject::connect(&instance, &tf::SingleInstance::openRequested, &frame, &tf::MainFrame::openFromOutside);

        // A logout (SIGHUP, SIGTERM) or Ctrl+C keeps the reading position.
        tf::SignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
        QObject::connect(&signalWatcher, &tf::SignalWatcher::signalled, &frame, [&frame](int) {
            // The position is saved before the event loop is told to end with status 0.
            frame.getTracker()->saveNow(false);
            QCoreApplication::exit(0);
        });

        if (!books.isEmpty()) {
            const QString book = books.first();
            // A zero timer defers opening until the event loop runs and the window is shown.
            QTimer::singleShot(0, &frame, [&frame, book] { frame.openBook(book); });
        } else {
            QTimer::singleShot(0, &frame, [&frame] { frame.openLastBook(); });
        }
        result = app.exec();
    }
    return result;
}
