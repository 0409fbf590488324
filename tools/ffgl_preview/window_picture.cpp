/*
 * Draws a premultiplied texture into the window's default framebuffer and copies that framebuffer
 * back into an image. Both public Show calls reduce their source to a texture with a visible size
 * and a storage size, and the private Show clears, places and draws it. FitPicture decides the
 * placement, which is kept in placed_ with its origin moved to the top left. Create must have
 * succeeded before a picture appears; until then a Show call only clears the window and records
 * the placement.
 */
#include "ffgl_preview/window_picture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hostkit/gl_program.h"
#include "hostkit/host_frame.h"
#include "media/contact_sheet.h"

namespace {

// One triangle strip over the viewport, which is set to the picture's rectangle.
const char* const kVertexShader = R"(#version 410 core
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The premultiplied picture over the backdrop: colour + (1 - alpha) x backdrop. At its own
// size each pixel is fetched as it is, so that the window shows exactly what was drawn.
const char* const kFragmentShader = R"(#version 410 core
uniform sampler2D picture;
uniform ivec4 rect;      // x, y, width, height in window pixels, bottom-left origin
uniform vec2 maxUV;      // the visible part of the texture's storage
uniform vec3 checker;    // square side in pixels, light and dark grey; side 0: black
uniform bool exact;      // drawn at its own size
out vec4 colour;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - rect.xy;
    vec4 pm = exact ? texelFetch(picture, p, 0)
                    : texture(picture, (vec2(p) + 0.5) / vec2(rect.zw) * maxUV);
    float under = 0.0;
    if (checker.x > 0.0) {
        int side = int(checker.x);
        int fromTop = rect.w - 1 - p.y;
        under = ((p.x / side + fromTop / side) % 2 == 0) ? checker.y : checker.z;
    }
    colour = vec4(pm.rgb + (1.0 - pm.a) * vec3(under), 1.0);
}
)";

}  // namespace

// The smaller of the two ratios wins, so the whole picture fits. 1920x1080 in an area of 960x800
// gives min(0.5, 0.74) = 0.5, so 960x540 at x 0, y 130. An empty picture returns the zero
// rectangle before anything is divided by its size.
PictureRect FitPicture(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t areaWidth, uint32_t areaHeight) {
    PictureRect rect;
    if (pictureWidth == 0 || pictureHeight == 0) return rect;
    const double scale = std::min(static_cast<double>(areaWidth) / pictureWidth,
                                  static_cast<double>(areaHeight) / pictureHeight);
    // At least one pixel each way: 1000x1 in 100x100 scales by 0.1, and its height of 0.1 would
    // otherwise round to 0.
    rect.width = std::max(1, static_cast<int32_t>(pictureWidth * scale + 0.5));
    rect.height = std::max(1, static_cast<int32_t>(pictureHeight * scale + 0.5));
    rect.x = (static_cast<int32_t>(areaWidth) - rect.width) / 2;
    rect.y = (static_cast<int32_t>(areaHeight) - rect.height) / 2;
    return rect;
}

// Starts from Destroy, so a second call replaces the GL objects instead of leaking them. On
// failure program_ is 0, which Show tests before drawing.
bool WindowPicture::Create(std::string* error) {
    Destroy();
    program_ = BuildProgram(kVertexShader, kFragmentShader, "the window's picture program", error);
    if (program_ == 0) return false;
    rectLocation_ = glGetUniformLocation(program_, "rect");
    maxUVLocation_ = glGetUniformLocation(program_, "maxUV");
    checkerLocation_ = glGetUniformLocation(program_, "checker");
    exactLocation_ = glGetUniformLocation(program_, "exact");
    glGenVertexArrays(1, &vertexArray_);
    // Filtering is the window's choice: a sampler object, so the textures keep their own.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

// The destructor does not do this, so the owner must call it while the context is current. The
// tests for 0 mean that an object never created makes no GL call here, and the zeroing makes a
// repeated call harmless.
void WindowPicture::Destroy() {
    if (program_ != 0) glDeleteProgram(program_);
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    if (sampler_ != 0) glDeleteSamplers(1, &sampler_);
    program_ = vertexArray_ = sampler_ = 0;
}

void WindowPicture::ShowFramebuffer(const HostFramebuffer& source, uint32_t areaWidth, uint32_t areaHeight,
                                    uint32_t windowWidth, uint32_t windowHeight) {
    Show(source.ColourTexture(), source.Width(), source.Height(), source.Width(), source.Height(), areaWidth,
         areaHeight, windowWidth, windowHeight);
}

void WindowPicture::ShowTexture(const ffgl::Texture& texture, uint32_t areaWidth, uint32_t areaHeight,
                                uint32_t windowWidth, uint32_t windowHeight) {
    // The visible picture is the storage's bottom-left corner.
    Show(texture.handle, texture.width, texture.height, std::max(texture.hardwareWidth, texture.width),
         std::max(texture.hardwareHeight, texture.height), areaWidth, areaHeight, windowWidth, windowHeight);
}

// Works in two vertical directions: rect counts from the window's bottom for GL, placed_ from its
// top for callers. In a window 800 high with an area of 960x600, a 1920x1080 picture becomes
// 960x540 with y 30 in the area; rect.y is then 30 + 200 = 230, and placed_.y is 800 - 230 - 540 =
// 30.
void WindowPicture::Show(uint32_t texture, uint32_t width, uint32_t height, uint32_t storageWidth,
                         uint32_t storageHeight, uint32_t areaWidth, uint32_t areaHeight, uint32_t windowWidth,
                         uint32_t windowHeight) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(windowWidth), static_cast<GLsizei>(windowHeight));
    // Cleared by value: the clear colour stays whatever the plug-in or the UI set.
    static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, kBlack);
    PictureRect rect = FitPicture(width, height, areaWidth, areaHeight);
    // The area is the window's top-left part; GL counts from the bottom.
    rect.y += static_cast<int32_t>(windowHeight) - static_cast<int32_t>(areaHeight);
    placed_ = rect;
    placed_.y = static_cast<int32_t>(windowHeight) - rect.y - rect.height;
    if (program_ == 0 || texture == 0) return;
    // Compares the rounded size, so the shader fetches single texels only when picture and
    // rectangle match pixel for pixel; otherwise it samples with filtering.
    const bool exact = rect.width == static_cast<int32_t>(width) && rect.height == static_cast<int32_t>(height);
    glViewport(rect.x, rect.y, rect.width, rect.height);
    glUseProgram(program_);
    glUniform4i(rectLocation_, rect.x, rect.y, rect.width, rect.height);
    // Scales coordinates to the used part of the storage: 640 visible columns in 1024 stored ones
    // give 0.625, so sampling ends where the picture does.
    glUniform2f(maxUVLocation_, static_cast<float>(width) / static_cast<float>(storageWidth),
                static_cast<float>(height) / static_cast<float>(storageHeight));
    glUniform3f(checkerLocation_, checker_ ? static_cast<float>(kCheckerSquare) : 0.0f, kCheckerLight / 255.0f,
                kCheckerDark / 255.0f);
    glUniform1i(exactLocation_, exact ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, sampler_);
    // The corners come from gl_VertexID and no attribute is read, but a core profile still needs a
    // vertex array bound to draw.
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    // A sampler left on unit 0 would override the filtering of whatever texture is bound there
    // next.
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glViewport(0, 0, static_cast<GLsizei>(windowWidth), static_cast<GLsizei>(windowHeight));
}

// Call it after drawing and before the buffers are swapped, since a swap leaves the back buffer's
// contents undefined.
Image WindowPicture::ReadWindow(uint32_t windowWidth, uint32_t windowHeight) {
    Image image;
    image.width = windowWidth;
    image.height = windowHeight;
    const size_t rowBytes = size_t{windowWidth} * 4u;
    std::vector<uint8_t> bottomFirst(rowBytes * windowHeight);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    // Rows are packed without padding to match rowBytes. With an alignment of 8, a window 3 pixels
    // wide would have its 12-byte rows padded to 16, and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(windowWidth), static_cast<GLsizei>(windowHeight), GL_RGBA,
                 GL_UNSIGNED_BYTE, bottomFirst.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    image.pixels.resize(bottomFirst.size());
    for (uint32_t row = 0; row < windowHeight; ++row)
        std::memcpy(&image.pixels[row * rowBytes], &bottomFirst[(windowHeight - 1u - row) * rowBytes], rowBytes);
    // The window is opaque whatever its alpha channel holds.
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}
