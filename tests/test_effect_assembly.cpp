// How an effect's source becomes the main, pre and state programs: the text rules, and
// that every assembled program compiles and links on real GL.
#include "in_process.h"

#include "effects/hatch_shader.h"
#include "effects/rovu_hatch.h"
#include "ffgl/plugin_registry.h"
#include "shaders/effect_assembly.h"

#include <GL/glew.h>

using namespace qtest;

namespace {

// The search resumes one character after each match, so overlapping matches count too: aa is found
// twice in aaa.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Tests fill this by position: source, ownMotionSens, pre, state, make3D. Reordering the fields
// would silently change the cases.
struct Recipe {
    const char* source;
    bool ownMotionSens = false;
    bool pre = false, state = false;
    int make3D = 1;
};

class AssemblyTestEffect : public FXBase {
public:
    // The shader texts can be read straight after construction, without GL, so the own parameter
    // and the pass switches must be in place before SetupEffect assembles them.
    explicit AssemblyTestEffect(const Recipe& r) {
        if (r.ownMotionSens) AddRange("Motion_Sens", 0.0f, 1.0f, 0.5f);
        if (r.pre) EnablePre();
        if (r.state) EnableState();
        SetupEffect(r.source, r.make3D, 0, 2);
    }
};

constexpr const char* kCopySource = "void main()\n{\n    fragColor = srcPM( i_uv / maxUV );\n}\n";

TEST(EffectAssembly, HatchMainTextHasItsSwitchesAndOneEntryPoint) {
    ROVU_Hatch hatch;
    const std::string& text = hatch.GetFragmentShaderCode();
    const std::string defines =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"
        "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
        "uniform float fxInertiaPre;\n";
    // Comparing the start of the text pins the order too: these lines come first, ahead of
    // anything else the assembly adds.
    EXPECT_EQ(text.substr(0, defines.size()), defines);
    // The effect's main was renamed and the wrapper brought the single main the program may have;
    // two would not compile.
    EXPECT_EQ(Count(text, "void fxMainQel()"), 1u);
    EXPECT_EQ(Count(text, "void main()"), 1u);  // the wrapper's
    EXPECT_EQ(Count(text, "i_uv / maxUV"), 1u);  // only the wrapper keeps the host coordinate
    EXPECT_TRUE(hatch.GetPreShaderText().empty());
    EXPECT_TRUE(hatch.GetStateShaderText().empty());
}

// Renaming touches the first exact match of void main(), so a space between the brackets prevents
// it and a second mention stays. Redirecting replaces i_uv wherever the letters occur, inside
// longer names and comments as well: my_i_uvx becomes my_fxUVx. Neither parses the source.
TEST(EffectAssembly, EntryPointAndCoordinateRules) {
    const struct {
        const char* in;
        const char* renamed;
        const char* redirected;
    } cases[] = {
        {"void main() {}", "void fxMainQel() {}", "void main() {}"},
        {"void main( ) {}", "void main( ) {}", "void main( ) {}"},
        {"void main() {} // void main()", "void fxMainQel() {} // void main()", "void main() {} // void main()"},
        {"vec2 q = i_uv; // i_uv", "vec2 q = i_uv; // i_uv", "vec2 q = fxUV; // fxUV"},
        {"my_i_uvx + i_uvi_uv", "my_i_uvx + i_uvi_uv", "my_fxUVx + fxUVfxUV"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Each rule gets its own copy of the input, so that one cannot hide the other's effect.
        std::string renamed = c.in, redirected = c.in;
        shaders::RenameEntryPoint(renamed, "fxMainQel");
        shaders::RedirectCoordinate(redirected);
        EXPECT_EQ(renamed, c.renamed);
        EXPECT_EQ(redirected, c.redirected);
    }
}

// Words in a comment count: the first case switches generic inertia off through a comment alone,
// the second through its call to bodyVel. The third has a capital Inertia, which keeps it on,
// while its own Motion_Sens turns the reveal off and make3D 0 turns off the 3D switch.
TEST(EffectAssembly, SwitchesFollowTheEffect) {
    const struct {
        Recipe recipe;
        const char* defines;
    } cases[] = {
        {{"// keeps its inertia\nvoid main() { fragColor = vec4( 0.0 ); }"},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"},
        {{"void main() { fragColor = vec4( bodyVel( vec2( 0.5 ) ), 0.0, 1.0 ); }"},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"},
        {{"void main() { fragColor = vec4( Inertia ); }", true, false, false, 0},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
    };
    for (const auto& c : cases) {
        AssemblyTestEffect effect(c.recipe);
        const std::string defines = c.defines;
        EXPECT_EQ(effect.GetFragmentShaderCode().substr(0, defines.size()), defines) << c.recipe.source;
    }
}

TEST(EffectAssembly, MemoryPassTextsKeepTheHostCoordinate) {
    Recipe r{"// reads i_uv\nvec4 fxPre( vec2 p ) { return vec4( p, i_uv ); }\n"
             "vec4 fxState( vec2 p ) { return vec4( p, 0.0, 1.0 ); }\n"
             "void main() { fragColor = fxPre( i_uv / maxUV ); }\n",
             false, true, true};
    AssemblyTestEffect effect(r);
    const std::string& pre = effect.GetPreShaderText();
    const std::string& state = effect.GetStateShaderText();
    EXPECT_EQ(pre.rfind("#define FX_PRE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n", 0), 0u);
    EXPECT_EQ(state.rfind("#define FX_STATE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n", 0), 0u);
    for (const std::string* text : {&pre, &state}) {
        // The effect's main is set aside under an unused name, since these programs draw with
        // fxPre or fxState instead, and i_uv stays as written because the redirection belongs to
        // the main program.
        EXPECT_EQ(Count(*text, "void fxUnusedMainQel()"), 1u);
        EXPECT_EQ(Count(*text, "// reads i_uv"), 1u);
        EXPECT_EQ(Count(*text, "FX_GENERIC_INERTIA"), 0u);
        EXPECT_EQ(Count(*text, "inertiaField"), 0u);
    }
    EXPECT_NE(effect.GetFragmentShaderCode().find("// reads fxUV"), std::string::npos);
}

// Initialises GL for the effect, expecting a clean compile, then releases it again.
void ExpectCompiles(CFFGLPlugin& effect) {
    // Compile errors are printed to standard output, so the captured log both explains a failure
    // and has to be empty for success.
    testing::internal::CaptureStdout();
    const uint32_t result = effect.InitGL(ffgl::Viewport{0, 0, 16, 16});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, ffgl::kSuccess) << log;
    EXPECT_EQ(log, "");
    effect.DeInitGL();
}

TEST(EffectAssembly, EveryAssembledProgramCompilesAndLinks) {
    ASSERT_TRUE(EnsureGLContext());
    // The effects live in inner scopes, so each is released and destroyed before the count at the
    // end is compared with this one.
    const GLObjectCounts before = CountGLObjects();
    {
        ROVU_Hatch hatch;
        ExpectCompiles(hatch);
    }
    // In the last recipe a closing comment with no line break would swallow the first line of
    // whatever text the assembly appends after it.
    const Recipe recipes[] = {
        {kCopySource, true, false, false, 0},  // no motion group, no Studio 3D
        {"vec4 fxPre( vec2 p ) { return srcPM( p ); }\n"
         "vec4 fxState( vec2 p ) { return stateAt( p ) * 0.5 + preAt( p ); }\n"
         "void main() { fragColor = fxState( i_uv / maxUV ); }\n",
         false, true, true},
        // Sources whose last line has no line break, one ending in a comment.
        {"void main() { fragColor = srcPM( i_uv / maxUV ); }", false, false, false},
        {"vec4 fxPre( vec2 p ) { return srcPM( p ); }\n"
         "vec4 fxState( vec2 p ) { return stateAt( p ) * 0.5 + preAt( p ); }\n"
         "void main() { fragColor = fxState( i_uv / maxUV ); }\n// the end",
         false, true, true},
    };
    for (const Recipe& r : recipes) {
        SCOPED_TRACE(r.source);
        AssemblyTestEffect effect(r);
        ExpectCompiles(effect);
    }
    EXPECT_EQ(CountGLObjects(), before);
}

}  // namespace

// This program registers no plug-in of its own; the dispatcher is not used here.
const ffgl::PluginSetup& ffgl::RegisteredPlugin() {
    static const PluginSetup setup = {
        {2, 1, {'A', 'S', 'M', 'B'}, "Assembly", kTypeEffect}, {1, 0, "", "", 0, nullptr}, nullptr};
    return setup;
}
