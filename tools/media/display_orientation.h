// How a video stream asks to be shown: its display matrix reduced to one of the eight
// upright-making turns and mirrors (quarter turns, with or without a mirror). Phones store
// portrait video as landscape frames with such a matrix, and every player turns the
// picture before showing it. Matrices that are not a quarter turn or a mirror (a shear,
// an odd angle) are left alone: the picture is shown as coded.
//
// The matrix is FFmpeg's 3x3 display matrix (16.16 fixed point, row-major): a point
// (p, q) of the coded picture, measured from its centre with y down, is shown at
// (a*p + c*q, b*p + d*q).
#pragma once

#include <cstdint>

#include "media/image_io.h"

struct DisplayOrientation {
    // The 2x2 part as -1, 0 or 1; the identity shows the picture as coded.
    int a = 1, b = 0, c = 0, d = 1;

    bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    // A quarter turn: the shown picture is as wide as the coded one is high.
    bool SwapsSides() const { return a == 0; }
};

// The orientation a display matrix stands for; the identity for anything else.
DisplayOrientation OrientationFromMatrix(const int32_t matrix[9]);

// The coded picture as it is to be shown.
Image Oriented(const Image& coded, DisplayOrientation orientation);
