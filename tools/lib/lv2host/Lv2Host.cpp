/*
 * Runs one LV2 plug-in through lilv: reads its declared parameters, makes an instance, sends it
 * stereo audio block by block and moves its state in and out. The constructor loads the bundle and
 * fails unless it finds a plug-in; instantiate must follow before run, and the state methods give
 * false or an empty text until it has. Typed settings go through resolve, which checks them
 * against the parameters, and then to run as messages at the start of a block. The instance works
 * with pointers to the host's members (URID map, options, port buffers), so these must stay in
 * place until release.
 */
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

namespace qorblv2
{
// Numbers each URI at first sight, starting from 1, as LV2 keeps 0 for "no URID". The same text
// gets the same number each time, and number n belongs to uris[n - 1].
LV2_URID UridMap::map (const char* uri)
{
    const auto it = ids.find (uri);
    if (it != ids.end())
        return it->second;
    // Added before the size is taken, so the first URI gets 1.
    uris.emplace_back (uri);
    return ids[uri] = (LV2_URID) uris.size();
}

namespace
{
// Owns a lilv node for the length of a scope. Copying is off because both copies would free the
// same node.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
    operator const LilvNode*() const { return node; }
};

// Turtle reads "0" as an integer and "0.5" as a decimal, and a range may be written with either,
// so both are taken. A missing node or one of another type gives the fallback.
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
    Node unitKey (lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit"));
    // Cut off the front of a parameter's URI to give the short id used on the command line: with
    // plug-in "urn:x", "urn:x:gain" becomes "gain". A URI that starts otherwise is kept whole as
    // the id.
    const std::string prefix = std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) + ":";

    std::vector<Parameter> result;
    // Asking the plug-in (not the world) loads its description files first.
    LilvNodes* subjects = lilv_plugin_get_value (plugin, writable);
    LILV_FOREACH (nodes, i, subjects)
    {
        // Belongs to the collection and is not freed here, unlike the nodes lilv_world_get
        // returns, which are the caller's to free.
        const auto* subject = lilv_nodes_get (subjects, i);
        Parameter p;
        p.uri = lilv_node_as_uri (subject);
        p.id = p.uri.rfind (prefix, 0) == 0 ? p.uri.substr (prefix.size()) : p.uri;
        if (LilvNode* n = lilv_world_get (world, subject, label, nullptr))
        {
            p.label = lilv_node_as_string (n);
            lilv_node_free (n);
        }
        // A bound the description leaves out keeps the value Parameter starts with, as that is
        // passed as the fallback.
        for (auto [key, target] : { std::pair { minimum.node, &p.minimum }, std::pair { maximum.node, &p.maximum },
                                    std::pair { defaultValue.node, &p.defaultValue } })
        {
            LilvNode* n = lilv_world_get (world, subject, key, nullptr);
            *target = floatOf (n, *target);
            lilv_node_free (n);
        }
        if (LilvNode* n = lilv_world_get (world, subject, unitKey, nullptr))
        {
            const std::string unitUri = lilv_node_is_uri (n) ? lilv_node_as_uri (n) : "";
            // "...units#db" becomes "db". Without a '#', rfind gives npos, adding 1 wraps to 0,
            // and the text is kept whole.
            p.unit = unitUri.substr (unitUri.rfind ('#') + 1);
            lilv_node_free (n);
        }
        LilvNodes* points = lilv_world_find_nodes (world, subject, scalePoint, nullptr);
        LILV_FOREACH (nodes, j, points)
        {
            const auto* point = lilv_nodes_get (points, j);
            LilvNode* l = lilv_world_get (world, point, label, nullptr);
            LilvNode* v = lilv_world_get (world, point, value, nullptr);
            // A point lacking its label or its value is dropped, as it could be neither typed nor
            // shown.
            if (l != nullptr && v != nullptr)
                p.scalePoints.emplace_back (lilv_node_as_string (l), floatOf (v, 0));
            lilv_node_free (l);
            lilv_node_free (v);
        }
        lilv_nodes_free (points);
        // The description is a set of statements without an order, so the points are put in order
        // of value, and below the parameters in order of id, to give the same list on each run.
        std::sort (p.scalePoints.begin(), p.scalePoints.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        result.push_back (std::move (p));
    }
    lilv_nodes_free (subjects);
    std::sort (result.begin(), result.end(), [] (auto& a, auto& b) { return a.id < b.id; });
    return result;
}

std::string lowerCase (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

std::string trimmed (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t");
    // Once a first non-blank character is found the search for the last one cannot fail, so the
    // length is at least 1.
    return first == std::string::npos ? std::string() : s.substr (first, s.find_last_not_of (" \t") - first + 1);
}

/** A number as the description gives it: "0", "-64", "0.5". */
std::string number (float v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) v);
    return text;
}

/** The unit a value may be typed with, as hosts show it. */
const char* unitSymbol (const std::string& unit)
{
    // An unknown unit gives an empty text, which rangeOf and parseValue both take as "no unit".
    return unit == "db" ? "dB" : unit == "pc" ? "%" : unit == "hz" ? "Hz" : unit == "ms" ? "ms" : unit == "s" ? "s" : "";
}
} // namespace

// Gives "one of Off, On, or 0 .. 1" for a labelled parameter and "-60 .. 12 dB" for a plain one.
// Each label brings its own comma, so the "or" needs none.
std::string rangeOf (const Parameter& p)
{
    const auto numbers = number (p.minimum) + " .. " + number (p.maximum);
    if (! p.scalePoints.empty())
    {
        std::string labels;
        for (const auto& point : p.scalePoints)
            labels += point.first + ", ";
        return "one of " + labels + "or " + numbers;
    }
    const std::string symbol = unitSymbol (p.unit);
    return numbers + (symbol.empty() ? "" : " " + symbol);
}

std::optional<float> parseValue (const Parameter& p, const std::string& typed)
{
    // A label in any case, a number, or a number with the parameter's unit ("-6 dB", "50 %").
    const auto text = trimmed (typed);
    // Labels go before numbers: a label "12" that stands for the value 1 gives 1 when "12" is
    // typed.
    for (const auto& [label, value] : p.scalePoints)
        if (lowerCase (label) == lowerCase (text))
            return value;
    auto digits = text;
    const std::string symbol = unitSymbol (p.unit);
    // The text must be longer than the unit, so "dB" alone is not cut down to nothing. With the
    // unit "s", "5 ms" becomes "5 m" and is refused below, not taken as five seconds.
    if (! symbol.empty() && digits.size() > symbol.size()
        && lowerCase (digits.substr (digits.size() - symbol.size())) == lowerCase (symbol))
        digits = trimmed (digits.substr (0, digits.size() - symbol.size()));
    char* end = nullptr;
    const auto v = std::strtod (digits.c_str(), &end);
    // All of the text must be a number, so "6x" is refused. The test for finite values is needed
    // for "nan", which strtod accepts and which passes both range comparisons. The limits
    // themselves are allowed.
    if (digits.empty() || *end != 0 || ! std::isfinite (v) || v < p.minimum || v > p.maximum)
        return {};
    // A selector takes the values it labels, nothing between them.
    if (! p.scalePoints.empty()
        && std::none_of (p.scalePoints.begin(), p.scalePoints.end(), [v] (const auto& point) { return (double) point.second == v; }))
        return {};
    return (float) v;
}

namespace
{
} // namespace

// `world` is a plain view of what worldHolder owns, so worldHolder has to be initialised first.
Host::Host (const std::string& bundlePath) : worldHolder (lilv_world_new(), lilv_world_free), world (worldHolder.get())
{
    auto directory = bundlePath;
    // The slash matters twice: for loading, and for the comparison below with the bundle URI each
    // plug-in reports.
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    Node bundleUri (lilv_new_file_uri (world, nullptr, directory.c_str()));
    lilv_world_load_bundle (world, bundleUri);

    const LilvPlugins* all = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, i, all)
    {
        const auto* candidate = lilv_plugins_get (all, i);
        // There is no break, so of several plug-ins in the bundle the last one listed is used.
        if (lilv_node_equals (lilv_plugin_get_bundle_uri (candidate), bundleUri))
            plugin = candidate;
    }
    // The destructor does not run when a constructor throws, but worldHolder is complete by now
    // and frees the world.
    if (plugin == nullptr)
        throw Failure ("no LV2 plug-in in " + bundlePath);
    parameters = parametersOf (world, plugin);
}

Host::~Host()
{
    // An abandoned host neither deactivates nor frees the instance and lets go of the world
    // without freeing it, so no plug-in code runs from here. The memory stays taken until the
    // process ends.
    if (abandoned)
    {
        (void) worldHolder.release();
        return;
    }
    // Members are destroyed after this body, so the instance is gone before the world that
    // describes its plug-in.
    release();
}

void Host::list()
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
        if (! p.unit.empty())
            std::cout << " unit " << p.unit;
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
        // The label may be in a file the manifest only refers to; without loading that first, it
        // would print as empty.
        lilv_world_load_resource (world, preset);
        LilvNode* text = lilv_world_get (world, preset, label, nullptr);
        std::cout << "Preset:     \"" << (text != nullptr ? lilv_node_as_string (text) : "") << "\"\n";
        lilv_node_free (text);
    }
    lilv_nodes_free (presets);
}

// Checks all settings before any is sent: the first bad one throws and nothing is returned. Order
// and repeats are kept, so the later of two values for one id is also sent later.
std::vector<std::pair<LV2_URID, float>> Host::resolve (const std::vector<std::string>& sets)
{
    std::vector<std::pair<LV2_URID, float>> result;
    for (const auto& set : sets)
    {
        const auto equals = set.find ('=');
        if (equals == std::string::npos)
            throw Failure ("--set takes ID=VALUE, not '" + set + "'", 2);
        // Split at the first '=', so "gain=-6 dB" gives "gain" and "-6 dB", and a value may itself
        // contain '='.
        const auto id = set.substr (0, equals), text = set.substr (equals + 1);
        const auto* parameter = find (id);
        if (parameter == nullptr)
            throw Failure ("unknown parameter '" + id + "' (--list shows them)", 2);
        const auto value = parseValue (*parameter, text);
        if (! value)
            throw Failure ("'" + text + "' is not a value of " + id + ": " + rangeOf (*parameter), 2);
        result.emplace_back (urids.map (parameter->uri.c_str()), *value);
    }
    return result;
}

// The id must match exactly, case included. The pointer goes into `parameters` and holds only
// while that vector is unchanged; null means no such id.
const Parameter* Host::find (const std::string& id) const
{
    const auto it = std::find_if (parameters.begin(), parameters.end(), [&] (auto& p) { return p.id == id; });
    return it != parameters.end() ? &*it : nullptr;
}

std::string Host::name() const
{
    LilvNode* node = lilv_plugin_get_name (plugin);
    std::string text = node != nullptr ? lilv_node_as_string (node) : "";
    lilv_node_free (node);
    return text;
}

// Replaces any earlier instance, so it can be called again for another rate or block size. Ports
// are connected before activation; the audio ports wait for run, which knows the buffers.
void Host::instantiate (double rate, int block, bool freeWheeling, bool activateNow)
{
    release(); // the options and features below are the ones the instance holds
    blockLength = block;
    sampleRate = (float) rate;
    setFreeWheeling (freeWheeling);
    const auto intType = urids.map (LV2_ATOM__Int), floatType = urids.map (LV2_ATOM__Float);
    // The options carry addresses of members, not copies, which is why the block length and rate
    // are stored first. The entry of zeros ends the list.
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
    // Takes the address of each entry, so `features` must be filled by now and not change while
    // the list is in use.
    for (auto& f : features)
        list.push_back (&f);
    list.push_back (nullptr);

    instance = lilv_plugin_instantiate (plugin, rate, list.data());
    if (instance == nullptr)
        throw Failure ("the plug-in could not be instantiated");
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    // This throws for a plug-in that is not stereo. `instance` is set by then, so release still
    // frees it.
    connectPorts();
    if (activateNow)
        activate();
}

// A second call does nothing, as LV2 does not allow activating an active instance. Without an
// instance the host stays inactive.
void Host::activate()
{
    if (instance != nullptr && ! active)
        lilv_instance_activate (instance);
    active = instance != nullptr;
}

void Host::deactivate()
{
    if (instance != nullptr && active)
        lilv_instance_deactivate (instance);
    active = false;
}

// Deactivates first, as LV2 wants before cleanup. Clearing the pointer lets this be called again,
// by the destructor or the next instantiate.
void Host::release()
{
    if (instance == nullptr)
        return;
    deactivate();
    lilv_instance_free (instance);
    instance = nullptr;
}

std::string Host::libraryPath() const
{
    char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    std::string text = path != nullptr ? path : "";
    // lilv allocated the path, so it goes back through lilv_free once copied.
    lilv_free (path);
    return text;
}

// The key under which the plug-in's state text is stored. restoreState and storeState both take it
// from here, so that one finds what the other kept.
LV2_URID Host::stateKey()
{
    return urids.map ((std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))) + ":StateString").c_str());
}

// Calls the plug-in's own restore function and plays the part of the host's storage, without
// lilv's state objects. False without an instance, without the interface or when the plug-in
// reports an error.
bool Host::restoreState (const std::string& stateString)
{
    const auto* state = instance != nullptr ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface)) : nullptr;
    if (state == nullptr || state->restore == nullptr)
        return false;

    struct Source
    {
        // Only a reference, and the struct lives on the stack: both last for the call to restore
        // below and no longer.
        const std::string& text;
        LV2_URID key, type;
    } source { stateString, stateKey(), urids.map (LV2_ATOM__String) };
    // Captures nothing, because the interface takes a plain C function pointer; what it needs
    // comes through the handle.
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        const auto* s = static_cast<const Source*> (handle);
        // Null tells the plug-in that nothing is stored under a key, which is the answer for each
        // key but one.
        if (key != s->key)
            return nullptr;
        *size = s->text.size() + 1;
        *type = s->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // The size reported counts the terminating zero, as the size of an LV2 string does.
        return s->text.c_str();
    };
    const LV2_Feature* none[] = { nullptr };
    return state->restore (lilv_instance_get_handle (instance), retrieve, &source, 0, none) == LV2_STATE_SUCCESS;
}

// The reverse of restoreState: collects the text the plug-in saves under the same key. Empty when
// there is no instance, no interface or nothing came under that key.
std::string Host::storeState()
{
    const auto* state = instance != nullptr ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface)) : nullptr;
    if (state == nullptr || state->save == nullptr)
        return {};

    struct Sink
    {
        std::string text;
        LV2_URID key;
    } sink { {}, stateKey() };
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) -> LV2_State_Status {
        auto* s = static_cast<Sink*> (handle);
        // The value need not end in a zero, so strnlen stops at the given size; a terminating zero
        // is left out of the text. Other keys are dropped but still answered with success, so that
        // the plug-in carries on saving.
        if (key == s->key && size > 0)
            s->text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    };
    const LV2_Feature* none[] = { nullptr };
    state->save (lilv_instance_get_handle (instance), store, &sink, 0, none);
    return sink.text;
}

std::vector<Host::Preset> Host::presets()
{
    Node presetClass (lilv_new_uri (world, LV2_PRESETS__Preset));
    Node label (lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label"));
    Node bank (lilv_new_uri (world, LV2_PRESETS__bank));
    std::vector<Preset> result;
    LilvNodes* related = lilv_plugin_get_related (plugin, presetClass);
    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        lilv_world_load_resource (world, preset);
        // Label and bank start empty and stay so when the description gives none.
        Preset p { lilv_node_as_uri (preset), {}, {} };
        if (LilvNode* text = lilv_world_get (world, preset, label, nullptr))
        {
            p.label = lilv_node_as_string (text);
            lilv_node_free (text);
        }
        // The bank is a node of its own, so its name takes a second look-up: preset to bank, then
        // bank to label.
        if (LilvNode* group = lilv_world_get (world, preset, bank, nullptr))
        {
            if (LilvNode* text = lilv_world_get (world, group, label, nullptr))
            {
                p.bank = lilv_node_as_string (text);
                lilv_node_free (text);
            }
            lilv_node_free (group);
        }
        result.push_back (p);
    }
    lilv_nodes_free (related);
    // Ordered by URI, so the list is the same on each run.
    std::sort (result.begin(), result.end(), [] (const Preset& a, const Preset& b) { return a.uri < b.uri; });
    return result;
}

bool Host::loadPreset (const std::string& uri)
{
    Node preset (lilv_new_uri (world, uri.c_str()));
    lilv_world_load_resource (world, preset); // its description lives in the file the manifest points to
    // A URI without a description gives no state, which restoreAndFree answers with false.
    return restoreAndFree (lilv_state_new_from_world (world, &urids.mapFeature, preset));
}

bool Host::restoreStateDocument (const std::string& turtle)
{
    return restoreAndFree (lilv_state_new_from_string (world, &urids.mapFeature, turtle.c_str()));
}

// Takes over `state` and frees it on both ways out, so callers must not use it again. True means
// that the state was handed to the plug-in; lilv_state_restore returns nothing that would tell
// whether it was accepted.
bool Host::restoreAndFree (LilvState* state)
{
    if (state == nullptr || instance == nullptr)
    {
        lilv_state_free (state);
        return false;
    }
    std::vector<const LV2_Feature*> list;
    for (auto& f : features)
        list.push_back (&f);
    list.push_back (nullptr);
    // The two nulls stand where a function to set port values and its data would go, so only the
    // plug-in's own state is restored, not control ports.
    lilv_state_restore (state, instance, nullptr, nullptr, 0, list.data());
    lilv_state_free (state);
    return true;
}

// Writes the state as a Turtle document with `uri` as its subject, the form restoreStateDocument
// reads. Empty without an instance or when lilv cannot make the state or the text.
std::string Host::saveStateDocument (const std::string& uri)
{
    if (instance == nullptr)
        return {};
    std::vector<const LV2_Feature*> list;
    for (auto& f : features)
        list.push_back (&f);
    list.push_back (nullptr);
    // No folders and no function to read port values are given, so the result holds what the
    // plug-in itself saves, without control ports.
    LilvState* state = lilv_state_new_from_instance (plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, list.data());
    if (state == nullptr)
        return {};
    char* text = lilv_state_to_string (world, &urids.mapFeature, &urids.unmapFeature, state, uri.c_str(), nullptr);
    lilv_state_free (state);
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    return result;
}

// Adds a bundle to the same world, so presets and loadPreset can find what it describes.
// lilv_world_load_bundle returns nothing, so true only means that the path could be made into a
// URI.
bool Host::loadBundle (const std::string& path)
{
    auto folder = path;
    if (folder.empty() || folder.back() != '/')
        folder += '/'; // lilv takes a bundle as a folder URI ending in a slash
    LilvNode* uri = lilv_new_file_uri (world, nullptr, folder.c_str());
    if (uri == nullptr)
        return false;
    lilv_world_load_bundle (world, uri);
    lilv_node_free (uri);
    return true;
}

std::string Host::pluginUri() const
{
    return lilv_node_as_uri (lilv_plugin_get_uri (plugin));
}

// Processes `frames` samples in place: the output replaces what left and right held. Both must
// have at least that many samples, and `frames` must not exceed the block length given to
// instantiate, which the plug-in was promised as its maximum.
void Host::run (std::vector<float>& left, std::vector<float>& right, int frames,
                const std::vector<std::pair<LV2_URID, float>>& messages)
{
    // Starting again at the front of the buffer each block drops the last block's messages, so a
    // value is sent once. The 64-bit elements give the 8-byte alignment atoms need.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), controlIn.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    // Each setting becomes one patch:Set object at frame 0, naming the parameter and its new
    // value. The object has to be closed before the next one begins, and the sequence after the
    // last; with no settings the plug-in gets an empty sequence.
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
    // Set anew for each block, because the plug-in writes its own size and type over it. Of 65536
    // bytes the 8-byte header is taken off, which leaves 65528.
    out->size = (uint32_t) (controlOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    out->type = atomChunk;

    // Connected again for each block, since the caller may pass other vectors or ones that have
    // moved. Input and output of one channel get the same address.
    for (const auto& [index, input] : audioPorts)
        lilv_instance_connect_port (instance, index, input.first == 0 ? left.data() : right.data());
    lilv_instance_run (instance, (uint32_t) frames);
}

// The plug-in writes its latency as a float to a control port, so it is rounded to whole samples.
// It is as current as the last run.
int Host::latency() const { return (int) std::lround (latencyValue); }

// Ties each control and atom port to memory of the host that stays put, and only notes the audio
// ports for run. Ports of other kinds are left unconnected.
void Host::connectPorts()
{
    Node audio (lilv_new_uri (world, LV2_CORE__AudioPort)), control (lilv_new_uri (world, LV2_CORE__ControlPort));
    Node atom (lilv_new_uri (world, LV2_ATOM__AtomPort)), input (lilv_new_uri (world, LV2_CORE__InputPort));
    Node reportsLatency (lilv_new_uri (world, LV2_CORE__reportsLatency));
    Node freeWheeling (lilv_new_uri (world, LV2_CORE__freeWheeling)), enabled (lilv_new_uri (world, LV2_CORE_PREFIX "enabled"));
    Node designated (lilv_new_uri (world, LV2_CORE__designation));

    audioPorts.clear();
    controlIn.assign (8192, 0);
    controlOut.assign (8192, 0);
    // One slot for each port, used or not, so the port index is also the index here. Sized before
    // the loop because the ports keep addresses into it.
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
            // A control port gets its own slot unless its role is known: latency is told by a port
            // property, free-wheeling and enabled by the designation. Those go to named members
            // that the host can read or set directly.
            auto* target = &controlValues[i];
            if (lilv_port_has_property (plugin, port, reportsLatency))
                target = &latencyValue;
            else if (LilvNode* designation = lilv_port_get (plugin, port, designated))
            {
                if (lilv_node_equals (designation, freeWheeling))
                    target = &freeWheelingValue;
                else if (lilv_node_equals (designation, enabled))
                    target = &enabledValue;
                lilv_node_free (designation);
            }
            lilv_instance_connect_port (instance, i, target);
        }
    }
    // Checked once all ports are counted. run has just a left and a right buffer, so a third
    // channel would have nowhere to go.
    if (audioIn != 2 || audioOut != 2)
        throw Failure ("expected a stereo plug-in");
}
} // namespace qorblv2
