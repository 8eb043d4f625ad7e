/*
 * Runs a folder import on a worker std::thread with a DataHelper connection of its own. The worker
 * collects book files under each root with findBooks, then calls addFiles with a shared cancel
 * flag and a progress callback. Progress and the final result reach the window thread through
 * queued invokeMethod calls guarded by a QPointer. m_running is set in start() and cleared only
 * when the queued finish call runs, so start() refuses until finished has been delivered.
 */
#include "LibraryImporter.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>

#include "LibraryCommands.h"
#include "src/DataHelper.h"
#include "src/LibraryImport.h"

namespace tf {

LibraryImporter::LibraryImporter(QObject* parent) : QObject(parent) {}

LibraryImporter::~LibraryImporter() {
    // Cancelling before the join lets addFiles stop early instead of running to the end.
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool LibraryImporter::start(const QStringList& folders) {
    if (m_running)
        return false;
    // A thread that has ended must be joined before a new std::thread is assigned, because
    // assigning over a joinable thread calls std::terminate.
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    // A fresh flag for each import. The worker holds its own shared_ptr copy, so the flag lives as
    // long as the worker does.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> roots;
    for (const QString& folder : folders)
        roots.push_back(QFile::encodeName(folder).toStdString());
    // Queued calls check this pointer, so nothing reaches an importer that has been deleted.
    QPointer<LibraryImporter> self(this);
    std::shared_ptr<std::atomic<bool>> cancelled = m_cancel;
    m_thread = std::thread([self, roots, cancelled] {
        // A connection of the import's own: its batches keep the window's free.
        DataHelper library;
        LibraryImport import(library, &LibraryCommands::svgThumbnail, true);
        std::vector<std::string> files;
        for (const std::string& root : roots) {
            const std::vector<std::string> found = LibraryImport::findBooks(root);
            files.insert(files.end(), found.begin(), found.end());
        }
        // With Qt::QueuedConnection the functor runs later in the thread of self's context, that
        // is, the window thread.
        const auto post = [self](std::function<void(LibraryImporter*)> call) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, call] {
                    if (self)
                        call(self.data());
                },
                Qt::QueuedConnection);
        };
        int lastReported = -1;
        const LibraryImport::Result result =
            import.addFiles(files, cancelled.get(), [&](int done, int total, const std::string& path) {
                // The window hears of every book of a small import, of every hundredth of a big one.
                if (done == total || done - lastReported >= std::max(1, total / 100)) {
                    lastReported = done;
                    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
                    post([done, total, name](LibraryImporter* importer) { emit importer->progress(done, total, name); });
                }
            });
        QStringList refused;
        for (const LibraryImport::Refusal& r : result.refused)
            refused << QFile::decodeName(QByteArray::fromStdString(r.path)) + "\t" + QString::fromStdString(r.reason);
        // Copied into locals because the posted lambda runs after `result` has gone out of scope
        // with the worker.
        const int added = result.added, known = result.known;
        const bool stopped = result.cancelled;
        post([added, known, refused, stopped](LibraryImporter* importer) {
            // Cleared before the emit, so handlers of finished can start a new import straight
            // away.
            importer->m_running = false;
            emit importer->finished(added, known, refused, stopped);
        });
    });
    return true;
}

void LibraryImporter::cancel() {
    // Has no effect before the first start().
    if (m_cancel)
        m_cancel->store(true);
}

} // namespace tf
