#pragma once

#include <cstddef>

#include <FreeImage.h>

namespace tf {

// AVIF pictures, which FreeImage does not read: told by their bytes, measured
// and decoded (first frame) into a bitmap the rest of the picture path uses.
class AvifPicture {
public:
    // Whether the bytes start an AVIF file (an ISO media file of brand avif or avis).
    static bool is(const unsigned char* data, size_t size);
    // The size its header gives; false when it cannot be read.
    static bool size(const unsigned char* data, size_t size, int& w, int& h);
    // The first frame as a 32-bit bitmap (the caller unloads it), or null;
    // pictures above `maxPixels` are refused before their pixels are decoded.
    static FIBITMAP* decode(const unsigned char* data, size_t size, long long maxPixels);
};

} // namespace tf
