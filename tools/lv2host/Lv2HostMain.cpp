// qorb-lv2-render: renders a WAV file through an LV2 plug-in with lilv, the reference LV2 host
// library, giving it what real hosts give: URID map and unmap, options with the block lengths
// and sample rate, bounded block lengths. Parameters are sent as patch:Set messages on the
// plug-in's control input, as hosts do for LV2 parameters. Deliberately free of the plug-in's
// own framework, so it checks the bundle as an outside host sees it.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>


#include "AudioFile.h"
#include "OutputTarget.h"

namespace
{
struct Failure : std::runtime_error
{
    explicit Failure (const std::string& message, int exitCode = 1) : std::runtime_error (message), code (exitCode) {}
    int code;
};

const char* const usage =
    "usage: qorb-lv2-render --bundle DIR.lv2 [--set ID=VALUE ...] [--block N] INPUT.wav OUTPUT.wav\n"
    "       qorb-lv2-render --bundle DIR.lv2 --list\n"
    "Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through the bundle's plug-in into\n"
    "OUTPUT (32-bit float WAV), compensating its latency.\n"
    "  --set ID=VALUE   a parameter in its own units, or a value's label (repeatable)\n"
    "  --block N        block length in samples (default 512)\n"
    "  --list           print the plug-in's URI, name, parameters and presets\n";

//==============================================================================
// Audio in (WAV, AIFF or FLAC) and a float WAV out.
struct Audio
{
    int channels = 0;
    double rate = 0;
    std::vector<std::vector<float>> samples;
    size_t length() const { return samples.empty() ? 0 : samples[0].size(); }
};

Audio readWav (const std::string& path)
{
    qorbtools::AudioFileInfo info;
    std::string error;
    Audio audio;
    if (! qorbtools::AudioFileReader::readAll (path, info, audio.samples, error))
        throw Failure ("cannot read " + path + ": " + error);
    if (info.channels > 2)
        throw Failure (path + " has " + std::to_string (info.channels) + " channels; only mono and stereo are supported");
    audio.channels = info.channels;
    audio.rate = info.sampleRate;
    return audio;
}

void writeFloatWav (const std::string& path, const Audio& audio)
{
    const auto frames = audio.length();
    const auto dataSize = (uint32_t) (frames * (size_t) audio.channels * 4);
    std::vector<unsigned char> out;
    const auto put32 = [&out] (uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back ((unsigned char) (v >> (8 * i))); };
    const auto put16 = [&out] (uint16_t v) { out.push_back ((unsigned char) v); out.push_back ((unsigned char) (v >> 8)); };
    const auto tag = [&out] (const char* t) { out.insert (out.end(), t, t + 4); };
    tag ("RIFF");
    put32 (36 + dataSize);
    tag ("WAVE");
    tag ("fmt ");
    put32 (16);
    put16 (3);
    put16 ((uint16_t) audio.channels);
    put32 ((uint32_t) audio.rate);
    put32 ((uint32_t) audio.rate * (uint32_t) audio.channels * 4);
    put16 ((uint16_t) (audio.channels * 4));
    put16 (32);
    tag ("data");
    put32 (dataSize);
    for (size_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < audio.channels; ++ch)
        {
            uint32_t bitsOf;
            std::memcpy (&bitsOf, &audio.samples[(size_t) ch][i], 4);
            put32 (bitsOf);
        }

    std::string error;
    if (! qorbtools::writeOutput (path, out.data(), out.size(), error))
        throw Failure (error);
}

//==============================================================================
// The host side of the features the plug-in requires.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
    operator const LilvNode*() const { return node; }
};

struct Parameter
{
    std::string uri, id, label;
    float minimum = 0, maximum = 1, defaultValue = 0;
    std::vector<std::pair<std::string, float>> scalePoints;
};

float floatOf (const LilvNode* n, float fallback)
{
    return n != nullptr && lilv_node_is_float (n) ? lilv_node_as_float (n)
         : n != nullptr && lilv_node_is_int (n)   ? (float) lilv_node_as_int (n)
                                                  : fallback;
}

// The plug-in's parameters as its description declares them: patch:writable lv2:Parameter
// subjects with their range and labelled scale points.
std::vector<Parameter> parametersOf (LilvWorld* world, const LilvPlugin* plugin)
{
    Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    Node label (lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label"));
    Node minimum (lilv_new_uri (world, LV2_CORE__minimum)), maximum (lilv_new_uri (world, LV2_CORE__maximum));
    Node defaultValue (lilv_new_uri (world, LV2_CORE__default)), scalePoint (lilv_new_uri (world, LV2_CORE__scalePoint));
    Node value (lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
    const std::string prefix = std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) + ":";

    std::vector<Parameter> result;
    // Asking the plug-in (not the world) loads its description files first.
    LilvNodes* subjects = lilv_plugin_get_value (plugin, writable);
    LILV_FOREACH (nodes, i, subjects)
    {
        const auto* subject = lilv_nodes_get (subjects, i);
        Parameter p;
        p.uri = lilv_node_as_uri (subject);
        p.id = p.uri.rfind (prefix, 0) == 0 ? p.uri.substr (prefix.size()) : p.uri;
        if (LilvNode* n = lilv_world_get (world, subject, label, nullptr))
        {
            p.label = lilv_node_as_string (n);
            lilv_node_free (n);
        }
        for (auto [key, target] : { std::pair { minimum.node, &p.minimum }, std::pair { maximum.node, &p.maximum },
                                    std::pair { defaultValue.node, &p.defaultValue } })
        {
            LilvNode* n = lilv_world_get (world, subject, key, nullptr);
            *target = floatOf (n, *target);
            lilv_node_free (n);
        }
        LilvNodes* points = lilv_world_find_nodes (world, subject, scalePoint, nullptr);
        LILV_FOREACH (nodes, j, points)
        {
            const auto* point = lilv_nodes_get (points, j);
            LilvNode* l = lilv_world_get (world, point, label, nullptr);
            LilvNode* v = lilv_world_get (world, point, value, nullptr);
            if (l != nullptr && v != nullptr)
                p.scalePoints.emplace_back (lilv_node_as_string (l), floatOf (v, 0));
            lilv_node_free (l);
            lilv_node_free (v);
        }
        lilv_nodes_free (points);
        std::sort (p.scalePoints.begin(), p.scalePoints.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        result.push_back (std::move (p));
    }
    lilv_nodes_free (subjects);
    std::sort (result.begin(), result.end(), [] (auto& a, auto& b) { return a.id < b.id; });
    return result;
}

std::optional<float> parseValue (const Parameter& p, const std::string& text)
{
    for (const auto& [label, value] : p.scalePoints)
        if (label == text)
            return value;
    char* end = nullptr;
    const auto v = std::strtod (text.c_str(), &end);
    if (text.empty() || *end != 0 || ! std::isfinite (v) || v < p.minimum || v > p.maximum)
        return {};
    return (float) v;
}

struct Options
{
    std::string bundle, input, output;
    std::vector<std::string> sets;
    int block = 512;
    bool list = false;
};

Options parseArguments (int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure (a + " needs a value");
            return argv[++i];
        };
        if (a == "--bundle")
            o.bundle = next();
        else if (a == "--set")
            o.sets.push_back (next());
        else if (a == "--block")
        {
            const auto text = next();
            o.block = std::atoi (text.c_str());
            if (o.block < 1 || o.block > 65536 || std::to_string (o.block) != text)
                throw Failure ("--block takes a whole number from 1 to 65536");
        }
        else if (a == "--list")
            o.list = true;
        else if (a == "--help" || a == "-h")
        {
            std::cout << usage;
            std::exit (0);
        }
        else if (a.rfind ("--", 0) == 0)
            throw Failure ("unknown option " + a);
        else
            positional.push_back (a);
    }
    if (o.bundle.empty())
        throw Failure ("--bundle is required");
    if (! o.list && positional.size() != 2)
        throw Failure ("expected INPUT and OUTPUT");
    if (! o.list)
    {
        o.input = positional[0];
        o.output = positional[1];
    }
    return o;
}

//==============================================================================
class Host
{
public:
    explicit Host (const std::string& bundlePath) : worldHolder (lilv_world_new(), lilv_world_free), world (worldHolder.get())
    {
        auto directory = bundlePath;
        if (directory.empty() || directory.back() != '/')
            directory += '/';
        Node bundleUri (lilv_new_file_uri (world, nullptr, directory.c_str()));
        lilv_world_load_bundle (world, bundleUri);

        const LilvPlugins* all = lilv_world_get_all_plugins (world);
        LILV_FOREACH (plugins, i, all)
        {
            const auto* candidate = lilv_plugins_get (all, i);
            if (lilv_node_equals (lilv_plugin_get_bundle_uri (candidate), bundleUri))
                plugin = candidate;
        }
        if (plugin == nullptr)
            throw Failure ("no LV2 plug-in in " + bundlePath);
        parameters = parametersOf (world, plugin);
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    void list()
    {
        LilvNode* name = lilv_plugin_get_name (plugin);
        std::cout << "URI:        " << lilv_node_as_uri (lilv_plugin_get_uri (plugin)) << "\n"
                  << "Name:       " << (name != nullptr ? lilv_node_as_string (name) : "") << "\n"
                  << "Parameters: " << parameters.size() << "\n";
        lilv_node_free (name);
        for (const auto& p : parameters)
        {
            std::cout << "  " << p.id << " \"" << p.label << "\" " << p.minimum << " .. " << p.maximum << " default "
                      << p.defaultValue;
            if (! p.scalePoints.empty())
            {
                std::cout << " [";
                for (size_t i = 0; i < p.scalePoints.size(); ++i)
                    std::cout << (i ? "; " : "") << p.scalePoints[i].first << " = " << p.scalePoints[i].second;
                std::cout << "]";
            }
            std::cout << "\n";
        }

        Node presetClass (lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset"));
        Node label (lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label"));
        LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            LilvNode* text = lilv_world_get (world, preset, label, nullptr);
            std::cout << "Preset:     \"" << (text != nullptr ? lilv_node_as_string (text) : "") << "\"\n";
            lilv_node_free (text);
        }
        lilv_nodes_free (presets);
    }

    /** (URID of the parameter, value) for each ID=VALUE. */
    std::vector<std::pair<LV2_URID, float>> resolve (const std::vector<std::string>& sets)
    {
        std::vector<std::pair<LV2_URID, float>> result;
        for (const auto& set : sets)
        {
            const auto equals = set.find ('=');
            if (equals == std::string::npos)
                throw Failure ("--set takes ID=VALUE, not '" + set + "'");
            const auto id = set.substr (0, equals), text = set.substr (equals + 1);
            const auto it = std::find_if (parameters.begin(), parameters.end(), [&] (auto& p) { return p.id == id; });
            if (it == parameters.end())
                throw Failure ("unknown parameter '" + id + "' (--list shows them)");
            const auto value = parseValue (*it, text);
            if (! value)
                throw Failure ("'" + text + "' is not a value of " + id);
            result.emplace_back (urids.map (it->uri.c_str()), *value);
        }
        return result;
    }

    void instantiate (double rate, int block)
    {
        blockLength = block;
        sampleRate = (float) rate;
        const auto intType = urids.map (LV2_ATOM__Int), floatType = urids.map (LV2_ATOM__Float);
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minimumLength },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLength },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        features = { { LV2_URID__map, &urids.mapFeature },
                     { LV2_URID__unmap, &urids.unmapFeature },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        std::vector<const LV2_Feature*> list;
        for (auto& f : features)
            list.push_back (&f);
        list.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, rate, list.data());
        if (instance == nullptr)
            throw Failure ("the plug-in could not be instantiated");
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        connectPorts();
        lilv_instance_activate (instance);
    }

    /** Runs one block; `messages` go to the control input first, as patch:Set objects. */
    void run (std::vector<float>& left, std::vector<float>& right, int frames,
              const std::vector<std::pair<LV2_URID, float>>& messages = {})
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), controlIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [parameter, v] : messages)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, parameter);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, v);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        // The output sequence tells the plug-in how much room it has.
        auto* out = reinterpret_cast<LV2_Atom*> (controlOut.data());
        out->size = (uint32_t) (controlOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        out->type = atomChunk;

        for (const auto& [index, input] : audioPorts)
            lilv_instance_connect_port (instance, index, input.first == 0 ? left.data() : right.data());
        lilv_instance_run (instance, (uint32_t) frames);
    }

    int latency() const { return (int) std::lround (latencyValue); }

private:
    void connectPorts()
    {
        Node audio (lilv_new_uri (world, LV2_CORE__AudioPort)), control (lilv_new_uri (world, LV2_CORE__ControlPort));
        Node atom (lilv_new_uri (world, LV2_ATOM__AtomPort)), input (lilv_new_uri (world, LV2_CORE__InputPort));
        Node reportsLatency (lilv_new_uri (world, LV2_CORE__reportsLatency));
        Node freeWheeling (lilv_new_uri (world, LV2_CORE__freeWheeling)), enabled (lilv_new_uri (world, LV2_CORE_PREFIX "enabled"));

        controlIn.assign (8192, 0);
        controlOut.assign (8192, 0);
        controlValues.assign (lilv_plugin_get_num_ports (plugin), 0.0f);
        int audioIn = 0, audioOut = 0;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const auto isInput = lilv_port_is_a (plugin, port, input);
            if (lilv_port_is_a (plugin, port, audio))
            {
                // Both channels are processed in place: output n is written over input n.
                audioPorts.push_back ({ i, { isInput ? audioIn++ : audioOut++, isInput } });
            }
            else if (lilv_port_is_a (plugin, port, atom))
                lilv_instance_connect_port (instance, i, isInput ? controlIn.data() : controlOut.data());
            else if (lilv_port_is_a (plugin, port, control))
            {
                auto* target = &controlValues[i];
                if (lilv_port_has_property (plugin, port, reportsLatency))
                    target = &latencyValue;
                else if (LilvNode* designation = lilv_port_get (plugin, port, Node (lilv_new_uri (world, LV2_CORE__designation))))
                {
                    // A file is rendered offline; the plug-in runs enabled.
                    if (lilv_node_equals (designation, freeWheeling))
                        *target = 1.0f;
                    else if (lilv_node_equals (designation, enabled))
                        *target = 1.0f;
                    lilv_node_free (designation);
                }
                lilv_instance_connect_port (instance, i, target);
            }
        }
        if (audioIn != 2 || audioOut != 2)
            throw Failure ("expected a stereo plug-in");
    }

    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> worldHolder; // freed even when construction fails
    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    // Mapped once: the run loop only reads them.
    const LV2_URID patchSet = urids.map (LV2_PATCH__Set), patchProperty = urids.map (LV2_PATCH__property),
                   patchValue = urids.map (LV2_PATCH__value), atomChunk = urids.map (LV2_ATOM__Chunk);
    LV2_Atom_Forge forge {};
    std::vector<Parameter> parameters;
    int32_t minimumLength = 1, blockLength = 512;
    float sampleRate = 48000.0f, latencyValue = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<uint64_t> controlIn, controlOut; // 64-bit aligned atom buffers
    std::vector<float> controlValues;
    std::vector<std::pair<uint32_t, std::pair<int, bool>>> audioPorts; // port, (channel, is input)
};

int render (const Options& o)
{
    // Refused before any work: a directory or socket will not become a WAV file an hour later.
    if (const auto target = qorbtools::checkOutput (o.output); target.kind == qorbtools::OutputKind::refused)
        throw Failure (target.reason, 2);
    const auto input = readWav (o.input);
    Host host (o.bundle);
    const auto messages = host.resolve (o.sets);
    host.instantiate (input.rate, o.block);

    std::vector<float> left ((size_t) o.block), right ((size_t) o.block);
    // The settings go in with the first block; silence then lets every change finish (parameter
    // ramps, an oversampling switch), as a DAW runs its plug-ins before playback starts. The
    // plug-in publishes a new latency from its own message thread, in wall-clock time, so the
    // silence goes on until the reported latency has held for a while.
    const auto silentBlock = [&] (const std::vector<std::pair<LV2_URID, float>>& toSend) {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        host.run (left, right, o.block, toSend);
    };
    const auto prerollBlocks = (int) std::ceil (input.rate / o.block);
    silentBlock (messages);
    for (int b = 1; b < prerollBlocks; ++b)
        silentBlock ({});

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastChange = start;
    auto reported = host.latency();
    while (Clock::now() - lastChange < std::chrono::milliseconds (300) && Clock::now() - start < std::chrono::seconds (10))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        silentBlock ({});
        if (host.latency() != reported)
        {
            reported = host.latency();
            lastChange = Clock::now();
        }
    }

    const auto latency = (size_t) std::max (0, host.latency());
    const auto length = input.length();
    Audio output;
    output.channels = input.channels;
    output.rate = input.rate;
    output.samples.assign ((size_t) input.channels, std::vector<float> (length));

    // A mono file feeds both channels and keeps the left one.
    const auto& inLeft = input.samples[0];
    const auto& inRight = input.samples[input.channels > 1 ? 1 : 0];
    for (size_t position = 0; position < length + latency; position += (size_t) o.block)
    {
        const auto n = std::min ((size_t) o.block, length + latency - position);
        for (size_t i = 0; i < n; ++i)
        {
            const auto at = position + i;
            left[i] = at < length ? inLeft[at] : 0.0f;
            right[i] = at < length ? inRight[at] : 0.0f;
        }
        host.run (left, right, (int) n);
        for (size_t i = 0; i < n; ++i)
        {
            const auto at = position + i;
            if (at < latency || at - latency >= length)
                continue;
            output.samples[0][at - latency] = left[i];
            if (input.channels > 1)
                output.samples[1][at - latency] = right[i];
        }
    }

    writeFloatWav (o.output, output);
    std::cout << "Latency: " << latency << " samples\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    qorbtools::reportFileSizeLimitAsError();
    try
    {
        const auto o = parseArguments (argc, argv);
        if (o.list)
        {
            Host (o.bundle).list();
            return 0;
        }
        return render (o);
    }
    catch (const Failure& f)
    {
        std::cerr << "qorb-lv2-render: " << f.what() << "\n";
        return f.code;
    }
}
