// qorb-lv2-probe: drives one LV2 bundle through the edges of a plug-in's life as other people's
// hosts meet them, and prints what it measured for the tests to judge. Built on lilv alone, so
// the plug-in's own framework has no part on the host's side.
//
//   exit-alive BUNDLE N        N instances play, then main returns without freeing them
//   reload BUNDLE CYCLES       instances made, played and freed, the library unloaded, again
//   restart BUNDLE             loud audio, deactivate, activate: the peak of the first block
//   latency BUNDLE             4x set while playing: the port's latency against the audio's delay
//   restore BUNDLE STATEFILE   a state restored before activation: latency and level at the start
//   allocations BUNDLE         heap operations in run() as blocks grow up to the maximum
//   render BUNDLE MODE         a drive step rendered (MODE offline or realtime): hash and levels
//   switches BUNDLE            a 100 Hz sine through each switch on and off: the largest second
//                              difference around it against steady playing
//   presets BUNDLE FOLDER      every listed preset loaded into a fresh instance: its stored state
//                              and its sound (FOLDER/N.state, FOLDER/N.raw) and a line per preset
//   automated BUNDLE RATE BLOCK SAMPLES SEED
//                              an export (freeWheeling on) with every parameter, solos and mutes
//                              included, set to a random value before every block: its hash
//   free-busy BUNDLE CYCLES    instances freed right after every parameter changed, at every
//                              moment of the plug-in's message thread's timers: a line at the end
//   free-beside-editor BUNDLE  one instance's editor open on the host's UI thread, a second
//                              instance freed on another thread while the UI thread waits for it
//                              (no idle call meanwhile): "freed" or "stuck" after a few seconds
//   slow-editor BUNDLE W H     the editor resized by the host to W x H while audio plays, so that
//                              drawing a frame takes longer than the display's rate: the longest
//                              of the host's idle calls, or "stuck in an idle call"
//   damaged-states BUNDLE FOLDER [MB]
//                              damaged state texts restored through lilv's state API and as
//                              presets of a bundle written to FOLDER, the address space limited to
//                              MB megabytes when given: a line per text and door, "kept" when the
//                              plug-in kept its settings and plays on
#include "Lv2Host.h"
#include "ProbeSignal.h"
#include "support/RealtimeCounter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <chrono>
#include <future>

#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <X11/Xlib.h>

namespace
{
using qorblv2::Host;
using Messages = std::vector<std::pair<LV2_URID, float>>;

constexpr double rate = 48000.0;
constexpr int block = 512;
// A loaded preset: silence while an oversampling change fades, then the material.
constexpr int presetSilence = 40, presetBlocks = 100;

struct Stereo
{
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);

    // A low tone with a little noise: every band and every shaper has work.
    void fill (int start, float amplitude) { probesignal::fill (left.data(), right.data(), start, block, amplitude, rate); }

    void silence()
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }

    float peak (int frames = block) const
    {
        float p = 0.0f;
        for (int i = 0; i < frames; ++i)
            p = std::max ({ p, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
        return p;
    }

    double energy() const
    {
        double e = 0.0;
        for (int i = 0; i < block; ++i)
            e += (double) left[(size_t) i] * left[(size_t) i] + (double) right[(size_t) i] * right[(size_t) i];
        return e;
    }
};

double decibels (double energy, int frames) { return 10.0 * std::log10 (std::max (1e-20, energy / (2.0 * frames))); }

void play (Host& host, int blocks, float amplitude, const Messages& first = {})
{
    Stereo audio;
    for (int b = 0; b < blocks; ++b)
    {
        audio.fill (b * block, amplitude);
        host.run (audio.left, audio.right, block, b == 0 ? first : Messages {});
    }
}

// Held where a leak checker still sees them at exit: a host that never freed its plug-ins has
// not lost them either.
Host* abandonedHosts[16] = {};

int exitAlive (const std::string& bundle, int count)
{
    for (int i = 0; i < count && i < 16; ++i)
    {
        // Never freed: a host that returns from main with its plug-ins loaded.
        auto* host = abandonedHosts[i] = new Host (bundle);
        host->abandon();
        host->instantiate (rate, block, false);
        play (*host, 200, 0.5f, host->resolve ({ "bassdrive=" + std::to_string (20 + 10 * i), "agc=1" }));
    }
    std::cout << "returning with " << count << " instances alive" << std::endl;
    return 0;
}

int reload (const std::string& bundle, int cycles)
{
    for (int c = 0; c < cycles; ++c)
    {
        {
            std::vector<std::unique_ptr<Host>> hosts;
            for (int i = 0; i < 3; ++i)
            {
                hosts.push_back (std::make_unique<Host> (bundle));
                hosts.back()->instantiate (rate, block, false);
                play (*hosts.back(), 50, 0.5f, hosts.back()->resolve ({ "lowmiddrive=" + std::to_string (30 * i) }));
            }
        } // every instance freed: lilv unloads the library
        std::cout << "cycle " << c << " done" << std::endl;
    }
    return 0;
}

int restart (const std::string& bundle)
{
    Host host (bundle);
    host.instantiate (rate, block, false);
    play (host, 100, 0.8f, host.resolve ({ "os=2", "mode2=16", "lowmiddrive=80", "agc=0" }));
    host.deactivate();
    host.activate();
    Stereo audio;
    audio.silence();
    host.run (audio.left, audio.right, block);
    std::cout << "first block after restart: peak " << audio.peak() << std::endl;
    return 0;
}

int latency (const std::string& bundle)
{
    Host host (bundle);
    host.instantiate (rate, block, false);
    Stereo audio;
    audio.silence();
    host.run (audio.left, audio.right, block, host.resolve ({ "os=2", "agc=0" }));
    // A second of audio, run back to back as a headless host does: no time for any timer.
    for (int b = 0; b < 94; ++b)
    {
        audio.silence();
        host.run (audio.left, audio.right, block);
    }
    audio.silence();
    audio.left[0] = audio.right[0] = 0.5f;
    host.run (audio.left, audio.right, block);
    const auto reported = host.latency();
    int delay = 0;
    for (int i = 1; i < block; ++i)
        if (std::abs (audio.left[(size_t) i]) > std::abs (audio.left[(size_t) delay]))
            delay = i;
    std::cout << "reported " << reported << " delay " << delay << std::endl;
    return 0;
}

int restore (const std::string& bundle, const std::string& stateFile)
{
    std::ifstream in (stateFile);
    const std::string state ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    Host host (bundle);
    host.instantiate (rate, block, false, false);
    if (! host.restoreState (state))
    {
        std::cerr << "state not restored\n";
        return 1;
    }
    host.activate();
    // 0.4 s of a steady tone: the level of each block, after the first few.
    Stereo audio;
    double lowest = 1e9, highest = -1e9;
    int firstLatency = -1;
    for (int b = 0; b < 38; ++b)
    {
        audio.fill (b * block, 0.5f);
        host.run (audio.left, audio.right, block);
        if (b == 0)
            firstLatency = host.latency();
        if (b >= 4)
        {
            lowest = std::min (lowest, decibels (audio.energy(), block));
            highest = std::max (highest, decibels (audio.energy(), block));
        }
    }
    std::cout << "latency " << firstLatency << " lowest " << lowest << " highest " << highest << std::endl;
    return 0;
}

int allocations (const std::string& bundle)
{
    Host host (bundle);
    host.instantiate (rate, block, false);
    std::vector<float> left (block), right (block);
    host.run (left, right, 16);
    realtime::resetCounts();
    for (const auto frames : { 32, 64, 128, 256, 511, 512, 100, 512 })
    {
        const realtime::ScopedArm arm;
        host.run (left, right, frames);
    }
    const auto counts = realtime::counts();
    std::cout << "allocations " << counts.allocations << " frees " << counts.frees << (realtime::available() ? "" : " (not counted)") << std::endl;
    return 0;
}

int render (const std::string& bundle, bool offline)
{
    Host host (bundle);
    host.instantiate (rate, block, offline);
    const auto start = host.resolve ({ "bassdrive=0", "lowmiddrive=0", "highmiddrive=0", "trebledrive=0", "agc=1" });
    const auto step = host.resolve ({ "bassdrive=100", "lowmiddrive=100", "highmiddrive=100", "trebledrive=100" });
    Stereo audio;
    std::uint64_t hash = 1469598103934665603ull;
    std::vector<double> levels;
    constexpr int before = 60, after = 120;
    for (int b = 0; b < before + after; ++b)
    {
        audio.fill (b * block, 0.25f);
        host.run (audio.left, audio.right, block, b == 0 ? start : b == before ? step : Messages {});
        for (int i = 0; i < block; ++i)
            for (const auto v : { audio.left[(size_t) i], audio.right[(size_t) i] })
            {
                std::uint32_t bits;
                std::memcpy (&bits, &v, 4);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        if (b >= before)
            levels.push_back (audio.energy());
    }
    // 20 ms of ramp, then the next 64 ms against 0.5 s later.
    const auto sum = [&] (int from, int count) {
        double e = 0.0;
        for (int i = from; i < from + count; ++i)
            e += levels[(size_t) i];
        return decibels (e, count * block);
    };
    std::cout << "hash " << std::hex << hash << std::dec << " early " << sum (2, 6) << " settled " << sum (60, 6) << std::endl;
    return 0;
}
int automated (const std::string& bundle, double sampleRate, int frames, int samples, unsigned seed)
{
    Host host (bundle);
    host.instantiate (sampleRate, frames, true);
    std::mt19937 random (seed);
    const auto& parameters = host.parameterList();
    Messages all;
    for (const auto& p : parameters)
        all.emplace_back (host.uridOf (p), p.defaultValue);

    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    std::uint64_t hash = 1469598103934665603ull;
    for (int start = 0; start < samples; start += frames)
    {
        for (size_t n = 0; n < parameters.size(); ++n)
        {
            const auto& p = parameters[n];
            // A selector or a switch takes one of its values; a fader anything in its range.
            if (! p.scalePoints.empty())
                all[n].second = p.scalePoints[std::uniform_int_distribution<size_t> (0, p.scalePoints.size() - 1) (random)].second;
            else
                all[n].second = std::uniform_real_distribution<float> (p.minimum, p.maximum) (random);
        }
        for (int i = 0; i < frames; ++i)
        {
            const auto t = (double) (start + i) / sampleRate;
            left[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * 110.0 * t) + 0.2 * std::sin (2.0 * M_PI * 2300.0 * t));
            right[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * 165.0 * t) + 0.1 * std::sin (2.0 * M_PI * 7000.0 * t));
        }
        host.run (left, right, frames, all);
        for (int i = 0; i < frames; ++i)
            for (const auto v : { left[(size_t) i], right[(size_t) i] })
            {
                std::uint32_t bits;
                std::memcpy (&bits, &v, 4);
                hash = (hash ^ bits) * 1099511628211ull;
            }
    }
    std::cout << "hash " << std::hex << hash << std::dec << std::endl;
    return 0;
}

int switches (const std::string& bundle)
{
    Host host (bundle);
    host.instantiate (rate, block, false);
    std::vector<float> left (block), right (block);
    long position = 0;
    float previous[2] = { 0.0f, 0.0f };
    // Plays `blocks` blocks of the sine; the largest second difference of the output.
    const auto play = [&] (int blocks, const Messages& first) {
        double largest = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i, ++position)
                left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 100.0 * (double) position / rate);
            host.run (left, right, block, b == 0 ? first : Messages {});
            for (int i = 0; i < block; ++i)
            {
                largest = std::max (largest, (double) std::abs (left[(size_t) i] - 2.0f * previous[1] + previous[0]));
                previous[0] = previous[1];
                previous[1] = left[(size_t) i];
            }
        }
        return largest;
    };
    play (100, host.resolve ({ "agc=0" }));
    const auto steady = play (20, {});
    const struct
    {
        const char* name;
        Messages on, off;
        bool bypass;
    } cases[] = {
        { "mute", host.resolve ({ "mbass=1" }), host.resolve ({ "mbass=0" }), false },
        { "solo", host.resolve ({ "slowmids=1" }), host.resolve ({ "slowmids=0" }), false },
        { "power", host.resolve ({ "power=0" }), host.resolve ({ "power=1" }), false },
        { "bypass", {}, {}, true },
    };
    std::cout << "steady " << steady << std::endl;
    for (const auto& c : cases)
    {
        if (c.bypass)
            host.setEnabled (false);
        const auto switchedOn = play (10, c.on);
        play (20, {});
        if (c.bypass)
            host.setEnabled (true);
        const auto switchedOff = play (10, c.off);
        play (20, {});
        std::cout << c.name << " " << std::max (switchedOn, switchedOff) / steady << std::endl;
    }
    return 0;
}

/** Damaged forms of a state text a plug-in stored ("BYTES.CHARACTERS"), by name. */
std::vector<std::pair<std::string, std::string>> damagedTexts (const std::string& good)
{
    const auto dot = good.find ('.');
    const auto characters = good.substr (dot + 1);
    return {
        { "count -1", "-1." + characters },
        { "count 3000000000", "3000000000." + characters },
        { "count 2000000000", "2000000000." + characters },
        { "count beyond 64 bits", "99999999999999999999999." + characters },
        { "truncated", good.substr (0, good.size() - good.size() / 3) },
        { "oversized", good + characters.substr (0, 400) },
        { "no count", characters },
        { "count only", good.substr (0, dot + 1) },
        { "foreign characters", good.substr (0, good.size() - 8) + "*&%$!#~" },
    };
}

int damagedStates (const std::string& bundle, const std::string& folder, long addressSpaceMegabytes)
{
    if (addressSpaceMegabytes > 0)
    {
        // As on a machine with little memory to spare: a count taken on trust cannot be allocated.
        const rlimit limit { (rlim_t) addressSpaceMegabytes << 20, (rlim_t) addressSpaceMegabytes << 20 };
        if (setrlimit (RLIMIT_AS, &limit) != 0)
            throw qorblv2::Failure ("cannot limit the address space");
    }

    Host host (bundle);
    host.instantiate (rate, block, true);
    // The damaged texts are made from a state of other settings than the ones playing, so a
    // text taken wrongly shows as changed settings.
    const auto settings = [&host] (std::vector<std::string> sets) {
        Messages m;
        for (const auto& set : host.resolve (sets))
            m.push_back (set);
        return m;
    };
    play (host, 4, 0.3f, settings ({ "bassdrive=20", "mode3=4", "os=4x" }));
    const auto other = host.storeState();
    play (host, 4, 0.3f, settings ({ "bassdrive=63", "mode2=7", "mode3=0", "trebledrive=41", "os=2x" }));
    const auto before = host.storeState();
    if (other.empty() || other.find ('.') == std::string::npos || other == before)
        throw qorblv2::Failure ("the plug-in stored no usable state");

    const auto key = host.pluginUri() + ":StateString";
    const auto document = [&] (const std::string& subject, const std::string& text) {
        return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "<" + subject + "> a pset:Preset ;\n"
               "\tlv2:appliesTo <" + host.pluginUri() + "> ;\n"
               "\trdfs:label \"Damaged\" ;\n"
               "\tstate:state [ <" + key + "> \"" + text + "\" ] .\n";
    };

    int n = 0;
    for (const auto& [name, text] : damagedTexts (other))
    {
        // Through lilv's state API, as a host restores a session.
        const auto restored = host.restoreStateDocument (document ("urn:qorb:damaged:" + std::to_string (n), text));

        // As a preset of a bundle a user was given, loaded from a host's preset menu.
        const auto presetBundle = folder + "/damaged-" + std::to_string (n) + ".lv2";
        const auto presetUri = "urn:qorb:damaged-preset:" + std::to_string (n);
        mkdir (presetBundle.c_str(), 0755);
        std::ofstream (presetBundle + "/manifest.ttl")
            << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n<" << presetUri << "> a pset:Preset ;\n\tlv2:appliesTo <"
            << host.pluginUri() << "> ;\n\trdfs:seeAlso <preset.ttl> .\n";
        std::ofstream (presetBundle + "/preset.ttl") << document (presetUri, text);
        const auto bundleLoaded = host.loadBundle (presetBundle);
        const auto presetLoaded = bundleLoaded && host.loadPreset (presetUri);

        Stereo audio;
        audio.fill (0, 0.3f);
        host.run (audio.left, audio.right, block);
        const auto finite = std::isfinite (audio.energy());
        const auto kept = host.storeState() == before;
        std::cout << "text \"" << name << "\": lilv state " << (restored ? "read" : "unread") << ", preset "
                  << (presetLoaded ? "read" : "unread") << ", " << (kept && finite ? "kept" : "CHANGED") << std::endl;
        ++n;
    }

    // The undamaged text still restores.
    const auto good = host.restoreStateDocument (document ("urn:qorb:good", other)) && host.storeState() == other;
    std::cout << "good text " << (good ? "restored" : "NOT RESTORED") << std::endl;
    return 0;
}

// The plug-in's editor in a window of the host's on the X display, as a toolkit's host shows
// it, driven through the UI's own interfaces. `open` is false where there is no display.
class ShownEditor
{
public:
    ShownEditor (Host& host, const std::string& bundle)
    {
        // As a toolkit's host does: an X error is reported, not the end of the process.
        XSetErrorHandler ([] (Display*, XErrorEvent* e) {
            std::cerr << "X error " << (int) e->error_code << " (request " << (int) e->request_code << ")\n";
            return 0;
        });
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, parent);
        XFlush (display);

        void* library = dlopen (host.libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        const auto describe = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
        ui = describe != nullptr ? describe (0) : nullptr;
        if (ui == nullptr)
            throw qorblv2::Failure ("the bundle's library has no UI");
        LV2_Feature access { LV2_INSTANCE_ACCESS_URI, host.handle() };
        LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature* features[] = { &access, &parentFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
        editor = ui->instantiate (ui, host.pluginUri().c_str(), bundle.c_str(), write, nullptr, &widget, features);
        if (editor == nullptr)
            throw qorblv2::Failure ("the editor could not be made");
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
        resizeInterface = static_cast<const LV2UI_Resize*> (ui->extension_data (LV2_UI__resize));
    }

    ~ShownEditor() { close(); }

    // Before the instance goes: the editor holds it.
    void close()
    {
        if (editor != nullptr)
            ui->cleanup (editor);
        editor = nullptr;
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        display = nullptr;
    }

    bool open() const { return editor != nullptr; }
    void idle() { if (idleInterface != nullptr) idleInterface->idle (editor); }
    void resize (int width, int height)
    {
        if (resizeInterface == nullptr)
            throw qorblv2::Failure ("the UI cannot be resized by its host");
        resizeInterface->ui_resize (editor, width, height);
    }

private:
    Display* display = nullptr;
    Window parent {};
    const LV2UI_Descriptor* ui = nullptr;
    LV2UI_Handle editor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    const LV2UI_Resize* resizeInterface = nullptr;
};

int freeBesideEditor (const std::string& bundle)
{
    Host shown (bundle), freed (bundle);
    shown.instantiate (rate, block, false);
    freed.instantiate (rate, block, false);
    play (shown, 20, 0.5f);
    play (freed, 20, 0.5f, freed.resolve ({ "bassdrive=40" }));

    ShownEditor editor (shown, bundle);
    if (! editor.open())
    {
        std::cout << "no display" << std::endl;
        return 0;
    }
    for (int i = 0; i < 20; ++i)
    {
        editor.idle();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    // The host's engine thread frees the second instance; its UI thread waits for that.
    auto done = std::async (std::launch::async, [&freed] { freed.release(); });
    const auto finished = done.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    std::cout << (finished ? "freed" : "stuck") << std::endl;
    // Stuck, the host would hang for good; here the UI thread comes round again to end the probe.
    while (done.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
        editor.idle();

    editor.close();
    shown.release();
    return 0;
}

int slowEditor (const std::string& bundle, int width, int height)
{
    Host shown (bundle);
    shown.instantiate (rate, block, false);
    ShownEditor editor (shown, bundle);
    if (! editor.open())
    {
        std::cout << "no display" << std::endl;
        return 0;
    }

    // The engine plays on its own thread as fast as it can, a fader automated in every block, as
    // in an export with the editor open: the meters, the spectrum and the fader keep asking for
    // frames and the plug-in's messages never run out.
    std::vector<Messages> automation;
    for (int v = 0; v < 100; v += 7)
        automation.push_back (shown.resolve ({ "bassdrive=" + std::to_string (v), "treblemix=" + std::to_string (100 - v) }));
    std::atomic<bool> playing { true };
    std::thread engine ([&]
    {
        Stereo audio;
        for (int b = 0; playing; ++b)
        {
            audio.fill (b * block, 0.5f);
            shown.run (audio.left, audio.right, block, automation[(size_t) b % automation.size()]);
        }
    });
    // Stuck in an idle call, the host's UI would be frozen for good: the probe says so and ends.
    std::atomic<bool> finished { false };
    std::thread watchdog ([&finished]
    {
        for (int i = 0; i < 600 && ! finished; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! finished)
        {
            std::cout << "stuck in an idle call" << std::endl;
            std::_Exit (3);
        }
    });

    editor.resize (width, height);
    double longest = 0.0;
    for (int i = 0; i < 60; ++i) // two seconds of a host's UI at 30 calls a second
    {
        const auto start = std::chrono::steady_clock::now();
        editor.idle();
        longest = std::max (longest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for (std::chrono::milliseconds (33));
    }
    finished = true;
    playing = false;
    engine.join();
    watchdog.join();
    std::cout << "longest idle " << longest << " ms" << std::endl;
    return 0;
}

int freeBusy (const std::string& bundle, int cycles)
{
    // Sixteen instances at once, each freed at its own moment while the others play on, every
    // one with every parameter changing in every block for a tenth of a second or more: by then
    // the plug-in's message thread catches each one's parameter tree up every 20 ms, and an
    // instance goes at any moment of that.
    constexpr int alive = 16;
    std::vector<std::unique_ptr<Host>> hosts;
    std::vector<int> blocksLeft (alive, 0);
    for (int i = 0; i < alive; ++i)
        hosts.push_back (std::make_unique<Host> (bundle));
    std::mt19937 random (7);
    Stereo audio;
    int freed = 0;
    while (freed < cycles)
        for (int i = 0; i < alive && freed < cycles; ++i)
        {
            auto& host = *hosts[(size_t) i];
            if (blocksLeft[(size_t) i] == 0)
            {
                host.instantiate (rate, block, false);
                blocksLeft[(size_t) i] = 25 + (int) (random() % 20);
            }
            Messages changes;
            for (const auto& p : host.parameterList())
                changes.emplace_back (host.uridOf (p), p.minimum + (p.maximum - p.minimum) * (float) (random() % 1000) / 999.0f);
            audio.fill (0, 0.3f);
            host.run (audio.left, audio.right, 16, changes);
            if (--blocksLeft[(size_t) i] == 0)
            {
                host.release();
                ++freed;
            }
            if (i == alive - 1)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    std::cout << "freed " << freed << " busy instances" << std::endl;
    return 0;
}

int presets (const std::string& bundle, const std::string& folder)
{
    const auto listed = Host (bundle).presets();
    for (size_t n = 0; n < listed.size(); ++n)
    {
        // A fresh instance each time, rendering offline as an export does, so the sound does
        // not depend on the calibration thread's timing.
        Host host (bundle);
        host.instantiate (rate, block, true);
        if (! host.loadPreset (listed[n].uri))
        {
            std::cerr << "cannot load " << listed[n].uri << "\n";
            return 1;
        }
        std::ofstream (folder + "/" + std::to_string (n) + ".state") << host.storeState();
        std::ofstream raw (folder + "/" + std::to_string (n) + ".raw", std::ios::binary);
        Stereo audio;
        for (int b = 0; b < presetBlocks; ++b)
        {
            if (b < presetSilence)
                audio.silence();
            else
                audio.fill ((b - presetSilence) * block, 0.3f);
            host.run (audio.left, audio.right, block);
            for (int i = 0; i < block; ++i)
            {
                raw.write (reinterpret_cast<const char*> (&audio.left[(size_t) i]), 4);
                raw.write (reinterpret_cast<const char*> (&audio.right[(size_t) i]), 4);
            }
        }
        std::cout << "preset " << n << "\t" << listed[n].label << "\t" << listed[n].bank << "\t" << listed[n].uri << std::endl;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    try
    {
        if (args.size() == 3 && args[0] == "exit-alive")
            return exitAlive (args[1], std::stoi (args[2]));
        if (args.size() == 3 && args[0] == "reload")
            return reload (args[1], std::stoi (args[2]));
        if (args.size() == 2 && args[0] == "restart")
            return restart (args[1]);
        if (args.size() == 2 && args[0] == "latency")
            return latency (args[1]);
        if (args.size() == 3 && args[0] == "restore")
            return restore (args[1], args[2]);
        if (args.size() == 2 && args[0] == "allocations")
            return allocations (args[1]);
        if (args.size() == 2 && args[0] == "switches")
            return switches (args[1]);
        if (args.size() == 3 && args[0] == "presets")
            return presets (args[1], args[2]);
        if (args.size() == 6 && args[0] == "automated")
            return automated (args[1], std::stod (args[2]), std::stoi (args[3]), std::stoi (args[4]), (unsigned) std::stoul (args[5]));
        if ((args.size() == 3 || args.size() == 4) && args[0] == "damaged-states")
            return damagedStates (args[1], args[2], args.size() == 4 ? std::stol (args[3]) : 0);
        if (args.size() == 2 && args[0] == "free-beside-editor")
            return freeBesideEditor (args[1]);
        if (args.size() == 4 && args[0] == "slow-editor")
            return slowEditor (args[1], std::stoi (args[2]), std::stoi (args[3]));
        if (args.size() == 3 && args[0] == "free-busy")
            return freeBusy (args[1], std::stoi (args[2]));
        if (args.size() == 3 && args[0] == "render" && (args[2] == "offline" || args[2] == "realtime"))
            return render (args[1], args[2] == "offline");
    }
    catch (const qorblv2::Failure& f)
    {
        std::cerr << "qorb-lv2-probe: " << f.what() << "\n";
        return f.code;
    }
    std::cerr << "usage: see the top of Lv2LifeProbe.cpp\n";
    return 2;
}
