#include "shaders/effect_assembly.h"

#include "shaders/common_library.h"
#include "shaders/safe_math.h"

#include <cmath>
#include <cstdio>


namespace shaders {
namespace {

const char* Switch(bool on) { return on ? "1" : "0"; }

std::string DefineBlock(const AssemblyFlags& flags) {
    std::string block;
    block += std::string("#define FX_GENERIC_INERTIA ") + Switch(flags.genericInertia) + "\n";
    block += std::string("#define FX_MAKE_3D ") + Switch(flags.make3D) + "\n";
    block += std::string("#define FX_MOTION_REVEAL ") + Switch(flags.revealEnabled) + "\n";
    block += std::string("#define FX_BRAND ") + Switch(flags.brandEnabled);
    block += kMainPrefix;
    return block;
}

// The effect's text as it goes between the library and the framework's own code: its last
// line ended, so that neither a directive nor code that follows runs into it (or into the
// comment it may end with).
std::string EndedEffect(const std::string& effectSource) {
    return effectSource.empty() || effectSource.back() == '\n' ? effectSource : effectSource + "\n";
}

// The pre and state programs keep the effect's own i_uv; its main is put aside.
std::string MemoryPassText(const std::string& effectSource, const char* prefix, const char* passMain) {
    std::string edited = EndedEffect(effectSource);
    RenameEntryPoint(edited, "fxUnusedMainQel");
    return prefix + std::string(kSafeMath) + ApplySafeMath(kCommonLibrary + edited + passMain);
}

}  // namespace

std::string InertiaTapsFunction() {
    std::string text =
        "#if FX_GENERIC_INERTIA\n"
        "vec2 fxInertiaTaps( vec2 uv0 )\n"
        "{\n"
        "#ifdef FX_INERTIA_DISC_FORMULA\n"
        "    vec2 sum = vec2( 0.0 );\n"
        "    for( int k = 0; k < 9; k++ )\n"
        "    {\n"
        "        float an = 2.39996 * float( k );\n"
        "        float rr = k == 0 ? 0.0 : 0.04 * sqrt( float( k ) / 8.0 );\n"
        "        vec2 o = vec2( cos( an ) * rr * resolution.y / resolution.x, sin( an ) * rr );\n"
        "        sum += ( k == 0 ? 2.0 : 1.0 ) * inertiaD( uv0 + o );\n"
        "    }\n"
        "    return sum / 10.0;\n"
        "#else\n"
        "    float aspect = resolution.y / resolution.x;\n"
        "    vec2 sum = 2.0 * inertiaD( uv0 );\n";
    // The angle and radius as the formula has them in single precision; the products in
    // double, each rounded once to the float the text spells exactly (9 digits).
    for (int k = 1; k < 9; ++k) {
        const float an = 2.39996f * static_cast<float>(k);
        const double rr = 0.04 * std::sqrt(static_cast<double>(static_cast<float>(k) / 8.0f));
        char line[160];
        std::snprintf(line, sizeof line, "    sum += inertiaD( uv0 + vec2( %.9g * aspect, %.9g ) );\n",
                      static_cast<double>(static_cast<float>(std::cos(static_cast<double>(an)) * rr)),
                      static_cast<double>(static_cast<float>(std::sin(static_cast<double>(an)) * rr)));
        text += line;
    }
    text +=
        "    return sum / 10.0;\n"
        "#endif\n"
        "}\n"
        "#endif\n";
    return text;
}

void RenameEntryPoint(std::string& text, const char* newName) {
    static constexpr char kEntry[] = "void main()";
    const size_t at = text.find(kEntry);
    if (at == std::string::npos) return;
    text.replace(at, sizeof kEntry - 1, std::string("void ") + newName + "()");
}

void RedirectCoordinate(std::string& text) {
    for (size_t at = text.find("i_uv"); at != std::string::npos; at = text.find("i_uv", at + 4))
        text.replace(at, 4, "fxUV");
}

AssembledShaders AssembleEffectShaders(const std::string& effectSource, const AssemblyFlags& flags) {
    AssembledShaders out;

    std::string effect = EndedEffect(effectSource);
    RenameEntryPoint(effect, "fxMainQel");
    RedirectCoordinate(effect);
    const std::string body = ApplySafeMath(kCommonLibrary + effect + InertiaTapsFunction() + kWrapperMain);
    out.mainText = DefineBlock(flags) + kSafeMath + body;
    AssemblyFlags lean = flags;
    lean.make3D = false;
    out.leanText = DefineBlock(lean) + "#define FX_LEAN 1\n" + kSafeMath + body;
    out.leanTapsText = DefineBlock(lean) + "#define FX_LEAN 1\n#define FX_INERTIA_TAPS 1\n" + kSafeMath + body;
    out.leanPreText = DefineBlock(lean) + "#define FX_LEAN 1\n#define FX_INERTIA_PRE 1\n" + kSafeMath + body;
    out.leanStillText = DefineBlock(lean) + "#define FX_LEAN 1\n#define FX_NO_INERTIA 1\n" + kSafeMath + body;

    if (flags.preEnabled) out.preText = MemoryPassText(effectSource, kPrePrefix, kPreMain);
    if (flags.stateEnabled) out.stateText = MemoryPassText(effectSource, kStatePrefix, kStateMain);
    return out;
}

}  // namespace shaders
