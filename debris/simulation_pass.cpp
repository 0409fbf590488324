// The four simulation stage passes (kDebrisSimFS): the same program and inputs drawn into
// stage 0, 1, 2, 3 of the next copy, each keeping its quarter of the full update.
#include "debris/pieces.h"

namespace debris {

namespace {

// SimulationPasses binds by these numbers and FindSimulationUniforms points the samplers at them,
// so a change here reaches both. WarmPrograms writes the same layout as plain numbers and has to
// be changed along with it.
enum SimulationUnit : int {
    kUnitFx = 0, kUnitS0 = 1, kUnitS1 = 2, kUnitS2 = 3, kUnitPhys = 4, kUnitField = 5, kUnitMotion = 6, kUnitS3 = 7
};

void SetIfUsed(GLint location, float value) {
    if (location >= 0) glUniform1f(location, value);
}

}  // namespace

// Locations belong to one linked program, so FinishPrograms calls this after each successful
// build. The sampler units are set here just once because a program keeps its uniform values
// between draws.
void Pieces::FindSimulationUniforms() {
    ffglex::Shader& p = simProgram;
    SimulationUniforms& u = simUniforms;
    u.useMotion = p.Location("useMotion");
    u.mSizeBy = p.Location("mSizeBy");
    u.mRest = p.Location("mRest");
    u.mFric = p.Location("mFric");
    u.mCollide = p.Location("mCollide");
    u.mFloor = p.Location("mFloor");
    u.dt = p.Location("dt");
    u.amount = p.Location("amount");
    u.inertia = p.Location("inertia");
    u.seed = p.Location("seed");
    u.stage = p.Location("stage");
    u.aspect = p.Location("aspect");
    u.mG = p.Location("mG");
    u.mTau = p.Location("mTau");
    u.mInherit = p.Location("mInherit");
    u.mPop = p.Location("mPop");
    u.mSpin = p.Location("mSpin");
    u.mLife = p.Location("mLife");
    u.mSizeMin = p.Location("mSizeMin");
    u.mSizeMax = p.Location("mSizeMax");
    u.mSpawn = p.Location("mSpawn");
    u.mDrip = p.Location("mDrip");
    u.mTurb = p.Location("mTurb");

    // glUniform calls act on the program in use, so it has to be bound before the sampler units
    // are set.
    ffglex::ScopedShaderBinding use(p.GetGLID());
    const struct {
        const char* name;
        int unit;
    } samplers[] = {{"fxTex", kUnitFx},     {"s0Tex", kUnitS0},       {"s1Tex", kUnitS1},         {"s2Tex", kUnitS2},
                    {"physTex", kUnitPhys}, {"fieldTex", kUnitField}, {"motionTex", kUnitMotion}, {"s3Tex", kUnitS3}};
    for (const auto& sampler : samplers) p.SetInt(sampler.name, sampler.unit);
}

// All four passes read copy [index] and write the other, so stage 3 still sees the old positions
// after stage 0 has been written. RunDebrisPasses flips index later, once AtlasPass is through.
void Pieces::SimulationPasses(const FrameValues& frame, const FieldInputs& fields, const Settings& settings,
                              const ffglex::FullscreenQuad& quad) {
    const DebrisMaterial& row = *frame.row;
    const bool useMotion = fields.motionField != 0;
    const SimulationUniforms& u = simUniforms;
    for (int stage = 0; stage < kStageCount; ++stage) {
        ffglex::ScopedFBOBinding bind(state[stage][index ^ 1].GetGLID(), frame.host);
        // One fragment per piece: gl_FragCoord.x runs from 0.5 to 95.5, which the shader truncates
        // to piece 0 to 95.
        glViewport(0, 0, kPieceCount, 1);
        ffglex::ScopedShaderBinding use(simProgram.GetGLID());
        ffglex::ScopedTextureUnits units;
        units.Bind(kUnitFx, target->framebuffer.GetTexture());
        units.Bind(kUnitS0, state[0][index].GetTexture());
        units.Bind(kUnitS1, state[1][index].GetTexture());
        units.Bind(kUnitS2, state[2][index].GetTexture());
        units.Bind(kUnitPhys, fields.physField);
        units.Bind(kUnitField, fields.maskField);
        // With useMotion at 0 the shader takes motion as 1, so the mask field only keeps the unit
        // filled.
        units.Bind(kUnitMotion, useMotion ? fields.motionField : fields.maskField);
        units.Bind(kUnitS3, state[3][index].GetTexture());

        SetIfUsed(u.useMotion, useMotion ? 1.0f : 0.0f);
        SetIfUsed(u.mSizeBy, row.mSizeBy);
        SetIfUsed(u.mRest, row.mRest);
        SetIfUsed(u.mFric, row.mFric);
        // A zero from either factor turns off the body, the floor and the frame sides together,
        // since the shader tests this product for all three.
        SetIfUsed(u.mCollide, settings.collide * row.mCollide);
        SetIfUsed(u.mFloor, settings.ground);
        SetIfUsed(u.dt, fields.frameDt);
        SetIfUsed(u.amount, settings.amount);
        SetIfUsed(u.inertia, settings.inertia);
        // The seed must be the same for all four stages, or position, life and size would come
        // from different random draws.
        SetIfUsed(u.seed, frame.seed);
        SetIfUsed(u.stage, static_cast<float>(stage));
        SetIfUsed(u.aspect, frame.aspect);
        SetIfUsed(u.mG, row.mG);
        SetIfUsed(u.mTau, row.mTau);
        SetIfUsed(u.mInherit, row.mInherit);
        SetIfUsed(u.mPop, row.mPop);
        SetIfUsed(u.mSpin, row.mSpin);
        SetIfUsed(u.mLife, row.mLife);
        SetIfUsed(u.mSizeMin, row.mSizeMin);
        SetIfUsed(u.mSizeMax, row.mSizeMax);
        SetIfUsed(u.mSpawn, row.mSpawn);
        SetIfUsed(u.mDrip, row.mDrip);
        SetIfUsed(u.mTurb, row.mTurb);
        quad.Draw();
    }
}

}  // namespace debris
