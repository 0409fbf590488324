// What a host sees of the plug-in through plugMain alone, without a GL context.
#include "test_support.h"

#include <cstring>

using qtest::Plugin;

namespace {

// One row of the expected parameter table. A row's position is the parameter's index in the
// plug-in, so rows can't be reordered. Standard parameters leave options empty. For an option
// parameter, max is the index of its last option: Material lists twelve names, so its range is 0
// to 11.
struct ExpectedParam {
    const char* name;
    uint32_t type;
    float min, max, defaultValue;
    std::vector<std::string> options;
};

// Built on the first call and kept for the rest of the process, so the returned reference stays
// valid in every test that holds it.
const std::vector<ExpectedParam>& ExpectedParams() {
    static const std::vector<ExpectedParam> params = {
        {"Density", ffgl::kParamStandard, 20, 300, 90, {}},
        {"Angle", ffgl::kParamStandard, 0, 180, 45, {}},
        {"Hue", ffgl::kParamStandard, 0, 1, 0.6f, {}},
        {"Tint", ffgl::kParamStandard, 0, 1, 0.4f, {}},
        {"Contrast", ffgl::kParamStandard, 0, 1, 0.4f, {}},
        {"Volume_3D", ffgl::kParamStandard, 0, 1, 0, {}},
        {"Mix", ffgl::kParamStandard, 0, 1, 1, {}},
        {"Motion_Mode", ffgl::kParamOption, 0, 1, 0, {"No Motion", "Motion"}},
        {"Motion", ffgl::kParamStandard, 0, 1, 1, {}},
        {"Motion_Sens", ffgl::kParamStandard, 0, 1, 0.6f, {}},
        {"Motion_Decay", ffgl::kParamStandard, 0, 0.99f, 0.92f, {}},
        {"Studio_3D", ffgl::kParamStandard, 0, 1, 0, {}},
        {"Debris", ffgl::kParamStandard, 0, 1, 0.35f, {}},
        {"Collide", ffgl::kParamStandard, 0, 1, 1, {}},
        {"Ground", ffgl::kParamStandard, 0, 1, 1, {}},
        {"Material", ffgl::kParamOption, 0, 11, 0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", ffgl::kParamStandard, 0, 1, 0.8f, {}},
        {"Inertia", ffgl::kParamStandard, 0, 2, 1, {}},
        {"Scope", ffgl::kParamOption, 0, 1, 0, {"Full Frame", "Person"}},
        {"Mask_Source", ffgl::kParamOption, 0, 1, 0, {"Alpha (QelAlpha)", "Luma Key"}},
        {"Luma_Key", ffgl::kParamStandard, 0, 1, 0.12f, {}},
        {"Render_Scale", ffgl::kParamOption, 0, 3, 0, {"Auto", "Full", "75%", "50%"}},
    };
    return params;
}

TEST(HostContract, IdentityRecords) {
    const ffgl::PluginInfo* info = Plugin().GetInfo();
    // A null record has to stop the test here, since the lines below read through the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->apiMajor, 2u);
    EXPECT_EQ(info->apiMinor, 1u);
    // The length is given explicitly, so exactly four characters are read and the id needs no
    // terminating zero.
    EXPECT_EQ(std::string(info->uniqueId, 4), "QL19");
    const char expectedName[16] = "Qeli Dariv";  // the rest of the 16 bytes are zero
    // Comparing all 16 bytes also covers the padding: ten characters of name, then six zeros. A
    // string comparison would stop at the first zero and miss leftovers behind it.
    EXPECT_EQ(std::memcmp(info->name, expectedName, 16), 0);
    EXPECT_EQ(info->pluginType, ffgl::kTypeEffect);

    const ffgl::PluginExtendedInfo* ext = Plugin().GetExtendedInfo();
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->pluginMajor, 1u);
    EXPECT_EQ(ext->pluginMinor, 0u);
    ASSERT_NE(ext->description, nullptr);
    ASSERT_NE(ext->about, nullptr);
    EXPECT_STREQ(ext->description, "");
    EXPECT_STREQ(ext->about, "");
    EXPECT_EQ(ext->extendedDataSize, 0u);
}

TEST(HostContract, Capabilities) {
    // Minimum and maximum input frames are both 1, so the effect takes exactly one input. The bare
    // numbers at the end must get 0, the same answer as a capability that is known but not
    // offered.
    const struct {
        uint32_t capability, answer;
    } cases[] = {{ffgl::kCapSetTime, 1}, {ffgl::kCapMinInputFrames, 1}, {ffgl::kCapMaxInputFrames, 1},
                 {ffgl::kCapTopLeftTextureOrientation, 0}, {0, 0}, {1, 0}, {12, 0}, {999, 0}};
    for (const auto& c : cases) EXPECT_EQ(Plugin().GetPluginCaps(c.capability), c.answer) << c.capability;
}

TEST(HostContract, InitialiseAndDeinitialiseAnswerSuccess) {
    EXPECT_TRUE(Plugin().Initialise());
    // A second call with no de-initialise in between must succeed as well.
    EXPECT_TRUE(Plugin().Initialise());
    EXPECT_EQ(Plugin().GetNumParameters(), 22u);
    EXPECT_TRUE(Plugin().Deinitialise());
    // A query after de-initialise makes a new prototype.
    EXPECT_EQ(Plugin().GetNumParameters(), 22u);
}

TEST(HostContract, TwentyTwoParametersInOrder) {
    const auto& expected = ExpectedParams();
    // Checked before the loop, which runs over the expected rows: a surplus parameter at the end
    // would otherwise go unnoticed.
    ASSERT_EQ(Plugin().GetNumParameters(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const ExpectedParam& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(Plugin().GetParameterName(i), e.name);
        EXPECT_EQ(Plugin().GetParameterType(i), e.type);
        EXPECT_FLOAT_EQ(Plugin().GetParameterDefault(i), e.defaultValue);
        // No row expects -1, so a call that reports success without writing the range fails below.
        // The group text is preset for the same reason.
        ffgl::Range range{-1, -1};
        ASSERT_TRUE(Plugin().GetParameterRange(i, &range));
        EXPECT_FLOAT_EQ(range.min, e.min);
        EXPECT_FLOAT_EQ(range.max, e.max);
        EXPECT_TRUE(Plugin().GetParameterVisibility(i, nullptr));
        std::string group = "untouched";
        EXPECT_TRUE(Plugin().GetParameterGroup(i, &group));
        EXPECT_EQ(group, "");

        // Standard parameters must report zero elements, and the loop below is then skipped for
        // them.
        ASSERT_EQ(Plugin().GetNumParameterElements(i), e.options.size());
        for (uint32_t k = 0; k < e.options.size(); ++k) {
            EXPECT_EQ(Plugin().GetParameterElementName(i, k), e.options[k]);
            // An element's value is its index, not the quantity its label names: "75%" of
            // Render_Scale is element 2 and has the value 2, not 0.75.
            EXPECT_FLOAT_EQ(Plugin().GetParameterElementValue(i, k), static_cast<float>(k));
        }
    }
}

TEST(HostContract, RangeOfUnknownParameterIsZeroToOne) {
    // Valid indices run from 0 to 21, so 22 is the first one past the end. The call still
    // succeeds, and starting from 5 shows that both ends were really written.
    ffgl::Range range{5, 5};
    ASSERT_TRUE(Plugin().GetParameterRange(22, &range));
    EXPECT_EQ(range.min, 0.0f);
    EXPECT_EQ(range.max, 1.0f);
}

TEST(HostContract, CallsThatNeedAnInstanceFailWithoutOne) {
    const uint32_t codes[] = {ffgl::kGetParameterDisplay, ffgl::kGetParameter, ffgl::kGetInputStatus,
                              ffgl::kDeinstantiateGL,     ffgl::kConnect,      ffgl::kDisconnect,
                              ffgl::kEnablePluginCap};
    // The code is printed on a mismatch because the loop carries on through the remaining codes.
    for (uint32_t code : codes) EXPECT_EQ(Plugin().Call(code, 0u, nullptr).UIntValue, ffgl::kFailure) << code;
    std::string name;
    EXPECT_FALSE(Plugin().GetParameterDisplayName(0, nullptr, &name));
}

TEST(HostContract, UnknownFunctionCodesFail) {
    // The list mixes gaps between low codes with values far above them, up to the largest 32-bit
    // number, so a lookup that lacks an upper bound would show here too.
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 33u, 37u, 42u, 52u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(Plugin().Call(code, 0u, nullptr).UIntValue, ffgl::kFailure) << code;
}

}  // namespace
