/*
 * Hands out reference-counted RGBA8 render targets from one process-wide list, matched by linear
 * search on the current GL context and exact size. Acquiring gives up a target that no longer fits
 * before it looks for another, and releasing deletes the entry when its count reaches zero. The
 * context must therefore be current for both calls.
 */
#include "gpu/shared_target_pool.h"

#include "platform/platform.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace gpu {
namespace {

using Pool = std::vector<std::unique_ptr<SharedTarget>>;

// Never destroyed: entries hold GL objects that can only be released with their context
// current, which is not the case at process exit.
Pool& ThePool() {
    static Pool* pool = new Pool();
    return *pool;
}

bool Fits(const SharedTarget& entry, void* context, int width, int height) {
    return entry.context == context && entry.width == width && entry.height == height &&
           entry.format == GL_RGBA8 && entry.framebuffer.Exists();
}

}  // namespace

bool AcquireSharedTarget(SharedTargetRef& ref, int width, int height) {
    void* context = platform::CurrentGLContext();
    // A reference that still fits returns without raising the count, so acquiring again every
    // frame keeps one count per reference.
    if (ref && Fits(*ref, context, width, height)) return true;
    ReleaseSharedTarget(ref);

    Pool& pool = ThePool();
    for (const auto& entry : pool) {
        if (Fits(*entry, context, width, height)) {
            ++entry->refCount;
            ref = entry.get();
            return true;
        }
    }

    auto entry = std::make_unique<SharedTarget>();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->format = GL_RGBA8;
    entry->refCount = 1;
    // On failure the unlisted entry dies with this scope, and `ref` stays null from the release
    // above.
    if (!entry->framebuffer.Create(width, height, GL_RGBA8)) return false;
    ref = entry.get();
    pool.push_back(std::move(entry));
    return true;
}

void ReleaseSharedTarget(SharedTargetRef& ref) {
    SharedTarget* entry = ref;
    ref = nullptr;
    if (!entry || --entry->refCount >= 1) return;
    Pool& pool = ThePool();
    auto found = std::find_if(pool.begin(), pool.end(), [&](const auto& e) { return e.get() == entry; });
    entry->framebuffer.Release();
    if (found != pool.end()) pool.erase(found);
}

size_t SharedTargetPoolEntryCount() { return ThePool().size(); }

}  // namespace gpu
