/*
 * Reads a broad set of OpenGL context state into a flat list of (what, where, value) settings, and
 * builds capture, check and restore on that list. A capture keeps the settings that differ from
 * GL's defaults. A later check or restore reads the list again, pairs each entry with its captured
 * value or else the default, and groups neighbours of one kind. Groups that differ are then turned
 * into sentences or into GL calls. Framebuffer bindings and the viewport travel beside the list in
 * their own fields. Everything acts on the current context, so a capture is meaningful for that
 * context alone.
 */
#include "hostkit/gl_state_check.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using Setting = HostGLState::Setting;

// digits is a minimum width: 0x1F with 4 gives "0x001F", and a wider value is not cut. With digits
// at 8 or less the longest text is 10 characters plus the terminator, which fits the 16 bytes.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// value starts at 0 because glGetIntegerv writes nothing when it raises an error: a name the
// context does not know reads as 0, and the error flag stays set for the next glGetError. Names
// that yield several integers must not be read this way, since they would write past value.
GLint GetInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Each kind of state gets its own table because GL reuses numbers: 0 is GL_ZERO as a blend factor
// but GL_NONE elsewhere, so one shared table could give the wrong name.
struct NamedEnum {
    GLenum value;
    const char* name;
};

// A value the table lacks still shows up, as at least four hex digits, so an unlisted enum makes a
// message harder to read but does not hide the deviation.
std::string EnumName(int64_t value, const NamedEnum* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (static_cast<int64_t>(table[i].value) == value) return table[i].name;
    return Hex(static_cast<uint32_t>(value), 4);
}

const NamedEnum kBlendFactors[] = {
    {GL_ZERO, "GL_ZERO"},
    {GL_ONE, "GL_ONE"},
    {GL_SRC_COLOR, "GL_SRC_COLOR"},
    {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
    {GL_DST_COLOR, "GL_DST_COLOR"},
    {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
    {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
    {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
    {GL_DST_ALPHA, "GL_DST_ALPHA"},
    {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
    {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
    {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
    {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
};

const NamedEnum kBlendEquations[] = {
    {GL_FUNC_ADD, "GL_FUNC_ADD"},
    {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
    {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
    {GL_MIN, "GL_MIN"},
    {GL_MAX, "GL_MAX"},
};

// Describe passes the row counts of this table and the three below as literal 3, 3, 2 and 2.
// Adding a row means raising the number there as well, or the new value prints as hex.
const NamedEnum kPolygonModes[] = {{GL_FILL, "GL_FILL"}, {GL_LINE, "GL_LINE"}, {GL_POINT, "GL_POINT"}};
const NamedEnum kFaces[] = {{GL_FRONT, "GL_FRONT"}, {GL_BACK, "GL_BACK"}, {GL_FRONT_AND_BACK, "GL_FRONT_AND_BACK"}};
const NamedEnum kWindings[] = {{GL_CCW, "GL_CCW"}, {GL_CW, "GL_CW"}};
const NamedEnum kProvokingVertices[] = {{GL_FIRST_VERTEX_CONVENTION, "GL_FIRST_VERTEX_CONVENTION"},
                                        {GL_LAST_VERTEX_CONVENTION, "GL_LAST_VERTEX_CONVENTION"}};

// Reading and writing need different enums: glGetIntegerv is asked for GL_TEXTURE_BINDING_2D,
// while glBindTexture takes GL_TEXTURE_2D. The binding also serves as the setting's `what`, and
// the target is found from it when the binding is put back.
struct Target {
    GLenum binding;  // what GL is asked
    GLenum target;   // what is bound to
    const char* name;
};

// ReadState walks this table, and Describe and PutBack search it, so one row is enough for a
// target to be read on each unit, reported and restored.
const Target kTextureTargets[] = {
    {GL_TEXTURE_BINDING_1D, GL_TEXTURE_1D, "GL_TEXTURE_1D"},
    {GL_TEXTURE_BINDING_2D, GL_TEXTURE_2D, "GL_TEXTURE_2D"},
    {GL_TEXTURE_BINDING_3D, GL_TEXTURE_3D, "GL_TEXTURE_3D"},
    {GL_TEXTURE_BINDING_1D_ARRAY, GL_TEXTURE_1D_ARRAY, "GL_TEXTURE_1D_ARRAY"},
    {GL_TEXTURE_BINDING_2D_ARRAY, GL_TEXTURE_2D_ARRAY, "GL_TEXTURE_2D_ARRAY"},
    {GL_TEXTURE_BINDING_RECTANGLE, GL_TEXTURE_RECTANGLE, "GL_TEXTURE_RECTANGLE"},
    {GL_TEXTURE_BINDING_CUBE_MAP, GL_TEXTURE_CUBE_MAP, "GL_TEXTURE_CUBE_MAP"},
    {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY"},
    {GL_TEXTURE_BINDING_BUFFER, GL_TEXTURE_BUFFER, "GL_TEXTURE_BUFFER"},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE"},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, "GL_TEXTURE_2D_MULTISAMPLE_ARRAY"},
};

// The element buffer is vertex-array state and is read separately.
const Target kBufferTargets[] = {
    {GL_ARRAY_BUFFER_BINDING, GL_ARRAY_BUFFER, "GL_ARRAY_BUFFER"},
    {GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER, "GL_UNIFORM_BUFFER"},
    {GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER, "GL_PIXEL_PACK_BUFFER"},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER, "GL_PIXEL_UNPACK_BUFFER"},
    {GL_DRAW_INDIRECT_BUFFER_BINDING, GL_DRAW_INDIRECT_BUFFER, "GL_DRAW_INDIRECT_BUFFER"},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER, "GL_TRANSFORM_FEEDBACK_BUFFER"},
};

// Switched with glEnable; all off by default except dithering and multisampling.
struct Capability {
    GLenum cap;
    const char* name;
    // Chooses the verb in the message: "sRGB writes are enabled", but "depth test is enabled".
    bool plural;
    bool byDefault;
};

// GL_BLEND and GL_SCISSOR_TEST are not listed because they are held per draw buffer and per
// viewport and are read with glIsEnabledi. A row added here is read, given its default, described
// and restored without further code.
const Capability kCapabilities[] = {
    {GL_CULL_FACE, "face culling", false, false},
    {GL_DEPTH_TEST, "depth test", false, false},
    {GL_STENCIL_TEST, "stencil test", false, false},
    {GL_COLOR_LOGIC_OP, "colour logic op", false, false},
    {GL_RASTERIZER_DISCARD, "rasterizer discard", false, false},
    {GL_FRAMEBUFFER_SRGB, "sRGB writes", true, false},
    {GL_PRIMITIVE_RESTART, "primitive restart", false, false},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, "alpha to coverage", false, false},
    {GL_SAMPLE_ALPHA_TO_ONE, "alpha to one", false, false},
    {GL_SAMPLE_COVERAGE, "sample coverage", false, false},
    {GL_SAMPLE_MASK, "sample mask", false, false},
    {GL_SAMPLE_SHADING, "sample shading", false, false},
    {GL_POLYGON_OFFSET_FILL, "polygon offset (fill)", false, false},
    {GL_POLYGON_OFFSET_LINE, "polygon offset (line)", false, false},
    {GL_POLYGON_OFFSET_POINT, "polygon offset (point)", false, false},
    {GL_DEPTH_CLAMP, "depth clamp", false, false},
    {GL_PROGRAM_POINT_SIZE, "program point size", false, false},
    {GL_TEXTURE_CUBE_MAP_SEAMLESS, "seamless cube map filtering", false, false},
    {GL_LINE_SMOOTH, "line smoothing", false, false},
    {GL_POLYGON_SMOOTH, "polygon smoothing", false, false},
    {GL_DITHER, "dithering", false, true},
    {GL_MULTISAMPLE, "multisampling", false, true},
};

// The begin/end query kinds (a timestamp is recorded, never begun): one running across a
// return to the host makes the host's own query of that kind fail.
const NamedEnum kQueryTargets[] = {
    {GL_TIME_ELAPSED, "GL_TIME_ELAPSED"},
    {GL_SAMPLES_PASSED, "GL_SAMPLES_PASSED"},
    {GL_ANY_SAMPLES_PASSED, "GL_ANY_SAMPLES_PASSED"},
    {GL_PRIMITIVES_GENERATED, "GL_PRIMITIVES_GENERATED"},
    {GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, "GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN"},
};

// Per-draw-buffer state beside the blend enable, with GL's defaults.
struct BlendItem {
    // Used both as the name glGetIntegeri_v is asked for and as the setting's `what`.
    GLenum name;
    GLenum byDefault;
    const char* what;
    const NamedEnum* table;
    size_t count;
};

// The counts 5 and 13 repeat the sizes of kBlendEquations and kBlendFactors. Too small a count
// makes the last names print as hex, and too large a one reads past the table.
const BlendItem kBlendItems[] = {
    {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD, "blend equation (colour)", kBlendEquations, 5},
    {GL_BLEND_EQUATION_ALPHA, GL_FUNC_ADD, "blend equation (alpha)", kBlendEquations, 5},
    {GL_BLEND_SRC_RGB, GL_ONE, "blend source factor (colour)", kBlendFactors, 13},
    {GL_BLEND_SRC_ALPHA, GL_ONE, "blend source factor (alpha)", kBlendFactors, 13},
    {GL_BLEND_DST_RGB, GL_ZERO, "blend destination factor (colour)", kBlendFactors, 13},
    {GL_BLEND_DST_ALPHA, GL_ZERO, "blend destination factor (alpha)", kBlendFactors, 13},
};

constexpr int64_t kAllChannels = 0xF;  // colour write mask bits: R 1, G 2, B 4, A 8
// Stencil write masks are compared over 8 bits, the deepest stencil buffer there is:
// drivers differ in how they report "all ones" beyond that.
constexpr int64_t kStencilBits = 0xFF;

int64_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Inverse of FloatBits. The narrowing loses nothing, because FloatBits leaves the upper 32 bits
// clear.
float BitsFloat(int64_t bits) {
    const uint32_t b = static_cast<uint32_t>(bits);
    float value = 0.0f;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

// A null result means "not a plain capability". Describe and PutBack use that as the condition for
// choosing a branch.
const Capability* FindCapability(uint32_t what) {
    for (const Capability& c : kCapabilities)
        if (c.cap == what) return &c;
    return nullptr;
}

const BlendItem* FindBlendItem(uint32_t what) {
    for (const BlendItem& b : kBlendItems)
        if (b.name == what) return &b;
    return nullptr;
}

// Searches by binding, not by target, because the binding is what a setting carries. Null tells
// the caller that the state is of another kind.
const Target* FindTarget(const Target* table, size_t count, uint32_t binding) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].binding == binding) return &table[i];
    return nullptr;
}

// GL_CLIP_DISTANCE0 + i names clip distance i; no other state read here lies in that range.
constexpr GLint kClipDistanceNames = 32;

// With a count of 32, GL_CLIP_DISTANCE0 + 5 is accepted and GL_CLIP_DISTANCE0 + 32 is not. The
// upper bound is exclusive.
bool IsClipDistance(uint32_t what, GLint count) {
    return what >= GL_CLIP_DISTANCE0 && what < GL_CLIP_DISTANCE0 + static_cast<uint32_t>(count);
}

// Capture drops settings equal to this value and ExpectedValue fills them in again, so both have
// to use the same function. There is no `where` parameter: one default serves every index of a
// kind.
int64_t DefaultValue(uint32_t what) {
    switch (what) {
    case GL_POLYGON_MODE: return GL_FILL;
    case GL_FRONT_FACE: return GL_CCW;
    case GL_CULL_FACE_MODE: return GL_BACK;
    case GL_PROVOKING_VERTEX: return GL_LAST_VERTEX_CONVENTION;
    case GL_DEPTH_WRITEMASK: return 1;
    case GL_STENCIL_WRITEMASK:
    case GL_STENCIL_BACK_WRITEMASK: return kStencilBits;
    case GL_COLOR_WRITEMASK: return kAllChannels;
    default: break;
    }
    if (const Capability* c = FindCapability(what)) return c->byDefault ? 1 : 0;
    if (const BlendItem* b = FindBlendItem(what)) return b->byDefault;
    return 0;  // names, indices, flags that are off, the clear colour's channels
}

// Everything the check looks at, in report order, read from the current context.
std::vector<Setting> ReadState() {
    // The order of the add calls matters twice: it is the order of the report, and CompareWith
    // merges only neighbours with the same `what` into a group.
    std::vector<Setting> s;
    const auto add = [&s](uint32_t what, uint32_t where, int64_t value) { s.push_back({what, where, value}); };

    add(GL_CURRENT_PROGRAM, 0, GetInt(GL_CURRENT_PROGRAM));

    // The loop below switches units, so the original is kept in GL's form to be put back after it.
    // The setting holds the plain index instead: GL_TEXTURE3 is stored as 3.
    const GLint activeUnit = GetInt(GL_ACTIVE_TEXTURE);
    add(GL_ACTIVE_TEXTURE, 0, activeUnit - GL_TEXTURE0);
    const GLint units = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    // Texture bindings belong to the active unit, so each unit must be made active before it is
    // read. That takes 12 reads per unit, 11 targets and the sampler; with 80 units this comes to
    // 960.
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        for (const Target& t : kTextureTargets) add(t.binding, static_cast<uint32_t>(unit), GetInt(t.binding));
        add(GL_SAMPLER_BINDING, static_cast<uint32_t>(unit), GetInt(GL_SAMPLER_BINDING));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));

    for (const Target& b : kBufferTargets) add(b.binding, 0, GetInt(b.binding));
    const GLint vertexArray = GetInt(GL_VERTEX_ARRAY_BINDING);
    add(GL_VERTEX_ARRAY_BINDING, 0, vertexArray);
    // The element buffer binding is part of the bound vertex array. With array 4 bound, two
    // settings result, at where 4 and where 0; with array 0 bound, just the second. Binding array
    // 4 again afterwards keeps the read from changing what it measures.
    if (vertexArray != 0) {
        add(GL_ELEMENT_ARRAY_BUFFER_BINDING, static_cast<uint32_t>(vertexArray), GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING));
        // Array 0's too, because that is where the host draws from.
        glBindVertexArray(0);
    }
    add(GL_ELEMENT_ARRAY_BUFFER_BINDING, 0, GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    if (vertexArray != 0) glBindVertexArray(static_cast<GLuint>(vertexArray));

    // GL_POLYGON_MODE can return two integers, front then back, so GetInt with its single integer
    // would be too small. where is 0 for front and 1 for back, and PutBack relies on both items
    // being present in that order.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    add(GL_POLYGON_MODE, 0, polygonMode[0]);
    add(GL_POLYGON_MODE, 1, polygonMode[1]);
    add(GL_FRONT_FACE, 0, GetInt(GL_FRONT_FACE));
    add(GL_CULL_FACE_MODE, 0, GetInt(GL_CULL_FACE_MODE));
    for (const Capability& c : kCapabilities) add(c.cap, 0, glIsEnabled(c.cap) ? 1 : 0);
    const GLint clipDistances = GetInt(GL_MAX_CLIP_DISTANCES);
    for (GLint i = 0; i < clipDistances; ++i) {
        const GLenum cap = static_cast<GLenum>(GL_CLIP_DISTANCE0 + i);
        add(cap, 0, glIsEnabled(cap) ? 1 : 0);
    }
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    add(GL_DEPTH_WRITEMASK, 0, depthWrites ? 1 : 0);
    // The mask is applied at reading, so captured and current values are trimmed alike: an
    // all-ones mask reported as -1 or as 0x7FFFFFFF becomes 0xFF in both cases.
    add(GL_STENCIL_WRITEMASK, 0, GetInt(GL_STENCIL_WRITEMASK) & kStencilBits);
    add(GL_STENCIL_BACK_WRITEMASK, 0, GetInt(GL_STENCIL_BACK_WRITEMASK) & kStencilBits);
    add(GL_PROVOKING_VERTEX, 0, GetInt(GL_PROVOKING_VERTEX));

    // A limit the context does not know comes back from GetInt as 0, and the loop then reads
    // nothing.
    const GLuint viewports = static_cast<GLuint>(GetInt(GL_MAX_VIEWPORTS));
    for (GLuint i = 0; i < viewports; ++i) add(GL_SCISSOR_TEST, i, glIsEnabledi(GL_SCISSOR_TEST, i) ? 1 : 0);

    const GLuint drawBuffers = static_cast<GLuint>(GetInt(GL_MAX_DRAW_BUFFERS));
    for (GLuint i = 0; i < drawBuffers; ++i) add(GL_BLEND, i, glIsEnabledi(GL_BLEND, i) ? 1 : 0);
    // Items outside, buffers inside: this keeps all draw buffers of one item next to each other,
    // so they form one group. With the loops swapped, each buffer would get a group of its own,
    // and PutBackBlending, which takes the first group of a kind, would see buffer 0 alone.
    for (const BlendItem& b : kBlendItems)
        for (GLuint i = 0; i < drawBuffers; ++i) {
            GLint value = 0;
            glGetIntegeri_v(b.name, i, &value);
            add(b.name, i, value);
        }
    for (GLuint i = 0; i < drawBuffers; ++i) {
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleani_v(GL_COLOR_WRITEMASK, i, mask);
        // Packs the four flags into one value: red and blue on, green and alpha off gives 1 | 4 =
        // 5.
        add(GL_COLOR_WRITEMASK, i, (mask[0] ? 1 : 0) | (mask[1] ? 2 : 0) | (mask[2] ? 4 : 0) | (mask[3] ? 8 : 0));
    }

    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // One setting per channel, with the channel as where. Colour and PutBack expect the four to
    // arrive together, in the order R, G, B, A.
    for (uint32_t c = 0; c < 4; ++c) add(GL_COLOR_CLEAR_VALUE, c, FloatBits(clear[c]));

    for (const NamedEnum& target : kQueryTargets) {
        // Receives the name of the query now running on this target, or 0 when there is none.
        GLint running = 0;
        glGetQueryiv(target.value, GL_CURRENT_QUERY, &running);
        add(target.value, 0, running);
    }
    return s;
}

// A miss is an answer, not an error: capture leaves out whatever equals the default, so a pair
// absent from nonDefault was at its default when the host was captured.
int64_t ExpectedValue(const HostGLState& host, const Setting& now) {
    for (const Setting& s : host.nonDefault)
        if (s.what == now.what && s.where == now.where) return s.value;
    return DefaultValue(now.what);
}

// One piece of state as it is and as the host expects it.
struct Compared {
    uint32_t where;
    int64_t now;
    int64_t expected;
    bool differs() const { return now != expected; }
};

// All pieces of one kind of state (one `what`), in reading order.
struct Group {
    uint32_t what;
    // Holds one item for state of the whole context, one per index for draw buffers and viewports,
    // two for the polygon mode and four for the clear colour. CompareWith creates a group together
    // with its first item, so it is not empty.
    std::vector<Compared> items;
    // Describe and PutBack are called after this has returned true. For kinds with a single item
    // they therefore use items[0] without asking again whether it differs.
    bool AnyDiffers() const {
        for (const Compared& c : items)
            if (c.differs()) return true;
        return false;
    }
    // Returns the expected value whether or not the item differs, and otherwise when the group has
    // no item for that index.
    int64_t ExpectedAt(uint32_t where, int64_t otherwise) const {
        for (const Compared& c : items)
            if (c.where == where) return c.expected;
        return otherwise;
    }
};

// Reads the context afresh on each call. The result is a snapshot, so GL calls made while walking
// it do not alter the groups.
std::vector<Group> CompareWith(const HostGLState& host) {
    std::vector<Group> groups;
    for (const Setting& now : ReadState()) {
        // Looks back at the last group only, so a kind ends up in one group only if it was read in
        // one run. Textures and samplers are read unit by unit and interleaved, so each of their
        // groups has a single item and several groups share a `what`.
        if (groups.empty() || groups.back().what != now.what) groups.push_back({now.what, {}});
        groups.back().items.push_back({now.where, now.value, ExpectedValue(host, now)});
    }
    return groups;
}

// Per-draw-buffer and per-viewport state is collected per index and reported once per
// kind: a plug-in that calls glEnable(GL_BLEND) changes every draw buffer in one go.
class IndexedProblems {
public:
    // count is how many indices exist, not how many are wrong. ReportTo compares against it to
    // recognise a problem that is present everywhere.
    IndexedProblems(const char* what, size_t count) : what_(what), count_(count) {}

    // Entries are matched by their whole text, so indices join up only when both the actual and
    // the expected state read the same. Two draw buffers with different wrong factors give two
    // lines. First-seen order is kept.
    void Add(const std::string& problem, uint32_t index) {
        for (auto& entry : entries_)
            if (entry.first == problem) {
                entry.second.push_back(index);
                return;
            }
        entries_.push_back({problem, {index}});
    }

    // With 8 draw buffers, a problem on all 8 or on buffer 0 alone is reported without a suffix.
    // One on 1 and 2 ends in " on draw buffers 1, 2", and one on 3 alone in " on draw buffer 3".
    void ReportTo(std::vector<std::string>* problems) const {
        for (const auto& entry : entries_) {
            const std::vector<uint32_t>& indices = entry.second;
            const bool everywhere = indices.size() == count_;
            if (everywhere || (indices.size() == 1 && indices[0] == 0)) {
                problems->push_back(entry.first);
                continue;
            }
            std::string list;
            for (size_t i = 0; i < indices.size(); ++i) list += (i ? ", " : "") + std::to_string(indices[i]);
            problems->push_back(entry.first + " on " + what_ + (indices.size() > 1 ? "s " : " ") + list);
        }
    }

private:
    std::string what_;
    size_t count_;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> entries_;
};

// "program 5 is current (expected none)", "no texture is bound to GL_TEXTURE_2D on unit 3
// (expected 7)": a bound object as it is, and what the host had when that was another.
std::string Bound(const char* noun, const std::string& where, const Compared& c, bool noneExpected) {
    // Callers pass bindings that differ, so when now is 0 expected is a real name and can be
    // printed as it is.
    if (c.now == 0) return std::string("no ") + noun + where + " (expected " + std::to_string(c.expected) + ")";
    // With 4 bound where the host had 7, the text ends in "(expected 7)". With 0 expected, the
    // suffix appears only if noneExpected is set; otherwise the statement that something is bound
    // stands alone.
    std::string text = std::string(noun) + " " + std::to_string(c.now) + where;
    if (c.expected != 0) text += " (expected " + std::to_string(c.expected) + ")";
    else if (noneExpected) text += " (expected none)";
    return text;
}

std::string OnOff(bool on) { return on ? "enabled" : "disabled"; }

// "off for GA", or "on for every channel".
std::string ColourWrites(int64_t mask) {
    // Handled first because the loop below would find no channel that is off and return a bare
    // "off for ".
    if (mask == kAllChannels) return "on for every channel";
    std::string off;
    const char* names[4] = {"R", "G", "B", "A"};
    // Bit c belongs to names[c], as packed in ReadState. Mask 5 has bits 1 and 3 clear and gives
    // "GA".
    for (int c = 0; c < 4; ++c)
        if (((mask >> c) & 1) == 0) off += names[c];
    return "off for " + off;
}

// Prints all the channels even when just one differs, so the message shows a complete colour.
// expected selects which side of each comparison is shown.
std::string Colour(const Group& g, bool expected) {
    std::string text = "(";
    for (size_t c = 0; c < g.items.size(); ++c) {
        char value[32];
        // %g drops trailing zeros, so black with zero alpha reads "(0, 0, 0, 0)" and a half reads
        // "0.5".
        std::snprintf(value, sizeof value, "%g", static_cast<double>(BitsFloat(expected ? g.items[c].expected : g.items[c].now)));
        text += (c ? ", " : "") + std::string(value);
    }
    return text + ")";
}

// Turns one differing group into one or more lines. The branches mirror those in PutBack, and the
// query kinds are what is left for the final else. Multi-item groups still test each item, because
// AnyDiffers promises just one that is different.
void Describe(const Group& g, std::vector<std::string>* problems) {
    const uint32_t what = g.what;
    if (what == GL_CURRENT_PROGRAM) {
        problems->push_back(Bound("program", " is current", g.items[0], true));
    } else if (what == GL_ACTIVE_TEXTURE) {
        problems->push_back("active texture unit is " + std::to_string(g.items[0].now) + " (expected " +
                            std::to_string(g.items[0].expected) + ")");
    } else if (const Target* t = FindTarget(kTextureTargets, std::size(kTextureTargets), what)) {
        for (const Compared& c : g.items)
            if (c.differs())
                problems->push_back(Bound("texture", std::string(" is bound to ") + t->name + " on unit " +
                                                          std::to_string(c.where), c, false));
    } else if (what == GL_SAMPLER_BINDING) {
        for (const Compared& c : g.items)
            if (c.differs())
                problems->push_back(Bound("sampler", " is bound to unit " + std::to_string(c.where), c, false));
    } else if (const Target* b = FindTarget(kBufferTargets, std::size(kBufferTargets), what)) {
        problems->push_back(Bound("buffer", std::string(" is bound to ") + b->name, g.items[0], false));
    } else if (what == GL_ELEMENT_ARRAY_BUFFER_BINDING) {
        for (const Compared& c : g.items)
            if (c.differs())
                problems->push_back(Bound("buffer",
                                          " is bound to GL_ELEMENT_ARRAY_BUFFER" +
                                              (c.where ? " of vertex array " + std::to_string(c.where) : std::string()),
                                          c, false));
    } else if (what == GL_VERTEX_ARRAY_BINDING) {
        problems->push_back(Bound("vertex array", " is bound", g.items[0], false));
    } else if (what == GL_POLYGON_MODE) {
        for (const Compared& c : g.items)
            if (c.differs()) {
                // One line covers both faces, taken from the first that differs. If front is as
                // expected and back is GL_LINE instead of GL_FILL, the text is "polygon mode is
                // GL_LINE (expected GL_FILL)".
                problems->push_back("polygon mode is " + EnumName(c.now, kPolygonModes, 3) + " (expected " +
                                    EnumName(c.expected, kPolygonModes, 3) + ")");
                break;
            }
    } else if (what == GL_FRONT_FACE) {
        problems->push_back("front face is " + EnumName(g.items[0].now, kWindings, 2) + " (expected " +
                            EnumName(g.items[0].expected, kWindings, 2) + ")");
    } else if (what == GL_CULL_FACE_MODE) {
        problems->push_back("culled faces are " + EnumName(g.items[0].now, kFaces, 3) + " (expected " +
                            EnumName(g.items[0].expected, kFaces, 3) + ")");
    } else if (what == GL_PROVOKING_VERTEX) {
        problems->push_back("provoking vertex is " + EnumName(g.items[0].now, kProvokingVertices, 2) + " (expected " +
                            EnumName(g.items[0].expected, kProvokingVertices, 2) + ")");
    } else if (what == GL_DEPTH_WRITEMASK) {
        // A flag that differs has just one other value, so the expectation is spelled out only
        // when the host itself had left the default. A host with depth writes on gets "depth
        // writes are disabled" and no suffix.
        const Compared& c = g.items[0];
        problems->push_back("depth writes are " + OnOff(c.now != 0) +
                            (c.expected != DefaultValue(what) ? " (expected " + OnOff(c.expected != 0) + ")" : ""));
    } else if (what == GL_STENCIL_WRITEMASK || what == GL_STENCIL_BACK_WRITEMASK) {
        problems->push_back(std::string("stencil write mask (") + (what == GL_STENCIL_WRITEMASK ? "front" : "back") +
                            ") is " + Hex(static_cast<uint32_t>(g.items[0].now), 2) + " (expected " +
                            Hex(static_cast<uint32_t>(g.items[0].expected), 2) + ")");
    } else if (what == GL_SCISSOR_TEST || what == GL_BLEND) {
        // Both kinds are off by default, so the suffix below appears only for an index the host
        // had switched on. That index then gets a different text and is listed apart from the
        // others.
        IndexedProblems found(what == GL_BLEND ? "draw buffer" : "viewport", g.items.size());
        const char* noun = what == GL_BLEND ? "blending" : "scissor test";
        for (const Compared& c : g.items)
            if (c.differs())
                found.Add(std::string(noun) + " is " + OnOff(c.now != 0) +
                              (c.expected != 0 ? " (expected " + OnOff(true) + ")" : ""),
                          c.where);
        found.ReportTo(problems);
    } else if (const BlendItem* item = FindBlendItem(what)) {
        // The number of items equals the number of draw buffers, since ReadState adds one for
        // each. That makes it the right total for deciding "everywhere".
        IndexedProblems found("draw buffer", g.items.size());
        for (const Compared& c : g.items)
            if (c.differs())
                found.Add(std::string(item->what) + " is " + EnumName(c.now, item->table, item->count) +
                              " (expected " + EnumName(c.expected, item->table, item->count) + ")",
                          c.where);
        found.ReportTo(problems);
    } else if (what == GL_COLOR_WRITEMASK) {
        IndexedProblems found("draw buffer", g.items.size());
        for (const Compared& c : g.items)
            if (c.differs())
                found.Add("colour writes are " + ColourWrites(c.now) +
                              (c.expected != kAllChannels ? " (expected " + ColourWrites(c.expected) + ")" : ""),
                          c.where);
        found.ReportTo(problems);
    } else if (what == GL_COLOR_CLEAR_VALUE) {
        problems->push_back("clear colour is " + Colour(g, false) + " (expected " + Colour(g, true) + ")");
    } else if (const Capability* cap = FindCapability(what)) {
        // Compares with DefaultValue rather than with 0 because dithering and multisampling are on
        // by default: switching off dithering reads "dithering is disabled", without a suffix.
        const Compared& c = g.items[0];
        problems->push_back(std::string(cap->name) + (cap->plural ? " are " : " is ") + OnOff(c.now != 0) +
                            (c.expected != DefaultValue(what) ? " (expected " + OnOff(c.expected != 0) + ")" : ""));
    } else if (IsClipDistance(what, kClipDistanceNames)) {
        const Compared& c = g.items[0];
        problems->push_back("clip distance " + std::to_string(what - GL_CLIP_DISTANCE0) + " is " + OnOff(c.now != 0) +
                            (c.expected != 0 ? " (expected " + OnOff(true) + ")" : ""));
    } else {
        // Reached by the query targets, which no earlier branch claims. At most one row matches,
        // so at most one line is added.
        for (const NamedEnum& q : kQueryTargets)
            if (q.value == what) problems->push_back(Bound("query", std::string(" is active for ") + q.name, g.items[0], true));
    }
}

// These three are compared with the host's fields directly, not with a GL default, because a host
// may well draw into a framebuffer of its own. They follow the grouped problems in the report.
void CheckHostBindings(const HostGLState& expected, std::vector<std::string>* problems) {
    const GLint draw = GetInt(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLint read = GetInt(GL_READ_FRAMEBUFFER_BINDING);
    if (draw != static_cast<GLint>(expected.drawFramebuffer))
        problems->push_back("draw framebuffer is " + std::to_string(draw) + " (expected " +
                            std::to_string(expected.drawFramebuffer) + ")");
    if (read != static_cast<GLint>(expected.readFramebuffer))
        problems->push_back("read framebuffer is " + std::to_string(read) + " (expected " +
                            std::to_string(expected.readFramebuffer) + ")");
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[0] != expected.viewport[0] || viewport[1] != expected.viewport[1] ||
        viewport[2] != expected.viewport[2] || viewport[3] != expected.viewport[3]) {
        // Gives "0,0 1920x1080" for an origin of 0,0 and a size of 1920 by 1080.
        auto text = [](const GLint* v) {
            return std::to_string(v[0]) + "," + std::to_string(v[1]) + " " + std::to_string(v[2]) + "x" +
                   std::to_string(v[3]);
        };
        problems->push_back("viewport is " + text(viewport) + " (expected " + text(expected.viewport) + ")");
    }
}

void SetCapability(GLenum cap, int64_t on) {
    if (on) glEnable(cap);
    else glDisable(cap);
}

// Writes back one kind of state that differs. Objects deleted since are left unbound.
void PutBack(const Group& g) {
    // Several branches below switch the active unit or the bound vertex array and leave them
    // switched. RestoreHostGLState sets both at its end, so a new caller would have to do the
    // same.
    const uint32_t what = g.what;
    const auto name = [](int64_t value) { return static_cast<GLuint>(value); };
    if (what == GL_CURRENT_PROGRAM) {
        const GLuint program = name(g.items[0].expected);
        // glUseProgram raises an error for a name that is no longer a program. Asking glIsProgram
        // first turns a deleted one into a plain unbind; the other object kinds are handled the
        // same way.
        glUseProgram(program != 0 && glIsProgram(program) ? program : 0);
    } else if (const Target* t = FindTarget(kTextureTargets, std::size(kTextureTargets), what)) {
        for (const Compared& c : g.items) {
            if (!c.differs()) continue;
            // glBindTexture acts on the active unit, so the unit has to be selected first.
            // glBindSampler below takes the unit as an argument and needs no switch.
            glActiveTexture(GL_TEXTURE0 + c.where);
            glBindTexture(t->target, c.expected != 0 && glIsTexture(name(c.expected)) ? name(c.expected) : 0);
        }
    } else if (what == GL_SAMPLER_BINDING) {
        for (const Compared& c : g.items)
            if (c.differs()) glBindSampler(c.where, c.expected != 0 && glIsSampler(name(c.expected)) ? name(c.expected) : 0);
    } else if (const Target* b = FindTarget(kBufferTargets, std::size(kBufferTargets), what)) {
        const GLuint buffer = name(g.items[0].expected);
        // Sets the general binding point of the target, the one that was read. The indexed
        // bindings of uniform and transform feedback buffers are separate state that this call
        // leaves alone.
        glBindBuffer(b->target, buffer != 0 && glIsBuffer(buffer) ? buffer : 0);
    } else if (what == GL_ELEMENT_ARRAY_BUFFER_BINDING) {
        // The vertex array itself is put back afterwards.
        for (const Compared& c : g.items) {
            if (!c.differs()) continue;
            // The buffer is recorded in whichever vertex array is bound, so where, the array's
            // name, must be bound before glBindBuffer.
            glBindVertexArray(c.where);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.expected != 0 && glIsBuffer(name(c.expected)) ? name(c.expected) : 0);
        }
    } else if (what == GL_POLYGON_MODE) {
        // Front and back apart only where a compatibility context allows it.
        const GLenum front = static_cast<GLenum>(g.items[0].expected), back = static_cast<GLenum>(g.items[1].expected);
        if (front == back) {
            glPolygonMode(GL_FRONT_AND_BACK, front);
        } else {
            glPolygonMode(GL_FRONT, front);
            glPolygonMode(GL_BACK, back);
        }
    } else if (what == GL_FRONT_FACE) {
        glFrontFace(static_cast<GLenum>(g.items[0].expected));
    } else if (what == GL_CULL_FACE_MODE) {
        glCullFace(static_cast<GLenum>(g.items[0].expected));
    } else if (what == GL_PROVOKING_VERTEX) {
        glProvokingVertex(static_cast<GLenum>(g.items[0].expected));
    } else if (what == GL_DEPTH_WRITEMASK) {
        glDepthMask(g.items[0].expected ? GL_TRUE : GL_FALSE);
    } else if (what == GL_STENCIL_WRITEMASK || what == GL_STENCIL_BACK_WRITEMASK) {
        // The stored mask has been cut to 8 bits, so 0xFF stands for "all ones" and is written
        // back as ~0u, GL's default. Other masks go back as stored, such as 0x0F for the lower
        // four bits.
        const int64_t mask = g.items[0].expected;
        glStencilMaskSeparate(what == GL_STENCIL_WRITEMASK ? GL_FRONT : GL_BACK,
                              mask == kStencilBits ? ~0u : static_cast<GLuint>(mask));
    } else if (what == GL_SCISSOR_TEST || what == GL_BLEND) {
        for (const Compared& c : g.items) {
            if (!c.differs()) continue;
            // what is itself the capability name here, and the indexed calls change this one
            // viewport or draw buffer. Plain glEnable would switch them all.
            if (c.expected) glEnablei(what, c.where);
            else glDisablei(what, c.where);
        }
    } else if (what == GL_COLOR_WRITEMASK) {
        for (const Compared& c : g.items)
            if (c.differs())
                glColorMaski(c.where, (c.expected & 1) != 0, (c.expected & 2) != 0, (c.expected & 4) != 0,
                             (c.expected & 8) != 0);
    } else if (what == GL_COLOR_CLEAR_VALUE) {
        // glClearColor sets all four channels at once, so unchanged ones are written too. For
        // those, expected equals the current value.
        glClearColor(BitsFloat(g.items[0].expected), BitsFloat(g.items[1].expected), BitsFloat(g.items[2].expected),
                     BitsFloat(g.items[3].expected));
    } else if (FindCapability(what) || IsClipDistance(what, kClipDistanceNames)) {
        SetCapability(what, g.items[0].expected);
    } else {
        // A query left running is ended so that its target is free again. When nothing runs now
        // but the host had one, now is 0 and nothing is done.
        for (const NamedEnum& q : kQueryTargets)
            if (q.value == what && g.items[0].now != 0) glEndQuery(what);
    }
}

// Equations and factors are set four and two at a time, per draw buffer.
void PutBackBlending(const std::vector<Group>& groups) {
    const auto find = [&groups](uint32_t what) -> const Group* {
        for (const Group& g : groups)
            if (g.what == what) return &g;
        return nullptr;
    };
    // Used for its list of indices: it has one item per draw buffer, whether or not the blend
    // enable itself differs. The enable flags are restored by PutBack.
    const Group* enabled = find(GL_BLEND);
    if (!enabled) return;
    for (const Compared& c : enabled->items) {
        const uint32_t i = c.where;
        // Looks up the host's value for draw buffer i, with GL's default for anything not found.
        // An untouched buffer gets GL_FUNC_ADD twice, then GL_ONE and GL_ZERO as its factors.
        const auto expected = [&](GLenum what) {
            const Group* g = find(what);
            return static_cast<GLenum>(g ? g->ExpectedAt(i, DefaultValue(what)) : DefaultValue(what));
        };
        glBlendEquationSeparatei(i, expected(GL_BLEND_EQUATION_RGB), expected(GL_BLEND_EQUATION_ALPHA));
        // The argument order is colour source, colour destination, alpha source, alpha
        // destination, which is not the row order of kBlendItems.
        glBlendFuncSeparatei(i, expected(GL_BLEND_SRC_RGB), expected(GL_BLEND_DST_RGB), expected(GL_BLEND_SRC_ALPHA),
                             expected(GL_BLEND_DST_ALPHA));
    }
}

}  // namespace

// Must run before the plug-in call, while the context still holds the host's own state; whatever
// is set at that moment becomes the expectation.
HostGLState CaptureHostGLState() {
    HostGLState state;
    state.drawFramebuffer = static_cast<uint32_t>(GetInt(GL_DRAW_FRAMEBUFFER_BINDING));
    state.readFramebuffer = static_cast<uint32_t>(GetInt(GL_READ_FRAMEBUFFER_BINDING));
    glGetIntegerv(GL_VIEWPORT, state.viewport);
    // Program 5 being current is stored as {GL_CURRENT_PROGRAM, 0, 5}, while program 0 is left
    // out. A host in GL's default state thus ends up with an empty list.
    for (const Setting& s : ReadState())
        if (s.value != DefaultValue(s.what)) state.nonDefault.push_back(s);
    return state;
}

// Problems follow the order of ReadState, with the framebuffers and viewport last. Nothing is
// repaired here, so the same deviations show up again at the next check until RestoreHostGLState
// has run.
std::vector<std::string> CheckHostGLState(const HostGLState& expected) {
    std::vector<std::string> problems;
    for (const Group& g : CompareWith(expected))
        if (g.AnyDiffers()) Describe(g, &problems);
    CheckHostBindings(expected, &problems);
    return problems;
}

std::vector<std::string> TakeGLErrors() {
    static const NamedEnum kErrors[] = {
        {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
        {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
        {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
    };
    std::vector<std::string> errors;
    // A context keeps at most one flag per kind, so the loop ends; the bound guards
    // against a lost context answering the same error for ever.
    for (int i = 0; i < 16; ++i) {
        // Each call returns one raised flag and clears it, so the loop has to go on until
        // GL_NO_ERROR to leave none behind for the next caller.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        errors.push_back(EnumName(static_cast<GLint>(error), kErrors, sizeof kErrors / sizeof kErrors[0]));
    }
    return errors;
}

void RestoreHostGLState(const HostGLState& host) {
    // The comparison is made once, up front. The calls below change units and arrays, but the
    // decisions keep resting on the state as it was found.
    const std::vector<Group> groups = CompareWith(host);
    // The six blend equation and factor kinds are gathered into one flag and written in a single
    // pass after the loop, instead of once for each kind that differs.
    bool blending = false;
    for (const Group& g : groups) {
        // The active unit and the vertex array are skipped here even when they differ, because
        // PutBack may move both. The last loop sets them.
        if (!g.AnyDiffers() || g.what == GL_ACTIVE_TEXTURE || g.what == GL_VERTEX_ARRAY_BINDING) continue;
        if (FindBlendItem(g.what)) blending = true;
        else PutBack(g);
    }
    if (blending) PutBackBlending(groups);
    // Last, since putting back textures and element buffers switches units and arrays.
    for (const Group& g : groups) {
        // Done without asking whether the array differs: putting back an element buffer may have
        // left another array bound even though the plug-in had not changed it. The same holds for
        // the active unit below.
        if (g.what == GL_VERTEX_ARRAY_BINDING) {
            const GLuint array = static_cast<GLuint>(g.items[0].expected);
            glBindVertexArray(array != 0 && glIsVertexArray(array) ? array : 0);
        }
        // The setting holds a plain index, so GL_TEXTURE0 is added back: 3 becomes GL_TEXTURE3.
        if (g.what == GL_ACTIVE_TEXTURE) glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + g.items[0].expected));
    }
    // The groups do not cover the framebuffers and viewport, so they are set each time, without a
    // comparison. Draw and read are bound separately because the host may have had two different
    // ones.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host.readFramebuffer);
    glViewport(host.viewport[0], host.viewport[1], host.viewport[2], host.viewport[3]);
}
