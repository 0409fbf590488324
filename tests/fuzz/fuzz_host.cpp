/*
 * Builds the GL objects a simulated host owns, then judges what each plug-in call did to them.
 * Around a call the order is Prepare, Expect, the call itself, CheckCall and, for a frame,
 * CheckFrame. CheckCall compares against the state Expect captured last, and CheckFrame reads the
 * framebuffer Prepare bound. Init reports trouble through its return value, while the checks end
 * the process through Fail.
 */
#include "fuzz_host.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

// Each colour channel stays below alpha. An 8-bit target stores 0.25 as 64/255, about 0.251, which
// is why CheckFrame compares with some slack.
constexpr float kPaint[4] = {0.25f, 0.5f, 0.125f, 0.75f};  // premultiplied, and unlike any output

GLenum InternalFormat(HostFormat f) {
    return f == HostFormat::Rgba8 ? GL_RGBA8 : f == HostFormat::Rgba16F ? GL_RGBA16F : GL_RGBA32F;
}

// With a null picture the storage is allocated but its contents are undefined; Prepare clears the
// targets before each use.
uint32_t MakeTexture(int w, int h, GLenum internalFormat, const std::vector<uint8_t>* rgba) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba ? rgba->data() : nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Premultiplied test picture: a soft opaque blob over a half-transparent ramp.
std::vector<uint8_t> Picture(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // An ellipse centred at 0.4 of the width and half the height. In a 72 x 12 picture the
            // centre is (28.8, 6) and the radii are 21.6 and 6, so pixel (0, 6) falls outside and
            // gets alpha 0.5.
            const float dx = (fx - 0.4f * fw) / (0.3f * fw), dy = (fy - 0.5f * fh) / (0.5f * fh);
            const float a = dx * dx + dy * dy < 1.0f ? 1.0f : 0.5f;
            const float straight[3] = {fx / fw, fy / fh, 0.5f};
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Colour is scaled by alpha before rounding: outside the blob, blue is 0.5 * 0.5 * 255
            // = 63.75, stored as 64 beside an alpha of 128.
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(straight[k] * a * 255));
            p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    return rgba;
}

}  // namespace

void Fail(const std::string& what) {
    std::fprintf(stderr, "\nplugMain sequence fault: %s\n", what.c_str());
    // Flushed here because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

bool FuzzHost::Init(std::string* error) {
    if (!context.Create(error)) return false;
    const struct {
        HostFormat format;
        int w, h;
    } shapes[kTargets] = {{HostFormat::Rgba8, 64, 8}, {HostFormat::Rgba16F, 16, 16}, {HostFormat::Rgba32F, 8, 40}};
    for (int i = 0; i < kTargets; ++i) {
        HostTarget& t = targets[i];
        t.format = shapes[i].format;
        t.width = shapes[i].w;
        t.height = shapes[i].h;
        t.texture = MakeTexture(t.width, t.height, InternalFormat(t.format), nullptr);
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            *error = "host framebuffer " + std::to_string(i) + " is incomplete";
            return false;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // 64 x 8 visible in 72 x 12 storage (the padding is part of the picture here), and 4 x 4.
    const std::vector<uint8_t> wide = Picture(72, 12), small = Picture(4, 4);
    inputs[0] = MakeTexture(72, 12, GL_RGBA8, &wide);
    inputs[1] = MakeTexture(4, 4, GL_RGBA8, &small);

    // The live inputs are made first, so they cannot take over the deleted name. glGenTextures may
    // return that same name for the reserved one; it still names no texture, since a generated
    // name becomes one only when first bound.
    GLuint gone = MakeTexture(4, 4, GL_RGBA8, nullptr);
    glDeleteTextures(1, &gone);
    GLuint reserved = 0;
    glGenTextures(1, &reserved);
    dead[0] = gone;
    dead[1] = reserved;
    dead[2] = 0x7FFF0001u;
    if (glGetError() != GL_NO_ERROR) {
        *error = "GL error while setting up the host";
        return false;
    }
    return true;
}

const HostTarget& FuzzHost::Prepare(int index) {
    // The cast keeps negative indices in range: -1 becomes 4294967295, which wraps to target 0,
    // where a signed remainder would give -1.
    const HostTarget& t = targets[static_cast<unsigned>(index) % kTargets];
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.width, t.height);
    glClearColor(kPaint[0], kPaint[1], kPaint[2], kPaint[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // Back to GL's default, so a later glClear that sets no colour of its own does not repaint the
    // target with kPaint and pass for an untouched frame.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    return t;
}

void FuzzHost::CheckCall(const char* call) const {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        char text[96];
        std::snprintf(text, sizeof text, "%s left GL error 0x%04X", call, static_cast<unsigned>(error));
        Fail(text);
    }
    const std::vector<std::string> problems = CheckHostGLState(expected);
    if (!problems.empty()) Fail(std::string(call) + " changed the host's GL state: " + problems.front());
}

void FuzzHost::CheckFrame(const HostTarget& t, bool drawn, const char* call) const {
    std::vector<float> pixels(static_cast<size_t>(t.width) * t.height * 4);
    // Reads whichever framebuffer is bound; the target passed in supplies only size and format.
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_FLOAT, pixels.data());
    // An 8-bit target rounds each channel on its own; float targets hold the shader's values.
    const float slack = t.format == HostFormat::Rgba8 ? 1.5f / 255.0f : 2e-3f;
    // For 8 bits the slack is one and a half steps: colour and alpha may each be rounded by half a
    // step in opposite directions, with half a step to spare.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const float* p = &pixels[i];
        char where[160];
        std::snprintf(where, sizeof where, "%s: pixel %zu of a %dx%d target is (%g, %g, %g, %g)", call, i / 4, t.width,
                      t.height, p[0], p[1], p[2], p[3]);
        if (!drawn) {
            for (int k = 0; k < 4; ++k)
                if (std::fabs(p[k] - kPaint[k]) > slack) Fail(std::string(where) + ", yet the frame was refused");
            continue;
        }
        // Finiteness is tested first because comparisons with NaN are false, so a NaN would slip
        // through the range tests below.
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(p[k])) Fail(std::string(where) + ": not finite");
        if (p[3] < -slack || p[3] > 1.0f + slack) Fail(std::string(where) + ": alpha outside 0..1");
        for (int k = 0; k < 3; ++k)
            if (p[k] < -slack || p[k] > p[3] + slack) Fail(std::string(where) + ": not premultiplied");
    }
    // A failed read leaves the buffer at its initial zeros, which would satisfy every test for a
    // drawn frame, so the error flag has the last word.
    if (glGetError() != GL_NO_ERROR) Fail(std::string(call) + ": reading the host framebuffer failed");
}

}  // namespace fuzz
