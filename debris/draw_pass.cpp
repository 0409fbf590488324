// The drawing pass (kDebrisDrawFS): the effect picture and the pieces, composed by the
// program itself into the framebuffer bound by the caller over the host viewport. No
// blending state is touched; every pixel of the viewport is written.
#include "debris/pieces.h"

namespace debris {

namespace {

enum DrawUnit : int { kUnitFx = 0, kUnitAtlas = 1, kUnitS0 = 2, kUnitS1 = 3, kUnitS2 = 4, kUnitS3 = 5 };

void SetIfUsed(GLint location, float value) {
    if (location >= 0) glUniform1f(location, value);
}

}  // namespace

void Pieces::FindDrawUniforms() {
    ffglex::Shader& p = drawProgram;
    DrawUniforms& u = drawUniforms;
    u.lastDt = p.Location("lastDt");
    u.aspect = p.Location("aspect");
    u.ptime = p.Location("ptime");
    u.mLife = p.Location("mLife");
    u.mStretch = p.Location("mStretch");
    u.mExpand = p.Location("mExpand");
    u.mTwinkle = p.Location("mTwinkle");
    u.mAdditive = p.Location("mAdditive");
    u.mQuant = p.Location("mQuant");
    u.mFlutA = p.Location("mFlutA");
    u.mFlutW = p.Location("mFlutW");
    u.mShape = p.Location("mShape");

    ffglex::ScopedShaderBinding use(p.GetGLID());
    p.SetInt("fxTex", kUnitFx);
    p.SetInt("atlasTex", kUnitAtlas);
    p.SetInt("s0Tex", kUnitS0);
    p.SetInt("s1Tex", kUnitS1);
    p.SetInt("s2Tex", kUnitS2);
    p.SetInt("s3Tex", kUnitS3);
}

void Pieces::DrawPass(const FrameValues& frame, const FieldInputs& fields, const GLint hostViewport[4],
                      const ffglex::FullscreenQuad& quad) {
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
    const DebrisMaterial& row = *frame.row;
    ffglex::ScopedShaderBinding use(drawProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(kUnitFx, target->framebuffer.GetTexture());
    units.Bind(kUnitAtlas, atlas[index].GetTexture());
    for (int stage = 0; stage < kStageCount; ++stage) units.Bind(kUnitS0 + stage, state[stage][index].GetTexture());

    const DrawUniforms& u = drawUniforms;
    SetIfUsed(u.lastDt, fields.frameDt);
    SetIfUsed(u.aspect, frame.aspect);
    SetIfUsed(u.ptime, time);
    SetIfUsed(u.mLife, row.mLife);
    SetIfUsed(u.mStretch, row.mStretch);
    SetIfUsed(u.mExpand, row.mExpand);
    SetIfUsed(u.mTwinkle, row.mTwinkle);
    SetIfUsed(u.mAdditive, row.mAdditive);
    SetIfUsed(u.mQuant, row.mQuant);
    SetIfUsed(u.mFlutA, row.mFlutA);
    SetIfUsed(u.mFlutW, row.mFlutW);
    if (u.mShape >= 0) glUniform1i(u.mShape, row.mShape);
    quad.Draw();
}

}  // namespace debris
