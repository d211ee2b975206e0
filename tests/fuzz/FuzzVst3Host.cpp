// The built VST3 driven through the framework's VST3 hosting as a host drives it, with the
// host's calls decoded from the input (HostScript.h): instances made, prepared and released, run
// with any block length up to beyond the announced maximum, parameters set as automation does,
// states saved and restored (damaged ones too) through setStateInformation and through the
// component's setState with streams that read as hosts' streams may (in pieces, with a wrong
// size), the shipped .vstpreset files and damaged ones loaded, offline and real-time processing
// switched, instances freed while their threads work. Each input is played three times: as
// written (the message loop running between calls), then twice offline on fresh instances with
// no message loop. Checked: no crash, abort or hang; finite audio; the two offline renders and
// the states they save bit for bit the same; a saved state restored exactly; a damaged state
// refused with the settings kept.
//
// The framework and the plug-in's module are loaded once per process. QORB_FUZZ_VST3_BUNDLE
// names another bundle to replay inputs against (an older build); otherwise the one this build
// made.
#include "MessageLoop.h"
#include "support/HostStream.h"
#include "support/ParameterTable.h"
#include "FuzzTarget.h"
#include "HostScript.h"
#include "PluginHost.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
using namespace hostscript;

[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "fuzz_vst3_host: %s %s\n", what, detail.toRawUTF8());
    __builtin_trap();
}

std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }
juce::MemoryBlock blockOf (const std::string& bytes) { return { bytes.data(), bytes.size() }; }

/** The plug-in's own bytes of a component state, without the wrapper's trailer. */
std::string ownBytes (const std::string& blob)
{
    const auto sizeAt = privateSizeAt (blob);
    if (sizeAt == std::string::npos)
        return blob;
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
        size |= (uint64_t) (uint8_t) blob[sizeAt + (size_t) i] << (8 * i);
    return size + 8 <= sizeAt ? blob.substr (0, sizeAt - size - 8) : blob;
}

/** Loads a .vstpreset file's bytes, as a host's preset browser does. */
bool loadPresetFile (juce::AudioPluginInstance& plugin, const std::string& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const std::string& f) : data (f.data(), f.size()) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        juce::MemoryBlock data;
        bool loaded = false;
    } visitor (file);
    plugin.getExtensions (visitor);
    return visitor.loaded;
}

//==============================================================================
// A .vstpreset: a 48-byte header ("VST3", a version, the class ID, the chunk list's offset),
// the chunks, then the list ("List", a count, then an ID, offset and size per chunk).
struct PresetFile
{
    std::string bytes;
    size_t listAt = 0, componentEntry = 0; // where the component chunk's offset and size are listed
    int64_t componentOffset = 0, componentSize = 0;

    static int64_t int64At (const std::string& b, size_t at)
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= (uint64_t) (uint8_t) b[at + (size_t) i] << (8 * i);
        return (int64_t) v;
    }
    static void putInt64 (std::string& b, size_t at, int64_t value)
    {
        for (int i = 0; i < 8; ++i)
            b[at + (size_t) i] = (char) ((uint64_t) value >> (8 * i));
    }

    bool parse()
    {
        if (bytes.size() < 48 || bytes.compare (0, 4, "VST3") != 0)
            return false;
        const auto list = int64At (bytes, 40);
        if (list < 48 || (uint64_t) list + 8 > bytes.size() || bytes.compare ((size_t) list, 4, "List") != 0)
            return false;
        listAt = (size_t) list;
        const auto count = (size_t) (uint8_t) bytes[listAt + 4];
        for (size_t e = 0; e < count && listAt + 8 + 20 * (e + 1) <= bytes.size(); ++e)
        {
            const auto entry = listAt + 8 + 20 * e;
            if (bytes.compare (entry, 4, "Comp") == 0)
            {
                componentEntry = entry + 4;
                componentOffset = int64At (bytes, componentEntry);
                componentSize = int64At (bytes, componentEntry + 8);
                return componentOffset >= 48 && componentSize > 0 && (uint64_t) (componentOffset + componentSize) <= bytes.size();
            }
        }
        return false;
    }

    std::string component() const { return bytes.substr ((size_t) componentOffset, (size_t) componentSize); }

    /** The file damaged as `damage` says. */
    std::string damaged (Damage damage, uint8_t detail) const
    {
        auto b = bytes;
        switch (damage)
        {
            case Damage::countMinusOne: putInt64 (b, componentEntry + 8, -1); break;
            case Damage::countThreeBillion: putInt64 (b, componentEntry + 8, 3000000000); break;
            case Damage::countTwoBillion: putInt64 (b, componentEntry + 8, 2000000000); break;
            case Damage::countHuge: putInt64 (b, 40, (int64_t) 1 << 62); break;
            case Damage::truncated: b.resize (b.size() * detail / 256); break;
            case Damage::oversized: b += b.substr (0, (size_t) detail * 4 + 1); break;
            case Damage::noCount: putInt64 (b, 40, 0); break;
            case Damage::countOnly: b.resize (48); break;
            case Damage::countOffByOne: putInt64 (b, componentEntry, componentOffset + 1); break;
            case Damage::nonFinite: case Damage::flippedBit: case Damage::foreignCharacter:
            {
                // The component's bytes damaged in place, every size kept.
                const auto part = damagedBlob (component(), damage, detail);
                if (part.size() == (size_t) componentSize)
                    b.replace ((size_t) componentOffset, part.size(), part);
                break;
            }
            case Damage::empty: b.clear(); break;
            case Damage::count: break;
        }
        return b;
    }

    /** What a loader must do with such a file: refuse it, take it as the intact file, or either. */
    enum class Expect { refused, refusedOrIntact, anything };
    static Expect expected (Damage damage)
    {
        switch (damage)
        {
            case Damage::countMinusOne: case Damage::countThreeBillion: case Damage::countTwoBillion: case Damage::oversized:
                return Expect::refusedOrIntact; // the component's stream runs on into the chunk list
            case Damage::nonFinite: case Damage::flippedBit:
                return Expect::anything;
            case Damage::countHuge: case Damage::truncated: case Damage::noCount: case Damage::countOnly:
            case Damage::countOffByOne: case Damage::foreignCharacter: case Damage::empty: case Damage::count:
                break;
        }
        return Expect::refused;
    }
};

//==============================================================================
struct Vst3World
{
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::vector<PresetFile> presets;
    std::vector<std::string> presetResults; // the plug-in's own bytes after each preset loads
};

std::unique_ptr<juce::AudioPluginInstance> create (Vst3World& w, double rate, int block)
{
    juce::String error;
    auto plugin = w.format.createInstanceFromDescription (w.description, rate, block, error);
    if (plugin == nullptr)
        fail ("the plug-in could not be instantiated:", error);
    return plugin;
}

Vst3World& world()
{
    // Kept for the life of the process: the framework's hosting keeps the module loaded, so every
    // input reaches the same code and its coverage counters stay valid.
    static auto* w = [] {
        qorbhost::prepareConsoleProcess();
        // Never shut down: the framework's own statics go first at exit.
        static auto* framework = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (framework);
        auto* made = new Vst3World();
        const char* named = std::getenv ("QORB_FUZZ_VST3_BUNDLE");
        const juce::File bundle (named != nullptr && *named != 0 ? juce::String (named) : juce::String (QORB_VST3_BUNDLE));
        juce::String error;
        if (qorbhost::loadPlugin (bundle, 48000.0, 512, error, &made->description) == nullptr)
            fail ("cannot load", bundle.getFullPathName() + ": " + error);

        // The shipped presets, and what each gives a fresh instance.
        auto files = juce::File (QORB_VST3_PRESETS).findChildFiles (juce::File::findFiles, true, "*.vstpreset");
        files.sort();
        auto plugin = create (*made, 48000.0, 512);
        for (const auto& file : files)
        {
            juce::MemoryBlock data;
            PresetFile preset;
            if (! file.loadFileAsData (data) || ! (preset.bytes = bytesOf (data), preset.parse()))
                fail ("a shipped preset file cannot be read:", file.getFullPathName());
            if (! loadPresetFile (*plugin, preset.bytes))
                fail ("a shipped preset does not load:", file.getFullPathName());
            made->presets.push_back (preset);
            made->presetResults.push_back (ownBytes (bytesOf (qorbhost::rawState (*plugin))));
        }
        if (made->presets.empty())
            fail ("no shipped presets in", QORB_VST3_PRESETS);
        return made;
    }();
    return *w;
}

class Player
{
public:
    Player (Vst3World& w, const Script& s, bool offlineOnly) : vst3 (w), script (s), offline (offlineOnly) {}

    Render play()
    {
        instantiate();
        for (const auto& step : script.steps)
            perform (step);
        plugin->releaseResources();
        settle();
        plugin.reset();
        pump();
        return std::move (render);
    }

private:
    /** The framework's VST3 host (JUCE 7.0.5) queues the notices a plug-in sends from its own
        message thread (a new latency) with a pointer to the instance, and delivers one after the
        instance is gone into freed memory; our tools never run the message loop after freeing
        one. This host, which runs it, lets those notices arrive before it frees an instance: the
        plug-in sends them from a 30 Hz timer. */
    void settle()
    {
        qorbworkbench::runMessageLoop (40);
    }

    /** A host's message loop between calls, in the play as written only: the offline plays run
        without one, so nothing reaches the plug-in at a moment the clock chooses. */
    void pump()
    {
        if (! offline)
            qorbworkbench::runMessageLoop (1);
    }

    void instantiate()
    {
        plugin = create (vst3, script.rate, script.maxBlock);
        plugin->setNonRealtime (offline || ! script.startRealtime);
        activate();
        buffer.setSize (2, 3 * script.maxBlock + 8);
    }

    void activate()
    {
        plugin->setPlayConfigDetails (2, 2, script.rate, script.maxBlock);
        plugin->prepareToPlay (script.rate, script.maxBlock);
    }

    void run (int frames)
    {
        frames = std::min (frames, maxFramesPerInstance - played);
        if (frames < 0)
            return;
        fillSignal (buffer.getWritePointer (0), buffer.getWritePointer (1), position, frames, script.rate);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, frames);
        juce::MidiBuffer midi;
        if (bypassed)
            plugin->processBlockBypassed (view, midi);
        else
            plugin->processBlock (view, midi);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = view.getSample (ch, i);
                if (! std::isfinite (x))
                    fail ("output is not finite at frame", juce::String (position + i));
                render.audio.push_back (x);
            }
        position += frames;
        played += frames;
    }

    void set (juce::AudioProcessorParameter& p, Value value)
    {
        float v = 0.0f;
        switch (value.kind)
        {
            case Value::inRange: v = (float) value.fraction; break;
            case Value::notANumber: v = std::nanf (""); break;
            case Value::plusInfinity: v = HUGE_VALF; break;
            case Value::minusInfinity: v = -HUGE_VALF; break;
            case Value::above: v = 2.0f; break;
            case Value::below: v = -1.0f; break;
        }
        p.setValue (v);
    }

    std::string raw() { return bytesOf (qorbhost::rawState (*plugin)); }

    /** The hosted parameter with a product identifier (the host lists them in the product's order). */
    juce::AudioProcessorParameter* parameterCalled (const char* id)
    {
        for (int i = 0; i < (int) std::size (expectedParameters); ++i)
            if (std::strcmp (expectedParameters[i].id, id) == 0)
                return plugin->getParameters()[i];
        return nullptr;
    }

    /** Hands a component state over through one of the host's doors. */
    void restore (const std::string& blob, int door, uint8_t streamMode, bool& delivered)
    {
        delivered = true;
        if (door == 0)
            qorbhost::restoreRawState (*plugin, blockOf (blob));
        else if (auto* component = hoststream::componentOf (*plugin))
        {
            hoststream::HostStream stream (blob, streamMode);
            component->setState (&stream);
            if (stream.references != 1)
                fail ("the plug-in kept or over-released the state stream:", juce::String (stream.references.load()));
            delivered = stream.deliversEverything();
        }
    }

    void perform (const Step& step)
    {
        auto& parameters = plugin->getParameters();
        switch (step.op)
        {
            case Op::run: run (framesOf (step.a, script.maxBlock)); break;
            case Op::parameter:
                if (! parameters.isEmpty())
                    set (*parameters[step.a % parameters.size()], valueOf (step.b));
                break;
            case Op::bandSwitch:
                if (auto* p = parameterCalled (bandSwitches[step.a % std::size (bandSwitches)]))
                    set (*p, { Value::inRange, (double) (step.b & 1) });
                break;
            case Op::activate: activate(); break;
            case Op::deactivate: plugin->releaseResources(); break;
            case Op::offline: if (! offline) plugin->setNonRealtime (true); break;
            case Op::realtime: if (! offline) plugin->setNonRealtime (false); break;
            case Op::save:
            {
                auto& slot = slots[step.a % 4];
                plugin->getStateInformation (slot.host);
                slot.raw = raw();
                render.states.push_back (slot.raw);
                break;
            }
            case Op::restore:
            {
                const auto& slot = slots[step.a % 4];
                if (slot.raw.empty())
                    break;
                bool delivered = true;
                if (step.b % 3 == 2)
                    plugin->setStateInformation (slot.host.getData(), (int) slot.host.getSize());
                else
                    restore (slot.raw, step.b % 3, (uint8_t) (step.b / 3), delivered);
                if (delivered && raw() != slot.raw)
                    fail ("a saved state was not restored exactly through door", juce::String (step.b % 3) + ", stream "
                                                                                     + juce::String (step.b / 3));
                break;
            }
            case Op::damaged:
            {
                const auto before = raw();
                const auto& base = slots[step.a % 4].raw.empty() ? before : slots[step.a % 4].raw;
                const auto damage = (Damage) (step.b % (uint8_t) Damage::count);
                bool delivered = true;
                restore (damagedBlob (base, damage, step.c), step.c >> 7, step.c, delivered);
                if (vst3MustRefuse (damage) && raw() != before)
                    fail ("a damaged state was taken, damage", juce::String ((int) damage) + ", door " + juce::String (step.c >> 7));
                break;
            }
            case Op::text:
            {
                // The bytes as a component state, through the framework's host or a stream.
                bool delivered = true;
                const auto mode = step.bytes.empty() ? (uint8_t) 0 : (uint8_t) step.bytes[0];
                restore (step.bytes.empty() ? step.bytes : step.bytes.substr (1), mode & 1, (uint8_t) (mode >> 1), delivered);
                break;
            }
            case Op::preset:
            {
                const auto& preset = vst3.presets[step.a % vst3.presets.size()];
                if (! loadPresetFile (*plugin, preset.bytes))
                    fail ("a shipped preset did not load");
                if (ownBytes (raw()) != vst3.presetResults[step.a % vst3.presets.size()])
                    fail ("a shipped preset gave other settings than in a fresh instance");
                break;
            }
            case Op::damagedPreset:
            {
                const auto which = (size_t) step.b % vst3.presets.size();
                const auto damage = (Damage) (step.a % (uint8_t) Damage::count);
                const auto before = ownBytes (raw());
                loadPresetFile (*plugin, vst3.presets[which].damaged (damage, step.b));
                const auto after = ownBytes (raw());
                const auto expect = PresetFile::expected (damage);
                if (expect != PresetFile::Expect::anything && after != before
                    && (expect == PresetFile::Expect::refused || after != vst3.presetResults[which]))
                    fail ("a damaged preset file was taken, damage", juce::String ((int) damage));
                break;
            }
            case Op::renew:
                if (renews++ >= maxRenews)
                    break;
                settle();
                if ((step.a & 1) != 0)
                {
                    // Work for the instance's threads (a drive change measured anew), then the
                    // instance goes at once, unreleased, as a host closing a project may do.
                    if (auto* drive = parameterCalled ("bassdrive"))
                        set (*drive, valueOf (step.a));
                    run (std::min (script.maxBlock, 64));
                }
                else
                    plugin->releaseResources();
                plugin.reset();
                pump();
                instantiate();
                break;
            case Op::roundTrip:
            {
                const auto before = raw();
                juce::MemoryBlock state;
                plugin->getStateInformation (state);
                plugin->setStateInformation (state.getData(), (int) state.getSize());
                if (raw() != before)
                    fail ("the host's state round trip changed the state");
                break;
            }
            case Op::bypass: bypassed = (step.a & 1) != 0; break;
            case Op::count: break;
        }
        pump();
    }

    struct Slot
    {
        juce::MemoryBlock host; // what the framework's host saves for a project
        std::string raw;        // the component's state within it
    };

    Vst3World& vst3;
    const Script& script;
    const bool offline;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Render render;
    juce::AudioBuffer<float> buffer;
    Slot slots[4];
    int64_t position = 0;
    int played = 0, renews = 0;
    bool bypassed = false;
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

    // As written (real time, the message loop and all), then twice offline.
    if (const auto* wrong = playThreeTimes ([&w, &script] (bool offline) { return Player (w, script, offline).play(); }))
        fail (wrong);
    return 0;
}
