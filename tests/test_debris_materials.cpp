// The debris material table, value by value, and how the Material option picks a row.
#include "debris/materials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace {

// Field by field, one column per row: Fragment, Solid, Leaf Paper, Water, Viscous,
// Gas Fire, Light, Sparks, Sand Dust, Digital.
const struct {
    // The key that FieldOf turns into a member, so it must be spelled exactly as it is there.
    const char* name;
    // One value for each row, in the order of the material table. A list that is too short is
    // filled up with zeros without any error, so a new row needs a new last value on every line.
    float values[debris::kDebrisMaterialCount];
} kTable[] = {
    {"mG", {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.0f, 2.2f, 4.9f, 3.0f}},
    {"mTau", {0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f}},
    {"mInherit", {2.0f, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1.0f}},
    {"mPop", {0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f}},
    {"mSpin", {3.5f, 6.0f, 1.5f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"mFlutA", {0.0f, 0.0f, 0.28f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"mFlutW", {0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"mStretch", {0.0f, 0.0f, 0.0f, 0.12f, 0.25f, 0.0f, 0.0f, 0.35f, 0.05f, 0.0f}},
    {"mExpand", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.2f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"mTwinkle", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f}},
    {"mAdditive", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
    {"mLife", {1.8f, 2.2f, 3.0f, 1.4f, 1.6f, 2.0f, 1.0f, 0.9f, 1.6f, 1.2f}},
    {"mSizeMin", {0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f}},
    {"mSizeMax", {0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f}},
    {"mSpawn", {1.0f, 1.0f, 1.0f, 2.2f, 1.0f, 1.2f, 1.6f, 2.0f, 3.0f, 1.2f}},
    {"mDrip", {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"mQuant", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
    {"mTurb", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.05f, 0.0f, 0.02f, 0.0f}},
    {"mShape", {0.0f, 1.0f, 2.0f, 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}},
    {"mSizeBy", {0.3f, 1.0f, 0.5f, -1.0f, -0.5f, 1.0f, 0.0f, -0.3f, 0.0f, 0.5f}},
    {"mRest", {0.25f, 0.45f, 0.1f, 0.05f, 0.0f, 0.0f, 0.0f, 0.5f, 0.2f, 0.3f}},
    {"mFric", {0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0.0f, 0.2f, 0.5f, 0.3f}},
    {"mCollide", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f}},
};

// Finds a member by its name, as C++ offers no such lookup itself. A new field needs a line here,
// a line in kTable, and new counts in the two tests that follow.
float FieldOf(const debris::DebrisMaterial& m, const std::string& name) {
    if (name == std::string("mG")) return m.mG;
    if (name == std::string("mTau")) return m.mTau;
    if (name == std::string("mInherit")) return m.mInherit;
    if (name == std::string("mPop")) return m.mPop;
    if (name == std::string("mSpin")) return m.mSpin;
    if (name == std::string("mFlutA")) return m.mFlutA;
    if (name == std::string("mFlutW")) return m.mFlutW;
    if (name == std::string("mStretch")) return m.mStretch;
    if (name == std::string("mExpand")) return m.mExpand;
    if (name == std::string("mTwinkle")) return m.mTwinkle;
    if (name == std::string("mAdditive")) return m.mAdditive;
    if (name == std::string("mLife")) return m.mLife;
    if (name == std::string("mSizeMin")) return m.mSizeMin;
    if (name == std::string("mSizeMax")) return m.mSizeMax;
    if (name == std::string("mSpawn")) return m.mSpawn;
    if (name == std::string("mDrip")) return m.mDrip;
    if (name == std::string("mQuant")) return m.mQuant;
    if (name == std::string("mTurb")) return m.mTurb;
    // The one field that is not a float. Its values go up to 8 and convert exactly.
    if (name == std::string("mShape")) return static_cast<float>(m.mShape);
    if (name == std::string("mSizeBy")) return m.mSizeBy;
    if (name == std::string("mRest")) return m.mRest;
    if (name == std::string("mFric")) return m.mFric;
    if (name == std::string("mCollide")) return m.mCollide;
    ADD_FAILURE() << "no field " << name;
    // NaN equals nothing, not even itself, so an unknown name also fails the comparison for each
    // row and cannot match a table value by chance.
    return std::numeric_limits<float>::quiet_NaN();
}

// Values are compared exactly, so both tables must hold the same decimals. Water and Viscous share
// shape 3, which is why the shape is the row number up to row 3 and one less from there on: row 4
// gives 3 and row 9 gives 8.
TEST(DebrisMaterials, EveryValueOfTheTable) {
    // The loop below only visits the fields listed above, so it could not notice one that was left
    // out. This count, with the struct size in the next test, does.
    ASSERT_EQ(sizeof kTable / sizeof kTable[0], 23u);
    for (const auto& field : kTable)
        for (int row = 0; row < debris::kDebrisMaterialCount; ++row)
            EXPECT_EQ(FieldOf(debris::kDebrisMaterials[row], field.name), field.values[row])
                << field.name << " of row " << row;
    // Every shape draws from its own row: shape numbers follow the rows.
    for (int row = 0; row < debris::kDebrisMaterialCount; ++row)
        EXPECT_EQ(debris::kDebrisMaterials[row].mShape, row < 4 ? row : row - 1) << row;
}

TEST(DebrisMaterials, TwentyThreeFieldsOf32BitsInOrder) {
    // 23 fields of 4 bytes make 92 bytes, which leaves no room for padding.
    EXPECT_EQ(sizeof(debris::DebrisMaterial), 23u * 4u);
    // mTurb at byte 68, mShape right behind it at 72 and mCollide last at 88. Moving the integer
    // field among the floats would break these offsets even though the total size stayed the same.
    EXPECT_EQ(offsetof(debris::DebrisMaterial, mTurb), 17u * 4u);
    EXPECT_EQ(offsetof(debris::DebrisMaterial, mShape), 18u * 4u);
    EXPECT_EQ(offsetof(debris::DebrisMaterial, mCollide), 22u * 4u);
    EXPECT_EQ(sizeof(debris::DebrisMaterial::mShape), 4u);
}

TEST(DebrisMaterials, RowSelection) {
    const int autoLeafPaper = 2;  // what the hatch effect sets up
    const struct {
        // The raw option value, before rounding. Halves go up: 1.5 becomes 2 and 2.5 becomes 3.
        // From 2 on, the row is the option less 2, so 7 gives row 5, and anything past the last
        // option stays on the last row.
        float option;
        int row;
    } cases[] = {
        {1.0f, debris::kLeafPaper}, {1.4f, debris::kLeafPaper}, {1.5f, debris::kFragment}, {2.0f, debris::kFragment},
        {2.5f, debris::kSolid},     {4.0f, debris::kLeafPaper}, {5.0f, debris::kWater},     {7.0f, debris::kGasFire},
        {8.0f, debris::kLight},     {10.0f, debris::kSandDust}, {11.0f, debris::kDigital},  {12.0f, debris::kDigital},
        {1e30f, debris::kDigital},  {0.5f, debris::kLeafPaper}, {-3.0f, debris::kLeafPaper},
    };
    for (const auto& c : cases) {
        // 1e30 does not fit an int, and converting it directly would be undefined, so the rounding
        // has to limit the value first. Results of 1 or less then lead to the effect's own row.
        const int rounded = debris::RoundedMaterial(c.option);
        EXPECT_EQ(debris::MaterialRowFor(rounded, autoLeafPaper), c.row) << "Material " << c.option;
    }
    // The effect's own choice is passed straight through, tried here at both ends of the table.
    EXPECT_EQ(debris::MaterialRowFor(1, 0), debris::kFragment);
    EXPECT_EQ(debris::MaterialRowFor(1, 9), debris::kDigital);
    EXPECT_EQ(debris::MaterialRowFor(debris::RoundedMaterial(-1e30f), 2), debris::kLeafPaper);
}

TEST(DebrisMaterials, DebrisRunsOnlyWithAMaterialAndAnAmount) {
    const struct {
        // The material counts from 0.5, which rounds to 1, while 0.49 rounds to 0. The amount has
        // to be greater than 0.001, so 0.001 is out and 0.0011 is in. A NaN in either place must
        // mean no debris.
        float material, amount;
        bool wanted;
    } cases[] = {
        {0.0f, 1.0f, false},   {0.49f, 1.0f, false}, {0.5f, 1.0f, true},   {1.0f, 0.001f, false},
        {1.0f, 0.0011f, true}, {1.0f, 0.0f, false},  {11.0f, 0.35f, true}, {std::nanf(""), 1.0f, false},
        {3.0f, std::nanf(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debris::DebrisWanted(debris::RoundedMaterial(c.material), c.amount), c.wanted)
            << "Material " << c.material << ", Debris " << c.amount;
}

}  // namespace
