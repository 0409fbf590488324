// The ten debris materials: one row of 23 constants each, read by the simulation and
// drawing programs as uniforms of the same names. No program branches on the material
// except through these values (the drawing picks its shape by mShape).
//
// Units: gravity in frame heights per second squared (negative rises), times in seconds,
// sizes as radii in frame heights, speeds in frame heights per second.
#pragma once

namespace debris {

struct DebrisMaterial {
    float mG;         // gravity; 0 <= mG < 0.5 selects the floating rule (0.02 + 0.12 x random)
    float mTau;       // drag time constant of a middle-sized piece
    float mInherit;   // share of the body's velocity taken at birth
    float mPop;       // outward push along the outline's normal at birth; also the throw in depth
    float mSpin;      // spin and tilt speed scale at birth, radians per second
    float mFlutA;     // flutter strength (peak sideways sway speed)
    float mFlutW;     // flutter angular frequency; above 0 it also rocks and flips the piece
    float mStretch;   // stretch along the direction of travel per unit of screen speed
    float mExpand;    // growth over the life (1 + mExpand times at the end)
    float mTwinkle;   // share of brightness flicker for lights and sparks
    float mAdditive;  // share of the cloud shape that glows additively
    float mLife;      // nominal life time
    float mSizeMin;   // smallest typical radius
    float mSizeMax;   // largest typical radius
    float mSpawn;     // birth-rate factor
    float mDrip;      // above 0: pieces also drip from the slow underside of the outline
    float mQuant;     // above 0.5: centres snap to a grid of the piece's own size
    float mTurb;      // strength of the random velocity kicks
    int mShape;       // drawing shape 0..8; anything outside 0..7 draws the square pixel
    float mSizeBy;    // violence grows (positive) or shrinks (negative) the birth size
    float mRest;      // restitution on the body, the floor and the side walls
    float mFric;      // contact friction; also sliding friction on the floor
    float mCollide;   // collision strength, multiplied by the Collide parameter
};

constexpr int kDebrisMaterialCount = 10;
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// Rows by name, in table order.
enum MaterialRow : int {
    kFragment = 0, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital
};

// The Material option rounded to the nearest whole number (halves away from zero);
// 0 ("None") means no debris.
int RoundedMaterial(float materialValue);

// Debris runs on a frame when the rounded Material is not "None" and Debris is above 0.001.
bool DebrisWanted(int roundedMaterial, float amount);

// Table row of a rounded Material value: m - 2 above "Auto", otherwise autoMaterial
// ("Auto" and anything below it), clamped to 0..9.
int MaterialRowFor(int roundedMaterial, int autoMaterial);

}  // namespace debris
