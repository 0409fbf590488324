#include "ffgl/program_pool.h"

#include "ffgl/shader.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace ffglex {
namespace {

using Pool = std::vector<std::unique_ptr<PooledProgram>>;

// Never destroyed: entries hold GL objects that can only be released with their context
// current, which is not the case at process exit.
Pool& ThePool() {
    static Pool* pool = new Pool();
    return *pool;
}

long links = 0;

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

GLuint StartStage(GLenum stage, const std::string& source) {
    GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

bool Compiled(GLuint shader) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    return ok == GL_TRUE;
}

// Compiles both stages and links them, asking nothing back: with parallel compilation
// the driver works on it while the next program is started.
void Start(PooledProgram& entry) {
    entry.pending = true;
    entry.stages[0] = StartStage(GL_VERTEX_SHADER, entry.vertexSource);
    entry.stages[1] = StartStage(GL_FRAGMENT_SHADER, entry.fragmentSource);
    if (entry.stages[0] == 0 || entry.stages[1] == 0) return;
    entry.program = glCreateProgram();
    if (entry.program == 0) return;
    glAttachShader(entry.program, entry.stages[0]);
    glAttachShader(entry.program, entry.stages[1]);
    glLinkProgram(entry.program);
}

void DeleteStages(PooledProgram& entry) {
    for (GLuint& stage : entry.stages) {
        if (stage == 0) continue;
        if (entry.program != 0) glDetachShader(entry.program, stage);
        glDeleteShader(stage);
        stage = 0;
    }
}

void Fail(PooledProgram& entry) {
    DeleteStages(entry);
    if (entry.program != 0) glDeleteProgram(entry.program);
    entry.program = 0;
    entry.failed = true;
}

}  // namespace

PooledProgram* AcquirePooledProgram(const std::string& vertexSource, const std::string& fragmentSource) {
    void* context = platform::CurrentGLContext();
    Pool& pool = ThePool();
    for (const auto& entry : pool) {
        if (entry->context == context && !entry->failed && entry->fragmentSource == fragmentSource &&
            entry->vertexSource == vertexSource) {
            ++entry->refCount;
            return entry.get();
        }
    }
    auto entry = std::make_unique<PooledProgram>();
    entry->context = context;
    entry->vertexSource = vertexSource;
    entry->fragmentSource = fragmentSource;
    entry->refCount = 1;
    Start(*entry);
    pool.push_back(std::move(entry));
    return pool.back().get();
}

bool FinishPooledProgram(PooledProgram& entry) {
    if (!entry.pending) return !entry.failed;
    entry.pending = false;
    // The first failing step is the one reported, as a build done in one go would.
    if (entry.stages[0] == 0 || entry.stages[1] == 0 || entry.program == 0) {
        Fail(entry);
        return false;
    }
    if (!Compiled(entry.stages[0])) {
        ReportShaderError("Vertex", ShaderInfoLog(entry.stages[0]));
        Fail(entry);
        return false;
    }
    if (!Compiled(entry.stages[1])) {
        ReportShaderError("Fragment", ShaderInfoLog(entry.stages[1]));
        Fail(entry);
        return false;
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(entry.program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        ReportShaderError("Fragment", ProgramInfoLog(entry.program));
        Fail(entry);
        return false;
    }
    // The program keeps what it needs; the stages can go now.
    DeleteStages(entry);
    ++links;
    return true;
}

void ReleasePooledProgram(PooledProgram*& ref) {
    PooledProgram* entry = ref;
    ref = nullptr;
    if (!entry || --entry->refCount >= 1) return;
    DeleteStages(*entry);
    if (entry->program != 0) glDeleteProgram(entry->program);
    Pool& pool = ThePool();
    auto found = std::find_if(pool.begin(), pool.end(), [&](const auto& e) { return e.get() == entry; });
    if (found != pool.end()) pool.erase(found);
}

size_t PooledProgramCount() { return ThePool().size(); }

long PooledProgramLinks() { return links; }

bool ScopedParallelCompile::Offered() {
    // Looked up once per context; contexts are few and live long.
    static std::vector<std::pair<void*, bool>>* known = new std::vector<std::pair<void*, bool>>();
    void* context = platform::CurrentGLContext();
    for (const auto& [c, offered] : *known)
        if (c == context) return offered;
    bool offered = false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count && !offered; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        offered = name && (std::strcmp(name, "GL_KHR_parallel_shader_compile") == 0 ||
                           std::strcmp(name, "GL_ARB_parallel_shader_compile") == 0);
    }
    // The entry point is what is called; an extension listed without it is no use.
    offered = offered && (glMaxShaderCompilerThreadsKHR != nullptr || glMaxShaderCompilerThreadsARB != nullptr);
    known->emplace_back(context, offered);
    return offered;
}

namespace {

void SetCompilerThreads(GLuint count) {
    if (glMaxShaderCompilerThreadsKHR)
        glMaxShaderCompilerThreadsKHR(count);
    else
        glMaxShaderCompilerThreadsARB(count);
}

}  // namespace

ScopedParallelCompile::ScopedParallelCompile() {
    if (!Offered()) return;
    active = true;
    glGetIntegerv(GL_MAX_SHADER_COMPILER_THREADS_KHR, &previous);
    SetCompilerThreads(0xFFFFFFFFu);  // as many as the driver likes
}

ScopedParallelCompile::~ScopedParallelCompile() {
    if (active) SetCompilerThreads(static_cast<GLuint>(previous));
}

}  // namespace ffglex
