/*
 * Makes one GStreamer element type per FFGL effect and carries property values and buffer times to
 * the plug-in. RegisterEffectElements ties each type to its description, ClassInit turns that into
 * properties and overrides, and InstanceInit gives an element its own state. Property setters only
 * store a value and mark it; FilterTexture later collects the marked ones on the GL thread and
 * hands them to the runner with the frame. Values, tempo and host time cross threads under the
 * state's mutex, while the runner is called only from the GL callbacks.
 */
#include "gstreamer/ffgl_filter.h"

#include <gst/gl/gl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gstreamer/effect_runner.h"

GST_DEBUG_CATEGORY(gst_ffgl_debug);
#define GST_CAT_DEFAULT gst_ffgl_debug

namespace {

// GObject reserves property id 0, so ids start at 1; the effect's property i has id i + 2.
enum : guint { kPropBpm = 1, kFirstParameterProp = 2 };
constexpr float kDefaultBpm = 120.0f;

// GObject casts between a class and its parent by address, so `parent` has to stay the first
// member; FfglFilter below follows the same rule.
struct FfglFilterClass {
    GstGLFilterClass parent;
    const EffectDescription* effect;
};

// One property's value as the element holds it, and whether the plug-in has it yet.
struct PropertyValue {
    float number = 0.0f;  // numbers and booleans in the plug-in's units, options as the index
    std::string text;
    bool changed = true;
};

// Held by pointer from the C instance, because GObject allocates that as plain zeroed memory and
// runs no C++ constructors or destructors; InstanceInit and Finalize do that with new and delete.
struct FilterState {
    std::mutex mutex;  // values, bpm and hostTime; set from any thread, read on the GL thread
    // One entry for each of the effect's properties and in the same order, so one index serves
    // both.
    std::vector<PropertyValue> values;
    float bpm = kDefaultBpm;
    double hostTime = 0.0;
    bool checkState = false;
    // Set when starting failed and was reported: the element's one error. GStreamer asks
    // to start again and again while it negotiates, until the element is stopped.
    bool refused = false;
    EffectRunner runner;
};

struct FfglFilter {
    GstGLFilter parent;
    FilterState* state;
};

// Every effect type derives directly from GstGLFilter, so ClassInit stores the same pointer each
// time and one variable serves them all.
GstGLFilterClass* g_parentClass = nullptr;

const EffectDescription& EffectOf(gpointer object) {
    return *reinterpret_cast<FfglFilterClass*>(G_OBJECT_GET_CLASS(object))->effect;
}

FilterState& StateOf(gpointer object) { return *reinterpret_cast<FfglFilter*>(object)->state; }

// Read once per element, in InstanceInit. In a release build unset, empty and "0" mean no, and
// other text, even "no", means yes.
bool CheckStateWanted() {
#ifndef NDEBUG
    return true;
#else
    const char* wanted = std::getenv("GST_FFGL_CHECK_GL");
    return wanted != nullptr && *wanted != '\0' && std::strcmp(wanted, "0") != 0;
#endif
}

// The callback gets only the text and no element, so a line cannot say which instance it came
// from. "ready\r\n" is logged as "ready", as the log adds its own line end; null becomes an empty
// line.
void FFGL_CALL LogPluginLine(char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    GST_CAT_INFO(gst_ffgl_debug, "plugin log: %s", line.c_str());
}

// ---- properties ------------------------------------------------------------------------

GType OptionEnumType(const EffectDescription& effect, const EffectProperty& p) {
    // Drops the five characters of "ffgl-": "ffgl-ql19" with a property "blend-mode" gives
    // "GstFfgl_ql19_blend_mode".
    std::string typeName = "GstFfgl_" + effect.elementName.substr(5) + "_" + p.name;
    for (char& c : typeName)
        if (c == '-') c = '_';
    // A type name can be registered only once per process, so an existing type is reused before a
    // table is allocated.
    if (GType existing = g_type_from_name(typeName.c_str())) return existing;
    // GLib keeps the table and its texts for the life of the type: never freed.
    auto* values = g_new0(GEnumValue, p.ffgl.options.size() + 1);
    std::set<std::string> nicks;
    // The table has one entry more than there are options and g_new0 clears it; GLib takes that
    // zeroed last entry as the end.
    for (size_t e = 0; e < p.ffgl.options.size(); ++e) {
        std::string nick = p.ffgl.options[e].first;
        // Nicks are what a pipeline text selects by, so an empty or repeated one gets its index:
        // "Add", "Add", "" become "Add", "option-1", "option-2".
        if (nick.empty() || nicks.count(nick)) nick = "option-" + std::to_string(e);
        nicks.insert(nick);
        values[e].value = static_cast<gint>(e);
        values[e].value_name = g_strdup(p.ffgl.options[e].first.c_str());
        values[e].value_nick = g_strdup(nick.c_str());
    }
    return g_enum_register_static(g_strdup(typeName.c_str()), values);
}

GParamSpec* ParamSpecFor(const EffectDescription& effect, const EffectProperty& p) {
    // Without GST_PARAM_CONTROLLABLE a control source could not be attached and the sync in
    // BeforeTransform would leave the property alone.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);
    const std::string blurb = "FFGL parameter " + p.ffgl.name + " (" + ParamTypeName(p.ffgl.type) + ")";
    const char* name = g_intern_string(p.name.c_str());
    const char* nick = g_intern_string(p.ffgl.displayName.c_str());
    const char* text = g_intern_string(blurb.c_str());
    switch (p.kind) {
        case EffectProperty::Kind::kBoolean:
            return g_param_spec_boolean(name, nick, text, p.defaultValue >= 0.5f, flags);
        case EffectProperty::Kind::kOption:
            return g_param_spec_enum(name, nick, text, OptionEnumType(effect, p), p.defaultOption, flags);
        case EffectProperty::Kind::kText:
            return g_param_spec_string(name, nick, text, "", flags);
        case EffectProperty::Kind::kNumber:
        default: return g_param_spec_float(name, nick, text, p.minimum, p.maximum, p.defaultValue, flags);
    }
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* property) {
    FilterState& state = StateOf(object);
    const EffectDescription& effect = EffectOf(object);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (id == kPropBpm) {
        state.bpm = g_value_get_float(value);
        return;
    }
    const size_t index = id - kFirstParameterProp;
    // Id 5 gives index 3. An id below 2 wraps round in the unsigned subtraction, so it is tested
    // by itself before the index is used.
    if (id < kFirstParameterProp || index >= effect.properties.size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
        return;
    }
    PropertyValue& v = state.values[index];
    switch (effect.properties[index].kind) {
        case EffectProperty::Kind::kBoolean: v.number = g_value_get_boolean(value) ? 1.0f : 0.0f; break;
        case EffectProperty::Kind::kOption: v.number = static_cast<float>(g_value_get_enum(value)); break;
        case EffectProperty::Kind::kText: v.text = g_value_get_string(value) ? g_value_get_string(value) : ""; break;
        case EffectProperty::Kind::kNumber: v.number = g_value_get_float(value); break;
    }
    // Several sets between two frames collapse into the last value, and setting the same value
    // again still sends it.
    v.changed = true;
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* property) {
    FilterState& state = StateOf(object);
    const EffectDescription& effect = EffectOf(object);
    std::lock_guard<std::mutex> lock(state.mutex);
    if (id == kPropBpm) {
        g_value_set_float(value, state.bpm);
        return;
    }
    const size_t index = id - kFirstParameterProp;
    if (id < kFirstParameterProp || index >= effect.properties.size()) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
        return;
    }
    const PropertyValue& v = state.values[index];
    switch (effect.properties[index].kind) {
        case EffectProperty::Kind::kBoolean: g_value_set_boolean(value, v.number >= 0.5f); break;
        case EffectProperty::Kind::kOption: g_value_set_enum(value, static_cast<gint>(v.number)); break;
        case EffectProperty::Kind::kText: g_value_set_string(value, v.text.c_str()); break;
        case EffectProperty::Kind::kNumber: g_value_set_float(value, v.number); break;
    }
}

// The values the plug-in does not have yet, as FFGL set-parameter calls.
std::vector<ParameterChange> TakeChanges(const EffectDescription& effect, FilterState& state) {
    std::vector<ParameterChange> changes;
    for (size_t i = 0; i < state.values.size(); ++i) {
        PropertyValue& v = state.values[i];
        if (!v.changed) continue;
        v.changed = false;
        const EffectProperty& p = effect.properties[i];
        ParameterChange change;
        change.index = p.ffgl.index;
        change.isText = p.kind == EffectProperty::Kind::kText;
        change.text = v.text;
        // An option is stored as its index and sent as the value listed beside it: index 2 sends
        // options[2].second. Numbers and booleans go as stored.
        change.value = p.kind == EffectProperty::Kind::kOption ? p.ffgl.options[static_cast<size_t>(v.number)].second
                                                               : v.number;
        changes.push_back(change);
    }
    return changes;
}

// ---- the GL side -----------------------------------------------------------------------

const char* ApiName(GstGLAPI api) {
    if (api & GST_GL_API_OPENGL3) return "OpenGL core";
    if (api & GST_GL_API_OPENGL) return "OpenGL (compatibility)";
    if (api & GST_GL_API_GLES2) return "OpenGL ES";
    return "an unknown GL API";
}

// What keeps the element from starting, as one line; empty when it can.
std::string StartProblem(GstGLBaseFilter* base, FilterState& state) {
    GstGLContext* context = base->context;
    const GstGLAPI api = gst_gl_context_get_gl_api(context);
    gint major = 0, minor = 0;
    gst_gl_context_get_gl_version(context, &major, &minor);
    // 3.3 and 4.0 are refused, 4.1 and 4.6 pass; a compatibility or ES context is refused whatever
    // its version. The runner is started only after this test.
    if (!(api & GST_GL_API_OPENGL3) || major < 4 || (major == 4 && minor < 1))
        return std::string("FFGL plug-ins need an OpenGL 4.1 core context; GStreamer's is ") + ApiName(api) + " " +
               std::to_string(major) + "." + std::to_string(minor) + " (set GST_GL_API=opengl3)";
    std::string error;
    if (!state.runner.Start(EffectOf(base).path, LogPluginLine, state.checkState, &error)) return error;
    return "";
}

gboolean GlStart(GstGLBaseFilter* base) {
    if (!GST_GL_BASE_FILTER_CLASS(g_parentClass)->gl_start(base)) return FALSE;
    FilterState& state = StateOf(base);
    const std::string problem = StartProblem(base, state);
    if (!problem.empty()) {
        // Refused, not started: negotiation stops here (the base class adds a line of its
        // own after this one).
        if (!state.refused) GST_ELEMENT_ERROR(base, LIBRARY, INIT, ("%s", problem.c_str()), (nullptr));
        state.refused = true;
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    for (PropertyValue& v : state.values) v.changed = true;  // a new instance gets every value
    return TRUE;
}

void GlStop(GstGLBaseFilter* base) {
    // Reverse order of GlStart: the runner lets go of its GL objects before the base class drops
    // its own.
    StateOf(base).runner.Stop();
    GST_GL_BASE_FILTER_CLASS(g_parentClass)->gl_stop(base);
}

// The output texture is bound as the draw framebuffer here, with its viewport.
gboolean DrawOutput(gpointer data) {
    static_cast<const EffectRunner*>(data)->DrawOutput();
    return TRUE;
}

gboolean FilterTexture(GstGLFilter* filter, GstGLMemory* input, GstGLMemory* output) {
    FilterState& state = StateOf(filter);
    const EffectDescription& effect = EffectOf(filter);
    EffectFrame frame;
    frame.texture = gst_gl_memory_get_texture_id(input);
    frame.width = static_cast<uint32_t>(GST_VIDEO_INFO_WIDTH(&filter->in_info));
    frame.height = static_cast<uint32_t>(GST_VIDEO_INFO_HEIGHT(&filter->in_info));
    {
        // Held just long enough to copy, so a slow plug-in call in Process does not block threads
        // that set properties.
        std::lock_guard<std::mutex> lock(state.mutex);
        frame.hostTime = state.hostTime;
        frame.bpm = state.bpm;
        frame.changes = TakeChanges(effect, state);
    }
    std::string error;
    std::vector<std::string> problems;
    const bool drawn = state.runner.Process(frame, &error, &problems);
    // Posted before the result is looked at, so a failed frame still reports its state deviations.
    for (const std::string& problem : problems)
        GST_ELEMENT_WARNING(filter, LIBRARY, FAILED, ("%s", problem.c_str()), (nullptr));
    if (!drawn) {
        GST_ELEMENT_ERROR(filter, LIBRARY, FAILED, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    // Process left the picture in the runner's host framebuffer; this binds `output` to the
    // filter's framebuffer and calls DrawOutput to convert it across.
    return gst_gl_framebuffer_draw_to_texture(filter->fbo, output, DrawOutput, &state.runner);
}

// ---- streaming -------------------------------------------------------------------------

// Before each buffer: the controlled properties at its stream time, its running time as
// the host time.
void BeforeTransform(GstBaseTransform* transform, GstBuffer* buffer) {
    const GstClockTime timestamp = GST_BUFFER_PTS(buffer);
    // A buffer without a timestamp keeps the property values and the host time of the one before.
    if (!GST_CLOCK_TIME_IS_VALID(timestamp)) return;
    const GstClockTime streamTime = gst_segment_to_stream_time(&transform->segment, GST_FORMAT_TIME, timestamp);
    // Has to come before the lock below: syncing calls SetProperty, which takes the same
    // non-recursive mutex and would deadlock.
    if (GST_CLOCK_TIME_IS_VALID(streamTime)) gst_object_sync_values(GST_OBJECT(transform), streamTime);
    const GstClockTime runningTime = gst_segment_to_running_time(&transform->segment, GST_FORMAT_TIME, timestamp);
    if (!GST_CLOCK_TIME_IS_VALID(runningTime)) return;
    FilterState& state = StateOf(transform);
    std::lock_guard<std::mutex> lock(state.mutex);
    // Nanoseconds to seconds; the cast comes first so the fraction survives: 2500000000 gives 2.5,
    // not 2.
    state.hostTime = static_cast<double>(runningTime) / GST_SECOND;
}

// Every start may try again, and report again, what failed the last time.
gboolean Start(GstBaseTransform* transform) {
    StateOf(transform).refused = false;
    const auto parentStart = GST_BASE_TRANSFORM_CLASS(g_parentClass)->start;
    return parentStart ? parentStart(transform) : TRUE;
}

// The effect draws at its input's size: the output's caps are the input's.
GstCaps* TransformCaps(GstBaseTransform* /*transform*/, GstPadDirection /*direction*/, GstCaps* caps,
                       GstCaps* filterCaps) {
    // The caller owns the returned caps, so the same caps go back with a reference of their own.
    if (filterCaps == nullptr) return gst_caps_ref(caps);
    // FIRST keeps the order of `filterCaps`, so the preference of the side that asks survives.
    return gst_caps_intersect_full(filterCaps, caps, GST_CAPS_INTERSECT_FIRST);
}

// ---- the type --------------------------------------------------------------------------

void Finalize(GObject* object) {
    auto* self = reinterpret_cast<FfglFilter*>(object);
    // Needs no GL context: the runner's destructor makes no GL calls, so its GL objects must have
    // gone in GlStop by now.
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(g_parentClass)->finalize(object);
}

void InstanceInit(GTypeInstance* instance, gpointer klass) {
    const EffectDescription& effect = *reinterpret_cast<FfglFilterClass*>(klass)->effect;
    auto* state = new FilterState;
    state->checkState = CheckStateWanted();
    for (const EffectProperty& p : effect.properties) {
        PropertyValue v;
        // Matches the defaults ParamSpecFor declares, text being empty in both. Each value starts
        // marked, so the first frame sends them all.
        v.number = p.kind == EffectProperty::Kind::kOption ? static_cast<float>(p.defaultOption) : p.defaultValue;
        state->values.push_back(v);
    }
    reinterpret_cast<FfglFilter*>(instance)->state = state;
}

// Runs on the first use of the type, not at registration, so `data` must still be valid then.
void ClassInit(gpointer klass, gpointer data) {
    const auto* effect = static_cast<const EffectDescription*>(data);
    reinterpret_cast<FfglFilterClass*>(klass)->effect = effect;
    g_parentClass = static_cast<GstGLFilterClass*>(g_type_class_peek_parent(klass));

    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    const std::string author = "FFGL plug-in " + effect->path;
    gst_element_class_set_metadata(element, effect->name.c_str(), "Filter/Effect/Video", effect->description.c_str(),
                                   author.c_str());

    GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
    transform->start = Start;
    transform->before_transform = BeforeTransform;
    transform->transform_caps = TransformCaps;

    GstGLBaseFilterClass* base = GST_GL_BASE_FILTER_CLASS(klass);
    // Any context is taken, so that one too old is refused in the element's own words.
    base->supported_gl_api = GST_GL_API_ANY;
    base->gl_start = GlStart;
    base->gl_stop = GlStop;

    GstGLFilterClass* filter = GST_GL_FILTER_CLASS(klass);
    filter->filter_texture = FilterTexture;
    gst_gl_filter_add_rgba_pad_templates(filter);

    g_object_class_install_property(
        object, kPropBpm,
        g_param_spec_float("bpm", "BPM", "Tempo sent to the plug-in as beat information (4 beats a bar)", 1.0f,
                           999.0f, kDefaultBpm,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE |
                                                    GST_PARAM_MUTABLE_PLAYING)));
    for (size_t i = 0; i < effect->properties.size(); ++i)
        g_object_class_install_property(object, static_cast<guint>(kFirstParameterProp + i),
                                        ParamSpecFor(*effect, effect->properties[i]));
}

}  // namespace

bool RegisterEffectElements(GstPlugin* plugin, const std::vector<EffectDescription>* effects) {
    size_t registered = 0;
    for (const EffectDescription& effect : *effects) {
        std::string typeName = "GstFfgl_" + effect.elementName.substr(5);
        GType type = g_type_from_name(typeName.c_str());
        if (type == 0) {
            GTypeInfo info{};
            info.class_size = sizeof(FfglFilterClass);
            info.class_init = ClassInit;
            // Points at the vector's own element, not a copy, so the vector must neither grow nor
            // move afterwards.
            info.class_data = &effect;
            info.instance_size = sizeof(FfglFilter);
            info.instance_init = InstanceInit;
            type = g_type_register_static(GST_TYPE_GL_FILTER, typeName.c_str(), &info, static_cast<GTypeFlags>(0));
        }
        if (gst_element_register(plugin, effect.elementName.c_str(), GST_RANK_NONE, type))
            ++registered;
        else
            GST_WARNING("could not register %s for %s", effect.elementName.c_str(), effect.path.c_str());
    }
    // One effect that fails leaves the others usable, and finding no effects at all still lets the
    // plug-in load.
    return registered > 0 || effects->empty();
}
