/*
 * Draws programs once into tiny scratch objects that match a real pass in formats and size
 * classes, and records each drawn combination on the program itself. The constructor saves the GL
 * state and sets the common one; Draw hashes its arguments, leaves early for a known key, and
 * otherwise collects scratch objects, binds them and draws. Scratch textures and targets are
 * cached for the object's life, so later draws share them. The destructor deletes them and
 * restores the saved state, so one GL context must stay current from construction to destruction.
 */
#include "gpu/warm_up.h"

#include "ffgl/scoped_bindings.h"

#include <algorithm>

namespace gpu {
namespace {

constexpr int kTargetSide = 4;  // a target's size is no part of the draw state
long drawCount = 0;

// FNV-1a over the parts of the draw state a warm-up stands for.
struct KeyHash {
    // Each part goes in as eight bytes, lowest first. The result depends on the order of the Add
    // calls, so callers must add the parts in a fixed order.
    uint64_t value = 1469598103934665603ull;
    void Add(uint64_t part) {
        for (int i = 0; i < 8; ++i) {
            value ^= (part >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};

void SetEnabled(GLenum capability, GLboolean on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

}  // namespace

WarmUp::WarmUp(const ffglex::FullscreenQuad& fullscreenQuad) : quad(fullscreenQuad) {
    // Everything is read before the first change further down, because the destructor can only
    // give back what is recorded here.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    blend = glIsEnabled(GL_BLEND);
    depth = glIsEnabled(GL_DEPTH_TEST);
    stencil = glIsEnabled(GL_STENCIL_TEST);
    cull = glIsEnabled(GL_CULL_FACE);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    programPointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    // The state every pass draws with.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

WarmUp::~WarmUp() {
    // The saved bindings go back before the scratch framebuffers are deleted: GL resets the
    // binding to 0 when a bound framebuffer is deleted.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    for (Target& target : targets)
        if (target.fbo != 0) glDeleteFramebuffers(1, &target.fbo);
    for (auto& attachment : attachments) attachment->Release();
    for (auto& scratch : textures) scratch->texture.Release();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    SetEnabled(GL_BLEND, blend);
    SetEnabled(GL_DEPTH_TEST, depth);
    SetEnabled(GL_STENCIL_TEST, stencil);
    SetEnabled(GL_CULL_FACE, cull);
    SetEnabled(GL_SCISSOR_TEST, scissor);
    SetEnabled(GL_PROGRAM_POINT_SIZE, programPointSize);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
}

long WarmUp::DrawCount() { return drawCount; }

GLuint WarmUp::ScratchTexture(GLenum format, int width, int height) {
    // Only the format and the two size classes are compared. A request for 1024 x 1080 makes a 2 x
    // 3 texture, and a later one for 512 x 600 in the same format gets that same texture.
    const bool potWidth = IsPowerOfTwo(width), potHeight = IsPowerOfTwo(height);
    for (const auto& scratch : textures)
        if (scratch->format == format && scratch->potWidth == potWidth && scratch->potHeight == potHeight)
            return scratch->texture.GetTexture();
    auto scratch = std::make_unique<Scratch>();
    scratch->format = format;
    scratch->potWidth = potWidth;
    scratch->potHeight = potHeight;
    // Made the way every target is made, so that it samples alike: 2 is a power of two, 3 not.
    if (!scratch->texture.Create(potWidth ? 2 : 3, potHeight ? 2 : 3, format)) return 0;
    textures.push_back(std::move(scratch));
    return textures.back()->texture.GetTexture();
}

GLuint WarmUp::ScratchTarget(std::initializer_list<GLenum> formats) {
    // The order of the formats matters, since it decides which colour attachment each one gets.
    const std::vector<GLenum> wanted(formats);
    for (const Target& target : targets)
        if (target.formats == wanted) return target.fbo;
    Target target;
    target.formats = wanted;
    std::vector<GLenum> buffers;
    glGenFramebuffers(1, &target.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    for (GLenum format : wanted) {
        auto attachment = std::make_unique<ffglex::Framebuffer>();
        // A format that cannot be made is skipped here, which leaves `buffers` shorter than
        // `wanted`; the check after the loop then rejects the whole target.
        if (!attachment->Create(kTargetSide, kTargetSide, format)) continue;
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);  // Create hands back what was bound before it
        const GLenum point = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(buffers.size());
        glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, attachment->GetTexture(), 0);
        buffers.push_back(point);
        attachments.push_back(std::move(attachment));
    }
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    if (buffers.size() != wanted.size() || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &target.fbo);
        target.fbo = 0;
    }
    // A failed target is kept too, with fbo 0, so the same formats are not tried again by this
    // object and Draw gives up on them at once.
    targets.push_back(target);
    return target.fbo;
}

void WarmUp::Copy(GLenum from, Size size, GLenum to) {
    // Made the way every target is made: 2 is a power of two, 3 not. Copied one to one.
    const int w = IsPowerOfTwo(size.width) ? 2 : 3, h = IsPowerOfTwo(size.height) ? 2 : 3;
    auto source = std::make_unique<ffglex::Framebuffer>();
    auto destination = std::make_unique<ffglex::Framebuffer>();
    const bool made = source->Create(w, h, from) && destination->Create(w, h, to);
    // The ids are read before the moves below leave both pointers empty. Both objects are stored
    // even when creation failed, so the destructor releases them either way.
    const GLuint read = source->GetGLID(), draw = destination->GetGLID();
    attachments.push_back(std::move(source));
    attachments.push_back(std::move(destination));
    if (!made) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void WarmUp::Draw(ffglex::Shader& program, std::initializer_list<GLenum> targetFormats,
                  const std::vector<WarmTexture>& bound, int instances, int points,
                  const std::vector<ffglex::BlendState>& blends) {
    if (!program.IsReady()) return;
    KeyHash key;
    for (GLenum format : targetFormats) key.Add(format);
    // Marks the end of the format list, whose length varies, so that a format and a texture entry
    // do not run together in the key.
    key.Add(0xFFFFu);
    // The unit sits from bit 40, the format from bit 8 and the size classes in the lowest two
    // bits. Unit 1 with GL_RGBA8 (0x8058) at 1920 x 1024 adds 0x10000805801: the width is not a
    // power of two, the height is.
    for (const WarmTexture& t : bound)
        key.Add((static_cast<uint64_t>(t.unit) << 40) | (static_cast<uint64_t>(t.format) << 8) |
                (IsPowerOfTwo(t.width) ? 2u : 0u) | (IsPowerOfTwo(t.height) ? 1u : 0u));
    // Only zero or more than zero enters the key, so 5 and 500 instances count as the same draw.
    key.Add(instances > 0 ? 1u : 0u);
    key.Add(points > 0 ? 1u : 0u);
    for (const ffglex::BlendState& b : blends) {
        key.Add((static_cast<uint64_t>(b.colourEquation) << 32) | b.alphaEquation);
        key.Add((static_cast<uint64_t>(b.sourceColour) << 32) | b.destinationColour);
        key.Add((static_cast<uint64_t>(b.sourceAlpha) << 32) | b.destinationAlpha);
    }
    if (program.IsWarmFor(key.value)) return;

    // Made before anything is bound: making a texture uses the active unit.
    const GLuint fbo = ScratchTarget(targetFormats);
    std::vector<GLuint> names;
    for (const WarmTexture& t : bound) names.push_back(ScratchTexture(t.format, t.width, t.height));
    // Returns without marking the program, so a later warm-up may try this combination again.
    if (fbo == 0 || std::find(names.begin(), names.end(), 0u) != names.end()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kTargetSide, kTargetSide);
    {
        ffglex::ScopedShaderBinding use(program.GetGLID());
        ffglex::ScopedTextureUnits units;
        size_t i = 0;
        for (const WarmTexture& t : bound) units.Bind(t.unit, names[i++]);
        ffglex::SetBlending(blends);
        // Points are drawn only together with instances; with `instances` at 0 the plain quad is
        // drawn whatever `points` says.
        if (instances > 0 && points > 0) {
            glEnable(GL_PROGRAM_POINT_SIZE);
            quad.DrawPointsInstanced(points, instances);
        } else if (instances > 0)
            quad.DrawInstanced(instances);
        else
            quad.Draw();
        // Every pass that does not blend sets the draw state first; the rest of the
        // warm-up draws as they do.
        if (!blends.empty()) ffglex::SetDrawState();
    }
    // Marked only once the draw has been issued, so the early returns above never count as warm.
    program.MarkWarmFor(key.value);
    ++drawCount;
}

}  // namespace gpu
