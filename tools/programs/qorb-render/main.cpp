// qorb-render: renders an audio file through QORB.vst3, loaded with the framework's VST3
// hosting exactly as a DAW loads it.
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "AudioFile.h"
#include "AudioWriter.h"
#include "OutputTarget.h"
#include "PluginHost.h"
#include "PresetLibrary.h"
#include "Settings.h"

namespace
{
struct Failure
{
    juce::String message;
    int code = 1;
};

const char* const usage =
    "usage: qorb-render [options] INPUT OUTPUT\n"
    "       qorb-render [--plugin PATH] --list-params\n"
    "       qorb-render [--plugin PATH] --list-presets\n"
    "Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through QORB into OUTPUT, a WAV, FLAC\n"
    "or AIFF file as its name ends (.wav, .flac, .aif or .aiff; WAV without an extension).\n"
    "  --set ID=VALUE              set a parameter in its own units (repeatable); modes also by\n"
    "                              name, e.g. --set mode2=\"Dirty Tube\"\n"
    "  --preset NAME|FILE          start from a preset instead of the defaults: a name as the\n"
    "                              plug-in's preset menu shows it (\"Drum Smash\", or FOLDER/NAME),\n"
    "                              or a .preset file\n"
    "  --bits 16|24|32             output sample format (32 = float, not for FLAC); default: as\n"
    "                              the input\n"
    "  --block N                   host block size in samples (default 512)\n"
    "  --plugin PATH               the plug-in bundle (default: ~/.vst3/QORB.vst3, then the\n"
    "                              VST3 folders of this install and of the system)\n"
    "  --no-latency-compensation   keep the plug-in's delay instead of aligning with the input\n"
    "  --list-params               print the parameters and exit\n"
    "  --list-presets              print the presets by folder, as the preset menu has them, and exit\n"
    "  --quiet                     no progress and no summary\n"
    "  --                          INPUT and OUTPUT follow, even a name beginning with -\n";

struct Options
{
    juce::File input, output, plugin;
    juce::String preset; // a name or a file
    juce::StringArray sets;
    int bits = 0, block = 512;
    bool compensate = true, listOnly = false, listPresets = false, quiet = false;
};

// The temporary output, removed if the render is interrupted: a render of a long file leaves
// hundreds of megabytes behind otherwise. Written before the handlers are installed.
char interruptedTemporary[4096] = {};

extern "C" void removeTemporaryAndExit (int signal); // a signal handler, declared for the C linkage it needs
extern "C" void removeTemporaryAndExit (int signal)
{
    if (interruptedTemporary[0] != 0)
        unlink (interruptedTemporary); // async-signal-safe
    std::signal (signal, SIG_DFL);
    raise (signal);
}

void removeTemporaryOnInterrupt (const juce::File& temporary)
{
    const auto path = temporary.getFullPathName().toStdString();
    if (path.size() >= sizeof (interruptedTemporary))
        return;
    std::memcpy (interruptedTemporary, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndExit;
    sigemptyset (&action.sa_mask);
    for (const auto sig : { SIGINT, SIGTERM, SIGHUP })
        sigaction (sig, &action, nullptr);
}

/** The output stream of a render into a device or a FIFO, which cannot seek. A WAV header holds
    the data's size, which the writer only fills in when it finishes, by seeking back. The header
    for the known length is made in advance (`wavHeaderFor`) and goes out first; the writer's
    own header writes at the start and at the end are checked against it, never sent. The
    descriptor stays the output's, which closes it. */
class StreamedWav : public juce::OutputStream
{
public:
    struct Status
    {
        bool failed = false;
    };

    StreamedWav (int fileDescriptor, juce::MemoryBlock headerToSend, Status& statusToSet)
        : fd (fileDescriptor), header (std::move (headerToSend)), status (statusToSet)
    {
    }

    bool write (const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto headerSize = (juce::int64) header.getSize();
        if (position < headerSize)
        {
            const auto n = (size_t) std::min<juce::int64> ((juce::int64) size, headerSize - position);
            const auto* expected = static_cast<const char*> (header.getData()) + position;
            if (position == sent)
            {
                // The writer's first header, for no audio yet: the final one goes out instead.
                if (! qorbtools::writeAll (fd, expected, n))
                    status.failed = true;
            }
            else if (std::memcmp (bytes, expected, n) != 0)
            {
                status.failed = true; // the audio written differs from what the header announced
            }
            position += (juce::int64) n;
            sent = std::max (sent, position);
            bytes += n;
            size -= n;
        }
        if (size == 0)
            return ! status.failed;
        if (position != sent || ! qorbtools::writeAll (fd, bytes, size))
        {
            status.failed = true;
            return false;
        }
        position += (juce::int64) size;
        sent = position;
        return true;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition != sent && newPosition > (juce::int64) header.getSize())
            return false;
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    void flush() override {}

private:
    int fd;
    juce::MemoryBlock header;
    Status& status;
    juce::int64 position = 0, sent = 0;
};

/** The framework's writers' stream over one of the tools' byte sinks. */
class SinkStream : public juce::OutputStream
{
public:
    explicit SinkStream (qorbtools::ByteSink& s) : sink (s) {}
    bool write (const void* data, size_t size) override { return sink.write (data, size); }
    bool setPosition (juce::int64 newPosition) override { return newPosition >= 0 && sink.seek ((juce::uint64) newPosition); }
    juce::int64 getPosition() override { return (juce::int64) sink.position(); }
    void flush() override {}

private:
    qorbtools::ByteSink& sink;
};

/** Where the rendered blocks go: the framework's WAV writer, or the tools' own writer for
    FLAC and AIFF. */
struct BlockWriter
{
    virtual ~BlockWriter() = default;
    virtual bool write (const juce::AudioBuffer<float>& buffer, int start, int frames) = 0;
    /** Everything written, headers final; false with the reason in `error`. */
    virtual bool finish (juce::String& error) = 0;
};

struct FrameworkWavWriter : BlockWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    qorbtools::DescriptorSink* sink = nullptr; // for a file: where its bytes go
    StreamedWav::Status* streamStatus = nullptr; // for a stream: how its writes went

    bool write (const juce::AudioBuffer<float>& buffer, int start, int frames) override
    {
        return writer->writeFromAudioSampleBuffer (buffer, start, frames);
    }
    bool finish (juce::String& error) override
    {
        writer.reset(); // writes the final header
        if (sink != nullptr && ! sink->flush())
            error = std::strerror (sink->failure);
        return error.isEmpty() && (streamStatus == nullptr || ! streamStatus->failed);
    }
};

struct ToolsWriter : BlockWriter
{
    qorbtools::AudioFileWriter writer;
    qorbtools::DescriptorSink& sink;
    std::vector<const float*> pointers;

    explicit ToolsWriter (qorbtools::DescriptorSink& s) : sink (s) {}
    bool write (const juce::AudioBuffer<float>& buffer, int start, int frames) override
    {
        pointers.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            pointers.push_back (buffer.getReadPointer (ch, start));
        return writer.write (pointers.data(), (size_t) frames);
    }
    bool finish (juce::String& error) override
    {
        std::string reason;
        const auto ok = writer.finish (reason) && sink.flush();
        if (! ok)
            error = sink.failure != 0 ? juce::String (std::strerror (sink.failure)) : juce::String (reason);
        return ok;
    }
};

/** Keeps the first bytes written to it and forgets the rest; seeks anywhere it has been. */
class HeaderProbe : public juce::OutputStream
{
public:
    explicit HeaderProbe (juce::MemoryBlock& kept) : bytes (kept) {}

    bool write (const void* data, size_t size) override
    {
        const auto keep = std::min<juce::int64> ((juce::int64) size, limit - position);
        if (keep > 0)
        {
            if ((juce::int64) bytes.getSize() < position + keep)
                bytes.setSize ((size_t) (position + keep), true);
            bytes.copyFrom (data, (int) position, (size_t) keep);
        }
        position += (juce::int64) size;
        end = std::max (end, position);
        return true;
    }
    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || newPosition > end)
            return false;
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    void flush() override {}

private:
    static constexpr juce::int64 limit = 4096; // far more than any header the writer makes
    juce::MemoryBlock& bytes;
    juce::int64 position = 0, end = 0;
};

/** The exact header the WAV writer ends up with for `frames` frames: the writer runs over that
    much silence into a probe that keeps only the header. */
juce::MemoryBlock wavHeaderFor (double rate, int channels, int bits, juce::int64 frames)
{
    juce::MemoryBlock kept;
    auto* probe = new HeaderProbe (kept);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (probe, rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        delete probe;
        throw Failure { "cannot write a " + juce::String (bits) + "-bit WAV file" };
    }
    const auto headerSize = probe->getPosition();
    juce::AudioBuffer<float> silence (channels, 8192);
    silence.clear();
    for (juce::int64 done = 0; done < frames;)
    {
        const auto n = (int) std::min<juce::int64> (silence.getNumSamples(), frames - done);
        writer->writeFromAudioSampleBuffer (silence, 0, n);
        done += n;
    }
    writer.reset(); // rewrites the header with the final sizes
    kept.setSize ((size_t) headerSize);
    return kept;
}

int parseInteger (const juce::String& text, const char* what)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        throw Failure { juce::String ("invalid ") + what + ": '" + text + "'", 2 };
    return text.getIntValue();
}

Options parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // After "--" every word is a file, as in other command-line tools: a loop over a folder
    // passes names such as "-6 dB mix.wav" that way.
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (optionsEnded)
        {
            positional.add (a);
            continue;
        }
        auto next = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value", 2 };
            return args[++i];
        };

        if (a == "--set")
            o.sets.add (next());
        else if (a == "--preset")
        {
            o.preset = next();
            if (o.preset.isEmpty())
                throw Failure { "--preset needs a name or a file", 2 };
        }
        else if (a == "--block")
        {
            o.block = parseInteger (next(), "block size");
            if (o.block < 1 || o.block > 65536)
                throw Failure { "block size must be 1 .. 65536", 2 };
        }
        else if (a == "--bits")
        {
            o.bits = parseInteger (next(), "bit depth");
            if (o.bits != 16 && o.bits != 24 && o.bits != 32)
                throw Failure { "bit depth must be 16, 24 or 32", 2 };
        }
        else if (a == "--plugin")
            o.plugin = cwd.getChildFile (next());
        else if (a == "--no-latency-compensation")
            o.compensate = false;
        else if (a == "--list-params")
            o.listOnly = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--help" || a == "-h")
            throw Failure { usage, 0 };
        else if (a == "--")
            optionsEnded = true;
        else if (a.startsWith ("-") && a != "-")
            throw Failure { "unknown option " + a, 2 };
        else
            positional.add (a);
    }

    if (o.listOnly && o.listPresets)
        throw Failure { "give --list-params or --list-presets, not both", 2 };
    if (o.listPresets)
    {
        if (! positional.isEmpty())
            throw Failure { "--list-presets takes no files", 2 };
        return o;
    }
    if (! o.listOnly && positional.size() != 2)
        throw Failure { "expected INPUT and OUTPUT (see --help)", 2 };
    if (o.listOnly && ! positional.isEmpty())
        throw Failure { "--list-params takes no files", 2 };
    if (! o.listOnly)
    {
        o.input = cwd.getChildFile (positional[0]);
        o.output = cwd.getChildFile (positional[1]);
    }
    return o;
}

/** The settings to render with: the preset (or the defaults) with every --set applied. */
juce::ValueTree buildState (const Options& o, const Settings& settings, const juce::File& preset)
{
    auto state = settings.defaultState();

    if (preset != juce::File())
    {
        // A preset is a few kilobytes: a device or a huge file is not one, and reading it whole
        // would never end or exhaust the memory.
        struct stat info {};
        const auto path = preset.getFullPathName();
        if (stat (path.toRawUTF8(), &info) == 0 && (! S_ISREG (info.st_mode) || info.st_size > qorbtools::maximumPresetBytes))
            throw Failure { "not a QORB preset: " + path + (S_ISREG (info.st_mode) ? " is too large" : " is not a regular file") };
        juce::MemoryBlock data;
        if (! preset.existsAsFile() || ! preset.loadFileAsData (data))
            throw Failure { "cannot read preset " + path };
        juce::String error;
        auto loaded = Settings::readState (data, error);
        if (! loaded.isValid())
            throw Failure { preset.getFileName() + ": " + error };
        // The preset's values pass the same checks as --set: a damaged or hand-edited preset
        // is named, not silently clamped or replaced by defaults.
        for (const auto& child : loaded)
        {
            const auto id = child.getProperty ("id").toString();
            if (settings.find (id) == nullptr)
                continue;
            const auto stored = child.getProperty ("value");
            const auto text = stored.isString() ? stored.toString() : juce::String ((double) stored, 17, false);
            if (! child.hasProperty ("value") || ! settings.parse (id, text, error))
                throw Failure { preset.getFileName() + ": bad value for " + id + (child.hasProperty ("value") ? " (" + error + ")" : juce::String (" (missing)")) };
        }
        for (auto* p : settings.parameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (! loaded.getChildWithProperty ("id", ranged->getParameterID()).isValid())
                    Settings::store (loaded, ranged->getParameterID(), settings.valueIn (state, ranged->getParameterID()));
        state = loaded;
    }

    for (const auto& entry : o.sets)
    {
        const auto equals = entry.indexOfChar ('=');
        if (equals <= 0)
            throw Failure { "--set expects ID=VALUE, got '" + entry + "'", 2 };
        juce::String error;
        const auto id = entry.substring (0, equals).trim();
        const auto value = settings.parse (id, entry.substring (equals + 1).unquoted(), error);
        if (! value)
            throw Failure { error, 2 };
        Settings::store (state, id, *value);
    }
    return state;
}

/** Checks that the hosted plug-in is the one the settings describe and took every value. */
void verifyPlugin (juce::AudioPluginInstance& plugin, const Settings& settings, const juce::ValueTree& state)
{
    const auto& mine = settings.parameters();
    const auto& hosted = plugin.getParameters();
    if (hosted.size() < mine.size())
        throw Failure { "the plug-in's parameters do not match this tool (" + juce::String (hosted.size()) + " parameters)" };

    for (int i = 0; i < mine.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (mine[i]);
        if (hosted[i]->getName (64) != ranged->getName (64))
            throw Failure { "the plug-in's parameters do not match this tool ('" + hosted[i]->getName (64) + "')" };
        const auto expected = ranged->convertTo0to1 (settings.valueIn (state, ranged->getParameterID()));
        if (std::abs (hosted[i]->getValue() - expected) > 1.0e-4f)
            throw Failure { "the plug-in did not take the value of " + ranged->getParameterID() };
    }
}

void listParameters (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    const auto state = settings.defaultState();
    std::cout << "id             name             range                           default\n";
    for (auto* p : settings.parameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged->getParameterID();
        const auto range = ranged->getNormalisableRange();
        auto rangeText = juce::String (range.start) + " .. " + juce::String (range.end);
        // Values with a unit are also given in it, as hosts show them (a crossover by its frequency).
        if (! dynamic_cast<IronvaleGUI::DiscreteParameter*> (ranged) && ranged->getText (0.0f, 32) != juce::String (range.start, 2))
            rangeText += " (" + ranged->getText (0.0f, 32) + " .. " + ranged->getText (1.0f, 32) + ")";
        if (id.startsWith ("mode"))
            rangeText += " (or a mode name)";
        else if (const auto names = settings.valueNames (id); ! names.isEmpty())
            rangeText += " (or " + names.joinIntoString ("/") + ")";
        std::cout << id.paddedRight (' ', 14) << " " << ranged->getName (32).paddedRight (' ', 16) << " "
                  << rangeText.paddedRight (' ', 31) << " " << settings.describe (id, settings.valueIn (state, id)) << "\n";
    }
    std::cout << "\nmodes: " << settings.valueNames ("mode1").joinIntoString (", ") << "\n"
              << "plug-in: " << plugin.getName() << " with " << plugin.getParameters().size() << " host parameters\n";
}

juce::String decibels (float linear)
{
    return linear > 0.0f ? juce::String (juce::Decibels::gainToDecibels (linear, -200.0f), 1) + " dBFS" : juce::String ("-inf dBFS");
}

struct Level
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    juce::int64 count = 0, clipped = 0; // samples beyond full scale, which a fixed-point file cuts

    void add (const juce::AudioBuffer<float>& b, int start, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + n; ++i)
            {
                const auto x = b.getSample (ch, i);
                peak = std::max (peak, std::abs (x));
                clipped += std::abs (x) > 1.0f ? 1 : 0;
                sumSquares += (double) x * x;
            }
        count += (juce::int64) n * b.getNumChannels();
    }
    float rms() const { return count > 0 ? (float) std::sqrt (sumSquares / (double) count) : 0.0f; }
};

void showProgress (juce::int64 done, juce::int64 total)
{
    const auto fraction = total > 0 ? (double) done / (double) total : 1.0;
    const int width = 40, filled = (int) (fraction * width);
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ') << "] "
              << (int) (fraction * 100.0) << "%" << std::flush;
}

/** The bundle to load: the one named, or the first of the usual places; none when none exists. */
juce::File bundleFor (const Options& o)
{
    return o.plugin != juce::File() ? o.plugin : qorbhost::defaultBundle();
}

int render (const Options& o)
{
    const auto bundleGuess = bundleFor (o);
    const qorbtools::PresetLibrary presets (bundleGuess.getFullPathName().toStdString(), "qorb-render");
    if (o.listPresets)
    {
        std::cout << presets.listing();
        return 0;
    }

    const Settings settings;

    // Everything the user gave is checked before anything is loaded or written.
    juce::File presetFile;
    if (o.preset.isNotEmpty())
    {
        std::string path, error;
        if (! presets.resolve (o.preset.toStdString(), path, error))
            throw Failure { error };
        presetFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
    }
    const auto state = o.listOnly ? settings.defaultState() : buildState (o, settings, presetFile);

    qorbtools::AudioFileReader reader;
    auto type = qorbtools::AudioFileType::wav;
    const auto inputPath = o.input.getFullPathName().toStdString(), outputPath = o.output.getFullPathName().toStdString();
    if (! o.listOnly)
    {
        if (! o.input.existsAsFile())
            throw Failure { "cannot read input " + o.input.getFullPathName() + ": no such file" };

        {
            juce::FileInputStream probe (o.input);
            if (probe.failedToOpen())
                throw Failure { "cannot read input " + o.input.getFullPathName() + ": " + probe.getStatus().getErrorMessage() };
        }
        // The input under any name (a hard link, a symbolic link, "./in.wav") is never the output.
        if (const auto target = qorbtools::checkOutput (outputPath, inputPath); target.kind == qorbtools::OutputKind::refused)
            throw Failure { target.reason, 2 };
        std::string error;
        if (! qorbtools::fileTypeFor (outputPath, type, error) || (o.bits != 0 && ! qorbtools::typeHolds (type, o.bits, error)))
            throw Failure { error, 2 };

        // A file cut short or damaged is refused, with what is wrong with it.
        if (! reader.open (inputPath, error))
            throw Failure { "cannot read input " + o.input.getFileName() + ": " + error };
        const auto& in = reader.info();
        if (in.channels < 1 || in.channels > 2)
            throw Failure { o.input.getFileName() + " has " + juce::String (in.channels) + " channels; only mono and stereo are supported" };
        if (in.sampleRate < 8000.0 || in.sampleRate > 768000.0)
            throw Failure { o.input.getFileName() + ": unsupported sample rate " + juce::String (in.sampleRate) };
        if (! o.output.getParentDirectory().isDirectory())
            throw Failure { "cannot write " + o.output.getFullPathName() + ": no folder " + o.output.getParentDirectory().getFullPathName() };
    }

    const auto rate = o.listOnly ? 48000.0 : reader.info().sampleRate;
    const auto channels = o.listOnly ? 2 : reader.info().channels;

    auto bundle = bundleGuess;
    if (bundle == juce::File())
    {
        juce::StringArray places;
        for (const auto& candidate : qorbhost::defaultBundleCandidates())
            places.add (candidate.getFullPathName());
        throw Failure { "plug-in not found in " + places.joinIntoString (", ") + " (name one with --plugin)" };
    }

    juce::String error;
    auto plugin = qorbhost::loadPlugin (bundle, rate, o.block, error);
    if (plugin == nullptr)
        throw Failure { error };

    struct Release
    {
        std::unique_ptr<juce::AudioPluginInstance>& p;
        ~Release() { if (p != nullptr) p->releaseResources(); p.reset(); }
    } release { plugin };

    if (o.listOnly)
    {
        listParameters (*plugin, settings);
        return 0;
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        throw Failure { "the plug-in refused a " + set.getDescription() + " layout" };

    qorbhost::restoreRawState (*plugin, Settings::writeState (state));
    verifyPlugin (*plugin, settings, state);

    // The plug-in settles its gain calibration while preparing, so every run starts alike.
    // Hosts read the latency just before activating a plug-in, so the first activation still
    // reports the previous stage's latency; activating again reads the settled one, as DAWs do.
    // A render is an export: the plug-in is told it runs faster than real time.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (rate, o.block);
    plugin->releaseResources();
    plugin->prepareToPlay (rate, o.block);
    const auto latency = o.compensate ? plugin->getLatencySamples() : 0;

    const auto& source = reader.info();
    const auto bits = o.bits != 0 ? o.bits : qorbtools::bitsLike (type, source.bitsPerSample, source.isFloat);
    const auto length = (juce::int64) source.frames;

    // A file goes to a temporary beside it that takes over an existing file's mode and is
    // renamed into place at the end; a device or a FIFO is written straight into.
    qorbtools::OutputFile output;
    {
        std::string openError;
        if (! output.open (outputPath, openError, inputPath))
            throw Failure { openError };
    }
    if (! output.isStream())
        removeTemporaryOnInterrupt (juce::File (juce::String::fromUTF8 (output.temporaryPath().c_str())));
    qorbtools::DescriptorSink sink (output.descriptor(), ! output.isStream());
    StreamedWav::Status streamStatus;
    std::unique_ptr<BlockWriter> writer;
    const auto cannotWrite = "cannot write a " + juce::String (bits) + "-bit " + qorbtools::nameOf (type) + " file";
    if (type == qorbtools::AudioFileType::wav)
    {
        auto wav = std::make_unique<FrameworkWavWriter>();
        std::unique_ptr<juce::OutputStream> stream;
        if (output.isStream())
        {
            stream = std::make_unique<StreamedWav> (output.descriptor(), wavHeaderFor (rate, channels, bits, length), streamStatus);
            wav->streamStatus = &streamStatus;
        }
        else
        {
            stream = std::make_unique<SinkStream> (sink);
            wav->sink = &sink;
        }
        wav->writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        if (wav->writer == nullptr)
            throw Failure { cannotWrite };
        stream.release(); // the writer's now
        writer = std::move (wav);
    }
    else
    {
        auto tools = std::make_unique<ToolsWriter> (sink);
        std::string startError;
        if (! tools->writer.start (sink, type, channels, rate, bits, (juce::uint64) length, startError))
            throw Failure { cannotWrite + ": " + startError };
        writer = std::move (tools);
    }

    const auto total = length + latency;
    const auto progress = ! o.quiet && isatty (2) && length > (juce::int64) (rate * 10.0);
    juce::AudioBuffer<float> buffer (channels, o.block);
    juce::MidiBuffer midi;
    Level in, out;
    juce::int64 position = 0, skipped = 0;
    const auto started = std::chrono::steady_clock::now();

    while (position < total)
    {
        const auto n = (int) std::min<juce::int64> (o.block, total - position);
        buffer.clear();
        const auto available = (int) juce::jlimit<juce::int64> (0, n, length - position);
        if (available > 0)
        {
            if (reader.read (buffer.getArrayOfWritePointers(), available) != available)
                throw Failure { "reading " + o.input.getFullPathName() + " failed: " + reader.readError() };
            in.add (buffer, 0, available);
        }

        plugin->processBlock (buffer, midi);

        // The first `latency` output samples precede the input's first sample.
        const auto skip = (int) std::min<juce::int64> (n, latency - skipped);
        skipped += skip;
        const auto keep = (int) std::min<juce::int64> (n - skip, length - (position + skip - latency));
        if (keep > 0)
        {
            out.add (buffer, skip, keep);
            if (! writer->write (buffer, skip, keep))
                throw Failure { "writing " + o.output.getFullPathName() + " failed"
                                + (sink.failure != 0 ? ": " + juce::String (std::strerror (sink.failure)) : juce::String()) };
        }

        position += n;
        if (progress && (position / n) % 64 == 0)
            showProgress (position, total);
    }

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    if (progress)
        showProgress (total, total), std::cerr << "\n";

    // A disk that fills up shows only when the last data and the header go out: check the
    // writes, then the file as written, before it replaces anything.
    juce::String writeError;
    if (! writer->finish (writeError) || out.count / channels != length)
        throw Failure { "writing " + o.output.getFullPathName() + " failed" + (writeError.isEmpty() ? juce::String() : ": " + writeError) };
    writer.reset();
    if (! output.isStream())
    {
        const auto frameBytes = (juce::int64) channels * (bits / 8);
        const auto written = juce::File (juce::String::fromUTF8 (output.temporaryPath().c_str()));
        qorbtools::AudioFileReader check;
        std::string unreadable;
        if (! check.open (output.temporaryPath(), unreadable) || check.info().frames != length
            || (type != qorbtools::AudioFileType::flac && written.getSize() < length * frameBytes))
            throw Failure { "writing " + o.output.getFullPathName() + " failed: the file is incomplete (disk full?)" };
    }
    {
        std::string commitError;
        if (! output.commit (commitError))
            throw Failure { commitError };
    }

    // Said even when quiet: the file does not hold what the plug-in made.
    if (bits != 32 && out.clipped > 0)
        std::cerr << "qorb-render: warning: " << out.clipped << " samples clipped in the " << bits << "-bit output (peak +"
                  << decibels (out.peak) << "); lower the output gain or write a float file (--bits 32)\n";

    if (! o.quiet)
    {
        const auto audioSeconds = (double) length / rate;
        std::cerr << "Input:   " << o.input.getFileName() << ", " << channels << " ch, " << rate << " Hz, "
                  << juce::String (audioSeconds, 2) << " s, peak " << decibels (in.peak) << ", RMS " << decibels (in.rms()) << "\n"
                  << "Output:  " << o.output.getFullPathName() << ", " << qorbtools::nameOf (type) << " " << bits << "-bit"
                  << (bits == 32 ? " float" : "") << ", peak " << decibels (out.peak) << ", RMS " << decibels (out.rms()) << "\n"
                  << "Plug-in: " << bundle.getFullPathName() << "\n"
                  << "Latency: " << plugin->getLatencySamples() << " samples"
                  << (o.compensate ? " (compensated)" : " (kept)") << "\n"
                  << "Speed:   " << juce::String (seconds > 0.0 ? audioSeconds / seconds : 0.0, 1) << "x real time\n";
    }
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    qorbtools::reportFileSizeLimitAsError();
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseArguments (args);
        qorbhost::prepareConsoleProcess();
        juce::ScopedJuceInitialiser_GUI init;
        return render (options);
    }
    catch (const Failure& f)
    {
        if (f.code == 0)
        {
            std::cout << f.message;
            return 0;
        }
        std::cerr << "qorb-render: " << f.message << (f.code == 2 && ! f.message.contains ("--help") ? " (see --help)" : "") << "\n";
        return f.code;
    }
}
