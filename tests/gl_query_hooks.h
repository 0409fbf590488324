// Watches the GL query calls the plug-in's code makes in this process, and can answer for
// the driver: llvmpipe's timer values are not GPU times, so tests that check what is done
// with the values hand their own in. Install after the plug-in has initialised GLEW (a
// later glewInit would undo the hooks).
#pragma once

#include <GL/glew.h>

#include <functional>
#include <vector>

namespace qtest {

struct QueryCall {
    enum Kind { Generate, Delete, Begin, End, Stamp, AskAvailable, ReadResult } kind;
    GLenum target = 0;  // Begin, End: the query kind; Stamp: GL_TIMESTAMP
    GLuint query = 0;   // Begin, Stamp, AskAvailable, ReadResult: the query's name
    bool operator==(const QueryCall& o) const { return kind == o.kind && target == o.target && query == o.query; }
};

class QueryHooks {
public:
    static void Install();
    // The calls since the last Clear().
    static const std::vector<QueryCall>& Calls();
    static void Clear();
    static std::vector<QueryCall> CallsOf(QueryCall::Kind kind);

    // When set, answer in place of the driver (both cleared by Reset()).
    static std::function<GLint(GLuint query)> availability;
    static std::function<GLuint64(GLuint query)> result;
    static void Reset();
};

}  // namespace qtest
