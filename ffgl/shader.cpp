/*
 * Gives each shader object a counted reference to a pooled program and caches uniform locations
 * per object. StartCompile takes the reference, FinishCompile waits for the link, and
 * FreeGLResources gives it back; warm keys and the last uniform writer live in the pool entry, so
 * all sharers see them.
 */
#include "ffgl/shader.h"

#include "platform/platform.h"

#include <algorithm>
#include <cstdio>

namespace ffglex {

void ReportShaderError(const char* stageLabel, const std::string& log) {
    const std::string text = std::string(stageLabel) + " Shader error: " + log;
    platform::DebugOutput((text + "\n").c_str());
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Shader::StartCompile(const std::string& vertexSource, const std::string& fragmentSource) {
    FreeGLResources();
    entry = AcquirePooledProgram(vertexSource, fragmentSource);
}

bool Shader::FinishCompile() {
    if (!entry) return false;
    if (FinishPooledProgram(*entry)) return true;
    // Dropping the reference empties entry, so IsReady stays false and a repeated FinishCompile
    // answers false without reporting again.
    ReleasePooledProgram(entry);
    return false;
}

void Shader::FreeGLResources() {
    ReleasePooledProgram(entry);
    // Locations belong to the program just released and may differ in the next.
    locations.clear();
}

bool Shader::IsWarmFor(uint64_t key) const {
    return IsReady() && std::find(entry->warmKeys.begin(), entry->warmKeys.end(), key) != entry->warmKeys.end();
}

void Shader::MarkWarmFor(uint64_t key) {
    if (IsReady() && !IsWarmFor(key)) entry->warmKeys.push_back(key);
}

bool Shader::ClaimUniforms(const void* writer) {
    if (!entry) return true;
    const bool someoneElse = entry->uniformWriter != writer;
    entry->uniformWriter = writer;
    return someoneElse;
}

GLint Shader::Location(const char* name) {
    if (!IsReady()) return -1;
    auto found = locations.find(name);
    if (found != locations.end()) return found->second;
    GLint location = glGetUniformLocation(entry->program, name);
    // A -1 is cached too, so missing names are not queried again.
    locations.emplace(name, location);
    return location;
}

}  // namespace ffglex
