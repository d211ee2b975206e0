// The built LV2 bundle driven through lilv as a host drives it, with the host's calls decoded
// from the input (HostScript.h): instances made, activated, run with any block length up to
// beyond the announced maximum, parameters set as patch:Set messages, states saved and restored
// (damaged ones too) through the state interface and lilv's state API, the bundle's presets and
// damaged preset bundles loaded through lilv's preset calls, freeWheeling switched, instances
// freed while their threads work. Each input is played three times: as written, then twice
// offline on fresh instances. Checked: no crash, abort or hang; finite audio; the two offline
// renders and the states they save bit for bit the same; a saved state restored exactly; a
// damaged state refused with the settings kept.
//
// The world and the plug-in's library are loaded once per process. QORB_FUZZ_LV2_BUNDLE names
// another bundle to replay inputs against (an older build); otherwise the one this build made.
#include "FuzzTarget.h"
#include "HostScript.h"
#include "Lv2Host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace hostscript;

[[noreturn]] void fail (const char* what, const std::string& detail = {})
{
    std::fprintf (stderr, "fuzz_lv2_host: %s %s\n", what, detail.c_str());
    __builtin_trap();
}

struct Lv2World
{
    std::unique_ptr<qorblv2::Host> host;
    std::vector<std::string> presets;
    std::vector<std::pair<std::string, Damage>> damagedPresets; // preset URI, its damage
};

// The damaged preset bundles written for this process, removed when it exits.
std::string presetFolder;

std::string stateDocument (const std::string& subject, const std::string& pluginUri, const std::string& text)
{
    // A Turtle string literal: quotes, backslashes and control characters escaped.
    std::string literal;
    for (const auto ch : text)
    {
        if (ch == '"' || ch == '\\')
            literal += '\\', literal += ch;
        else if ((unsigned char) ch < 0x20 || (unsigned char) ch >= 0x7f)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04X", (unsigned) (unsigned char) ch);
            literal += escaped;
        }
        else
            literal += ch;
    }
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "<" + subject + "> a pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\trdfs:label \"Fuzzed\" ;\n"
           "\tstate:state [ <" + pluginUri + ":StateString> \"" + literal + "\" ] .\n";
}

Lv2World& world()
{
    // Kept for the life of the process, as a host keeps its world: the plug-in's library stays
    // mapped, so every input reaches the same code and its coverage counters stay valid.
    static auto* w = [] {
        auto* made = new Lv2World();
        const char* named = std::getenv ("QORB_FUZZ_LV2_BUNDLE");
        const std::string bundle = named != nullptr && *named != 0 ? named : QORB_LV2_BUNDLE;
        if (dlopen ((bundle + "/libQORB.so").c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr)
            fail ("cannot load the plug-in's library", dlerror());
        made->host = std::make_unique<qorblv2::Host> (bundle);
        for (const auto& p : made->host->presets())
            made->presets.push_back (p.uri);

        // Damaged preset bundles, as a user is given them: each holds a state of other settings
        // than the defaults, damaged one way.
        char folder[] = "/tmp/qorb-fuzz-lv2-XXXXXX";
        if (mkdtemp (folder) == nullptr)
            fail ("cannot make a temporary folder");
        presetFolder = folder;
        std::atexit ([] { std::filesystem::remove_all (presetFolder); });
        auto& host = *made->host;
        host.instantiate (48000.0, 512, true);
        std::vector<std::pair<LV2_URID, float>> settings;
        for (const auto& set : host.resolve ({ "bassdrive=55", "mode2=7", "trebledrive=30", "sbass=1", "mhighmids=1" }))
            settings.push_back (set);
        std::vector<float> left (512), right (512);
        host.run (left, right, 512, settings);
        const auto good = host.storeState();
        host.release();
        if (good.empty())
            fail ("the plug-in stored no state");
        for (int d = 0; d < (int) Damage::count; ++d)
        {
            const auto damage = (Damage) d;
            const auto name = std::string (folder) + "/damaged-" + std::to_string (d) + ".lv2";
            const auto uri = "urn:qorb:fuzz:damaged-preset:" + std::to_string (d);
            mkdir (name.c_str(), 0755);
            std::ofstream (name + "/manifest.ttl")
                << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                   "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n<" << uri << "> a pset:Preset ;\n\tlv2:appliesTo <"
                << host.pluginUri() << "> ;\n\trdfs:seeAlso <preset.ttl> .\n";
            std::ofstream (name + "/preset.ttl") << stateDocument (uri, host.pluginUri(), damagedText (good, damage, (uint8_t) (37 * d + 11)));
            if (! host.loadBundle (name))
                fail ("cannot load a preset bundle", name);
            made->damagedPresets.emplace_back (uri, damage);
        }
        return made;
    }();
    return *w;
}

class Player
{
public:
    Player (Lv2World& w, const Script& s, bool offlineOnly) : lv2 (w), host (*w.host), script (s), offline (offlineOnly) {}

    Render play()
    {
        instantiate (offline || ! script.startRealtime);
        for (const auto& step : script.steps)
            perform (step);
        host.release();
        return std::move (render);
    }

private:
    void instantiate (bool freeWheeling)
    {
        host.instantiate (script.rate, script.maxBlock, freeWheeling, true);
        active = true;
        left.assign ((size_t) 3 * (size_t) script.maxBlock + 8, 0.0f);
        right = left;
    }

    void run (int frames)
    {
        // An LV2 host runs only an active instance; the length may exceed what it announced.
        frames = std::min (frames, maxFramesPerInstance - played);
        if (! active || frames < 0)
            return;
        fillSignal (left.data(), right.data(), position, frames, script.rate);
        host.run (left, right, frames, messages);
        messages.clear();
        for (int i = 0; i < frames; ++i)
        {
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                fail ("output is not finite at frame", std::to_string (position + i));
            render.audio.push_back (left[(size_t) i]);
            render.audio.push_back (right[(size_t) i]);
        }
        position += frames;
        played += frames;
    }

    void set (const qorblv2::Parameter& p, Value value)
    {
        const auto span = p.maximum - p.minimum;
        float v = 0.0f;
        switch (value.kind)
        {
            case Value::inRange: v = p.minimum + (float) value.fraction * span; break;
            case Value::notANumber: v = std::nanf (""); break;
            case Value::plusInfinity: v = HUGE_VALF; break;
            case Value::minusInfinity: v = -HUGE_VALF; break;
            case Value::above: v = p.maximum + span; break;
            case Value::below: v = p.minimum - span; break;
        }
        if (messages.size() < 64)
            messages.emplace_back (host.uridOf (p), v);
    }

    void expectKept (const std::string& before, const char* door, Damage damage)
    {
        const auto after = host.storeState();
        if (after != before)
            fail ("a damaged state was taken through", std::string (door) + ", damage " + std::to_string ((int) damage));
    }

    void restore (const std::string& text, int door)
    {
        if (door == 0)
            host.restoreState (text);
        else
            host.restoreStateDocument (stateDocument ("urn:qorb:fuzz:state", host.pluginUri(), text));
    }

    void perform (const Step& step)
    {
        const auto& parameters = host.parameterList();
        switch (step.op)
        {
            case Op::run: run (framesOf (step.a, script.maxBlock)); break;
            case Op::parameter:
                if (! parameters.empty())
                    set (parameters[step.a % parameters.size()], valueOf (step.b));
                break;
            case Op::bandSwitch:
                if (const auto* p = host.find (bandSwitches[step.a % std::size (bandSwitches)]))
                    set (*p, { Value::inRange, (double) (step.b & 1) });
                break;
            case Op::activate: host.activate(); active = true; break;
            case Op::deactivate: host.deactivate(); active = false; break;
            case Op::offline: if (! offline) host.setFreeWheeling (true); break;
            case Op::realtime: if (! offline) host.setFreeWheeling (false); break;
            case Op::save:
                slots[step.a % 4] = host.storeState();
                render.states.push_back (slots[step.a % 4]);
                break;
            case Op::restore:
            {
                const auto& slot = slots[step.a % 4];
                if (slot.empty())
                    break;
                restore (slot, step.b & 1);
                // What was saved comes back exactly.
                if (host.storeState() != slot)
                    fail ("a saved state was not restored exactly through door", std::to_string (step.b & 1));
                break;
            }
            case Op::damaged:
            {
                const auto before = host.storeState();
                const auto& base = slots[step.a % 4].empty() ? before : slots[step.a % 4];
                const auto damage = (Damage) (step.b % (uint8_t) Damage::count);
                restore (damagedText (base, damage, step.c), step.c >> 7);
                if (lv2MustRefuse (damage))
                    expectKept (before, (step.c >> 7) == 0 ? "the state interface" : "lilv's state API", damage);
                break;
            }
            case Op::text:
                // Bytes as a state's contents (encoded as the plug-in stores them, so they reach
                // the state's parser) or, with an odd first byte, as the string itself.
                if (! step.bytes.empty() && (step.bytes[0] & 1) == 0)
                    restore (base64Of (step.bytes.substr (1)), (step.bytes[0] >> 1) & 1);
                else
                    restore (step.bytes.empty() ? step.bytes : step.bytes.substr (1), 0);
                break;
            case Op::preset:
                if (! lv2.presets.empty() && ! host.loadPreset (lv2.presets[step.a % lv2.presets.size()]))
                    fail ("a shipped preset did not load");
                break;
            case Op::damagedPreset:
            {
                const auto& [uri, damage] = lv2.damagedPresets[step.a % lv2.damagedPresets.size()];
                const auto before = host.storeState();
                host.loadPreset (uri);
                if (lv2MustRefuse (damage))
                    expectKept (before, "a preset bundle", damage);
                break;
            }
            case Op::renew:
                if (renews++ >= maxRenews)
                    break;
                if ((step.a & 1) != 0)
                {
                    // Work for the instance's threads (a drive change measured anew), then free
                    // it at once, as a host closing a project does.
                    if (const auto* p = host.find ("bassdrive"))
                        set (*p, valueOf (step.a));
                    run (std::min (script.maxBlock, 64));
                }
                host.release();
                instantiate (offline || ! script.startRealtime);
                break;
            case Op::roundTrip:
            {
                const auto before = host.storeState();
                const auto document = host.saveStateDocument ("urn:qorb:fuzz:session");
                if (document.empty() || ! host.restoreStateDocument (document))
                    fail ("lilv could not save and restore the state");
                if (host.storeState() != before)
                    fail ("lilv's state round trip changed the state");
                break;
            }
            case Op::bypass: host.setEnabled ((step.a & 1) == 0); break;
            case Op::count: break;
        }
    }

    Lv2World& lv2;
    qorblv2::Host& host;
    const Script& script;
    const bool offline;
    Render render;
    std::vector<float> left, right;
    std::vector<std::pair<LV2_URID, float>> messages;
    std::string slots[4];
    int64_t position = 0;
    int played = 0, renews = 0;
    bool active = false;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& w = world();
    const auto script = decode (data, size);

    // As written (real-time parts and all), then twice offline.
    if (const auto* wrong = playThreeTimes ([&w, &script] (bool offline) { return Player (w, script, offline).play(); }))
        fail (wrong);
    return 0;
}
