// Process-wide pool of linked programs, one per GL context and program text, shared by
// reference count between every shader object that asks for the same text in that
// context: many instances of an effect in one host compile each program once, and the
// program goes with the last of them (the pattern of gpu/shared_target_pool.h).
//
// A program is built in two steps, so that many can be started before any is waited
// for: Acquire starts compiling and linking (a driver offering parallel compilation
// works on all of them at once), Finish waits for one and reports a failure. Entries
// are matched by context, so a program is never used in a context it was not made in.
//
// What the sharers share beyond the program itself:
//   warm keys       the draw states a program has already been drawn with once (its
//                   first draw in a state is where many drivers finish compiling);
//   uniform writer  who set its uniforms last: values set by one user are seen by the
//                   next, so a user that skips sending unchanged values must know
//                   whether anybody else wrote since.
#pragma once

#include "ffgl/gl.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ffglex {

struct PooledProgram {
    void* context = nullptr;  // the GL context it was made in
    std::string vertexSource;
    std::string fragmentSource;
    int refCount = 0;
    GLuint program = 0;  // linked once Finish succeeded; 0 after a failure
    GLuint stages[2] = {0, 0};  // vertex and fragment stage while the link is under way
    bool pending = false;  // started, not yet waited for
    bool failed = false;   // did not compile or link; shared by nobody new
    std::vector<uint64_t> warmKeys;
    const void* uniformWriter = nullptr;
};

// Takes a reference to the program of these texts in the current context, starting its
// build when the pool has none (or only a failed one). Never null.
PooledProgram* AcquirePooledProgram(const std::string& vertexSource, const std::string& fragmentSource);
// Waits for a started build and reports a failure ("<Stage> Shader error: <log>") once.
// True when the program is linked.
bool FinishPooledProgram(PooledProgram& entry);
// Drops the reference and empties `entry`; the last one deletes the program (the current
// context must be the entry's).
void ReleasePooledProgram(PooledProgram*& entry);

size_t PooledProgramCount();
// Programs linked by this process so far (not counting shares).
long PooledProgramLinks();

// For the length of a build of many programs: when the context offers parallel shader
// compilation (GL_KHR_ or GL_ARB_parallel_shader_compile), lets the driver use as many
// threads as it likes, and puts the context's own setting back at the end.
class ScopedParallelCompile {
public:
    ScopedParallelCompile();
    ~ScopedParallelCompile();
    ScopedParallelCompile(const ScopedParallelCompile&) = delete;
    ScopedParallelCompile& operator=(const ScopedParallelCompile&) = delete;

    // Whether the current context offers it (looked up once per context).
    static bool Offered();

private:
    bool active = false;
    GLint previous = 0;
};

}  // namespace ffglex
