// The dispatcher and FXBase's set-up with test effects registered in place of the hatch.
#include "in_process.h"

#include "effects/rovu_hatch.h"
#include "ffgl/plugin_registry.h"

#include <GL/glew.h>

using namespace qtest;

namespace {

// A test effect whose source and set-up values each test chooses.
struct EffectRecipe {
    std::vector<const char*> ownParams;
    const char* source = "void main()\n{\n    fragColor = texture( inputTexture, i_uv );\n}\n";
    int make3D = 1, autoMaterial = 2, subjectKind = 2;
};

class TestEffect : public FXBase {
public:
    // Own parameters are added before SetupEffect, which appends the framework's group and leaves
    // the motion parameters out when the effect already has a Motion_Sens. Swapping the two steps
    // would change both the order and that choice.
    explicit TestEffect(const EffectRecipe& recipe) {
        for (const char* name : recipe.ownParams) AddRange(name, 0.0f, 1.0f, 0.5f);
        SetupEffect(recipe.source, recipe.make3D, recipe.autoMaterial, recipe.subjectKind);
    }
};

// MakeTestInstance works from these globals, so a test that changes the recipe or the failure flag
// has to put it back, or the tests after it would build the wrong effect.
EffectRecipe currentRecipe;
int constructed = 0;
bool factoryFails = false;

// Serves as the factory in RegisteredPlugin below. A refusal returns before the counter rises and
// leaves the out pointer untouched, so constructed counts instances really made.
uint32_t MakeTestInstance(CFFGLPlugin** instance) {
    if (factoryFails) return ffgl::kFailure;
    ++constructed;
    *instance = new TestEffect(currentRecipe);
    return ffgl::kSuccess;
}

std::vector<std::string> ParamNames(const CFFGLPlugin& plugin) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < plugin.GetNumParams(); ++i) names.push_back(plugin.GetParam(i)->GetName());
    return names;
}

TEST(Dispatch, PrototypeIsMadeOnceOnFirstQuery) {
    // Drops a prototype that an earlier test may have left behind; without this the count of
    // constructions below could stay at 0.
    ASSERT_EQ(PlugMainIn(ffgl::kDeinitialise, 0u, nullptr).UIntValue, ffgl::kSuccess);
    constructed = 0;
    // The plug-in's info is answered with the address of the registration's static setup, so no
    // effect has to be built for it.
    EXPECT_EQ(PlugMainIn(ffgl::kGetInfo, 0u, nullptr).PointerValue, &ffgl::RegisteredPlugin().info);
    EXPECT_EQ(constructed, 0);
    // The first query that needs parameters builds the prototype, and the later queries and
    // kInitialise reuse it, so the count stays at 1. currentRecipe adds no parameters of its own
    // here, which leaves the framework's 15.
    EXPECT_EQ(PlugMainIn(ffgl::kGetNumParameters, 0u, nullptr).UIntValue, 15u);  // the framework's own
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(PlugMainIn(ffgl::kGetNumParameters, 0u, nullptr).UIntValue, 15u);
    EXPECT_EQ(PlugMainIn(ffgl::kGetParameterName, 3u, nullptr).UIntValue != ffgl::kFailure, true);
    EXPECT_EQ(PlugMainIn(ffgl::kInitialise, 0u, nullptr).UIntValue, ffgl::kSuccess);
    EXPECT_EQ(constructed, 1);
    ASSERT_EQ(PlugMainIn(ffgl::kDeinitialise, 0u, nullptr).UIntValue, ffgl::kSuccess);
}

TEST(Dispatch, FailingFactoryFailsPrototypeQueriesAndInstantiation) {
    // A prototype kept from before would answer these queries without calling the factory, so it
    // is dropped first.
    ASSERT_EQ(PlugMainIn(ffgl::kDeinitialise, 0u, nullptr).UIntValue, ffgl::kSuccess);
    factoryFails = true;
    EXPECT_EQ(PlugMainIn(ffgl::kInitialise, 0u, nullptr).UIntValue, ffgl::kFailure);
    EXPECT_EQ(PlugMainIn(ffgl::kGetNumParameters, 0u, nullptr).UIntValue, ffgl::kFailure);
    EXPECT_EQ(PlugMainIn(ffgl::kGetPluginCaps, 5u, nullptr).UIntValue, ffgl::kFailure);
    ffgl::GetRange range{0, {}};
    EXPECT_EQ(PlugMainIn(ffgl::kGetRange, &range, nullptr).UIntValue, ffgl::kFailure);
    EXPECT_EQ(InstantiateIn(16, 16), nullptr);
    factoryFails = false;
    EXPECT_EQ(PlugMainIn(ffgl::kInitialise, 0u, nullptr).UIntValue, ffgl::kSuccess);
}

TEST(Dispatch, BrokenEntryPointFailsInstantiationWithAFragmentReport) {
    ASSERT_TRUE(EnsureGLContext());
    const GLObjectCounts before = CountGLObjects();
    EffectRecipe broken;
    // Entry-point renaming matches the exact text void main(), so the spaced first definition
    // keeps its name and the second is renamed. The first then clashes with the wrapper's own
    // main, and the fragment shader fails to compile.
    broken.source = "void main( )\n{\n    fragColor = texture( inputTexture, i_uv );\n}\nvoid main() {}\n";
    currentRecipe = broken;
    testing::internal::CaptureStdout();
    EXPECT_EQ(InstantiateIn(16, 16), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Fragment Shader error: ", 0), 0u) << out;
    // Equal counts before and after show that the failed instantiation released the GL objects it
    // had made.
    EXPECT_EQ(CountGLObjects(), before) << Describe(CountGLObjects());
    currentRecipe = EffectRecipe();
}

TEST(EffectSetup, FrameworkParametersFollowTheEffect) {
    const std::vector<std::string> framework = {"Motion_Mode", "Motion",  "Motion_Sens", "Motion_Decay", "Studio_3D",
                                                "Debris",      "Collide", "Ground",      "Material",     "Edge_Smooth",
                                                "Inertia",     "Scope",   "Mask_Source", "Luma_Key",     "Render_Scale"};
    {
        EffectRecipe r;
        r.ownParams = {"Gain"};
        TestEffect effect(r);
        std::vector<std::string> expected = {"Gain"};
        expected.insert(expected.end(), framework.begin(), framework.end());
        EXPECT_EQ(ParamNames(effect), expected);
        EXPECT_TRUE(effect.MotionEnabled());
        EXPECT_TRUE(effect.RevealEnabled());
    }
    {
        // Its own Motion_Sens: no motion group, no reveal.
        EffectRecipe r;
        r.ownParams = {"Motion_Sens"};
        TestEffect effect(r);
        std::vector<std::string> expected = {"Motion_Sens"};
        // Skips the first four names, Motion_Mode to Motion_Decay, leaving Studio_3D as the first
        // framework parameter after the effect's own.
        expected.insert(expected.end(), framework.begin() + 4, framework.end());
        EXPECT_EQ(ParamNames(effect), expected);
        EXPECT_FALSE(effect.MotionEnabled());
        EXPECT_FALSE(effect.RevealEnabled());
    }
    {
        // No Studio_3D: later parameters move up by one.
        EffectRecipe r;
        r.make3D = 0;
        TestEffect effect(r);
        std::vector<std::string> expected = framework;
        expected.erase(expected.begin() + 4);
        EXPECT_EQ(ParamNames(effect), expected);
        EXPECT_EQ(effect.GetParam(4)->GetName(), "Debris");
    }
}

TEST(EffectSetup, SetupValues) {
    // Values are clamped to the range 0 to 9: -3 becomes 0 and 12 becomes 9.
    const struct {
        int autoMaterial, clamped;
    } materials[] = {{-3, 0}, {0, 0}, {5, 5}, {9, 9}, {12, 9}};
    for (const auto& m : materials) {
        EffectRecipe r;
        r.autoMaterial = m.autoMaterial;
        EXPECT_EQ(TestEffect(r).GetAutoMaterial(), m.clamped) << m.autoMaterial;
    }

    // Kind 0 gives Scope 1, kind 1 also sets Mask_Source to 1, and kind 2 starts with both at 0.
    // Kind 7 gets the same defaults as kind 0.
    const struct {
        int kind;
        float scope, maskSource;
    } kinds[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {7, 1, 0}};
    for (const auto& k : kinds) {
        EffectRecipe r;
        r.subjectKind = k.kind;
        TestEffect effect(r);
        EXPECT_EQ(effect.FindParam("Scope")->GetDefault(), k.scope) << k.kind;
        EXPECT_EQ(effect.FindParam("Mask_Source")->GetDefault(), k.maskSource) << k.kind;
    }

    // The source text is searched as it stands, comments included: lower-case inertia or bodyVel
    // turns the generic inertia off, while Inertia with a capital, the parameter's name, does not.
    const struct {
        const char* source;
        bool generic;
    } sources[] = {
        {"void main() { fragColor = vec4(0.0); }", true},
        {"// rides the body's inertia\nvoid main() { fragColor = vec4(0.0); }", false},
        {"/* bodyVel */ void main() { fragColor = vec4(0.0); }", false},
        {"void main() { fragColor = vec4(Inertia); }", true},
    };
    for (const auto& s : sources) {
        EffectRecipe r;
        r.source = s.source;
        EXPECT_EQ(TestEffect(r).GenericInertia(), s.generic) << s.source;
    }
}

TEST(EffectSetup, HatchEffectMatchesItsDeclaration) {
    ROVU_Hatch hatch;
    // Seven parameters of its own plus the framework's 15.
    EXPECT_EQ(hatch.GetNumParams(), 22u);
    EXPECT_EQ(hatch.GetAutoMaterial(), 2);
    EXPECT_TRUE(hatch.GenericInertia());
    EXPECT_TRUE(hatch.Make3D());
    EXPECT_TRUE(hatch.MotionEnabled());
    EXPECT_EQ(hatch.FindParam("Scope")->GetDefault(), 0.0f);
    EXPECT_EQ(hatch.FindParam("Mask_Source")->GetDefault(), 0.0f);
    EXPECT_EQ(hatch.FindParam("Motion_Decay")->GetDisplayName(), "Motion Decay");
}

TEST(CompletedFragmentCode, HeaderThenOneUniformPerParameter) {
    EffectRecipe r;
    r.ownParams = {"Gain"};
    TestEffect effect(r);
    const std::string text = effect.CompleteFragmentCode("void main() {}\n");
    const std::string header =
        "\n\t#version 410 core\n\tout vec4 fragColor;\n\tuniform vec2 resolution;\n\tuniform float time;\n"
        "\tuniform float deltaTime;\n\tuniform int frame;\n\tuniform float bpm;\n\tuniform float phase;\n"
        "\tin vec2 i_uv;\n\tuniform sampler2D inputTexture;\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    std::string uniforms;
    // CompleteFragmentCode leaves the entry point's name alone: the text after the uniforms is the
    // source exactly as passed.
    for (const std::string& name : ParamNames(effect)) uniforms += "uniform float " + name + ";\n";
    EXPECT_EQ(text.substr(header.size()), uniforms + "void main() {}\n");
}

}  // namespace

const ffgl::PluginSetup& ffgl::RegisteredPlugin() {
    static const PluginSetup setup = {
        {2, 1, {'T', 'E', 'S', 'T'}, "Test Effect", kTypeEffect}, {1, 0, "", "", 0, nullptr}, MakeTestInstance};
    return setup;
}
