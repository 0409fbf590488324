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
    "uniform float fxInertiaPre;\n";

// The main program's entry point around the effect (renamed fxMainQel): inertial
// displacement of the coordinate the effect reads, then Studio 3D relief, motion reveal
// and the brand overlay on what it wrote. Switched by the FX_ defines.
constexpr const char* kWrapperMain =
    "\n"
    "void main()\n"
    "{\n"
    "    vec2 uv0 = i_uv / maxUV;\n"
    "    fxUV = i_uv;\n"
    "    fxUV0 = i_uv;\n"
    "#if FX_GENERIC_INERTIA\n"
    "    if( Inertia > 0.0 )\n"
    "    {\n"
    "        vec2 Dm;\n"
    "        if( fxInertiaPre > 0.5 )\n"
    "        {\n"
    "            // low-passed once per frame by the framework for large outputs\n"
    "            Dm = texture( inertiaField, clamp( uv0, 0.0, 1.0 ) ).rg;\n"
    "        }\n"
    "        else\n"
    "        {\n"
    "            // golden-angle disc of 9 taps, centre weighted twice\n"
    "            vec2 sum = vec2( 0.0 );\n"
    "            for( int k = 0; k < 9; k++ )\n"
    "            {\n"
    "                float an = 2.39996 * float( k );\n"
    "                float rr = k == 0 ? 0.0 : 0.04 * sqrt( float( k ) / 8.0 );\n"
    "                vec2 o = vec2( cos( an ) * rr * resolution.y / resolution.x, sin( an ) * rr );\n"
    "                sum += ( k == 0 ? 2.0 : 1.0 ) * inertiaD( uv0 + o );\n"
    "            }\n"
    "            Dm = sum / 10.0;\n"
    "        }\n"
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
    std::string preText;    // empty unless the pre pass is enabled
    std::string stateText;  // empty unless the state pass is enabled
};

AssembledShaders AssembleEffectShaders(const std::string& effectSource, const AssemblyFlags& flags);

// Replaces the first exact "void main()" with "void <newName>()"; nothing when there is none.
void RenameEntryPoint(std::string& text, const char* newName);
// Every "i_uv" becomes "fxUV", inside longer identifiers and comments too.
void RedirectCoordinate(std::string& text);

}  // namespace shaders
