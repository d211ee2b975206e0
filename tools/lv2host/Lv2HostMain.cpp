// qorb-lv2-render: renders a WAV file through an LV2 plug-in with lilv, the reference LV2 host
// library (see Lv2Host.h), as an outside host sees the bundle.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "Lv2Host.h"
#include "OutputTarget.h"

namespace
{
using qorblv2::Failure;
using qorblv2::Host;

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
    // The first channel speaks for all of them, so the channels must be equally long.
    size_t length() const { return samples.empty() ? 0 : samples[0].size(); }
};

// Throws a Failure instead of returning an empty Audio. More than two channels are refused because
// rendering has just a left and a right buffer.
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

// Builds the whole file in memory, little-endian byte by byte, and hands it over in one call. One
// second of stereo at 48000 Hz makes 48000 * 2 * 4 = 384000 data bytes.
void writeFloatWav (const std::string& path, const Audio& audio)
{
    const auto frames = audio.length();
    const auto dataSize = (uint32_t) (frames * (size_t) audio.channels * 4);
    std::vector<unsigned char> out;
    const auto put32 = [&out] (uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back ((unsigned char) (v >> (8 * i))); };
    const auto put16 = [&out] (uint16_t v) { out.push_back ((unsigned char) v); out.push_back ((unsigned char) (v >> 8)); };
    const auto tag = [&out] (const char* t) { out.insert (out.end(), t, t + 4); };
    tag ("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 for the data chunk's header make the 36.
    put32 (36 + dataSize);
    tag ("WAVE");
    tag ("fmt ");
    put32 (16);
    // Format 3 is IEEE float in a WAV header; it has to agree with the 32 bits per sample below.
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
            // Copies the float's bits unchanged into an integer, so that put32 can write them in
            // file order on any machine.
            uint32_t bitsOf;
            std::memcpy (&bitsOf, &audio.samples[(size_t) ch][i], 4);
            put32 (bitsOf);
        }

    std::string error;
    if (! qorbtools::writeOutput (path, out.data(), out.size(), error))
        throw Failure (error);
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
        // Moves the loop's own index on, so the value is not read again as an argument of its own.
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
            // Comparing the number's text with the input catches what atoi lets pass: "512x" reads
            // as 512 and "007" as 7, but neither prints back the same.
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

// The input is read first because the plug-in is instantiated at its sample rate. Settings are
// resolved before that, so a bad one stops the run before any audio is processed.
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
        // The host's run leaves its output in these same buffers, so they must be cleared before
        // every silent block or the plug-in would be fed its own output.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        host.run (left, right, o.block, toSend);
    };
    // About one second of audio: at 48000 Hz and 512 samples, 93.75 rounds up to 94 blocks. The
    // block carrying the settings counts as the first, hence the loop from 1.
    const auto prerollBlocks = (int) std::ceil (input.rate / o.block);
    silentBlock (messages);
    for (int b = 1; b < prerollBlocks; ++b)
        silentBlock ({});

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastChange = start;
    auto reported = host.latency();
    // Ends once the latency has stayed the same for 300 ms; each change starts that wait again.
    // The 10 second limit keeps a latency that never settles from holding the tool for ever.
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

    // A negative report counts as none; cast straight to size_t it would become a huge length.
    const auto latency = (size_t) std::max (0, host.latency());
    const auto length = input.length();
    Audio output;
    output.channels = input.channels;
    output.rate = input.rate;
    output.samples.assign ((size_t) input.channels, std::vector<float> (length));

    // A mono file feeds both channels and keeps the left one.
    const auto& inLeft = input.samples[0];
    const auto& inRight = input.samples[input.channels > 1 ? 1 : 0];
    // Runs past the input by the latency, feeding silence, to collect the delayed tail. With 1000
    // samples, a latency of 100 and blocks of 512, the runs are 512, 512 and 76 samples long.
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
            // The first `latency` samples come out before the input does and are dropped. With a
            // latency of 100, output sample 100 lands at 0 and sample 1099 at 999. The test
            // against the latency comes first because the unsigned subtraction would wrap below
            // it.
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
        // The Failure's own code becomes the exit status, such as the 2 given for a refused
        // output.
        return f.code;
    }
}
