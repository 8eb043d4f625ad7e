/*
 * Judges how a picture should show on a dark page by sampling a grid of its pixels, and recolours
 * line art in the page's ink.
 */
#include "PictureTone.h"

#include <algorithm>

namespace tf {

PictureTone::Tone PictureTone::of(const QImage& image) {
    if (image.isNull() || !image.hasAlphaChannel())
        return Plain;
    // About 64 samples a row: a 640-wide picture gets a step of 10 and samples x = 5, 15, … 635. A
    // picture under 64 wide samples every pixel from 0.
    const int stepX = std::max(1, image.width() / 64);
    const int stepY = std::max(1, image.height() / 64);
    long samples = 0, clear = 0, shown = 0, coloured = 0;
    double luminance = 0;
    for (int y = stepY / 2; y < image.height(); y += stepY) {
        for (int x = stepX / 2; x < image.width(); x += stepX) {
            const QRgb p = image.pixel(x, y);
            ++samples;
            const int a = qAlpha(p);
            // Pixels under half alpha count as transparent ground and are left out of luminance
            // and colour.
            if (a < 128) {
                ++clear;
                continue;
            }
            ++shown;
            // Premultiplied or not, a pixel this opaque tells its colour well enough.
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            luminance += (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 48)
                ++coloured;
        }
    }
    // Mostly opaque: the picture brings its own ground.
    if (samples == 0 || shown == 0 || clear * 10 < samples)
        return Plain;
    // Average luminance of the opaque samples above 0.35 shows well enough as it is.
    if (luminance / shown > 0.35)
        return Plain;
    // Under one coloured sample in ten (channels spread over 48) counts as line art. For example,
    // 3 coloured of 40 shown gives 30 < 40, so LineArt.
    return coloured * 10 < shown ? LineArt : DarkOnClear;
}

QImage PictureTone::inked(const QImage& image, const QColor& ink) {
    // Non-premultiplied ARGB32, so each scan line reads as QRgb words and ink with the old alpha
    // is a valid pixel.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb colour = ink.rgb();
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), qAlpha(line[x]));
    }
    return out;
}

} // namespace tf
