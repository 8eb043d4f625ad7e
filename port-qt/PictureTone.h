#pragma once

#include <QColor>
#include <QImage>

namespace tf {

// How a picture shows on a dark page. Books draw line art and lettering in
// black on a transparent ground (title pages, publishers' logos): on a dark
// page it vanishes. Such a picture is drawn in the page's text colour; a
// coloured but dark picture on a transparent ground gets a light backing;
// everything else is drawn as it is.
class PictureTone {
public:
    enum Tone { Plain, LineArt, DarkOnClear };

    // Judged from a sample of at most about 64 x 64 pixels.
    static Tone of(const QImage& image);
    // `image` with every pixel's colour replaced by `ink`, its coverage (alpha) kept.
    static QImage inked(const QImage& image, const QColor& ink);
    // The backing behind a DarkOnClear picture.
    static QColor backing() { return QColor(0xE8, 0xE8, 0xE8); }
};

} // namespace tf
