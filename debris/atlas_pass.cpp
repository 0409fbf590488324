// The atlas pass (kDebrisAtlasFS): reads the state the simulation just wrote, cuts the
// newly born pieces' pictures out of this frame's effect output, carries the rest over.
#include "debris/pieces.h"

namespace debris {

namespace {

enum AtlasUnit : int { kUnitFx = 0, kUnitPrevAtlas = 1, kUnitS0 = 2, kUnitS2 = 3 };

}  // namespace

void Pieces::FindAtlasUniforms() {
    atlasUniforms.aspect = atlasProgram.Location("aspect");
    ffglex::ScopedShaderBinding use(atlasProgram.GetGLID());
    atlasProgram.SetInt("fxTex", kUnitFx);
    atlasProgram.SetInt("prevAtlas", kUnitPrevAtlas);
    atlasProgram.SetInt("s0Tex", kUnitS0);
    atlasProgram.SetInt("s2Tex", kUnitS2);
}

void Pieces::AtlasPass(const FrameValues& frame, const ffglex::FullscreenQuad& quad) {
    const int next = index ^ 1;
    ffglex::ScopedFBOBinding bind(atlas[next].GetGLID(), frame.host);
    glViewport(0, 0, kAtlasWidth, kAtlasHeight);
    ffglex::ScopedShaderBinding use(atlasProgram.GetGLID());
    ffglex::ScopedTextureUnits units;
    units.Bind(kUnitFx, target->framebuffer.GetTexture());
    units.Bind(kUnitPrevAtlas, atlas[index].GetTexture());
    units.Bind(kUnitS0, state[0][next].GetTexture());
    units.Bind(kUnitS2, state[2][next].GetTexture());
    if (atlasUniforms.aspect >= 0) glUniform1f(atlasUniforms.aspect, frame.aspect);
    quad.Draw();
}

}  // namespace debris
