#include "shaders/safe_math.h"

#include <cstring>

namespace shaders {

const char* const kSafeMath =
    "// Guarded maths: defined results where the built-ins have none.\n"
    "float fxPow( float x, float y ) { return pow( max( x, 1e-30 ), y ); }\n"
    "vec2 fxPow( vec2 x, vec2 y ) { return pow( max( x, vec2( 1e-30 ) ), y ); }\n"
    "vec3 fxPow( vec3 x, vec3 y ) { return pow( max( x, vec3( 1e-30 ) ), y ); }\n"
    "vec4 fxPow( vec4 x, vec4 y ) { return pow( max( x, vec4( 1e-30 ) ), y ); }\n"
    "float fxSqrt( float x ) { return sqrt( max( x, 0.0 ) ); }\n"
    "vec2 fxSqrt( vec2 x ) { return sqrt( max( x, vec2( 0.0 ) ) ); }\n"
    "vec3 fxSqrt( vec3 x ) { return sqrt( max( x, vec3( 0.0 ) ) ); }\n"
    "vec4 fxSqrt( vec4 x ) { return sqrt( max( x, vec4( 0.0 ) ) ); }\n"
    "float fxLog( float x ) { return log( max( x, 1e-30 ) ); }\n"
    "vec3 fxLog( vec3 x ) { return log( max( x, vec3( 1e-30 ) ) ); }\n"
    "float fxLog2( float x ) { return log2( max( x, 1e-30 ) ); }\n"
    "vec3 fxLog2( vec3 x ) { return log2( max( x, vec3( 1e-30 ) ) ); }\n"
    "float fxAtan( float y, float x ) {\n"
    "    if ( abs( x ) < 1e-20 && abs( y ) < 1e-20 ) return 0.0;\n"
    "    return atan( y, x );\n"
    "}\n"
    "float fxAtan( float y_over_x ) { return atan( y_over_x ); }\n"
    "vec2 fxNormalize( vec2 v ) {\n"
    "    float l = length( v );\n"
    "    return l > 1e-20 ? v / l : vec2( 0.0 );\n"
    "}\n"
    "// A collapsed shading normal becomes a flat one.\n"
    "vec3 fxNormalize( vec3 v ) {\n"
    "    float l = length( v );\n"
    "    return l > 1e-20 ? v / l : vec3( 0.0, 0.0, 1.0 );\n"
    "}\n"
    "vec4 fxNormalize( vec4 v ) {\n"
    "    float l = length( v );\n"
    "    return l > 1e-20 ? v / l : vec4( 0.0 );\n"
    "}\n"
    "// Equal edges make a hard step: 0 below a, 1 from a on.\n"
    "float fxSmoothstep( float a, float b, float x ) {\n"
    "    float d = b - a;\n"
    "    float t = abs( d ) < 1e-20 ? step( a, x ) : clamp( ( x - a ) / d, 0.0, 1.0 );\n"
    "    return t * t * ( 3.0 - 2.0 * t );\n"
    "}\n"
    "vec2 fxSmoothstep( float a, float b, vec2 x ) {\n"
    "    return vec2( fxSmoothstep( a, b, x.x ), fxSmoothstep( a, b, x.y ) );\n"
    "}\n"
    "vec3 fxSmoothstep( float a, float b, vec3 x ) {\n"
    "    return vec3( fxSmoothstep( a, b, x.x ), fxSmoothstep( a, b, x.y ), fxSmoothstep( a, b, x.z ) );\n"
    "}\n"
    "vec4 fxSmoothstep( float a, float b, vec4 x ) {\n"
    "    return vec4( fxSmoothstep( a, b, x.x ), fxSmoothstep( a, b, x.y ), fxSmoothstep( a, b, x.z ),\n"
    "                 fxSmoothstep( a, b, x.w ) );\n"
    "}\n"
    "vec2 fxSmoothstep( vec2 a, vec2 b, vec2 x ) {\n"
    "    return vec2( fxSmoothstep( a.x, b.x, x.x ), fxSmoothstep( a.y, b.y, x.y ) );\n"
    "}\n"
    "vec3 fxSmoothstep( vec3 a, vec3 b, vec3 x ) {\n"
    "    return vec3( fxSmoothstep( a.x, b.x, x.x ), fxSmoothstep( a.y, b.y, x.y ), fxSmoothstep( a.z, b.z, x.z ) );\n"
    "}\n"
    "vec4 fxSmoothstep( vec4 a, vec4 b, vec4 x ) {\n"
    "    return vec4( fxSmoothstep( a.x, b.x, x.x ), fxSmoothstep( a.y, b.y, x.y ), fxSmoothstep( a.z, b.z, x.z ),\n"
    "                 fxSmoothstep( a.w, b.w, x.w ) );\n"
    "}\n";

namespace {

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name is a whole identifier on its left: a longer identifier or a member access
// (inversesqrt, mySqrt, v.pow) must stay untouched.
bool StandsAloneOnTheLeft(const std::string& text, size_t pos) {
    if (pos == 0) return true;
    const char before = text[pos - 1];
    return !IsAsciiLetterOrDigit(before) && before != '.' && before != '_';
}

// Only blanks and tabs may stand between the name and "("; a newline ends the test.
bool IsFollowedByCall(const std::string& text, size_t afterName) {
    size_t i = afterName;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i < text.size() && text[i] == '(';
}

}  // namespace

void ReplaceCallName(std::string& text, const char* name, const char* replacement) {
    const size_t n = std::strlen(name);
    const size_t r = std::strlen(replacement);
    if (n == 0) return;  // an empty name would match everywhere and never advance
    size_t pos = text.find(name, 0, n);
    while (pos != std::string::npos) {
        size_t next = pos + 1;
        if (StandsAloneOnTheLeft(text, pos) && IsFollowedByCall(text, pos + n)) {
            text.replace(pos, n, replacement, r);
            // Resume after the replacement's last character (pos + r - 1), so a replacement
            // that contains the name is never matched again.
            next = pos + r;
        }
        pos = text.find(name, next, n);
    }
}

std::string ApplySafeMath(std::string text) {
    // Order matters only for names that contain each other: log2 goes before log, and every
    // replacement starts "fx" plus a capital, which no later name can match.
    static const struct {
        const char* name;
        const char* replacement;
    } kRewrites[] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
        {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
    };
    for (const auto& rewrite : kRewrites) ReplaceCallName(text, rewrite.name, rewrite.replacement);
    return text;
}

}  // namespace shaders
