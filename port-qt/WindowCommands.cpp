/*
 * Keeps the window's command handlers by id together with the tool bar buttons that trigger them.
 * addButton registers the handler and puts a QAction on the bar whose trigger calls run with that
 * id. It also stores the button's pictures, so setTheme can swap the icons later.
 */
#include "WindowCommands.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QToolBar>

#include "ThemePalette.h"

namespace tf {

namespace {

// A desktop theme icon is used only when a name is given and the desktop theme has it, with our
// own picture as its fallback.
QIcon buttonIcon(const WindowCommands::Button& button) {
    QIcon own(button.icon);
    if (button.themeIcon[0] && QIcon::hasThemeIcon(button.themeIcon))
        return QIcon::fromTheme(button.themeIcon, own);
    return own;
}

} // namespace

WindowCommands::WindowCommands(QMainWindow* window) : QObject(window), m_bar(new QToolBar("Tools", window)) {
    m_bar->setObjectName("toolSet");
    m_bar->setMovable(false);
    m_bar->setFloatable(false);
    m_bar->setIconSize(QSize(32, 32));
    m_bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_bar->setContextMenuPolicy(Qt::PreventContextMenu);
    window->addToolBar(Qt::TopToolBarArea, m_bar);
}

void WindowCommands::add(int id, Handler handler) {
    // operator[] inserts or overwrites, so a repeated id replaces the handler.
    m_handlers[id] = std::move(handler);
}

QAction* WindowCommands::addButton(int id, const Button& button, Handler handler) {
    add(id, std::move(handler));
    auto* act = new QAction(buttonIcon(button), button.text, m_bar);
    act->setObjectName(QString("cmd%1").arg(id));
    act->setData(id);
    connect(act, &QAction::triggered, this, [this, id] { run(id); });
    m_bar->addAction(act);
    m_actions[id] = act;
    m_buttons[id] = button;
    return act;
}

bool WindowCommands::run(int id) const {
    auto it = m_handlers.find(id);
    // An unknown id and an empty std::function both count as no command.
    if (it == m_handlers.end() || !it->second)
        return false;
    // A copy: the command may replace handlers (or the window) while it runs.
    const Handler handler = it->second;
    handler();
    return true;
}

QAction* WindowCommands::action(int id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void WindowCommands::setTheme(ThemeStyle::Theme theme) {
    for (const auto& [id, button] : m_buttons) {
        const QIcon themed = ThemePalette::toolIcon(button.icon, theme);
        // A null themed icon (any theme but dark, or an unreadable SVG) falls back to the
        // desktop's or our own picture.
        m_actions[id]->setIcon(themed.isNull() ? buttonIcon(button) : themed);
    }
}

} // namespace tf
