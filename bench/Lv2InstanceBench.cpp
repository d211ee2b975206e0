// What a session of QORBs costs an LV2 host as it opens: one lilv world, the bundle loaded once,
// then instances created and activated one after another, all kept alive, as a host opening a
// project does; the wall time of each (instantiate + activate + one block), the first apart.
// Run: lv2_instance_bench BUNDLE [INSTANCES] [ROUNDS]
#include "Lv2Host.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// Every run passes 512 frames, while the options tell the plug-in that blocks may be as short as 1
// sample, so it has to prepare for that whole range.
constexpr int32_t block = 512, minimumBlock = 1;
} // namespace

// Exits with 2 when no bundle is named, 1 when the bundle holds no plug-in or an instance fails,
// and 0 after all rounds.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: lv2_instance_bench BUNDLE [INSTANCES] [ROUNDS]\n");
        return 2;
    }
    std::string bundle = argv[1];
    // lilv names a bundle by its directory URI, trailing slash included. Without the slash,
    // loading and the text comparison of URIs below would miss it.
    if (bundle.back() != '/')
        bundle += '/';
    // At least 2, because the later figures divide by count - 1 and take a median of what follows
    // the first. Text that is no number reads as 0 and so becomes 2.
    const auto count = argc > 2 ? std::max (2, std::atoi (argv[2])) : 50;
    const auto rounds = argc > 3 ? std::max (1, std::atoi (argv[3])) : 3;

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleUri);
    const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
    const LilvPlugin* plugin = nullptr;
    // Runs on without a break, so in a bundle with several plug-ins the last one listed is
    // measured.
    LILV_FOREACH (plugins, i, plugins)
        if (std::string (lilv_node_as_uri (lilv_plugin_get_bundle_uri (lilv_plugins_get (plugins, i)))) == lilv_node_as_uri (bundleUri))
            plugin = lilv_plugins_get (plugins, i);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "no plug-in in %s\n", bundle.c_str());
        return 1;
    }

    // The map, the option values and the feature array are handed over by pointer and shared by
    // all instances, so they live here, outside the rounds.
    qorblv2::UridMap urids;
    float sampleRate = (float) rate;
    int32_t maximum = block, minimum = minimumBlock;
    const auto intType = urids.map (LV2_ATOM__Int), floatType = urids.map (LV2_ATOM__Float);
    // A zeroed entry ends the list, as a null pointer ends the features below.
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minimum },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maximum },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maximum },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    LV2_Feature map { LV2_URID__map, &urids.mapFeature }, unmap { LV2_URID__unmap, &urids.unmapFeature },
        optionsFeature { LV2_OPTIONS__options, options }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &map, &unmap, &optionsFeature, &bounded, nullptr };

    // Every port connected to something: audio to silence, controls to their defaults, the atom
    // input to an empty sequence and the output to room for one.
    const auto ports = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controls (ports, 0.0f), silence ((size_t) block, 0.0f);
    // One buffer per port, reused by every instance: outputs are written to their own buffers, so
    // the inputs stay silent. None of these vectors is resized later, which keeps the connected
    // pointers valid.
    std::vector<std::vector<float>> audio (ports, std::vector<float> ((size_t) block, 0.0f));
    // 64-bit elements give atoms the 8-byte alignment they need. The output holds 1024 * 8 = 8192
    // bytes.
    std::vector<uint64_t> atomIn (64, 0), atomOut (1024, 0);
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    std::printf ("instances  first (ms)  each later: median / mean (ms)  of which instantiate / activate / first run\n");
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<LilvInstance*> instances;
        std::vector<double> ms;
        double phases[3] {};
        for (int n = 0; n < count; ++n)
        {
            // The first phase runs until all ports are connected, so the instantiate figure
            // includes that wiring.
            const auto started = std::chrono::steady_clock::now();
            LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
            if (instance == nullptr)
            {
                std::fprintf (stderr, "instantiation failed\n");
                return 1;
            }
            for (uint32_t p = 0; p < ports; ++p)
            {
                const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
                if (lilv_port_is_a (plugin, port, audioClass))
                    lilv_instance_connect_port (instance, p, audio[p].data());
                else if (lilv_port_is_a (plugin, port, atomClass))
                {
                    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (lilv_port_is_a (plugin, port, inputClass) ? atomIn.data() : atomOut.data());
                    sequence->atom.type = urids.map (LV2_ATOM__Sequence);
                    // An input of just the sequence body, 8 bytes, has no events. An output states
                    // its room after the atom header: 8192 - 8 = 8184 bytes.
                    sequence->atom.size = lilv_port_is_a (plugin, port, inputClass) ? sizeof (LV2_Atom_Sequence_Body)
                                                                                    : (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
                    lilv_instance_connect_port (instance, p, sequence);
                }
                else
                {
                    LilvNode* value = nullptr;
                    // The default comes back as a node the caller must free. A port without a
                    // float default gets 0.
                    lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
                    controls[p] = value != nullptr && lilv_node_is_float (value) ? lilv_node_as_float (value) : 0.0f;
                    lilv_node_free (value);
                    lilv_instance_connect_port (instance, p, &controls[p]);
                }
            }
            const auto instantiated = std::chrono::steady_clock::now();
            lilv_instance_activate (instance);
            const auto activated = std::chrono::steady_clock::now();
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
            // A plug-in replaces this size with what it wrote, so the full room is stated again
            // before the run.
            out->atom.size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            lilv_instance_run (instance, (uint32_t) block);
            const auto ran = std::chrono::steady_clock::now();
            ms.push_back (std::chrono::duration<double, std::milli> (ran - started).count());
            if (n > 0)
            {
                // Dividing while adding makes each phase a mean over the later instances: with 50,
                // each adds 1/49 of its time.
                phases[0] += std::chrono::duration<double, std::milli> (instantiated - started).count() / (count - 1);
                phases[1] += std::chrono::duration<double, std::milli> (activated - instantiated).count() / (count - 1);
                phases[2] += std::chrono::duration<double, std::milli> (ran - activated).count() / (count - 1);
            }
            instances.push_back (instance);
        }
        // With 50 instances, 49 values remain and index 24 is their middle; for an even number it
        // is the upper of the two middle ones.
        std::vector<double> later (ms.begin() + 1, ms.end());
        std::sort (later.begin(), later.end());
        double mean = 0.0;
        for (const auto v : later)
            mean += v / (double) later.size();
        // The three phases split the same interval as the total, so they add up to the mean, not
        // to the median.
        std::printf ("%9d  %10.3f  %.3f / %.3f  %.3f / %.3f / %.3f\n", count, ms.front(), later[later.size() / 2], mean,
                     phases[0], phases[1], phases[2]);
        // Released outside the timing, so each round begins with no instance alive.
        for (auto* instance : instances)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
    // Nodes and instances go before the world they came from. The plug-in pointer belongs to the
    // world and is not freed here.
    lilv_node_free (audioClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);
    lilv_node_free (bundleUri);
    lilv_world_free (world);
    return 0;
}
