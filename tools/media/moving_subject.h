// A generated clip in which a subject crosses the frame: a picture cut out by a
// silhouette (its alpha), resting, then moving at constant speed, then resting again.
// The offline host feeds it frame by frame with host time stepping at its frame rate, so
// motion, reveal and inertia can be seen and tested on a known movement.
#pragma once

#include "media/image_io.h"

#include <string>

struct SubjectPath {
    double startTime = 0.5;  // seconds at rest before moving
    double stopTime = 2.0;  // seconds at which it arrives and rests
    float fromX = 0.25f;  // subject centre, fraction of the frame width
    float toX = 0.75f;
    float centreY = 0.5f;  // fraction of the frame height, from the top
    float heightFraction = 0.6f;  // subject height as a fraction of the frame height

    // Centre x (fraction of the width) at time t: still, constant speed, still.
    float CentreXAt(double t) const;
};

// The subject: `picture` scaled to fit, its alpha the silhouette's coverage. A silhouette
// is dark-on-light or opaque-on-transparent: coverage = alpha x (1 - luma).
Image CutOut(const Image& picture, const Image& silhouette);

// Frame at time t, straight alpha: the subject over `background` (scaled to the frame)
// or over transparency when there is none.
Image MovingSubjectFrame(const Image& subject, const Image& background, const SubjectPath& path, double t,
                         uint32_t width, uint32_t height);

// "X0,X1,T0,T1": from and to (fractions of the width) and the times of start and stop.
bool ParseSubjectPath(const std::string& text, SubjectPath* path);
