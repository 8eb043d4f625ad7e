#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;

namespace tf {

class HtmlWindow;
class LibraryView;
class OpenBook;
class Settings;

// The window's way to the library view: the tool bar's "Library" action and
// the home page's "All books" link show it. The view is made once the open
// book has opened the library (so watched folders are looked at from the
// start) as a window of its own, a child of `window`; a book chosen there is
// handed on by openRequested.
// Threads: the window thread.
class LibraryControl : public QObject {
    Q_OBJECT
public:
    LibraryControl(OpenBook* book, HtmlWindow* view, Settings* settings, QWidget* window);

    // The tool bar's button.
    QAction* action() const { return m_action; }
    // The view, once made.
    LibraryView* libraryView() const;
    // Opens the library if need be, then shows and raises the view.
    void show();

signals:
    void openRequested(const QString& path);

private:
    void makeView();

    OpenBook* m_book;
    Settings* m_settings;
    QWidget* m_window;
    QAction* m_action;
    QPointer<LibraryView> m_libraryView;
};

} // namespace tf
