// The named groups of passes a frame is timed in, in the order the frame opens them:
// "stab", "fields", "hist", "pre", "state", "main", "blit", "debris".
// A group lasts until the next one opens or the frame ends.
#pragma once

#include <vector>

namespace perf {

class TimingGroups {
public:
    void BeginFrame() { opened.clear(); }
    void Open(const char* group) { opened.push_back(group); }
    void EndFrame() {}

    // The groups the last frame opened, in order.
    const std::vector<const char*>& Opened() const { return opened; }

private:
    std::vector<const char*> opened;
};

}  // namespace perf
