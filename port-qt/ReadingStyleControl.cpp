/*
 * Builds the tool bar's theme chooser and keeps the reading style in step across the settings, the
 * view, the window palette and the chooser. Zoom commands change the view's font size. setStyle
 * stores and remembers every style it gets, but rebuilds the page only when the style really
 * changed: the home page again, a relayout for a book, or a reload for a single page file.
 * applyTheme spreads a theme to the palette, the commands and the chooser, then emits
 * themeChanged. relayout refreshes the zoom shown before asking the book for a new layout.
 */
#include "ReadingStyleControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QToolBar>

#include <cstdlib>

#include "HtmlWindow.h"
#include "OpenBook.h"
#include "PreferencesDialog.h"
#include "Settings.h"
#include "StatusArea.h"
#include "ThemePalette.h"
#include "WindowCommands.h"
#include "utility/log.h"

namespace tf {

ReadingStyleControl::ReadingStyleControl(QMainWindow* window, HtmlWindow* view, OpenBook* book, StatusArea* status,
                                         WindowCommands* commands, Settings* settings)
    : QObject(window), m_window(window), m_view(view), m_book(book), m_status(status), m_commands(commands),
      m_settings(settings) {
    QToolBar* bar = commands->bar();
    m_chooser = new QComboBox(bar);
    m_chooser->setObjectName("themeChooser");
    m_chooser->setToolTip("Theme");
    m_chooser->setFocusPolicy(Qt::NoFocus);
    m_chooser->addItem("Light", ThemeStyle::THEME_LIGHT);
    m_chooser->addItem("Sepia", ThemeStyle::THEME_SEPIA);
    m_chooser->addItem("Dark", ThemeStyle::THEME_DARK);
    bar->addWidget(m_chooser);
    // Only the theme comes from the chosen item's data; every other field of the style is kept
    // from m_style.
    connect(m_chooser, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        ThemeStyle style = m_style;
        style.theme = static_cast<ThemeStyle::Theme>(m_chooser->itemData(index).toInt());
        setStyle(style);
    });
}

void ReadingStyleControl::restore() {
    if (m_settings)
        m_style = m_settings->readingStyle();
    m_view->setReadingStyle(m_style);
    applyTheme(m_style.theme);
}

void ReadingStyleControl::applyTheme(ThemeStyle::Theme theme) {
    m_window->setPalette(ThemePalette::make(theme, QApplication::palette()));
    m_commands->setTheme(theme);
    {
        // Blocked so that the chooser's own signals stay quiet while its index follows the theme.
        const QSignalBlocker blocker(m_chooser);
        m_chooser->setCurrentIndex(m_chooser->findData(theme));
    }
    emit themeChanged(theme);
}

void ReadingStyleControl::setStyle(const ThemeStyle& style) {
    // Compared before m_style is overwritten. The chooser and the settings are updated even when
    // nothing changed.
    const bool changed = style != m_style;
    m_style = style;
    {
        const QSignalBlocker blocker(m_chooser);
        m_chooser->setCurrentIndex(m_chooser->findData(style.theme));
    }
    if (m_settings)
        m_settings->setReadingStyle(style);
    if (!changed)
        return;
    TF_LOG(LOG_INFO, "theme " << ThemeStyle::themeName(style.theme) << ", line width "
                              << ThemeStyle::widthName(style.lineWidth));
    m_view->setReadingStyle(style);
    applyTheme(style.theme);
    // The page shown is built again with the new sheet.
    if (m_view->isHomePageShown())
        m_book->homePage();
    else if (m_view->isBookOpen())
        relayout();
    else
        m_book->reloadPageFile();
}

void ReadingStyleControl::preferences() {
    PreferencesDialog dialog(m_style, m_window);
    if (m_settings)
        dialog.lastBookBox()->setChecked(m_settings->openLastBook());
    // A cancelled dialog changes neither the last-book setting nor the style.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (m_settings)
        m_settings->setOpenLastBook(dialog.lastBookBox()->isChecked());
    setStyle(dialog.style());
}

void ReadingStyleControl::zoomIn() {
    if (m_view->makeFontBigger() > 0)
        relayout();
}

void ReadingStyleControl::zoomOut() {
    if (m_view->makeFontSmaller() > 0)
        relayout();
}

void ReadingStyleControl::zoomReset() {
    // With no book open, or the size already at the default, there is nothing to lay out again.
    if (!m_view->isBookOpen() || m_view->get_default_font_size() == HtmlWindow::kDefaultFontSize)
        return;
    m_view->resetFontSize();
    relayout();
}

void ReadingStyleControl::zoomBy(int steps) {
    bool changed = false;
    // At most 8 steps: steps = -12 makes 8 smaller steps. The font call comes before `|| changed`,
    // so it still runs once changed is true. One relayout covers all the steps that took.
    for (int i = 0; i < std::abs(steps) && i < 8; ++i)
        changed = (steps > 0 ? m_view->makeFontBigger() : m_view->makeFontSmaller()) > 0 || changed;
    if (changed)
        relayout();
}

void ReadingStyleControl::showZoom() {
    const int size = m_view->get_default_font_size();
    const bool shown = m_view->isBookOpen() && !m_view->isHomePageShown() && size != HtmlWindow::kDefaultFontSize;
    // Rounded percent of the default. For a default of 16 and a size of 18, (1800 + 8) / 16 = 113.
    // Showing 0 hides the zoom.
    m_status->showZoom(shown ? (size * 100 + HtmlWindow::kDefaultFontSize / 2) / HtmlWindow::kDefaultFontSize : 0);
}

void ReadingStyleControl::relayout() {
    // The status shows the new zoom before the book is laid out again.
    showZoom();
    m_book->relayout();
}

} // namespace tf
