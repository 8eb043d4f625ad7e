/*
 * Builds the Qt palette and tool bar icons for a reading theme from the theme's page, text and
 * link colours. make returns the desktop palette untouched for the light theme; for the others it
 * recolours the Active and Inactive groups after the page and gives the Disabled group muted text.
 * toolIcon recolours an SVG resource only for the dark theme and renders it at a fixed set of
 * pixmap sizes. Both read ThemeStyle::colours and keep no state of their own.
 */
#include "ThemePalette.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tf {

QPalette ThemePalette::make(ThemeStyle::Theme theme, const QPalette& desktop) {
    if (theme == ThemeStyle::THEME_LIGHT)
        return desktop;
    const ThemeStyle::Colours c = ThemeStyle::colours(theme);
    const QColor page = QColor::fromRgb(c.page);
    const QColor text = QColor::fromRgb(c.text);
    const bool dark = theme == ThemeStyle::THEME_DARK;
    // Bars a little apart from the page, lighter on dark and darker on sepia.
    const QColor window = dark ? page.lighter(130) : page.darker(106);
    // Buttons stand a step further from the page than the bars: on dark, lighter(150) brightens by
    // half where the window's lighter(130) brightens by 30%.
    const QColor button = dark ? page.lighter(150) : page.darker(110);
    // Starting from a copy of the desktop palette keeps every role not set below as the desktop
    // has it, including most of the Disabled group.
    QPalette palette(desktop);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, page);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, dark ? text.darker(150) : text.lighter(150));
        palette.setColor(group, QPalette::Link, QColor::fromRgb(c.link));
        palette.setColor(group, QPalette::Highlight, QColor::fromRgb(c.link).darker(dark ? 160 : 100));
        palette.setColor(group, QPalette::HighlightedText, dark ? text.lighter(120) : page);
    }
    // Disabled text is pushed further toward the page than placeholder text (factor 180 against
    // 150), so it reads as fainter still.
    const QColor muted = dark ? text.darker(180) : text.lighter(180);
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Base, page);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    palette.setColor(QPalette::Disabled, QPalette::Text, muted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    return palette;
}

QIcon ThemePalette::toolIcon(const QString& svgResource, ThemeStyle::Theme theme) {
    // A null icon tells the caller to keep the picture as drawn.
    if (theme != ThemeStyle::THEME_DARK)
        return QIcon();
    QFile file(svgResource);
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    QByteArray svg = file.readAll();
    const ThemeStyle::Colours c = ThemeStyle::colours(theme);
    // QColor::name gives #rrggbb, the same form as the colour codes replaced in the SVG text.
    const QByteArray text = QColor::fromRgb(c.text).name().toLatin1();
    const QByteArray link = QColor::fromRgb(c.link).name().toLatin1();
    // The pictures' dark slate and deep blue vanish on a dark bar.
    svg.replace("#37474f", text).replace("#37474F", text).replace("#1e88e5", link).replace("#1E88E5", link);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return QIcon();
    QIcon icon;
    // Each size is rendered on its own so the icon holds a sharp pixmap per size; the transparent
    // fill keeps whatever the SVG leaves unpainted see-through.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tf
