#include "shaders/effect_assembly.h"

#include "shaders/common_library.h"
#include "shaders/safe_math.h"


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

// The pre and state programs keep the effect's own i_uv; its main is put aside.
std::string MemoryPassText(const std::string& effectSource, const char* prefix, const char* passMain) {
    std::string edited = effectSource;
    RenameEntryPoint(edited, "fxUnusedMainQel");
    return prefix + std::string(kSafeMath) + ApplySafeMath(kCommonLibrary + edited + passMain);
}

}  // namespace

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

    std::string effect = effectSource;
    RenameEntryPoint(effect, "fxMainQel");
    RedirectCoordinate(effect);
    const std::string body = ApplySafeMath(kCommonLibrary + effect + kWrapperMain);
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
