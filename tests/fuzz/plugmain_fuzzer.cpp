// libFuzzer target: the input bytes become a sequence of up to 40 plugMain calls on up to
// three instances, the calls a host with bugs might make: instantiations at small and
// extreme-aspect sizes, every query with any index, parameters with any float bits, time
// and beat values including NaN and time running backwards, frames with 0, 1 or 2 inputs,
// null records, dead or undersized textures and float host framebuffers, resizes,
// de-instantiations and unknown codes. After every call FuzzHost checks that no GL error
// is left, that the host's GL state came back, and what a frame left in the host's
// framebuffer. Every instance still alive at the end of a sequence is de-instantiated, so
// each input starts from the same plug-in state.
//
// Byte layout: each call is one opcode byte followed by the bytes its operands take
// (ByteReader: little-endian, zeros once the input is used up). Announced viewports are
// small (64 x 8 and the like): the analysis fields follow them and dominate a frame's cost.
#include "fuzz_host.h"

#include "ffgl/abi.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" ffgl::Mixed plugMain(uint32_t functionCode, ffgl::Mixed input, ffgl::InstanceID instance);

namespace {

using fuzz::FuzzHost;

class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : data(bytes), left(size) {}
    bool Empty() const { return left == 0; }
    uint8_t U8() {
        if (!left) return 0;
        --left;
        return *data++;
    }
    uint32_t U32() { return U8() | (uint32_t{U8()} << 8) | (uint32_t{U8()} << 16) | (uint32_t{U8()} << 24); }
    uint64_t U64() { return U32() | (uint64_t{U32()} << 32); }

private:
    const uint8_t* data;
    size_t left;
};

enum Op : uint8_t {
    kOpInstantiate, kOpQuery, kOpSetParameter, kOpSetTime, kOpSetBeat, kOpFrame, kOpResize, kOpDeinstantiate,
    kOpUnknownCode, kOpCount
};

// Announced viewports: mostly small landscape layers; a square, a portrait, extreme wide
// and extreme tall strips (the one costly shape), and the empty and degenerate ones.
const ffgl::Viewport kViewports[] = {
    {0, 0, 64, 8},  {0, 0, 64, 8},   {0, 0, 96, 8},  {0, 0, 48, 8},      {0, 0, 64, 16},   {0, 0, 128, 8},
    {0, 0, 200, 2}, {0, 0, 16, 16},  {0, 0, 1, 1},   {0, 0, 0, 0},       {0, 0, 4096, 7},  {0, 0, 65535, 3},
    {0, 0, 64, 36}, {0, 0, 16, 8},   {3, 5, 64, 8},  {0, 0, 8, 64}};

// The queries a host makes, with their kind of input.
enum class Input { Index, ElementRef, Range, String, HostInfo };
const struct {
    uint32_t code;
    Input input;
} kQueries[] = {
    {ffgl::kGetInfo, Input::Index},
    {ffgl::kDeinitialise, Input::Index},
    {ffgl::kGetNumParameters, Input::Index},
    {ffgl::kGetParameterName, Input::Index},
    {ffgl::kGetParameterDefault, Input::Index},
    {ffgl::kGetParameterDisplay, Input::Index},
    {ffgl::kGetParameter, Input::Index},
    {ffgl::kGetPluginCaps, Input::Index},
    {ffgl::kGetExtendedInfo, Input::Index},
    {ffgl::kGetParameterType, Input::Index},
    {ffgl::kGetInputStatus, Input::Index},
    {ffgl::kConnect, Input::Index},
    {ffgl::kDisconnect, Input::Index},
    {ffgl::kGetNumParameterElements, Input::Index},
    {ffgl::kInitialise, Input::Index},
    {ffgl::kGetParameterElementName, Input::ElementRef},
    {ffgl::kGetParameterElementValue, Input::ElementRef},
    {ffgl::kSetHostInfo, Input::HostInfo},
    {ffgl::kSetSampleRate, Input::Index},
    {ffgl::kGetRange, Input::Range},
    {ffgl::kGetParameterVisibility, Input::Index},
    {ffgl::kEnablePluginCap, Input::Index},
    {ffgl::kGetParameterGroup, Input::String},
    {ffgl::kGetParameterDisplayName, Input::String},
};

bool KnownCode(uint32_t code) {
    for (const auto& q : kQueries)
        if (q.code == code) return true;
    switch (code) {
    case ffgl::kSetParameter:
    case ffgl::kProcessOpenGL:
    case ffgl::kInstantiateGL:
    case ffgl::kDeinstantiateGL:
    case ffgl::kSetTime:
    case ffgl::kResize:
    case ffgl::kSetBeatInfo: return true;
    default: return false;
    }
}

// Time and beat values: specials a host with bugs sends, or any bits.
double TimeValue(ByteReader& in, double* clock) {
    const uint8_t kind = in.U8();
    switch (kind % 8) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return (kind & 8) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    case 2: {
        const uint64_t bits = in.U64();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        return any;
    }
    case 3: *clock -= (in.U8() + 1) / 60.0; return *clock;  // backwards
    default: *clock += in.U8() / 240.0; return *clock;  // forwards, repeats included
    }
}

float FloatValue(ByteReader& in) {
    const uint8_t kind = in.U8();
    switch (kind % 4) {
    case 0: return in.U8() / 64.0f;  // the useful range of every parameter, and beyond
    case 1: return (kind & 4) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    default: {
        const uint32_t bits = in.U32();
        float any;
        std::memcpy(&any, &bits, sizeof any);
        return any;
    }
    }
}

uint32_t AnyIndex(ByteReader& in) {
    const uint8_t kind = in.U8();
    return (kind & 1) ? in.U32() : kind >> 1;  // small indices (0..127) half the time
}

class Sequence {
public:
    explicit Sequence(FuzzHost& h) : host(h) {}
    ~Sequence() {
        for (ffgl::InstanceID& slot : slots)
            if (slot) Call(ffgl::kDeinstantiateGL, Mixed(0u), slot, "de-instantiate at the end");
    }

    void Run(ByteReader& in) {
        for (int calls = 0; calls < 40 && !in.Empty(); ++calls) {
            switch (in.U8() % kOpCount) {
            case kOpInstantiate: Instantiate(in); break;
            case kOpQuery: Query(in); break;
            case kOpSetParameter: SetParameter(in); break;
            case kOpSetTime: {
                const uint8_t slot = in.U8();
                double t = TimeValue(in, &clock);
                Call(ffgl::kSetTime, slot & 8 ? Mixed(nullptr) : Mixed(&t), Slot(slot), "set time");
                break;
            }
            case kOpSetBeat: {
                const uint8_t slot = in.U8();
                ffgl::BeatInfo beat{FloatValue(in), FloatValue(in)};
                Call(ffgl::kSetBeatInfo, slot & 8 ? Mixed(nullptr) : Mixed(&beat), Slot(slot), "set beat");
                break;
            }
            case kOpFrame: Frame(in); break;
            case kOpResize: {
                const uint8_t slot = in.U8();
                ffgl::Viewport v = kViewports[in.U8() % (sizeof kViewports / sizeof kViewports[0])];
                Call(ffgl::kResize, slot & 8 ? Mixed(nullptr) : Mixed(&v), Slot(slot), "resize");
                break;
            }
            case kOpDeinstantiate: {
                const uint8_t slot = in.U8();
                ffgl::InstanceID& handle = slots[slot % 3];
                const ffgl::Mixed answer = Call(ffgl::kDeinstantiateGL, Mixed(0u), handle, "de-instantiate");
                if (handle && answer.UIntValue != ffgl::kSuccess) fuzz::Fail("a live instance refused to go");
                if (!handle && answer.UIntValue != ffgl::kFailure) fuzz::Fail("de-instantiating nothing succeeded");
                handle = nullptr;
                break;
            }
            case kOpUnknownCode: {
                uint32_t code = in.U32();
                const uint8_t slot = in.U8();
                if (KnownCode(code)) code |= 0x100u;
                uint8_t scratch[64] = {};
                const ffgl::Mixed answer = Call(code, slot & 8 ? Mixed(scratch) : Mixed(in.U32()), Slot(slot), "unknown code");
                if (answer.UIntValue != ffgl::kFailure) fuzz::Fail("an unknown code was answered");
                break;
            }
            }
        }
    }

private:
    static ffgl::Mixed Mixed(uint32_t v) {
        ffgl::Mixed m{};
        m.UIntValue = v;
        return m;
    }
    static ffgl::Mixed Mixed(void* p) {
        ffgl::Mixed m{};
        m.PointerValue = p;
        return m;
    }

    // One of the three slots (possibly empty), or no instance at all.
    ffgl::InstanceID Slot(uint8_t selector) const { return (selector & 3) == 3 ? nullptr : slots[selector & 3]; }

    ffgl::Mixed Call(uint32_t code, ffgl::Mixed input, ffgl::InstanceID instance, const char* what) {
        host.Prepare(0);
        host.Expect();
        const ffgl::Mixed answer = plugMain(code, input, instance);
        host.CheckCall(what);
        return answer;
    }

    void Instantiate(ByteReader& in) {
        const uint8_t selector = in.U8();
        ffgl::Viewport v = kViewports[in.U8() % (sizeof kViewports / sizeof kViewports[0])];
        ffgl::InstanceID& slot = slots[selector % 3];
        if (slot) return;  // a host keeps what it made; the slot is taken
        const bool withViewport = (selector & 8) == 0;
        if (withViewport && ++instantiations > kMaxInstantiations) return;
        const ffgl::Mixed answer = Call(ffgl::kInstantiateGL, (selector & 8) ? Mixed(nullptr) : Mixed(&v), nullptr,
                                        "instantiate");
        if (answer.UIntValue != ffgl::kFailure && answer.PointerValue) slot = answer.PointerValue;
    }

    void Query(ByteReader& in) {
        const auto& q = kQueries[in.U8() % (sizeof kQueries / sizeof kQueries[0])];
        const uint8_t selector = in.U8();
        const bool nullInput = (selector & 16) != 0;
        const uint32_t index = AnyIndex(in);
        char text[64] = {};
        ffgl::ElementRef element{index, AnyIndex(in)};
        ffgl::GetRange range{index, {0, 0}};
        ffgl::GetString string{index, {text, static_cast<uint32_t>(in.U8() % (sizeof text + 1))}};
        ffgl::HostInfo info{"fuzz host", "1.0"};
        ffgl::Mixed input = Mixed(index);
        switch (q.input) {
        case Input::Index: break;
        case Input::ElementRef: input = Mixed(nullInput ? nullptr : &element); break;
        case Input::Range: input = Mixed(nullInput ? nullptr : &range); break;
        case Input::String: input = Mixed(nullInput ? nullptr : &string); break;
        case Input::HostInfo: input = Mixed(nullInput ? nullptr : &info); break;
        }
        const ffgl::Mixed answer = Call(q.code, input, Slot(selector), "query");
        // Texts the plug-in answers by pointer must be readable (ASan watches the reads).
        if (answer.UIntValue != ffgl::kFailure && answer.PointerValue &&
            (q.code == ffgl::kGetParameterName || q.code == ffgl::kGetParameterDisplay ||
             q.code == ffgl::kGetParameterElementName)) {
            const char* answered = static_cast<const char*>(answer.PointerValue);
            volatile size_t length = strnlen(answered, 4096);
            (void)length;
        }
    }

    void SetParameter(ByteReader& in) {
        const uint8_t selector = in.U8();
        ffgl::SetParameter set{AnyIndex(in) % ((selector & 32) ? 0xFFFFFFFFu : 24u), {}};
        set.newValue.UIntValue = 0;
        const float value = FloatValue(in);
        std::memcpy(&set.newValue.UIntValue, &value, sizeof value);
        Call(ffgl::kSetParameter, (selector & 16) ? Mixed(nullptr) : Mixed(&set), Slot(selector), "set parameter");
    }

    // A frame: 0, 1 or 2 inputs, each live, dead or described wrongly, into one of the
    // host framebuffers (8-bit, half or full float).
    void Frame(ByteReader& in) {
        const uint8_t selector = in.U8();
        const uint8_t shape = in.U8();
        ffgl::Texture textures[2];
        ffgl::Texture* list[2] = {&textures[0], &textures[1]};
        for (ffgl::Texture& t : textures) {
            const uint8_t kind = in.U8();
            switch (kind % 8) {
            case 0:
            case 1:
            case 2: t = {64, 8, 72, 12, host.LiveInput(0)}; break;
            case 3: t = {4, 4, 4, 4, host.LiveInput(1)}; break;
            case 4: t = {64, 8, 64, 8, host.DeadInput(kind >> 3)}; break;
            case 5: t = {4096, 4096, 4096, 4096, host.LiveInput(kind >> 3)}; break;  // storage smaller than said
            case 6: t = {in.U8() + 0u, in.U8() + 0u, in.U8() + 0u, in.U8() + 0u, host.LiveInput(0)}; break;
            default: t = {in.U32() & 0xFFFFu, in.U32() & 0xFFFFu, in.U32(), in.U32(), in.U8() & 1 ? in.U32() : 0u};
            }
        }
        if (shape & 16) list[0] = nullptr;
        ffgl::ProcessOpenGL record{shape % 3u, (shape & 32) ? nullptr : list, 0};

        const fuzz::HostTarget& target = host.Prepare(shape >> 6);
        record.hostFbo = target.fbo;
        host.Expect();
        const ffgl::Mixed answer =
            plugMain(ffgl::kProcessOpenGL, (shape & 8) ? Mixed(nullptr) : Mixed(&record), Slot(selector));
        host.CheckCall("frame");
        host.CheckFrame(target, answer.UIntValue == ffgl::kSuccess, "frame");
    }

    // Instantiations a sequence makes, at most: three instances and one made again after
    // the others went. Every instantiation with no other instance alive compiles and warms
    // up every program afresh, seconds to minutes on a loaded machine under the sanitizers;
    // unbounded, 40 calls could hold 20 of them, and no per-input time-out would tell a
    // hang from such a sequence (scripts/fuzz.sh).
    static constexpr int kMaxInstantiations = 4;
    int instantiations = 0;
    FuzzHost& host;
    ffgl::InstanceID slots[3] = {nullptr, nullptr, nullptr};
    double clock = 0.0;
};

FuzzHost* theHost = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Mesa's software rasteriser without a shader cache, as every GL test here runs.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    theHost = new FuzzHost();  // lives for the process, like the plug-in's GL objects
    std::string error;
    if (!theHost->Init(&error)) fuzz::Fail("no GL host: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    Sequence sequence(*theHost);
    sequence.Run(in);
    return 0;
}
