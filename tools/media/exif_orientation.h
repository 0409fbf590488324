// How a JPEG picture asks to be shown: the Orientation tag (0x0112) of its EXIF data, as
// cameras and phones write it instead of turning the pixels (a phone held upright stores
// a landscape picture with orientation 6). Photo viewers apply it; so do the hosts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/display_orientation.h"

// The orientation (1..8) in a JPEG file's bytes; 1 when there is none or it cannot be
// read. Reads only within `size`.
int ExifOrientation(const uint8_t* data, size_t size);

// EXIF's orientation 1..8 as the turn and mirror that show the picture upright; the
// identity for anything else.
DisplayOrientation OrientationFromExif(int orientation);
