#pragma once

// The tools' writer of rendered audio: WAV, AIFF (AIFF-C for float) and FLAC, chosen by the
// output's name. Plain C++ and libFLAC, so the LV2 host, which stays free of the plug-in's
// framework, writes like the others. The length is known before the first sample, so every
// header goes out first and a pipe or a device takes the file as it is made.
#include <cstdint>
#include <memory>
#include <string>

#include "OutputTarget.h"

namespace qorbtools
{
enum class AudioFileType
{
    wav,
    aiff,
    flac
};

/** The type an output's name asks for by its extension, in any case: ".wav", ".aif" or ".aiff"
    (".aifc" too), ".flac". A name without one (a device, a pipe) is written as WAV; any other
    extension is refused with a one-line reason in `error`. */
bool fileTypeFor (const std::string& path, AudioFileType& type, std::string& error);

/** "WAV", "AIFF" or "FLAC". */
const char* nameOf (AudioFileType type);

/** Whether the type holds samples of `bits` (16, 24, or 32 for float); a reason if not. */
bool typeHolds (AudioFileType type, int bits, std::string& error);

/** The depth of a render written as the input is (16, 24, or 32 for float), within what the
    type holds: FLAC has no float, so a float input becomes 24-bit there. */
int bitsLike (AudioFileType type, int inputBits, bool inputIsFloat);

/** The sample a fixed-point file holds for `x` at `bits`: scaled to the 32-bit range, rounded
    and clipped at full scale, then cut to the depth, as the framework's writers do. */
int32_t fixedPointSample (float x, int bits);

class AudioFileWriter
{
public:
    AudioFileWriter();
    ~AudioFileWriter();
    AudioFileWriter (const AudioFileWriter&) = delete;
    AudioFileWriter& operator= (const AudioFileWriter&) = delete;

    /** Begins a file of exactly `frames` frames into `sink`, which must outlive the writer. */
    bool start (ByteSink& sink, AudioFileType type, int channels, double rate, int bits, uint64_t frames, std::string& error);

    /** Appends frames, one buffer per channel. */
    bool write (const float* const* channels, size_t frames);

    /** Completes the file; false when anything failed or fewer frames came than announced. */
    bool finish (std::string& error);

    struct Encoder;

private:
    std::unique_ptr<Encoder> encoder;
};
} // namespace qorbtools
