#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace tf {

// Runs the library's import of folders on a thread of its own, with a
// library connection of its own (batched writes), and reports to the window
// thread: progress while it runs, the outcome at the end. One import at a
// time; destroying the importer cancels and waits for it.
class LibraryImporter : public QObject {
    Q_OBJECT
public:
    explicit LibraryImporter(QObject* parent = nullptr);
    ~LibraryImporter() override;

    // False when an import is running already.
    bool start(const QStringList& folders);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progress(int done, int total, const QString& path);
    // `refused`: "path\treason" lines.
    void finished(int added, int known, const QStringList& refused, bool cancelled);

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_running = false;
};

} // namespace tf
