/*
 * Recognises AVIF by the brands in the leading ftyp box, then reads the picture with libavif. The
 * helper `parsed` does the shared work for size and decode: a brand check, a decoder over the
 * caller's memory, and a header parse. decode checks the header's dimensions against fixed bounds
 * and the caller's pixel limit before decoding the first frame. It then converts that frame to
 * 8-bit BGRA and copies it row by row into a FreeImage bitmap. The decoder is held in a unique_ptr
 * with a deleter, so every early return destroys it.
 */
#include "utility/AvifPicture.h"

#include <avif/avif.h>

#include <cstring>
#include <memory>

#include "utility/log.h"

namespace tf {

namespace {

// Lets unique_ptr release a decoder through avifDecoderDestroy.
struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder that has read the header of `data`, or null.
Decoder parsed(const unsigned char* data, size_t size) {
    if (!AvifPicture::is(data, size))
        return nullptr;
    Decoder decoder(avifDecoderCreate());
    if (!decoder)
        return nullptr;
    decoder->maxThreads = 1;
    // The decoder reads straight from `data`, so the buffer must outlive the returned decoder.
    if (avifDecoderSetIOMemory(decoder.get(), data, size) != AVIF_RESULT_OK)
        return nullptr;
    const avifResult result = avifDecoderParse(decoder.get());
    if (result != AVIF_RESULT_OK) {
        TF_LOG(LOG_WARN, "AVIF picture not readable: " << avifResultToString(result));
        return nullptr;
    }
    return decoder;
}

} // namespace

bool AvifPicture::is(const unsigned char* data, size_t size) {
    // At least 16 bytes are required, with the box type at bytes 4 to 7.
    if (!data || size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return false;
    // The box's major brand, then its compatible brands.
    size_t box = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    // A length below 16 or past the buffer falls back to 16, so only the major brand at byte 8 is
    // checked; a 24-byte box checks bytes 8, 16 and 20.
    if (box < 16 || box > size)
        box = 16;
    for (size_t at = 8; at + 4 <= box; at += 4) {
        if (at == 12)
            continue; // the minor version
        if (!std::memcmp(data + at, "avif", 4) || !std::memcmp(data + at, "avis", 4))
            return true;
    }
    return false;
}

bool AvifPicture::size(const unsigned char* data, size_t size, int& w, int& h) {
    Decoder decoder = parsed(data, size);
    if (!decoder || !decoder->image || decoder->image->width == 0 || decoder->image->height == 0)
        return false;
    w = static_cast<int>(decoder->image->width);
    h = static_cast<int>(decoder->image->height);
    // Width and height are copied only after both are known to be nonzero, and true is returned
    // only when both are positive.
    return w > 0 && h > 0;
}

FIBITMAP* AvifPicture::decode(const unsigned char* data, size_t size, long long maxPixels) {
    Decoder decoder = parsed(data, size);
    if (!decoder || !decoder->image)
        return nullptr;
    const long long w = decoder->image->width, h = decoder->image->height;
    // Each side is capped at 2^20, so their product in long long cannot overflow before it is
    // compared with maxPixels.
    if (w <= 0 || h <= 0 || w > 1 << 20 || h > 1 << 20 || w * h > maxPixels) {
        TF_LOG(LOG_ERROR, "picture too large: " << w << "x" << h << ", limit " << maxPixels << " pixels");
        return nullptr;
    }
    // Decodes the first frame; header parsing alone gives no pixels.
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return nullptr;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoder->image);
    rgb.format = AVIF_RGB_FORMAT_BGRA; // FreeImage's order on a little-endian machine
    rgb.depth = 8;
    // Allocation can fail, so rgb.pixels is checked before conversion.
    avifRGBImageAllocatePixels(&rgb);
    FIBITMAP* dib = nullptr;
    if (rgb.pixels && avifImageYUVToRGB(decoder->image, &rgb) == AVIF_RESULT_OK) {
        dib = FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                 FI_RGBA_BLUE_MASK);
        if (dib)
            for (long long y = 0; y < h; ++y) // FreeImage keeps rows bottom-up
                std::memcpy(FreeImage_GetScanLine(dib, static_cast<int>(h - 1 - y)), rgb.pixels + y * rgb.rowBytes,
                            static_cast<size_t>(w) * 4);
    }
    // Runs whether or not conversion succeeded; a failed conversion returns null.
    avifRGBImageFreePixels(&rgb);
    return dib;
}

} // namespace tf
