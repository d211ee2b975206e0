// qorb-lv2-render: renders an audio file through an LV2 plug-in with lilv, the reference LV2 host
// library (see Lv2Host.h), as an outside host sees the bundle.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AudioFile.h"
#include "AudioWriter.h"
#include "Lv2Host.h"
#include "dsp/FrequencyAxis.h"
#include "OutputTarget.h"
#include "PresetLibrary.h"

namespace
{
using qorblv2::Failure;
using qorblv2::Host;

const char* const usage =
    "usage: qorb-lv2-render [--bundle DIR.lv2] [options] INPUT OUTPUT\n"
    "       qorb-lv2-render [--bundle DIR.lv2] --list\n"
    "       qorb-lv2-render [--bundle DIR.lv2] --list-presets\n"
    "Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through the bundle's plug-in into OUTPUT,\n"
    "a WAV, FLAC or AIFF file as its name ends (.wav, .flac, .aif or .aiff; WAV without an\n"
    "extension), compensating its latency.\n"
    "  --bundle DIR.lv2   the plug-in bundle (default: ~/.lv2/QORB.lv2, then the LV2 folders of\n"
    "                     this install and of the system)\n"
    "  --set ID=VALUE     a parameter in its own units, or a value's label (repeatable); a\n"
    "                     crossover also by frequency, e.g. --set crossover1=200Hz\n"
    "  --preset NAME|FILE start from a preset: a name as the plug-in's preset menu shows it\n"
    "                     (\"Drum Smash\", or FOLDER/NAME), or a .preset file\n"
    "  --bits 16|24|32    output sample format (32 = float, not for FLAC); default: 32-bit\n"
    "                     float, 24-bit for FLAC\n"
    "  --block N          block length in samples (default 512)\n"
    "  --list             print the plug-in's URI, name, parameters and presets\n"
    "  --list-presets     print the presets by folder, as the preset menu has them\n"
    "  --quiet            no summary\n"
    "  --                 INPUT and OUTPUT follow, even a name beginning with -\n";

//==============================================================================
struct Audio
{
    int channels = 0;
    double rate = 0;
    std::vector<std::vector<float>> samples;
    size_t length() const { return samples.empty() ? 0 : samples[0].size(); }
};

Audio readInput (const std::string& path)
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

struct Level
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    size_t count = 0, clipped = 0; // samples beyond full scale, which a fixed-point file cuts

    void add (const Audio& audio)
    {
        for (const auto& channel : audio.samples)
            for (const auto x : channel)
            {
                peak = std::max (peak, std::abs (x));
                clipped += std::abs (x) > 1.0f ? 1u : 0u;
                sumSquares += (double) x * x;
                ++count;
            }
    }
    float rms() const { return count > 0 ? (float) std::sqrt (sumSquares / (double) count) : 0.0f; }
};

std::string decibels (float linear)
{
    if (linear <= 0.0f)
        return "-inf dBFS";
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f dBFS", 20.0 * std::log10 ((double) linear));
    return text;
}

std::string fileName (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string absolute (const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char here[PATH_MAX];
    return getcwd (here, sizeof (here)) != nullptr ? std::string (here) + "/" + path : path;
}

//==============================================================================
struct Options
{
    std::string bundle, input, output, preset;
    std::vector<std::string> sets;
    int block = 512, bits = 0;
    bool list = false, listPresets = false, quiet = false;
};

/** Where the plug-in is looked for when no bundle is named, in order: the user's folder, the
    prefix this program was installed under (a package's /usr/bin beside /usr/lib/lv2), then
    the system folders. */
std::vector<std::string> defaultBundles()
{
    std::vector<std::string> places;
    if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        places.push_back (std::string (home) + "/.lv2/QORB.lv2");
    char self[PATH_MAX];
    const auto n = readlink ("/proc/self/exe", self, sizeof (self) - 1);
    if (n > 0)
    {
        std::string prefix (self, (size_t) n);
        for (int up = 0; up < 2; ++up)
            prefix = prefix.substr (0, std::max<size_t> (1, prefix.find_last_of ('/')));
        places.push_back (prefix + "/lib/lv2/QORB.lv2");
    }
    for (const auto* place : { "/usr/local/lib/lv2/QORB.lv2", "/usr/lib/lv2/QORB.lv2" })
        if (std::find (places.begin(), places.end(), place) == places.end())
            places.emplace_back (place);
    return places;
}

Options parseArguments (int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    // After "--" every word is a file, as in other command-line tools: a loop over a folder
    // passes names such as "-6 dB mix.wav" that way.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (optionsEnded)
        {
            positional.push_back (a);
            continue;
        }
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure (a + " needs a value", 2);
            return argv[++i];
        };
        const auto whole = [&] (const char* what, int low, int high) {
            const auto text = next();
            const auto value = std::atoi (text.c_str());
            if (value < low || value > high || std::to_string (value) != text)
                throw Failure (a + " takes " + what, 2);
            return value;
        };
        if (a == "--bundle")
            o.bundle = next();
        else if (a == "--set")
            o.sets.push_back (next());
        else if (a == "--preset")
        {
            o.preset = next();
            if (o.preset.empty())
                throw Failure ("--preset needs a name or a file", 2);
        }
        else if (a == "--block")
            o.block = whole ("a whole number from 1 to 65536", 1, 65536);
        else if (a == "--bits")
        {
            o.bits = whole ("16, 24 or 32", 16, 32);
            if (o.bits != 16 && o.bits != 24 && o.bits != 32)
                throw Failure ("--bits takes 16, 24 or 32", 2);
        }
        else if (a == "--list")
            o.list = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--help" || a == "-h")
        {
            std::cout << usage;
            std::exit (0);
        }
        else if (a == "--")
            optionsEnded = true;
        // A word that looks like an option is never taken for a file name ("-" alone is one).
        else if (a.size() > 1 && a[0] == '-')
            throw Failure ("unknown option " + a, 2);
        else
            positional.push_back (a);
    }
    if (o.bundle.empty())
    {
        const auto places = defaultBundles();
        for (const auto& place : places)
        {
            struct stat info {};
            if (stat (place.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
            {
                o.bundle = place;
                break;
            }
        }
        if (o.bundle.empty() && ! o.listPresets)
        {
            std::string list;
            for (const auto& place : places)
                list += (list.empty() ? "" : ", ") + place;
            throw Failure ("plug-in not found in " + list + " (name one with --bundle)");
        }
    }
    if (o.list && o.listPresets)
        throw Failure ("give --list or --list-presets, not both", 2);
    if ((o.list || o.listPresets) && ! positional.empty())
        throw Failure (std::string (o.list ? "--list" : "--list-presets") + " takes no files", 2);
    if (! o.list && ! o.listPresets && positional.size() != 2)
        throw Failure ("expected INPUT and OUTPUT", 2);
    if (positional.size() == 2)
    {
        o.input = positional[0];
        o.output = positional[1];
    }
    return o;
}

/** A frequency as hosts show a crossover's: "113 Hz", "3.62 kHz", "20.5 kHz". */
std::string frequencyText (float hz)
{
    char text[32];
    if (hz < 1000.0f)
        std::snprintf (text, sizeof (text), "%d Hz", (int) std::lround (hz));
    else
        std::snprintf (text, sizeof (text), hz < 10000.0f ? "%.2f kHz" : "%.1f kHz", (double) hz / 1000.0);
    return text;
}

/** QORB's crossovers are positions from 0 to 1 on its frequency axis. Like qorb-render, this tool
    also takes the frequency a position stands for, as hosts show it ("200Hz", "3.6 kHz", "3.6k"):
    such a setting goes on to the host as the position it names, and a value no crossover can
    take is refused with the frequencies its range spans. Other plug-ins' settings pass as given. */
std::vector<std::string> crossoversAsPositions (const Host& host, const std::vector<std::string>& sets)
{
    std::vector<std::string> result;
    for (const auto& set : sets)
    {
        const auto equals = set.find ('=');
        const auto id = set.substr (0, equals);
        const auto* parameter = equals != std::string::npos && id.rfind ("crossover", 0) == 0 && host.pluginUri() == QORB_LV2_URI
                                    ? host.find (id)
                                    : nullptr;
        if (parameter == nullptr)
        {
            result.push_back (set);
            continue;
        }
        const auto text = set.substr (equals + 1);
        char* end = nullptr;
        const auto number = std::strtod (text.c_str(), &end);
        std::string unit;
        for (const auto* c = end; *c != 0; ++c)
            if (*c != ' ' && *c != '\t')
                unit += (char) std::tolower ((unsigned char) *c);
        auto position = std::nan ("");
        if (end != text.c_str() && std::isfinite (number))
        {
            if (unit.empty())
                position = number;
            else if ((unit == "hz" || unit == "khz" || unit == "k") && number > 0.0)
                position = std::log2 (number * (unit == "hz" ? 1.0 : 1000.0) / qorbaxis::lowestHz) / qorbaxis::octaves;
        }
        if (! (position >= parameter->minimum && position <= parameter->maximum))
            throw Failure ("'" + text + "' is not a value of " + id + ": " + qorblv2::rangeOf (*parameter) + " ("
                               + frequencyText (qorbaxis::hzAt (parameter->minimum)) + " .. "
                               + frequencyText (qorbaxis::hzAt (parameter->maximum)) + ")",
                           2);
        char value[32];
        std::snprintf (value, sizeof (value), "%.9g", (double) (float) position);
        result.push_back (id + "=" + value);
    }
    return result;
}

/** A preset's values, held to what the plug-in's description allows, as --set values are: a
    damaged or hand-edited preset is named, not clamped by the plug-in. */
void checkPreset (const Host& host, const qorbtools::PresetFile& preset, const std::string& path)
{
    for (const auto& value : preset.values)
    {
        const auto* parameter = host.find (value.id);
        if (parameter == nullptr)
            continue;
        if (! value.present)
            throw Failure (fileName (path) + ": bad value for " + value.id + " (missing)");
        char text[40];
        std::snprintf (text, sizeof (text), "%.17g", value.number);
        const auto typed = value.isNumber ? std::string (text) : value.text;
        if (! qorblv2::parseValue (*parameter, typed))
            throw Failure (fileName (path) + ": bad value for " + value.id + " ('" + typed + "' is not a value of " + value.id + ": "
                           + qorblv2::rangeOf (*parameter) + ")");
    }
}

int render (const Options& o)
{
    // Refused before any work: the input itself, a directory or socket will not become an
    // audio file an hour later, nor will a name of a format this tool does not write.
    if (const auto target = qorbtools::checkOutput (o.output, o.input); target.kind == qorbtools::OutputKind::refused)
        throw Failure (target.reason, 2);
    std::string error;
    auto type = qorbtools::AudioFileType::wav;
    if (! qorbtools::fileTypeFor (o.output, type, error) || (o.bits != 0 && ! qorbtools::typeHolds (type, o.bits, error)))
        throw Failure (error, 2);
    const auto bits = o.bits != 0 ? o.bits : type == qorbtools::AudioFileType::flac ? 24 : 32;

    qorbtools::PresetFile preset;
    std::string presetPath;
    if (! o.preset.empty())
    {
        const qorbtools::PresetLibrary library (absolute (o.bundle), "qorb-lv2-render");
        if (! library.resolve (o.preset, presetPath, error) || ! preset.read (presetPath, error))
            throw Failure (error);
    }

    const auto input = readInput (o.input);
    Host host (o.bundle);
    if (! o.preset.empty())
        checkPreset (host, preset, presetPath);
    const auto messages = host.resolve (crossoversAsPositions (host, o.sets));

    // A preset is restored as hosts restore a project's state: before the plug-in is activated.
    host.instantiate (input.rate, o.block, true, false);
    if (! o.preset.empty() && ! host.restoreState (qorbtools::frameworkBase64 (preset.bytes)))
        throw Failure ("the plug-in did not take the state of " + presetPath);
    host.activate();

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
    const auto renderStart = Clock::now();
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
    const auto seconds = std::chrono::duration<double> (Clock::now() - renderStart).count();

    qorbtools::MemorySink encoded;
    qorbtools::AudioFileWriter writer;
    std::vector<const float*> pointers;
    for (const auto& channel : output.samples)
        pointers.push_back (channel.data());
    if (! writer.start (encoded, type, output.channels, output.rate, bits, length, error) || ! writer.write (pointers.data(), length)
        || ! writer.finish (error))
        throw Failure ("cannot write a " + std::to_string (bits) + "-bit " + qorbtools::nameOf (type) + " file: " + error);
    if (! qorbtools::writeOutput (o.output, encoded.bytes.data(), encoded.bytes.size(), error, o.input))
        throw Failure (error);

    // Said even when quiet: the file does not hold what the plug-in made. Everything goes to
    // the error stream, so an output of /dev/stdout holds the audio alone.
    Level in, out;
    in.add (input);
    out.add (output);
    if (bits != 32 && out.clipped > 0)
        std::cerr << "qorb-lv2-render: warning: " << out.clipped << " samples clipped in the " << bits << "-bit output (peak +"
                  << decibels (out.peak) << "); lower the output gain or write a float file (--bits 32)\n";
    if (! o.quiet)
    {
        char duration[32], speed[32];
        const auto audioSeconds = (double) length / input.rate;
        std::snprintf (duration, sizeof (duration), "%.2f", audioSeconds);
        std::snprintf (speed, sizeof (speed), "%.1f", seconds > 0.0 ? audioSeconds / seconds : 0.0);
        std::cerr << "Input:   " << fileName (o.input) << ", " << input.channels << " ch, " << input.rate << " Hz, " << duration
                  << " s, peak " << decibels (in.peak) << ", RMS " << decibels (in.rms()) << "\n"
                  << "Output:  " << absolute (o.output) << ", " << qorbtools::nameOf (type) << " " << bits << "-bit"
                  << (bits == 32 ? " float" : "") << ", peak " << decibels (out.peak) << ", RMS " << decibels (out.rms()) << "\n"
                  << "Plug-in: " << absolute (o.bundle) << "\n"
                  << "Latency: " << latency << " samples (compensated)\n"
                  << "Speed:   " << speed << "x real time\n";
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    qorbtools::reportFileSizeLimitAsError();
    try
    {
        const auto o = parseArguments (argc, argv);
        if (o.listPresets)
        {
            std::cout << qorbtools::PresetLibrary (absolute (o.bundle), "qorb-lv2-render").listing();
            return 0;
        }
        if (o.list)
        {
            Host (o.bundle).list();
            return 0;
        }
        return render (o);
    }
    catch (const Failure& f)
    {
        std::cerr << "qorb-lv2-render: " << f.what() << (f.code == 2 ? " (see --help)" : "") << "\n";
        return f.code;
    }
}
