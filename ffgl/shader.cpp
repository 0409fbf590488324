#include "ffgl/shader.h"

#include "platform/platform.h"

#include <cstdio>

namespace ffglex {
namespace {

long linkCount = 0;

std::string ShaderInfoLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 1 ? length : 1), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
    log.resize(static_cast<size_t>(written));
    return log;
}

std::string ProgramInfoLog(GLuint program) {
    char buffer[1024];  // a link log is reported up to 1023 characters
    GLsizei written = 0;
    glGetProgramInfoLog(program, sizeof buffer, &written, buffer);
    return std::string(buffer, static_cast<size_t>(written));
}

GLuint CompileStage(GLenum stage, const std::string& source, const char* label) {
    GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        ReportShaderError(label, ShaderInfoLog(shader));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

void ReportShaderError(const char* stageLabel, const std::string& log) {
    const std::string text = std::string(stageLabel) + " Shader error: " + log;
    platform::DebugOutput((text + "\n").c_str());
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Shader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    FreeGLResources();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, "Vertex");
    if (vs == 0) return false;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, "Fragment");
    if (fs == 0) {
        glDeleteShader(vs);
        return false;
    }
    GLuint linked = glCreateProgram();
    glAttachShader(linked, vs);
    glAttachShader(linked, fs);
    glLinkProgram(linked);
    // The program keeps what it needs; the stages can go now.
    glDetachShader(linked, vs);
    glDetachShader(linked, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        ReportShaderError("Fragment", ProgramInfoLog(linked));
        glDeleteProgram(linked);
        return false;
    }
    program = linked;
    ++linkCount;
    return true;
}

long Shader::LinkCount() { return linkCount; }

void Shader::FreeGLResources() {
    if (program != 0) glDeleteProgram(program);
    program = 0;
    locations.clear();
}

GLint Shader::Location(const char* name) {
    if (program == 0) return -1;
    auto found = locations.find(name);
    if (found != locations.end()) return found->second;
    GLint location = glGetUniformLocation(program, name);
    locations.emplace(name, location);
    return location;
}

}  // namespace ffglex
