#include "media/exif_orientation.h"

namespace {

// Reads within [data, data + size) only; every offset is checked before use.
struct Bytes {
    const uint8_t* data;
    size_t size;
    bool bigEndian = false;

    bool Has(size_t at, size_t count) const { return at <= size && count <= size - at; }
    uint32_t U16(size_t at) const {
        return bigEndian ? (uint32_t{data[at]} << 8) | data[at + 1] : (uint32_t{data[at + 1]} << 8) | data[at];
    }
    uint32_t U32(size_t at) const {
        return bigEndian ? (U16(at) << 16) | U16(at + 2) : (U16(at + 2) << 16) | U16(at);
    }
};

// The orientation in a TIFF block (the body of an EXIF segment): IFD0's tag 0x0112.
int TiffOrientation(const uint8_t* data, size_t size) {
    Bytes tiff{data, size};
    if (!tiff.Has(0, 8)) return 1;
    if (data[0] == 'M' && data[1] == 'M') tiff.bigEndian = true;
    else if (!(data[0] == 'I' && data[1] == 'I')) return 1;
    if (tiff.U16(2) != 42) return 1;
    const size_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2)) return 1;
    const uint32_t entries = tiff.U16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + size_t{i} * 12;
        if (!tiff.Has(entry, 12)) return 1;
        if (tiff.U16(entry) != 0x0112) continue;
        if (tiff.U16(entry + 2) != 3 || tiff.U32(entry + 4) < 1) return 1;  // one SHORT
        const int value = static_cast<int>(tiff.U16(entry + 8));
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 1;
    size_t at = 2;
    // Marker segments up to the image data; EXIF lives in an APP1 segment among them.
    while (at + 4 <= size && data[at] == 0xFF) {
        const uint8_t marker = data[at + 1];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // image data: no EXIF before it
        const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size) return 1;
        const uint8_t* body = data + at + 4;
        const size_t bodySize = length - 2;
        static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && bodySize > 6) {
            bool exif = true;
            for (size_t k = 0; k < 6; ++k) exif = exif && body[k] == kExif[k];
            if (exif) return TiffOrientation(body + 6, bodySize - 6);
        }
        at += 2 + length;
    }
    return 1;
}

DisplayOrientation OrientationFromExif(int orientation) {
    // A coded point (p, q) is shown at (a*p + c*q, b*p + d*q); see display_orientation.h.
    DisplayOrientation o;
    switch (orientation) {
        case 2: o = {-1, 0, 0, 1}; break;   // mirrored left to right
        case 3: o = {-1, 0, 0, -1}; break;  // half turn
        case 4: o = {1, 0, 0, -1}; break;   // mirrored top to bottom
        case 5: o = {0, 1, 1, 0}; break;    // mirrored along the main diagonal
        case 6: o = {0, 1, -1, 0}; break;   // shown turned a quarter clockwise
        case 7: o = {0, -1, -1, 0}; break;  // mirrored along the other diagonal
        case 8: o = {0, -1, 1, 0}; break;   // shown turned a quarter anticlockwise
        default: break;
    }
    return o;
}
