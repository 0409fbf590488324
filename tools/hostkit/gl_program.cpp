/*
 * Compiles both shaders, links them and hands the caller a program it must delete; 0 stands for
 * failure at any step, since GL never gives that name to a shader or program.
 */
#include "hostkit/gl_program.h"

namespace {

GLuint CompileShader(GLenum stage, const char* text, const std::string& what, std::string* error) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    // A longer log is cut to 1023 characters and the terminating zero.
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    *error = what + " does not compile: " + log;
    glDeleteShader(shader);
    return 0;
}

}  // namespace

GLuint BuildProgram(const char* vertexText, const char* fragmentText, const std::string& what, std::string* error) {
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexText, what, error);
    if (vertex == 0) return 0;
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentText, what, error);
    if (fragment == 0) {
        // The vertex shader has compiled already, so it has to be released here.
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // An attached shader is only flagged for deletion and goes when the program does.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    *error = what + " does not link";
    glDeleteProgram(program);
    return 0;
}
