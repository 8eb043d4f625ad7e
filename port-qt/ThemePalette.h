#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

#include "src/ThemeStyle.h"

namespace tf {

// The window's palette for a reading theme: the light theme keeps the
// desktop's own palette, sepia and dark colour the window's surfaces after
// the page so that the panel and bars do not glare around a dark page.
class ThemePalette {
public:
    static QPalette make(ThemeStyle::Theme theme, const QPalette& desktop);
    // One of our tool bar pictures (an SVG resource) for a theme: on Dark its
    // dark outlines and fills are drawn in the theme's text and link colours;
    // a null icon for the other themes, which show the pictures as drawn.
    static QIcon toolIcon(const QString& svgResource, ThemeStyle::Theme theme);
};

} // namespace tf
