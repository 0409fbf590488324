// Guarded replacements for the GLSL built-ins whose results are undefined at some
// arguments, and the text rewrite that routes an effect's calls to them.
#pragma once

#include <string>

namespace shaders {

// The fx-prefixed safe functions. Placed in front of a rewritten program text and never
// rewritten itself: its functions call the raw built-ins.
extern const char* const kSafeMath;

// Replaces every call-shaped occurrence of `name` in `text` with `replacement`. A call is
// the name standing on its own on the left (not after a letter, digit, "." or "_") and
// followed, after optional blanks or tabs on the same line, by "(".
void ReplaceCallName(std::string& text, const char* name, const char* replacement);

// Routes calls of smoothstep, normalize, sqrt, pow, atan, log2 and log to their safe
// versions in kSafeMath.
std::string ApplySafeMath(std::string text);

}  // namespace shaders
