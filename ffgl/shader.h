// A linked GL program made of one vertex and one fragment stage, shared with every other
// shader object of the same texts in the same GL context (ffgl/program_pool.h): the
// program is compiled once per context and deleted with its last user.
#pragma once

#include "ffgl/gl.h"
#include "ffgl/program_pool.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ffglex {

class Shader {
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ~Shader() = default;  // GL objects are released by FreeGLResources, never here

    // Compiles and links, or shares the program another user already has. On failure
    // reports "<Stage> Shader error: <info log>" to the debugger output and stdout,
    // releases what it made and answers false.
    bool Compile(const std::string& vertexSource, const std::string& fragmentSource) {
        StartCompile(vertexSource, fragmentSource);
        return FinishCompile();
    }
    // Compile in two steps, so that many programs can be started before any is waited
    // for: a driver with parallel compilation then builds them side by side.
    void StartCompile(const std::string& vertexSource, const std::string& fragmentSource);
    bool FinishCompile();
    void FreeGLResources();

    bool IsReady() const { return entry && entry->program != 0 && !entry->pending; }
    GLuint GetGLID() const { return IsReady() ? entry->program : 0; }

    // Programs linked by this process so far: lets tests see that no frame compiles and
    // that a second user shares.
    static long LinkCount() { return PooledProgramLinks(); }

    // Whether the program has been drawn once in the draw state `key` stands for, by any
    // of its users: the draw that finishes its compiling there. Never true when not ready.
    bool IsWarmFor(uint64_t key) const;
    void MarkWarmFor(uint64_t key);

    // The program's uniform values are seen by all its users. A user that sends only the
    // values that changed calls this before sending: true when somebody else (or nobody
    // yet) set uniforms since `writer` last claimed them, so that everything is sent again.
    bool ClaimUniforms(const void* writer);

    // -1 for a name the program does not use; looked up once per name.
    GLint Location(const char* name);

    // Setters for the program that is current; a name the program lacks is ignored.
    void Set(const char* name, float v) { if (GLint l = Location(name); l >= 0) glUniform1f(l, v); }
    void Set(const char* name, float x, float y) { if (GLint l = Location(name); l >= 0) glUniform2f(l, x, y); }
    void Set(const char* name, float x, float y, float z, float w) {
        if (GLint l = Location(name); l >= 0) glUniform4f(l, x, y, z, w);
    }
    void SetInt(const char* name, int v) { if (GLint l = Location(name); l >= 0) glUniform1i(l, v); }

private:
    PooledProgram* entry = nullptr;
    std::unordered_map<std::string, GLint> locations;
};

// Reports a compile or link failure the way every program of the plug-in does.
void ReportShaderError(const char* stageLabel, const std::string& log);

}  // namespace ffglex
