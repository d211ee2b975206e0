// Any bytes as the input file of a renderer (WAV, AIFF or FLAC), read as the renderers read it:
// opened and checked, then read in blocks (qorb-render) and whole (qorb-lv2-render). Refused or
// read, never a crash; what is read keeps to what open() promised: the frames it counted, integer
// data within -1 .. 1, the same samples either way.
#include "AudioFile.h"
#include "FuzzTarget.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "fuzz_audio_file: %s\n", what);
    __builtin_trap();
}

/** The input as a regular file the reader can open by name, in memory. */
std::string fileOf (const uint8_t* data, size_t size)
{
    static const int fd = memfd_create ("qorb-fuzz-audio", 0);
    if (fd < 0 || ftruncate (fd, 0) != 0 || (size > 0 && pwrite (fd, data, size, 0) != (ssize_t) size))
        fail ("cannot write the input to a file");
    return "/proc/self/fd/" + std::to_string (fd);
}

// Reading billions of frames a small file may claim honestly (FLAC compresses silence to almost
// nothing) would only measure time: the checks read this many at most.
constexpr int64_t framesChecked = 1 << 18;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto path = fileOf (data, size);
    qorbtools::AudioFileReader reader;
    std::string error;
    if (! reader.open (path, error))
    {
        if (error.empty())
            fail ("a refused file has no reason");
        return 0;
    }

    const auto info = reader.info();
    if (info.channels < 1 || info.frames < 0 || ! (info.sampleRate > 0.0 && info.sampleRate <= 4294967295.0))
        fail ("an opened file has impossible facts");
    if (info.format != "WAV" && info.format != "AIFF" && info.format != "FLAC")
        fail ("an opened file names no format");

    // In blocks, as qorb-render reads (its blocks are 512 frames unless asked otherwise).
    const auto frames = std::min (info.frames, framesChecked);
    const auto channels = (size_t) info.channels;
    std::vector<std::vector<float>> blockwise (channels, std::vector<float> ((size_t) frames));
    std::vector<float*> pointers (channels);
    int64_t done = 0;
    while (done < frames)
    {
        for (size_t ch = 0; ch < channels; ++ch)
            pointers[ch] = blockwise[ch].data() + done;
        const auto n = reader.read (pointers.data(), std::min<int64_t> (512, frames - done));
        if (n <= 0)
            fail ("a read ended before the frames open() counted");
        done += n;
    }
    if (info.frames <= framesChecked)
    {
        std::vector<float> scratch (channels);
        for (size_t ch = 0; ch < channels; ++ch)
            pointers[ch] = &scratch[ch];
        if (reader.read (pointers.data(), 1) != 0)
            fail ("a read went past the frames open() counted");
    }
    if (! info.isFloat)
        for (const auto& channel : blockwise)
            for (int64_t i = 0; i < frames; ++i)
                if (! (std::abs (channel[(size_t) i]) <= 1.0f))
                    fail ("an integer sample outside -1 .. 1");

    // Whole, as qorb-lv2-render reads.
    if (info.frames <= framesChecked && (int64_t) channels * info.frames <= 4 * framesChecked)
    {
        qorbtools::AudioFileInfo whole;
        std::vector<std::vector<float>> samples;
        if (! qorbtools::AudioFileReader::readAll (path, whole, samples, error))
            fail ("a file that opens does not read whole");
        if (whole.frames != info.frames || samples.size() != channels)
            fail ("reading whole gives other facts");
        for (size_t ch = 0; ch < channels; ++ch)
            if (samples[ch].size() != (size_t) info.frames
                || (info.frames > 0 && std::memcmp (samples[ch].data(), blockwise[ch].data(), (size_t) info.frames * sizeof (float)) != 0))
                fail ("reading whole gives other samples than reading in blocks");
    }
    return 0;
}
