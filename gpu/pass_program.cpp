/*
 * Builds a pass's program in two steps, Start then Finish, and keeps its uniform locations in the
 * caller's order.
 */
#include "gpu/pass_program.h"

#include "ffgl/scoped_bindings.h"
#include "gpu/pass_shaders.h"

namespace gpu {

void PassProgram::Start(const char* fragmentSource) {
    // Locations of an earlier program are dropped at once, so operator[] answers -1 until Finish
    // succeeds.
    locations.clear();
    shader.StartCompile(kQuadVS, fragmentSource);
}

bool PassProgram::Finish(std::initializer_list<const char*> samplers, std::initializer_list<const char*> uniforms) {
    locations.clear();
    if (!shader.FinishCompile()) return false;
    ffglex::ScopedShaderBinding use(shader.GetGLID());
    int unit = 0;
    for (const char* name : samplers) shader.SetInt(name, unit++);
    for (const char* name : uniforms) locations.push_back(shader.Location(name));
    return true;
}

void PassProgram::Release() {
    shader.FreeGLResources();
    locations.clear();
}

}  // namespace gpu
