// A linked GL program made of one vertex and one fragment stage.
#pragma once

#include "ffgl/gl.h"

#include <string>
#include <unordered_map>

namespace ffglex {

class Shader {
public:
    Shader() = default;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    ~Shader() = default;  // GL objects are released by FreeGLResources, never here

    // Compiles and links. On failure reports "<Stage> Shader error: <info log>" to the
    // debugger output and stdout, releases what it made and answers false.
    bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
    void FreeGLResources();

    bool IsReady() const { return program != 0; }
    GLuint GetGLID() const { return program; }

    // Programs linked by this process so far: lets tests see that no frame compiles.
    static long LinkCount();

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
    GLuint program = 0;
    std::unordered_map<std::string, GLint> locations;
};

// Reports a compile or link failure the way every program of the plug-in does.
void ReportShaderError(const char* stageLabel, const std::string& log);

}  // namespace ffglex
