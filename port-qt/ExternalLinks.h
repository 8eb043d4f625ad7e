#pragma once

#include <functional>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>


class QWidget;

namespace tf {

// Links that leave the book (http, https, mailto) are handed to the system
// only once the reader agrees: a question names where the link goes, and
// "Always for this book" stops the asking for that book file for the rest of
// the session. The question does not block the window (it is window-modal
// and answered by a signal), so a load or a paint goes on meanwhile.
class ExternalLinks : public QObject {
    Q_OBJECT
public:
    using Opener = std::function<void(const QUrl&)>;

    explicit ExternalLinks(QWidget* window);

    // An address that leaves the book: http, https or mailto.
    static bool leavesBook(const QUrl& url);
    // The question asked for `url`: "Open this link in your browser? example.org …".
    static QString question(const QUrl& url);

    // Asks, then opens `url` when the reader agrees (at once when they said
    // "Always" for `book` before). An address that does not leave the book is ignored.
    void request(const QUrl& url, const QString& book);
    // The question being asked, null when none is.
    QMessageBox* pending() const { return m_box && m_box->isVisible() ? m_box.data() : nullptr; }
    // What opens an agreed link (the system's handler by default).
    void setOpener(Opener opener) { m_opener = std::move(opener); }

private:
    QWidget* m_window;
    QSet<QString> m_always;
    Opener m_opener;
    QPointer<QMessageBox> m_box;
};

} // namespace tf
