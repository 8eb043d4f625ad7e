/*
 * Decodes book pictures from memory into FreeImage bitmaps, with size limits enforced before and
 * after decoding, and turns them into files, encoded buffers or top-down 32-bit pixel arrays. A
 * decode first tries AVIF, then narrows the format to the few kBookFormats, then measures the
 * claimed size (header-only load, or a hand parse for GIF), and only then decodes. The result is
 * normalised to an ordinary bitmap and checked again. Every bitmap change goes through replace(),
 * which unloads the old bitmap and refreshes m_info. A move leaves the source empty.
 */
#include "utility/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>

#include "utility/AvifPicture.h"
#include "utility/log.h"

namespace tf {

namespace {

// Brings pictures with 16 bits per channel, or other non-standard pixel types,
// to an ordinary bitmap, so the drawing, rescaling and saving paths see one kind.
FIBITMAP* toStandardBitmap(FIBITMAP* dib) {
    // Takes ownership of `dib`: a FIT_BITMAP comes back as is, and any other type is converted and
    // the input unloaded, so the caller must only use the returned pointer. A failed conversion
    // returns null, which callers treat as a failed decode.
    FIBITMAP* converted = nullptr;
    switch (FreeImage_GetImageType(dib)) {
    case FIT_BITMAP:
        return dib;
    case FIT_RGB16:
        converted = FreeImage_ConvertTo24Bits(dib);
        break;
    case FIT_RGBA16:
        converted = FreeImage_ConvertTo32Bits(dib);
        break;
    case FIT_RGBF:
    case FIT_RGBAF:
        converted = FreeImage_ToneMapping(dib, FITMO_DRAGO03);
        break;
    default:
        converted = FreeImage_ConvertToStandardType(dib, TRUE);
        break;
    }
    FreeImage_Unload(dib);
    return converted;
}

// Each side is capped at INT_MAX, so the product cannot overflow a long long. For example 8192 x
// 8192 is exactly kMaxPixels and passes, while 8193 x 8192 is refused.
bool sizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX &&
           width * height <= Image::kMaxPixels;
}

// The size a GIF claims: its logical screen and its first picture, which is
// what gets allocated. False when the header is too short to tell.
bool gifClaimedSize(const unsigned char* data, int size, long long& w, long long& h) {
    // Reads a little-endian 16-bit field at `p`. Callers check that p + 1 lies inside `size`
    // before using it.
    auto u16 = [data](long p) { return static_cast<long long>(data[p] | (data[p + 1] << 8)); };
    if (size < 13)
        return false;
    w = u16(6);
    h = u16(8);
    // Skips the global colour table when bit 7 of the packed byte is set: 3 bytes times 2^(n+1)
    // entries. With a packed byte of 0x87 that is 3 * 256 = 768 bytes, so the first block starts
    // at 781.
    long pos = 13;
    if (data[10] & 0x80)
        pos += 3L * (1L << ((data[10] & 7) + 1));
    // Walks extension blocks up to the first image descriptor. Running off the end leaves the
    // screen size as the answer.
    while (pos < size) {
        if (data[pos] == 0x2C) {  // image descriptor
            if (pos + 9 > size)
                return true;
            // A frame can be larger than the logical screen, and the decoder allocates for it, so
            // the larger of the two values on each side is taken.
            w = std::max(w, u16(pos + 5));
            h = std::max(h, u16(pos + 7));
            return true;
        }
        if (data[pos] != 0x21)  // only extensions may come before the first picture
            return true;
        // Skips the introducer and label, then data sub-blocks, each led by its length byte, up to
        // the zero terminator. The ++pos steps past that terminator.
        pos += 2;
        while (pos < size && data[pos] != 0)
            pos += data[pos] + 1;
        ++pos;
    }
    return true;
}

// A few bytes can claim an enormous picture: learn its size before decoding
// and refuse what is above the limit, or what cannot be measured beforehand.
bool sizeCheckPasses(FREE_IMAGE_FORMAT fif, FIMEMORY* memory, const unsigned char* data, int size) {
    // Formats without a header-only load are refused here, so readImage never decodes a picture
    // whose size it could not learn first.
    long long w = 0, h = 0;
    bool known = false;
    if (fif == FIF_GIF) {
        known = gifClaimedSize(data, size, w, h);
    } else if (fif == FIF_KOALA) {
        return true;  // always 320 x 200
    } else if (FreeImage_FIFSupportsNoPixels(fif)) {
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        if (FIBITMAP* header = FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS)) {
            w = FreeImage_GetWidth(header);
            h = FreeImage_GetHeight(header);
            FreeImage_Unload(header);
            known = true;
        }
    } else {
        // Rejection is logged with the format's name from FreeImage.
        TF_LOG(LOG_ERROR, "picture format " << FreeImage_GetFormatFromFIF(fif)
                                            << " cannot be measured before decoding; refused");
        return false;
    }
    if (!known)
        return false;
    if (!sizeAllowed(w, h)) {
        TF_LOG(LOG_ERROR, "picture too large: " << w << "x" << h << ", limit " << Image::kMaxPixels
                                                << " pixels");
        return false;
    }
    return true;
}

// The picture formats books carry. FreeImage reads dozens more, and some of
// its readers (PSD and XPM among them) overrun their buffers on damaged files
// in ways no check before decoding foresees: a book's bytes never reach them.
const FREE_IMAGE_FORMAT kBookFormats[] = {FIF_JPEG, FIF_PNG, FIF_GIF, FIF_BMP, FIF_WEBP};

// Linear search over the five book formats.
bool isBookFormat(FREE_IMAGE_FORMAT fif) {
    for (FREE_IMAGE_FORMAT book : kBookFormats)
        if (fif == book)
            return true;
    return false;
}

// The book format the bytes are in, asking only those formats' readers.
FREE_IMAGE_FORMAT detectBookFormat(FIMEMORY* memory) {
    for (FREE_IMAGE_FORMAT fif : kBookFormats) {
        // Each reader's validation starts from the first byte. The array order decides which
        // format wins if several readers accept the same bytes.
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        if (FreeImage_FIFSupportsReading(fif) && FreeImage_ValidateFromMemory(fif, memory))
            return fif;
    }
    return FIF_UNKNOWN;
}

} // namespace

// Same measuring rules as sizeCheckPasses, but it only reports the size and never decodes. The
// string's bytes are wrapped rather than copied, which is why the size is capped at INT_MAX.
bool Image::pictureSize(const std::string& bytes, int& w, int& h) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX))
        return false;
    auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    FIMEMORY* memory = FreeImage_OpenMemory(data, static_cast<DWORD>(bytes.size()));
    if (!memory)
        return false;
    bool known = false;
    // AVIF is recognised before the FreeImage formats and measured by its own parser. The stream
    // is closed first because it is not used on that path.
    if (AvifPicture::is(data, bytes.size())) {
        FreeImage_CloseMemory(memory);
        return AvifPicture::size(data, bytes.size(), w, h);
    }
    const FREE_IMAGE_FORMAT fif = detectBookFormat(memory);
    // For a GIF the size comes from the hand parse. A claim above kMaxPixels counts as unknown, so
    // the caller sees false.
    if (fif == FIF_GIF) {
        long long gw = 0, gh = 0;
        if (gifClaimedSize(data, static_cast<int>(bytes.size()), gw, gh) && sizeAllowed(gw, gh)) {
            w = static_cast<int>(gw);
            h = static_cast<int>(gh);
            known = true;
        }
    } else if (fif != FIF_UNKNOWN && FreeImage_FIFSupportsNoPixels(fif)) {
        // Header-only load gives the dimensions without allocating pixels. A zero side counts as
        // unknown.
        FreeImage_SeekMemory(memory, 0, SEEK_SET);
        if (FIBITMAP* header = FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS)) {
            w = static_cast<int>(FreeImage_GetWidth(header));
            h = static_cast<int>(FreeImage_GetHeight(header));
            FreeImage_Unload(header);
            known = w > 0 && h > 0;
        }
    }
    FreeImage_CloseMemory(memory);
    return known;
}

Image::Image() = default;

// The constructor cannot report failure, so a failed decode leaves an empty image and prints a
// notice.
Image::Image(unsigned char* data, int size, FREE_IMAGE_FORMAT format) {
    if (!readImage(data, size, format))
        std::cout << "Failed to load image" << std::endl;
}

Image::~Image() { release(); }

// The members start null from their default initialisers, so the assignment's release() has
// nothing to free.
Image::Image(Image&& other) noexcept { *this = std::move(other); }

Image& Image::operator=(Image&& other) noexcept {
    if (this != &other) {
        // This object is emptied first, so the swap hands `other` null members, and the moved-from
        // image ends up empty.
        release();
        std::swap(m_dib, other.m_dib);
        std::swap(m_memory, other.m_memory);
        std::swap(m_info, other.m_info);
        std::swap(m_format, other.m_format);
        std::swap(m_buffer, other.m_buffer);
    }
    return *this;
}

// replace(nullptr) unloads the bitmap and clears m_info together. Both memory streams are then
// closed.
void Image::release() {
    replace(nullptr);
    if (m_memory) {
        FreeImage_CloseMemory(m_memory);
        m_memory = nullptr;
    }
    if (m_buffer) {
        FreeImage_CloseMemory(m_buffer);
        m_buffer = nullptr;
    }
    m_format = FIF_UNKNOWN;
}

void Image::replace(FIBITMAP* dib) {
    // Passing the bitmap already held does not unload it. m_info points into the bitmap, so it is
    // re-read each time.
    if (m_dib && m_dib != dib)
        FreeImage_Unload(m_dib);
    m_dib = dib;
    m_info = dib ? FreeImage_GetInfo(dib) : nullptr;
}

bool Image::readImage(unsigned char* data, int size, FREE_IMAGE_FORMAT format) {
    // Clearing first means any failure below leaves the image empty rather than holding the
    // previous picture.
    release();
    if (data && size > 0)
        m_memory = FreeImage_OpenMemory(data, static_cast<DWORD>(size));
    if (!m_memory) {
        std::cout << "image data failed to open " << std::endl;
        return false;
    }
    // AVIF, which FreeImage does not read, whatever the name says.
    if (AvifPicture::is(data, static_cast<size_t>(size))) {
        // AVIF is decided by the bytes whatever `format` says, and the decoder gets the pixel
        // limit itself. Such a picture has no FreeImage format of its own.
        FreeImage_CloseMemory(m_memory);
        m_memory = nullptr;
        FIBITMAP* dib = AvifPicture::decode(data, static_cast<size_t>(size), kMaxPixels);
        if (!dib)
            return false;
        replace(dib);
        m_format = FIF_PNG; // written out again without loss
        return true;
    }
    // A caller-given format is trusted as is. Only FIF_UNKNOWN, which getType and
    // getTypeFromMimeType return for names they do not know, asks the bytes.
    FREE_IMAGE_FORMAT fif = format;
    // Books name pictures "IMG.JPG" or nothing at all: let the bytes say what they are.
    if (fif == FIF_UNKNOWN)
        fif = detectBookFormat(m_memory);
    // A format outside kBookFormats, whether given by the caller or otherwise, becomes
    // FIF_UNKNOWN, so it fails below without being decoded.
    if (fif != FIF_UNKNOWN && !isBookFormat(fif)) {
        TF_LOG(LOG_ERROR, "picture format " << (FreeImage_GetFormatFromFIF(fif) ? FreeImage_GetFormatFromFIF(fif) : "?")
                                            << " is not one books use; refused");
        fif = FIF_UNKNOWN;
    }

    FIBITMAP* dib = nullptr;
    // The size check runs before the full load, and short-circuiting means it is skipped when the
    // format is already refused.
    bool allowed = fif != FIF_UNKNOWN && FreeImage_FIFSupportsReading(fif) &&
                   sizeCheckPasses(fif, m_memory, data, size);
    if (allowed) {
        FreeImage_SeekMemory(m_memory, 0, SEEK_SET);
        dib = FreeImage_LoadFromMemory(fif, m_memory, 0);
    }
    // The caller's bytes are not needed once the picture is decoded.
    FreeImage_CloseMemory(m_memory);
    m_memory = nullptr;
    // The stream is already closed here: the decoded bitmap does not depend on the caller's bytes.
    if (dib)
        dib = toStandardBitmap(dib);
    // The decoded size is checked again, because the measured header is only what the file
    // claimed.
    if (dib && !sizeAllowed(FreeImage_GetWidth(dib), FreeImage_GetHeight(dib))) {
        FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (!dib) {
        std::cout << "image load failed data=" << std::endl;
        return false;
    }
    replace(dib);
    m_format = fif;
    return true;
}

int Image::width() const { return m_dib ? static_cast<int>(FreeImage_GetWidth(m_dib)) : 0; }

int Image::height() const { return m_dib ? static_cast<int>(FreeImage_GetHeight(m_dib)) : 0; }

unsigned char* Image::getBitmap() const { return m_dib ? FreeImage_GetBits(m_dib) : nullptr; }

BITMAPINFO* Image::getBitmapInfo() const { return m_info; }

// Rescaling past the limit, or to zero or negative sides, empties the image instead of keeping the
// old size. A failed rescale returns null, which also empties it.
void Image::setSize(int width, int height) {
    if (!m_dib)
        return;
    if (!sizeAllowed(width, height)) {
        replace(nullptr);
        return;
    }
    replace(FreeImage_Rescale(m_dib, width, height, FILTER_BOX));
}

void Image::setWidth(int width) {
    if (!m_dib)
        return;
    // The height keeps the aspect ratio. For example 400 x 300 with width 200 gives 300 * 0.5 =
    // 150.
    double h = this->height() * (static_cast<double>(width) / this->width());
    // A positive width never rounds the height down to 0: 1000 x 1 with width 10 gives 0.01,
    // raised to 1. The 1e15 clamp keeps the double-to-integer cast defined, and anything above
    // INT_MAX becomes 0 so that setSize empties the image.
    long long scaled = h < 1.0 && width > 0 ? 1 : static_cast<long long>(h > 1e15 ? 1e15 : h);
    setSize(width, scaled > INT_MAX ? 0 : static_cast<int>(scaled));
}

void Image::setHeight(int height) {
    if (!m_dib)
        return;
    // Mirror of setWidth, with the width following the height.
    double w = this->width() * (static_cast<double>(height) / this->height());
    long long scaled = w < 1.0 && height > 0 ? 1 : static_cast<long long>(w > 1e15 ? 1e15 : w);
    setSize(scaled > INT_MAX ? 0 : static_cast<int>(scaled), height);
}

bool Image::convertTo24Bits() {
    if (!m_dib)
        return false;
    // A picture already at 24 bits is left as it is. Otherwise the converted copy replaces it for
    // good, and any alpha channel is lost.
    if (FreeImage_GetBPP(m_dib) == 24)
        return true;
    FIBITMAP* converted = FreeImage_ConvertTo24Bits(m_dib);
    if (!converted)
        return false;
    replace(converted);
    return true;
}

// Saving always converts the held picture to 24 bits first.
bool Image::save(FREE_IMAGE_FORMAT format, const std::string& path) {
    return convertTo24Bits() && FreeImage_Save(format, m_dib, path.c_str(), 0);
}

bool Image::writePNG(std::string path) {
    if (save(FIF_PNG, path))
        return true;
    std::cout << "FreeImage_Save() failed at writePNG: \"" << path << "\"" << std::endl;
    return false;
}

bool Image::writeBMP(std::string path) {
    if (save(FIF_BMP, path))
        return true;
    std::cout << "FreeImage_Save() failed at writeBMP: " << 0 << std::endl;
    return false;
}

bool Image::getBuffer(unsigned char** bytes, int* size, FREE_IMAGE_FORMAT format) {
    // The previous buffer is closed, so pointers from an earlier call become invalid here.
    if (m_buffer) {
        FreeImage_CloseMemory(m_buffer);
        m_buffer = nullptr;
    }
    // An AVIF picture has m_format set to PNG by readImage, so by default it is encoded as PNG.
    FREE_IMAGE_FORMAT fif = format == FIF_UNKNOWN ? m_format : format;
    BYTE* data = nullptr;
    DWORD length = 0;
    // Bad output pointers, no format or a failed conversion skip encoding. The pointer from
    // FreeImage_AcquireMemory points into m_buffer, which the image keeps owning.
    bool ok = bytes && size && fif != FIF_UNKNOWN && convertTo24Bits();
    if (ok) {
        m_buffer = FreeImage_OpenMemory();
        ok = m_buffer && FreeImage_SaveToMemory(fif, m_dib, m_buffer, 0) &&
             FreeImage_AcquireMemory(m_buffer, &data, &length) && length <= INT_MAX;
    }
    // On any failure the half-built buffer is closed, and the outputs are not written.
    if (!ok) {
        if (m_buffer) {
            FreeImage_CloseMemory(m_buffer);
            m_buffer = nullptr;
        }
        std::cout << "FreeImage_SaveToMemory() failed at getBuffer" << std::endl;
        return false;
    }
    *bytes = data;
    *size = static_cast<int>(length);
    return true;
}

bool Image::toRGBA32(std::vector<uint8_t>& pixels, int& w, int& h) const {
    if (!m_dib)
        return false;
    // A 32-bit copy is converted, so m_dib stays unchanged and the method can be const.
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(m_dib);
    if (!rgba)
        return false;
    const unsigned width = FreeImage_GetWidth(rgba), height = FreeImage_GetHeight(rgba);
    // Rows are packed with no padding, unlike FreeImage's scanlines, so the row stride is width *
    // 4.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (unsigned y = 0; y < height; ++y) {
        // FreeImage keeps rows bottom-up.
        const BYTE* src = FreeImage_GetScanLine(rgba, static_cast<int>(height - 1 - y));
        uint8_t* dst = out.data() + static_cast<size_t>(y) * width * 4;
        for (unsigned x = 0; x < width; ++x, src += 4, dst += 4) {
            // The FI_RGBA_* indices follow FreeImage's channel order for this build. The output is
            // always B, G, R, A.
            dst[0] = src[FI_RGBA_BLUE];
            dst[1] = src[FI_RGBA_GREEN];
            dst[2] = src[FI_RGBA_RED];
            dst[3] = src[FI_RGBA_ALPHA];
        }
    }
    FreeImage_Unload(rgba);
    // The result is swapped in only after success, so on failure `pixels` keeps its old contents.
    pixels.swap(out);
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return true;
}

// AVIF has no entry and yields FIF_UNKNOWN, which is harmless because readImage recognises AVIF
// from the bytes.
FREE_IMAGE_FORMAT Image::getTypeFromMimeType(std::string mime) {
    if (mime == "image/jpeg" || mime == "image/jpg")
        return FIF_JPEG;
    if (mime == "image/png")
        return FIF_PNG;
    if (mime == "image/gif")
        return FIF_GIF;
    if (mime == "image/bmp")
        return FIF_BMP;
    if (mime == "image/webp")
        return FIF_WEBP;
    return FIF_UNKNOWN;
}

// ".JPG" or ".Png" yield FIF_UNKNOWN, and readImage then finds the format from the bytes.
FREE_IMAGE_FORMAT Image::getType(String path) {
    if (path.endsWith(L".jpg") || path.endsWith(L".jpeg"))
        return FIF_JPEG;
    if (path.endsWith(L".png"))
        return FIF_PNG;
    if (path.endsWith(L".gif"))
        return FIF_GIF;
    if (path.endsWith(L".bmp"))
        return FIF_BMP;
    if (path.endsWith(L".webp"))
        return FIF_WEBP;
    return FIF_UNKNOWN;
}

} // namespace tf
