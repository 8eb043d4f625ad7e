#pragma once

#include <QObject>

#include "src/ThemeStyle.h"

class QComboBox;
class QMainWindow;

namespace tf {

class HtmlWindow;
class OpenBook;
class Settings;
class StatusArea;
class WindowCommands;

// How the page looks: the theme and text layout (the tool bar's theme
// chooser, Preferences, remembered in the settings) and the zoom (font size
// steps; the status bar shows it while it is not 100 %). A change lays out
// the page shown again: a book's page, the home page or a single page file.
//
// Threads: the window thread.
class ReadingStyleControl : public QObject {
    Q_OBJECT
public:
    // The theme chooser goes at the end of the commands' tool bar. `settings`
    // may be null (nothing remembered).
    ReadingStyleControl(QMainWindow* window, HtmlWindow* view, OpenBook* book, StatusArea* status,
                        WindowCommands* commands, Settings* settings);

    QComboBox* themeChooser() const { return m_chooser; }
    const ThemeStyle& style() const { return m_style; }
    // The remembered style, applied to the view and the window (the page comes later).
    void restore();
    // Applies a style to the view, the window and the page shown, and remembers it.
    void setStyle(const ThemeStyle& style);
    // The Preferences dialog (style, and whether the last book opens at start).
    void preferences();

    void zoomIn();
    void zoomOut();
    // Back to the default font size.
    void zoomReset();
    // A turn of the wheel: up to 8 steps, one layout for all.
    void zoomBy(int steps);
    // The zoom in the status bar, while it is not 100 %.
    void showZoom();
    // The page laid out again at the view's font size and width.
    void relayout();

signals:
    // The window took a theme (at start and on every change): for the
    // pictures of buttons that are not the commands' own.
    void themeChanged(ThemeStyle::Theme theme);

private:
    void applyTheme(ThemeStyle::Theme theme);

    QMainWindow* m_window;
    HtmlWindow* m_view;
    OpenBook* m_book;
    StatusArea* m_status;
    WindowCommands* m_commands;
    Settings* m_settings;
    QComboBox* m_chooser = nullptr;
    ThemeStyle m_style;
};

} // namespace tf
