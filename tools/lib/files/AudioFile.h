#pragma once

// The one reader of the tools' input audio: WAV, AIFF (and uncompressed AIFF-C) and FLAC, each
// held to the data present. A header's sizes and counts are checked against the file before
// anything is read: a file cut short or damaged is refused with what is wrong (a data chunk
// shorter than its header says, a FLAC stream that ends early or fails its checksums), and a
// count of billions allocates nothing. Plain C++ and libFLAC, so the LV2 host, which stays free
// of the plug-in's framework, reads like the others.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qorbtools
{
struct AudioFileInfo
{
    std::string format; ///< "WAV", "AIFF" or "FLAC"
    int channels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    int64_t frames = 0; ///< frames really present
};

class AudioFileReader
{
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader (const AudioFileReader&) = delete;
    AudioFileReader& operator= (const AudioFileReader&) = delete;

    /** Opens a file and checks what it holds; false with a one-line reason in `error`. Only
        regular files are read: a device or a pipe has no end. */
    bool open (const std::string& path, std::string& error);

    const AudioFileInfo& info() const { return facts; }

    /** Reads the next frames, up to `maximum`, into one float buffer per channel (values in -1 .. 1
        for integer data); returns how many were read, 0 at the end. */
    int64_t read (float* const* channels, int64_t maximum);

    /** Why a read returned fewer frames than the file was opened with (it changed since, or
        the disk failed); empty otherwise. */
    const std::string& readError() const;

    /** The whole file, one vector per channel. */
    static bool readAll (const std::string& path, AudioFileInfo& info, std::vector<std::vector<float>>& channels, std::string& error);

    struct Source; // one kind per file format

private:
    std::unique_ptr<Source> source;
    AudioFileInfo facts;
};
} // namespace qorbtools
