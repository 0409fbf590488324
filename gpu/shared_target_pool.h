// Process-wide pool of RGBA8 intermediate targets, keyed by GL context and size and
// shared between instances by reference count: many layers of the effect in one host
// hold one target per size instead of one each. Frames are drawn one after another, so
// each instance fills and consumes a shared target within its own frame.
#pragma once

#include "ffgl/framebuffer.h"

#include <cstddef>

namespace gpu {

struct SharedTarget {
    void* context = nullptr;  // the GL context it was made in
    int width = 0;
    int height = 0;
    GLenum format = GL_RGBA8;
    int refCount = 0;
    ffglex::Framebuffer framebuffer;
};

// A counted reference into the pool; empty (null) when it holds nothing.
using SharedTargetRef = SharedTarget*;

// Points `ref` at a pool target of w x h in the current context, creating one when no
// entry fits. False when the target cannot be made; `ref` is then empty.
bool AcquireSharedTarget(SharedTargetRef& ref, int width, int height);
// Empties `ref`; the entry is deleted with its GL objects when nobody uses it any more
// (the current context must be the entry's).
void ReleaseSharedTarget(SharedTargetRef& ref);

size_t SharedTargetPoolEntryCount();

}  // namespace gpu
