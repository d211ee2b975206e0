// An outside LV2 host on lilv, the reference host library, giving a plug-in what real hosts
// give: URID map and unmap, options with the block lengths and sample rate, bounded block
// lengths, parameters as patch:Set messages, state through the state interface. Deliberately
// free of the plug-in's own framework, so it sees the bundle as other people's hosts do.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qorblv2
{
struct Failure : std::runtime_error
{
    explicit Failure (const std::string& message, int exitCode = 1) : std::runtime_error (message), code (exitCode) {}
    int code;
};

class UridMap
{
public:
    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

struct Parameter
{
    std::string uri, id, label;
    float minimum = 0, maximum = 1, defaultValue = 0;
    std::string unit; // the units:unit it declares, without the prefix ("db", "pc")
    std::vector<std::pair<std::string, float>> scalePoints;
};

/** What a parameter takes, for error messages: "0 .. 100 %", "one of Soft, Medium, Hard, or 0 .. 2". */
std::string rangeOf (const Parameter& parameter);

/** A value from what a user typed: a label (in any case), a number in range, or one with the
    parameter's unit ("-6 dB"); nothing when it is none of them. */
std::optional<float> parseValue (const Parameter& parameter, const std::string& text);

class Host
{
public:
    /** Loads this one bundle (never the system's LV2 folders) and finds its plug-in. */
    explicit Host (const std::string& bundlePath);
    /** Deactivates and frees the instance, unless `abandon` was called. */
    ~Host();

    void list();

    /** (URID of the parameter, value) for each ID=VALUE; a value may be a scale point's label. */
    std::vector<std::pair<LV2_URID, float>> resolve (const std::vector<std::string>& sets);

    /** The parameter the description declares under `id`; null when it declares none. */
    const Parameter* find (const std::string& id) const;
    /** The plug-in's name as its description gives it. */
    std::string name() const;

    /** `freeWheeling` is what the host's freeWheeling port says: on while rendering faster than
        real time. Activation may wait, for a host that restores a state first. An instance made
        before is freed first. */
    void instantiate (double rate, int block, bool freeWheeling = true, bool activateNow = true);
    void activate();
    void deactivate();
    /** Deactivates and frees the instance; `instantiate` makes a new one in the same world. */
    void release();
    void setFreeWheeling (bool on) { freeWheelingValue = on ? 1.0f : 0.0f; }
    /** The host's bypass: the plug-in's "enabled" port. */
    void setEnabled (bool on) { enabledValue = on ? 1.0f : 0.0f; }

    /** Restores a state the plug-in stored (its one string property), through its state interface. */
    bool restoreState (const std::string& stateString);
    /** The string property of the state the plug-in stores now; empty when it stores none. */
    std::string storeState();

    struct Preset
    {
        std::string uri, label, bank;
    };
    /** The presets the bundle lists for its plug-in, as a host's preset menu reads them. */
    std::vector<Preset> presets();
    /** Restores a listed preset into the instance through lilv's state API, as hosts load one. */
    bool loadPreset (const std::string& uri);
    /** Restores a state written as Turtle (a session's or a preset file's text) through lilv's
        state API, as hosts restore one; false when lilv cannot read it. */
    bool restoreStateDocument (const std::string& turtle);
    /** The instance's state as lilv saves it (its Turtle text, described as `uri`), as hosts
        write a session; empty when lilv saves none. */
    std::string saveStateDocument (const std::string& uri);
    /** Loads another bundle into the world (a preset bundle a user shared), as a host's scan does. */
    bool loadBundle (const std::string& path);
    /** The plug-in's URI. */
    std::string pluginUri() const;
    /** The parameters its description declares, and the URID a patch:Set names one by. */
    const std::vector<Parameter>& parameterList() const { return parameters; }
    LV2_URID uridOf (const Parameter& p) { return urids.map (p.uri.c_str()); }

    /** Runs one block in place; `messages` go to the control input first, as patch:Set objects. */
    void run (std::vector<float>& left, std::vector<float>& right, int frames,
              const std::vector<std::pair<LV2_URID, float>>& messages = {});

    int latency() const;

    /** The instance's handle, as a UI with instance access is given it; null without one. */
    LV2_Handle handle() const { return instance != nullptr ? lilv_instance_get_handle (instance) : nullptr; }
    /** The file of the plug-in's shared library. */
    std::string libraryPath() const;

    /** Leaves the instance and the world as they are, never freed: a host that exits without
        freeing its plug-ins. */
    void abandon() { abandoned = true; }

private:
    void connectPorts();
    LV2_URID stateKey();
    /** Restores `state` (may be null: false) into the instance with the host's features, and frees it. */
    bool restoreAndFree (LilvState* state);

    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> worldHolder; // freed even when construction fails
    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false, abandoned = false;
    UridMap urids;
    // Mapped once: the run loop only reads them.
    const LV2_URID patchSet = urids.map ("http://lv2plug.in/ns/ext/patch#Set"),
                   patchProperty = urids.map ("http://lv2plug.in/ns/ext/patch#property"),
                   patchValue = urids.map ("http://lv2plug.in/ns/ext/patch#value"),
                   atomChunk = urids.map ("http://lv2plug.in/ns/ext/atom#Chunk");
    LV2_Atom_Forge forge {};
    std::vector<Parameter> parameters;
    int32_t minimumLength = 1, blockLength = 512;
    float sampleRate = 48000.0f, latencyValue = 0.0f, freeWheelingValue = 1.0f, enabledValue = 1.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<uint64_t> controlIn, controlOut; // 64-bit aligned atom buffers
    std::vector<float> controlValues;
    std::vector<std::pair<uint32_t, std::pair<int, bool>>> audioPorts; // port, (channel, is input)
};
} // namespace qorblv2
