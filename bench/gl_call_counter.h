// Counts the GL calls a plug-in makes, by standing between it and the driver: GL 1.1
// entry points are interposed by this executable (it exports them), the rest are GLEW
// function pointers swapped for counting forwarders. Covers every GL function the
// plug-in's code names; a new one must be added to the lists in gl_call_counter.cpp.
#pragma once

#include <cstdint>

namespace bench {

// Call once GLEW is initialised for good (a later glewInit undoes the hooks).
void InstallGLCallCounter();
void StartCountingGLCalls();
// Answers the calls made since the start.
uint64_t StopCountingGLCalls();

}  // namespace bench
