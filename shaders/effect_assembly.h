// Turns an effect's fragment source into the programs the framework draws with: the main
// program (the effect wrapped in the framework's own main), and the optional pre and
// state programs. Pure text work: no GL.
#pragma once

#include <string>

namespace shaders {

// Declarations the main program adds in front of the library.
constexpr const char* kMainPrefix =
    "\n"
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D revealField;\n"
    "uniform sampler2D inertiaField;\n"
    "uniform float fxInertiaPre;\n"
    "uniform float fxValidPM;\n";

// The nine taps of the inertia displacement per pixel (fxInertiaTaps), a golden-angle disc
// of 0.04 picture heights, centre weighted twice. Its offsets are constants of the text,
// worked out once by the assembly from the disc's formula instead of by every pixel's
// sines, cosines and roots; FX_INERTIA_DISC_FORMULA works them out per pixel again (the
// reference the constants are tested against). Stands between the effect and the wrapper.
std::string InertiaTapsFunction();

// The main program's entry point around the effect (renamed fxMainQel): inertial
// displacement of the coordinate the effect reads, then Studio 3D relief, motion reveal
// and the brand overlay on what it wrote, and on debris frames (fxValidPM) colour clamped
// to alpha. Switched by the FX_ defines. The lean variants
// take the displacement one way only, compiled in instead of chosen per pixel:
// FX_INERTIA_TAPS nine taps of physField, FX_INERTIA_PRE the low-passed field, and
// FX_NO_INERTIA none (frames with Inertia at 0, where the shift is nothing).
constexpr const char* kWrapperMain =
    "\n"
    "#if FX_GENERIC_INERTIA\n"
    "// the inertia disc, low-passed once per frame by the framework for large outputs\n"
    "vec2 fxInertiaLowPassed( vec2 uv0 ) { return texture( inertiaField, clamp( uv0, 0.0, 1.0 ) ).rg; }\n"
    "#endif\n"
    "void main()\n"
    "{\n"
    "    vec2 uv0 = i_uv / maxUV;\n"
    "    fxUV = i_uv;\n"
    "    fxUV0 = i_uv;\n"
    "#if FX_GENERIC_INERTIA && !defined( FX_NO_INERTIA )\n"
    "    if( Inertia > 0.0 )\n"
    "    {\n"
    "#if defined( FX_INERTIA_PRE )\n"
    "        vec2 Dm = fxInertiaLowPassed( uv0 );\n"
    "#elif defined( FX_INERTIA_TAPS )\n"
    "        vec2 Dm = fxInertiaTaps( uv0 );\n"
    "#else\n"
    "        vec2 Dm = fxInertiaPre > 0.5 ? fxInertiaLowPassed( uv0 ) : fxInertiaTaps( uv0 );\n"
    "#endif\n"
    "        float dl = length( Dm );\n"
    "        if( dl > 0.02 )\n"
    "            Dm *= 0.02 / dl;\n"
    "        // a body at rest shows no small jitter\n"
    "        Dm *= smoothstep( 0.0015, 0.005, dl );\n"
    "        fxUV = i_uv - Dm * Inertia * maxUV;\n"
    "    }\n"
    "#endif\n"
    "    fxMainQel();\n"
    "#if FX_MAKE_3D\n"
    "    if( Studio_3D > 0.001 )\n"
    "        fragColor = make3DPM( fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7 );\n"
    "#endif\n"
    "#if FX_MOTION_REVEAL\n"
    "    if( Motion_Mode > 0.5 && Motion > 0.001 )\n"
    "    {\n"
    "        float mv = smoothstep( 0.02, 0.5, texture( revealField, i_uv ).r );\n"
    "        fragColor = mix( srcPM( uv0 ), fragColor, mix( 1.0, mv, Motion ) );\n"
    "    }\n"
    "#endif\n"
    "#if FX_BRAND\n"
    "    fragColor = brandScreen( fragColor, uv0 );\n"
    "#endif\n"
    "    // On debris frames the picture is copied where no piece reaches: it must be what the\n"
    "    // debris drawing hands out, valid premultiplied colour.\n"
    "    if( fxValidPM > 0.5 )\n"
    "        fragColor = vec4( clamp( fragColor.rgb, vec3( 0.0 ), vec3( clamp( fragColor.a, 0.0, 1.0 ) ) ), fragColor.a );\n"
    "}\n";

constexpr const char* kPrePrefix =
    "#define FX_PRE 1\n"
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D revealField;\n";

constexpr const char* kStatePrefix =
    "#define FX_STATE 1\n"
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D revealField;\n";

constexpr const char* kPreMain =
    "\n"
    "void main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }\n";

constexpr const char* kStateMain =
    "\n"
    "void main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }\n";

struct AssemblyFlags {
    bool genericInertia = false;
    bool make3D = false;
    bool revealEnabled = false;
    bool brandEnabled = false;
    bool preEnabled = false;
    bool stateEnabled = false;
};

struct AssembledShaders {
    std::string mainText;
    // The main program without the relief work, for frames whose relief amounts are all at
    // or below 0.001: Studio 3D compiled out, vol3D a pass-through (FX_LEAN). On such
    // frames it draws the same pixels as the main text, without paying for switched-off
    // branches on renderers that run both sides of a branch.
    std::string leanText;
    // The lean text with the displacement taken one way only: for frames that take the
    // nine taps per pixel, for frames whose displacement the framework low-passed, and for
    // frames with Inertia at 0, where there is no shift at all. Each draws the pixels
    // leanText draws on the frames it is chosen for, without the other ways' reads (which
    // a renderer that runs both sides of a branch would pay). For an effect without
    // generic inertia all three equal leanText in effect.
    std::string leanTapsText;
    std::string leanPreText;
    std::string leanStillText;
    std::string preText;    // empty unless the pre pass is enabled
    std::string stateText;  // empty unless the state pass is enabled
};

AssembledShaders AssembleEffectShaders(const std::string& effectSource, const AssemblyFlags& flags);

// Replaces the first exact "void main()" with "void <newName>()"; nothing when there is none.
void RenameEntryPoint(std::string& text, const char* newName);
// Every "i_uv" becomes "fxUV", inside longer identifiers and comments too.
void RedirectCoordinate(std::string& text);

}  // namespace shaders
