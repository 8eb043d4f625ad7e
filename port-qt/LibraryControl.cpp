/*
 * Ties the tool bar action, the HTML view's libraryRequested signal and OpenBook's activation to a
 * single LibraryView that is created lazily. The view is built only once the book has a library,
 * either when it activates or at once if it is already active. show() activates the book first,
 * then creates the view if needed and raises it. A book the view asks to open is forwarded through
 * this object's openRequested signal.
 */
#include "LibraryControl.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

#include "HtmlWindow.h"
#include "LibraryView.h"
#include "OpenBook.h"
#include "Settings.h"

namespace tf {

LibraryControl::LibraryControl(OpenBook* book, HtmlWindow* view, Settings* settings, QWidget* window)
    : QObject(window), m_book(book), m_settings(settings), m_window(window) {
    // Parented to this object, so the action is deleted along with the control, which is itself a
    // child of `window`.
    m_action = new QAction(QIcon(":/icons/library.svg"), "Library", this);
    m_action->setObjectName("cmdLibrary");
    m_action->setToolTip("Library: every book");
    connect(m_action, &QAction::triggered, this, &LibraryControl::show);
    connect(view, &HtmlWindow::libraryRequested, this, &LibraryControl::show);
    connect(book, &OpenBook::activated, this, &LibraryControl::makeView);
    // Covers a book that was activated before this control existed, since its activated signal
    // will not fire again.
    if (book->isActivated())
        makeView();
}

LibraryView* LibraryControl::libraryView() const {
    return m_libraryView.data();
}

void LibraryControl::makeView() {
    // Because m_libraryView is a QPointer, it becomes null if the view is destroyed, and a new
    // view is made next time. Without a library, nothing is made.
    if (m_libraryView || !m_book->library())
        return;
    m_libraryView = new LibraryView(m_book->library(), m_settings ? m_settings->fileName() : QString(), m_window);
    // Qt::Window makes the child a top-level window of its own while it stays owned by m_window.
    m_libraryView->setWindowFlag(Qt::Window);
    connect(m_libraryView, &LibraryView::openRequested, this, &LibraryControl::openRequested);
}

void LibraryControl::show() {
    m_book->activate();
    makeView();
    // If activation produced no library, there is nothing to show.
    if (!m_libraryView)
        return;
    m_libraryView->show();
    m_libraryView->raise();
    m_libraryView->activateWindow();
}

} // namespace tf
