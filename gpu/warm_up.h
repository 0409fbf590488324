// The first draw of every program, made at initialisation instead of on stage. Many
// drivers finish compiling a program only when it is first drawn, and software GL
// generates its machine code then, once for every combination of draw state it meets:
// the target's format, and the format and size class (power of two or not, each way) of
// every texture it samples. A warm-up draw therefore binds what the real pass binds, as
// scratch objects of the same kinds, and draws once into a few scratch pixels.
//
// The record of what was drawn lives with the shared program (ffgl/program_pool.h): a
// program already drawn in a state by any instance in the context is not drawn again,
// so a second instance costs no warm-up at all.
//
// A WarmUp lives for one initialisation. It sets the state every pass draws with
// (blending, depth, stencil, culling and scissor off, all colour channels written) and
// gives back the framebuffer bindings, viewport, program, texture units and that state
// as it found them.
#pragma once

#include "ffgl/draw_state.h"
#include "ffgl/framebuffer.h"
#include "ffgl/fullscreen_quad.h"
#include "ffgl/shader.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace gpu {

// A texture the real pass binds: its unit, internal format and size (only whether each
// side is a power of two matters).
struct WarmTexture {
    int unit = 0;
    GLenum format = GL_RGBA8;
    int width = 1;
    int height = 1;
};

struct Size {
    int width = 0;
    int height = 0;
};

// A host's 32-bit sizes as GL's signed ones, each side at most 32768: beyond any GL's
// largest texture, so a texture asked for at that size fails cleanly, and never negative.
inline Size HostSize(uint32_t width, uint32_t height) {
    constexpr uint32_t kLargest = 1u << 15;
    return {static_cast<int>(width < kLargest ? width : kLargest), static_cast<int>(height < kLargest ? height : kLargest)};
}

// The sizes the frames after an initialisation will meet, as far as it can know them:
// worked out from the viewport the host announced (the host's input taken to be that
// big, as hosts make it, until a frame shows its storage to be of another power-of-two
// class), and the working size under every render scale choice.
struct WarmSizes {
    Size viewport;
    Size field;  // the analysis fields
    // Every size a frame input, a stabilised picture or a working-size target may have:
    // the viewport and each working size.
    std::vector<Size> pictures;
    // The host framebuffer's colour format (gpu/host_format.h): passes that draw into the
    // host's framebuffer are warmed into it.
    GLenum host = GL_RGBA8;
};

class WarmUp {
public:
    explicit WarmUp(const ffglex::FullscreenQuad& quad);
    ~WarmUp();
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;

    // Draws `program` (ready, its sampler units fixed) once into a scratch target with
    // one colour attachment per format of `targets`, with `textures` bound; `instances`
    // above 0 draws the quad instanced, as passes that place one quad per instance do, or,
    // with `points` above 0, that many points per instance, sized by the program, as
    // passes that draw points do (software GL makes its code for points apart); `blends`,
    // when given, blends the target's outputs in those states, as a pass that blends does
    // (software GL makes its code for each blend state apart). Skipped when the program
    // was drawn so before.
    void Draw(ffglex::Shader& program, std::initializer_list<GLenum> targets,
              const std::vector<WarmTexture>& textures, int instances = 0, int points = 0,
              const std::vector<ffglex::BlendState>& blends = {});

    // Copies a scratch target of format `from` into one of format `to` with
    // glBlitFramebuffer, as a pass that copies a picture of `size` into the host
    // framebuffer does: software GL draws such a copy between formats with a program of
    // its own, which samples the source (so its size class counts as a texture's does).
    void Copy(GLenum from, Size size, GLenum to);

    // Warm-up draws made by this process so far (tests see that a second instance makes none).
    static long DrawCount();

private:
    struct Scratch {
        GLenum format;
        bool potWidth, potHeight;
        ffglex::Framebuffer texture;
    };
    struct Target {
        std::vector<GLenum> formats;
        GLuint fbo = 0;
    };
    GLuint ScratchTexture(GLenum format, int width, int height);
    GLuint ScratchTarget(std::initializer_list<GLenum> formats);

    const ffglex::FullscreenQuad& quad;
    std::vector<std::unique_ptr<Scratch>> textures;
    std::vector<Target> targets;
    std::vector<std::unique_ptr<ffglex::Framebuffer>> attachments;

    // What is given back.
    GLint viewport[4] = {};
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    GLboolean blend = GL_FALSE, depth = GL_FALSE, stencil = GL_FALSE, cull = GL_FALSE, scissor = GL_FALSE,
              programPointSize = GL_FALSE;
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

// Whether a side of `size` texels is a power of two (1 counts).
inline bool IsPowerOfTwo(int size) { return size > 0 && (size & (size - 1)) == 0; }

}  // namespace gpu
