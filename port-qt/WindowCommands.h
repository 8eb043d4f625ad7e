#pragma once

#include <QObject>

#include <functional>
#include <map>

#include "src/ThemeStyle.h"

class QAction;
class QMainWindow;
class QToolBar;

namespace tf {

// The window's commands by id: what each runs, and the tool bar ("toolSet",
// at the top of the window) with the buttons that send them (in the order
// they are added, with their pictures). Keys
// are mapped to the same ids by WindowKeys, so a button, a key and
// MainFrame::onCommand always run the same thing.
//
// Threads: the window thread.
class WindowCommands : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    // A button's text and pictures: a freedesktop icon name ("" for none)
    // preferred when the desktop has it, else our own picture.
    struct Button {
        const char* text;
        const char* themeIcon;
        const char* icon;
    };

    explicit WindowCommands(QMainWindow* window);

    QToolBar* bar() const { return m_bar; }

    // A command with no button. A second call for an id replaces its handler.
    void add(int id, Handler handler);
    // A command with a button at the end of the tool bar; the action is
    // named "cmd<id>" and carries the id as its data.
    QAction* addButton(int id, const Button& button, Handler handler);

    // Runs the command; false for an id without one.
    bool run(int id) const;
    bool has(int id) const { return m_handlers.count(id) > 0; }
    // The button of a command; null for ids without one.
    QAction* action(int id) const;
    // The buttons' pictures for a theme (Dark draws ours in its own colours).
    void setTheme(ThemeStyle::Theme theme);

private:
    QToolBar* m_bar;
    std::map<int, Handler> m_handlers;
    std::map<int, QAction*> m_actions;
    std::map<int, Button> m_buttons;
};

} // namespace tf
