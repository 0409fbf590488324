/*
 * Swaps GLEW's pointers for the GL query functions with wrappers that log each call and pass it on
 * to the driver. Install saves the driver's pointers, after which code calling through GLEW lands
 * in the wrappers, and tests read the log through QueryHooks. The log and the saved pointers are
 * shared by the whole process and have no locking.
 */
#include "gl_query_hooks.h"

namespace qtest {
namespace {

std::vector<QueryCall> calls;

PFNGLGENQUERIESPROC genQueries = nullptr;
PFNGLDELETEQUERIESPROC deleteQueries = nullptr;
PFNGLBEGINQUERYPROC beginQuery = nullptr;
PFNGLENDQUERYPROC endQuery = nullptr;
PFNGLQUERYCOUNTERPROC queryCounter = nullptr;
PFNGLGETQUERYOBJECTIVPROC getQueryObjectiv = nullptr;
PFNGLGETQUERYOBJECTUI64VPROC getQueryObjectui64v = nullptr;

void GLAPIENTRY GenQueries(GLsizei n, GLuint* ids) {
    // The driver runs first because it fills in the names to be logged.
    genQueries(n, ids);
    for (GLsizei i = 0; i < n; ++i) calls.push_back({QueryCall::Generate, 0, ids[i]});
}
void GLAPIENTRY DeleteQueries(GLsizei n, const GLuint* ids) {
    for (GLsizei i = 0; i < n; ++i) calls.push_back({QueryCall::Delete, 0, ids[i]});
    deleteQueries(n, ids);
}
void GLAPIENTRY BeginQuery(GLenum target, GLuint id) {
    calls.push_back({QueryCall::Begin, target, id});
    beginQuery(target, id);
}
void GLAPIENTRY EndQuery(GLenum target) {
    calls.push_back({QueryCall::End, target, 0});
    endQuery(target);
}
// GL takes the name before the target here, the reverse of glBeginQuery; the log keeps one order
// for both.
void GLAPIENTRY QueryCounter(GLuint id, GLenum target) {
    calls.push_back({QueryCall::Stamp, target, id});
    queryCounter(id, target);
}
void GLAPIENTRY GetQueryObjectiv(GLuint id, GLenum name, GLint* value) {
    if (name == GL_QUERY_RESULT_AVAILABLE) calls.push_back({QueryCall::AskAvailable, 0, id});
    getQueryObjectiv(id, name, value);
    if (name == GL_QUERY_RESULT_AVAILABLE && QueryHooks::availability) *value = QueryHooks::availability(id);
}
void GLAPIENTRY GetQueryObjectui64v(GLuint id, GLenum name, GLuint64* value) {
    if (name == GL_QUERY_RESULT) calls.push_back({QueryCall::ReadResult, 0, id});
    // The driver is asked even when a test supplies the answer, so this can still wait for the
    // real result before it is overwritten.
    getQueryObjectui64v(id, name, value);
    if (name == GL_QUERY_RESULT && QueryHooks::result) *value = QueryHooks::result(id);
}

template <typename F>
void Swap(F* slot, F* original, F hook) {
    // A second Install must not save the hook as the original, or the wrapper would call itself
    // without end. If GLEW has reloaded its pointers, the slot differs and is hooked again.
    if (*slot == hook) return;
    *original = *slot;
    *slot = hook;
}

}  // namespace

std::function<GLint(GLuint)> QueryHooks::availability;
std::function<GLuint64(GLuint)> QueryHooks::result;

void QueryHooks::Install() {
    Swap(&__glewGenQueries, &genQueries, &GenQueries);
    Swap(&__glewDeleteQueries, &deleteQueries, &DeleteQueries);
    Swap(&__glewBeginQuery, &beginQuery, &BeginQuery);
    Swap(&__glewEndQuery, &endQuery, &EndQuery);
    Swap(&__glewQueryCounter, &queryCounter, &QueryCounter);
    Swap(&__glewGetQueryObjectiv, &getQueryObjectiv, &GetQueryObjectiv);
    Swap(&__glewGetQueryObjectui64v, &getQueryObjectui64v, &GetQueryObjectui64v);
}

const std::vector<QueryCall>& QueryHooks::Calls() { return calls; }
void QueryHooks::Clear() { calls.clear(); }

// Returns copies in call order, which outlive Clear(), unlike the reference from Calls().
std::vector<QueryCall> QueryHooks::CallsOf(QueryCall::Kind kind) {
    std::vector<QueryCall> out;
    for (const QueryCall& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

// Only the substitute answers go; the hooks stay installed and the log is kept.
void QueryHooks::Reset() {
    availability = nullptr;
    result = nullptr;
}

}  // namespace qtest
