// Prints what one of the GStreamer element's picture conversions costs at 1920x1080, in
// milliseconds of processor time (software GL's threads included), beside the cheapest
// full-frame pass a shader can make (each texel fetched and written as it is), a clear, and
// a frame copied into a texture from memory and from a pixel buffer (as GStreamer uploads
// a frame glupload wrapped, when the element first reads it; inside gst-launch-1.0 that
// upload has cost far more than these copies, see bench_gstreamer_element's identity
// filter). The element pays a conversion twice a frame.
// Each figure is the least of seven rounds of ten, each round ended by glFinish: on a
// shared machine other work only ever adds to a round's time.
//
// usage: bench_picture_conversion
#include "gstreamer/picture_conversion.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/gl_program.h"
#include "hostkit/headless_gl.h"
#include "hostkit/host_frame.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

double ProcessMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double MsEach(const std::function<void()>& pass) {
    constexpr int kPasses = 10;
    std::vector<double> rounds;
    for (int round = 0; round < 7; ++round) {
        glFinish();
        const double start = ProcessMs();
        for (int i = 0; i < kPasses; ++i) {
            pass();
            glFlush();
        }
        glFinish();
        rounds.push_back((ProcessMs() - start) / kPasses);
    }
    return *std::min_element(rounds.begin(), rounds.end());
}

const char* const kCopyVertex = R"(#version 410 core
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kCopyFragment = R"(#version 410 core
uniform sampler2D source;
out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }
)";

}  // namespace

int main() {
    HeadlessGLContext context;
    HostFramebuffer source, destination;
    PictureConversion conversion;
    std::string error;
    if (!context.Create(&error) || !source.Create(kWidth, kHeight, &error) ||
        !destination.Create(kWidth, kHeight, &error) || !conversion.Create(&error)) {
        std::fprintf(stderr, "bench_picture_conversion: %s\n", error.c_str());
        return 1;
    }
    // Varied alpha, so that no pixel takes a short way through the arithmetic.
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4u);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37u + i / 4099u);
    glBindTexture(GL_TEXTURE_2D, source.ColourTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    const GLuint copy = BuildProgram(kCopyVertex, kCopyFragment, "the copy's program", &error);
    if (copy == 0) {
        std::fprintf(stderr, "bench_picture_conversion: %s\n", error.c_str());
        return 1;
    }
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    destination.BindAndClear();

    std::printf("renderer: %s\n%ux%u, processor ms per pass (least of 7 rounds of 10)\n",
                HeadlessGLContext::RendererText().c_str(), kWidth, kHeight);
    std::printf("%-40s %8.2f\n", "conversion to FFGL",
                MsEach([&] { conversion.Draw(source.ColourTexture(), PictureConversion::Direction::kToFfgl); }));
    std::printf("%-40s %8.2f\n", "conversion from FFGL",
                MsEach([&] { conversion.Draw(source.ColourTexture(), PictureConversion::Direction::kFromFfgl); }));
    std::printf("%-40s %8.2f\n", "copy pass (texelFetch, no arithmetic)", MsEach([&] {
                    glUseProgram(copy);
                    glBindTexture(GL_TEXTURE_2D, source.ColourTexture());
                    glBindVertexArray(vertexArray);
                    glDrawArrays(GL_TRIANGLES, 0, 3);
                    glBindVertexArray(0);
                    glBindTexture(GL_TEXTURE_2D, 0);
                    glUseProgram(0);
                }));
    static const GLfloat kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::printf("%-40s %8.2f\n", "clear", MsEach([&] { glClearBufferfv(GL_COLOR, 0, kTransparent); }));
    std::printf("%-40s %8.2f\n", "a frame copied in from memory", MsEach([&] {
                    glBindTexture(GL_TEXTURE_2D, source.ColourTexture());
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                    glBindTexture(GL_TEXTURE_2D, 0);
                }));
    GLuint pixelBuffer = 0;
    glGenBuffers(1, &pixelBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixelBuffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(pixels.size()), pixels.data(), GL_STREAM_DRAW);
    std::printf("%-40s %8.2f\n", "a frame copied in from a pixel buffer", MsEach([&] {
                    glBindTexture(GL_TEXTURE_2D, source.ColourTexture());
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                    glBindTexture(GL_TEXTURE_2D, 0);
                }));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &pixelBuffer);

    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(copy);
    conversion.Destroy();
    return 0;
}
