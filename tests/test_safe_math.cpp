// The text rewrite that routes maths built-ins to their guarded versions.
#include "shaders/common_library.h"
#include "shaders/safe_math.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The character before a name decides as much as the parenthesis after it: in "x2pow(x)" the 2
// blocks the match and in "v.pow(x)" the dot does, while "-log(z)" passes. Blanks and tabs between
// name and parenthesis are kept as written. The replacement is textual, with no notion of comments
// or declarations.
TEST(SafeMathRewrite, CallsAreRoutedOnlyWhereTheyAreWholeNamesFollowedByAParenthesis) {
    const struct {
        const char* why;
        const char* source;
        const char* expected;
    } cases[] = {
        {"every name of the table", "smoothstep(a,b,x) normalize(v) sqrt(x) pow(x,y) atan(y,x) log2(x) log(x)",
         "fxSmoothstep(a,b,x) fxNormalize(v) fxSqrt(x) fxPow(x,y) fxAtan(y,x) fxLog2(x) fxLog(x)"},
        {"blanks and tabs before the parenthesis", "a = pow \t (x, 2.0) + sqrt\t(y);",
         "a = fxPow \t (x, 2.0) + fxSqrt\t(y);"},
        {"a newline ends the call test", "a = pow\n(x, 2.0);", "a = pow\n(x, 2.0);"},
        {"a blank then a newline", "a = pow \n(x, 2.0);", "a = pow \n(x, 2.0);"},
        {"inversesqrt has no guarded version", "inversesqrt(x) + sqrt(x)", "inversesqrt(x) + fxSqrt(x)"},
        {"member-style access", "v.pow(x) + v.log (y)", "v.pow(x) + v.log (y)"},
        {"underscore, digit or letter before", "my_pow(x) + x2pow(x) + mypow(x) + Log(x)",
         "my_pow(x) + x2pow(x) + mypow(x) + Log(x)"},
        {"punctuation before", "(pow(x,y))*-log(z)+!atan(a,b)", "(fxPow(x,y))*-fxLog(z)+!fxAtan(a,b)"},
        {"log2 is not touched again by the log rule", "log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
        {"a longer identifier that begins with a name", "powder(x) + log10(y) + sqrtf(z) + atan2(a,b)",
         "powder(x) + log10(y) + sqrtf(z) + atan2(a,b)"},
        {"name at the very end", "x = pow", "x = pow"},
        {"name followed only by blanks up to the end", "x = pow  \t", "x = pow  \t"},
        {"name at the very start", "sqrt(x)", "fxSqrt(x)"},
        {"comments are rewritten too", "// sqrt(x) here\n/* pow (a,b) */", "// fxSqrt(x) here\n/* fxPow (a,b) */"},
        {"nested and adjacent calls", "pow(pow(x,2.0),3.0)pow(y,z)", "fxPow(fxPow(x,2.0),3.0)fxPow(y,z)"},
        {"a user function named like a built-in is renamed everywhere", "float log(float x) { return x; } log(2.0)",
         "float fxLog(float x) { return x; } fxLog(2.0)"},
        {"already guarded names stay", "fxPow(x,y) fxLog2(z) fxNormalize(v)", "fxPow(x,y) fxLog2(z) fxNormalize(v)"},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shaders::ApplySafeMath(c.source), c.expected) << c.why;
    }
}

// In the first row, replacing the first f gives "g (f(x) f (y)", where the inserted "f(" is itself
// call-shaped. The search goes on behind it, so only the second f of the source is still replaced.
// An empty replacement deletes the name, and an empty name leaves the text alone.
TEST(SafeMathRewrite, SearchResumesAfterTheReplacement) {
    // A replacement that contains a call-shaped copy of the name: rescanning it would
    // rewrite it again, forever.
    const struct {
        const char* source;
        const char* name;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"f(x) f (y)", "f", "g (f", "g (f(x) g (f (y)"},
        {"ab(ab(x))", "ab", "(ab", "(ab((ab(x))"},
        {"f(x)", "f", "", "(x)"},
        {"f(x)", "", "g", "f(x)"},
    };
    for (const auto& c : cases) {
        // ReplaceCallName edits its argument in place, so each row works on its own copy.
        std::string text = c.source;
        shaders::ReplaceCallName(text, c.name, c.replacement);
        EXPECT_EQ(text, c.expected) << c.source << " / " << c.name << " -> " << c.replacement;
    }
}

// ASCII only, lines ending in a single newline.
void ExpectPlainAsciiLines(const std::string& text, const char* what) {
    // back() on an empty string is undefined, so this check has to end the helper first. The
    // assertion leaves the helper alone, not the calling test, which goes on to its next text.
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_EQ(text.back(), '\n') << what;
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte above 0x7F would be negative and be reported so. As
        // unsigned it prints as 128 to 255. A carriage return is 13 and fails the test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) << what << ": byte " << int{c} << " at " << i;
    }
}

TEST(SafeMathText, TextsArePlainAsciiLines) {
    ExpectPlainAsciiLines(shaders::kSafeMath, "safe maths");
    ExpectPlainAsciiLines(shaders::kCommonLibrary, "library");
}

TEST(SafeMathText, RewritingTheRewrittenLibraryChangesNothing) {
    const std::string once = shaders::ApplySafeMath(shaders::kCommonLibrary);
    // Without this check a rewrite that did nothing would pass the next one.
    EXPECT_NE(once, shaders::kCommonLibrary);
    EXPECT_EQ(shaders::ApplySafeMath(once), once);
    // No raw call of a guarded built-in survives.
    EXPECT_FALSE(std::regex_search(once, std::regex(R"((^|[^A-Za-z0-9_.])(smoothstep|normalize|sqrt|pow|atan|log2|log)[ \t]*\()")));
}

// Position of the first line that begins a definition (or declaration) of `name`.
size_t DefinitionAt(const std::string& text, const std::string& name) {
    std::smatch m;
    // The words before the name may hold letters, digits, underscores and spaces, so a line with
    // an equals sign before the name does not match. Requiring a parenthesis, semicolon or bracket
    // after it keeps "vol3D" from matching "vol3DPM". The name goes into the pattern unescaped and
    // must be a plain identifier.
    const std::regex definition("(^|\n)[A-Za-z0-9_ ]*[ ]" + name + R"(( *\(|;|\[))");
    if (!std::regex_search(text, m, definition)) return std::string::npos;
    // This is the start of the whole match, which is the preceding newline unless the definition
    // opens the text. It is good for comparing order, not for finding the name.
    return static_cast<size_t>(m.position(0));
}

TEST(SafeMathText, SafeFunctionsStandInTheirOrder) {
    const std::string text = shaders::kSafeMath;
    size_t last = 0;
    for (const char* name : {"fxPow", "fxSqrt", "fxLog", "fxLog2", "fxAtan", "fxNormalize", "fxSmoothstep"}) {
        const size_t at = DefinitionAt(text, name);
        // npos is the largest size_t, so a missing name would pass the order check below if it got
        // that far.
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GE(at, last) << name;
        last = at;
    }
}

TEST(SafeMathText, LibraryPartsStandInTheirOrder) {
    const std::string text = shaders::kCommonLibrary;
    // The search starts at 1 so that a text opening with a newline still gives its first written
    // line.
    const std::string title = text.substr(0, text.find('\n', 1));
    EXPECT_NE(title.find("//"), std::string::npos);
    EXPECT_EQ(title.substr(title.size() - 12), "QelFX common");
    // This mark splits the library in two: the first list must lie wholly before it and the second
    // wholly after it.
    const size_t endMark = text.find("end common\n");
    ASSERT_NE(endMark, std::string::npos);

    const char* before[] = {"maxUV",  "maskField", "stateCell", "echoAt",  "ASPECT",   "toUV",   "rot2",  "hash11",
                            "hash32", "vnoise",    "snoise",    "fbm2",    "fbm3",     "luma",   "srcPM", "srcRGB",
                            "maskAt", "field",     "vol3D",     "vol3DPM", "fieldGrad", "grad4", "hex",   "outPM",
                            "safePM", "over"};
    const char* after[] = {"bodyVelP", "inertiaP", "rimTube3", "make3DPM", "hudOver", "brandTex", "brandW",
                           "brandInk", "brandLogoPML", "brandLogoAfter", "brandRB", "brandScreen"};
    size_t last = 0;
    for (const char* name : before) {
        const size_t at = DefinitionAt(text, name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GE(at, last) << name;
        EXPECT_LT(at, endMark) << name;
        last = at;
    }
    // Restarting from the mark makes the strict comparison below hold the first name of the second
    // list behind it too.
    last = endMark;
    for (const char* name : after) {
        const size_t at = DefinitionAt(text, name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

}  // namespace
