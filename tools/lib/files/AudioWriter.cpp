/*
 * Turns floating-point audio into the bytes of a WAV, AIFF or FLAC file and passes them to a
 * ByteSink. AudioFileWriter::start checks the request, then picks an encoder: WAV and AIFF get a
 * complete header written at once and a PcmEncoder for the samples, while FLAC is left to libFLAC,
 * which calls back into the sink. Calls go start, write as often as needed, finish; outside that
 * span there is no encoder and write returns false. Both encoders count frames against the length
 * announced to start and fail on a surplus or a shortage. Integer samples of either encoder come
 * from fixedPointSample.
 */
#include "AudioWriter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <FLAC/stream_encoder.h>

namespace qorbtools
{
bool fileTypeFor (const std::string& path, AudioFileType& type, std::string& error)
{
    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = name.find_last_of ('.');
    // A leading dot marks a hidden name, not an extension, so ".wav" counts as having none. The
    // directory was cut off first: "/tmp/a.b/out" looks at "out" alone and becomes WAV.
    if (dot == std::string::npos || dot == 0)
    {
        type = AudioFileType::wav;
        return true;
    }
    auto extension = name.substr (dot + 1);
    // tolower is undefined for negative values, hence the unsigned char. The message further down
    // uses the extension as the user typed it.
    std::transform (extension.begin(), extension.end(), extension.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    if (extension == "wav" || extension == "wave")
        type = AudioFileType::wav;
    else if (extension == "aif" || extension == "aiff" || extension == "aifc")
        type = AudioFileType::aiff;
    else if (extension == "flac")
        type = AudioFileType::flac;
    else
    {
        error = "cannot write " + path + ": '." + name.substr (dot + 1)
                + "' is not a format this tool writes (name the output .wav, .flac, .aif or .aiff)";
        return false;
    }
    return true;
}

const char* nameOf (AudioFileType type)
{
    return type == AudioFileType::wav ? "WAV" : type == AudioFileType::aiff ? "AIFF" : "FLAC";
}

bool typeHolds (AudioFileType type, int bits, std::string& error)
{
    // A depth of 32 means float throughout this code, which is why FLAC is excluded from it.
    if (bits == 16 || bits == 24 || (bits == 32 && type != AudioFileType::flac))
        return true;
    error = bits == 32 ? "FLAC holds 16- or 24-bit samples, not float: give --bits 16 or 24, or write a .wav or .aif file"
                       : std::string ("a ") + nameOf (type) + " output takes 16, 24 or 32 bits, not " + std::to_string (bits);
    return false;
}

int bitsLike (AudioFileType type, int inputBits, bool inputIsFloat)
{
    // Integer input deeper than 24 bits also goes to float, or to 24 bits for FLAC. Depths in
    // between round up: 8 becomes 16 and 20 becomes 24.
    if (inputIsFloat || inputBits > 24)
        return type == AudioFileType::flac ? 24 : 32;
    return inputBits <= 16 ? 16 : 24;
}

int32_t fixedPointSample (float x, int bits)
{
    const auto s = (double) x;
    int32_t full = 0;
    // Full scale is settled before the multiplication, so lrint gets a value that fits in 32 bits.
    // NaN fails all three comparisons and leaves the 0 in place.
    if (s <= -1.0)
        full = INT32_MIN;
    else if (s >= 1.0)
        full = INT32_MAX;
    else if (s == s) // NaN is silence
        full = (int32_t) std::lrint ((double) INT32_MAX * s);
    // The shift keeps the top bits: 0.5 scales to 1073741824, which at 16 bits gives 16384, and
    // 1.0 gives 32767. Low bits are dropped downwards, so a tiny negative value becomes -1, not 0.
    // The depth must lie in 1 to 32 for the shift to be defined.
    return full >> (32 - bits);
}

namespace
{
void put16 (std::vector<unsigned char>& out, uint32_t v, bool big)
{
    const unsigned char b[] = { (unsigned char) v, (unsigned char) (v >> 8) };
    out.push_back (big ? b[1] : b[0]);
    out.push_back (big ? b[0] : b[1]);
}

void put32 (std::vector<unsigned char>& out, uint32_t v, bool big)
{
    // With big set the shifts run 24, 16, 8, 0, otherwise 0, 8, 16, 24, so the result does not
    // depend on the machine's own byte order.
    for (int i = 0; i < 4; ++i)
        out.push_back ((unsigned char) (v >> (big ? 24 - 8 * i : 8 * i)));
}

// Copies exactly four characters without a terminator, so the text must have at least four.
void tag (std::vector<unsigned char>& out, const char* t) { out.insert (out.end(), t, t + 4); }

/** The 80-bit extended number AIFF keeps its sample rate in. */
void putExtended80 (std::vector<unsigned char>& out, double value)
{
    int exponent = 0;
    const auto fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
    // The format's significand lies in [1, 2) while frexp gives [0.5, 1), hence the exponent less
    // one. For 48000, frexp yields 0.732421875 and 16, so the biased exponent is 16398 (0x400E).
    const auto biased = value > 0.0 ? (uint32_t) (exponent - 1 + 16383) : 0u;
    // Scaling by 2^64 sets the top bit, the explicit integer bit this format stores. 48000 gives
    // 0xBB80 followed by zeros.
    const auto mantissa = value > 0.0 ? (uint64_t) std::ldexp (fraction, 64) : 0u;
    put16 (out, biased, true);
    for (int i = 0; i < 8; ++i)
        out.push_back ((unsigned char) (mantissa >> (56 - 8 * i)));
}
} // namespace

struct AudioFileWriter::Encoder
{
    virtual ~Encoder() = default;
    virtual bool write (const float* const* channels, size_t frames) = 0;
    virtual bool finish (std::string& error) = 0;
};

namespace
{
/** WAV and AIFF: a header for the known length, then the interleaved frames. */
struct PcmEncoder : AudioFileWriter::Encoder
{
    ByteSink& sink;
    int channels, bits;
    bool big, isFloat;
    uint64_t expected, written = 0;
    bool failed = false;
    std::vector<unsigned char> bytes;

    PcmEncoder (ByteSink& s, int ch, int b, bool bigEndian, uint64_t frames)
        : sink (s), channels (ch), bits (b), big (bigEndian), isFloat (b == 32), expected (frames)
    {
    }

    bool write (const float* const* in, size_t frames) override
    {
        const auto width = (size_t) bits / 8;
        // The buffer is kept between calls, so blocks of equal size allocate once.
        bytes.resize (frames * (size_t) channels * width);
        auto* p = bytes.data();
        for (size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch, p += width)
            {
                uint32_t v;
                // Float samples keep their bit pattern: nothing is clipped, and values beyond full
                // scale reach the file as they are.
                if (isFloat)
                    std::memcpy (&v, &in[ch][i], 4);
                else
                    v = (uint32_t) fixedPointSample (in[ch][i], bits);
                // For 24-bit big-endian the shifts are 16, 8, 0; for little-endian 0, 8, 16.
                for (size_t k = 0; k < width; ++k)
                    p[k] = (unsigned char) (v >> (8 * (big ? width - 1 - k : k)));
            }
        written += frames;
        // The header already states the length, so a block that would exceed it is not sent to the
        // sink. A failure sticks: later calls return false without writing.
        failed = failed || written > expected || ! sink.write (bytes.data(), bytes.size());
        return ! failed;
    }

    bool finish (std::string& error) override
    {
        // Chunks are of even length: an odd amount of sample data takes a pad byte.
        const auto dataBytes = expected * (uint64_t) channels * (uint64_t) (bits / 8);
        if ((dataBytes & 1) != 0)
            failed = failed || ! sink.write ("", 1);
        // The text is set for a wrong frame count alone; after a failing sink the caller has to go
        // by the return value.
        if (written != expected)
            error = "wrote " + std::to_string (written) + " of " + std::to_string (expected) + " frames";
        return ! failed && written == expected;
    }
};

/** FLAC through libFLAC's stream encoder, into the sink. The stream information goes out first
    with the announced length; where the sink can seek, libFLAC completes it at the end (the
    audio's MD5 signature among it). */
struct FlacEncoder : AudioFileWriter::Encoder
{
    ByteSink& sink;
    // May be null when memory runs out; start() checks this before anything else uses it.
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    int channels, bits;
    uint64_t expected, written = 0;
    bool sinkFailed = false, finished = false;
    std::vector<std::vector<FLAC__int32>> samples;

    FlacEncoder (ByteSink& s, int ch, int b, uint64_t frames) : sink (s), channels (ch), bits (b), expected (frames) {}
    ~FlacEncoder() override
    {
        if (encoder != nullptr)
        {
            // Finishing can still push bytes through writeBytes, so the sink has to exist when an
            // abandoned encoder is destroyed.
            if (! finished)
                FLAC__stream_encoder_finish (encoder);
            FLAC__stream_encoder_delete (encoder);
        }
    }

    static FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t, void* self)
    {
        auto& e = *static_cast<FlacEncoder*> (self);
        // Once the sink has refused bytes it is not called again from here, and the fatal status
        // stops libFLAC.
        e.sinkFailed = e.sinkFailed || ! e.sink.write (buffer, bytes);
        return e.sinkFailed ? FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR : FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus seekTo (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
    {
        return static_cast<FlacEncoder*> (self)->sink.seek (offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamEncoderTellStatus tell (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        *offset = static_cast<FlacEncoder*> (self)->sink.position();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    bool start (double rate, std::string& error)
    {
        if (encoder == nullptr)
        {
            error = "out of memory";
            return false;
        }
        // FLAC stores the rate as a whole number of hertz: 44100 passes, 44100.5 is refused. NaN
        // differs from its own floor and is refused too.
        if (rate != std::floor (rate) || rate < 1.0 || rate > FLAC__MAX_SAMPLE_RATE)
        {
            error = "FLAC cannot hold a sample rate of " + std::to_string (rate) + " Hz";
            return false;
        }
        // libFLAC accepts these settings only before the stream is initialised.
        FLAC__stream_encoder_set_channels (encoder, (uint32_t) channels);
        FLAC__stream_encoder_set_bits_per_sample (encoder, (uint32_t) bits);
        FLAC__stream_encoder_set_sample_rate (encoder, (uint32_t) rate);
        FLAC__stream_encoder_set_compression_level (encoder, 5);
        FLAC__stream_encoder_set_total_samples_estimate (encoder, expected);
        // The two callbacks go in together because libFLAC rejects a seek callback without a tell.
        // With neither, as for a pipe, it does not go back to the stream information.
        const auto seekable = sink.canSeek();
        const auto status = FLAC__stream_encoder_init_stream (encoder, writeBytes, seekable ? seekTo : nullptr, seekable ? tell : nullptr,
                                                              nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        {
            error = std::string ("cannot start a FLAC stream: ") + FLAC__StreamEncoderInitStatusString[status];
            return false;
        }
        samples.assign ((size_t) channels, {});
        return true;
    }

    bool write (const float* const* in, size_t frames) override
    {
        std::vector<const FLAC__int32*> pointers;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& target = samples[(size_t) ch];
            target.resize (frames);
            // libFLAC expects integers within the declared depth, not values scaled to 32 bits,
            // which is the range fixedPointSample returns.
            for (size_t i = 0; i < frames; ++i)
                target[i] = fixedPointSample (in[ch][i], bits);
            // The pointer is taken after the resize, which may move the storage.
            pointers.push_back (target.data());
        }
        written += frames;
        // The count is tested first, so a block past the announced length is never encoded.
        return written <= expected && FLAC__stream_encoder_process (encoder, pointers.data(), (uint32_t) frames) && ! sinkFailed;
    }

    bool finish (std::string& error) override
    {
        // Set before the call so that the destructor does not finish the stream a second time.
        finished = true;
        // Read beforehand because finishing resets the encoder and its state with it.
        const auto state = FLAC__stream_encoder_get_state (encoder);
        // The last partial block is encoded and written here, so the sink can still fail at this
        // point; sinkFailed is therefore tested after the call.
        const auto ok = FLAC__stream_encoder_finish (encoder) && ! sinkFailed;
        if (! ok && ! sinkFailed)
            error = std::string ("FLAC encoding failed: ") + FLAC__StreamEncoderStateString[state];
        if (written != expected)
            error = "wrote " + std::to_string (written) + " of " + std::to_string (expected) + " frames";
        return ok && written == expected;
    }
};
} // namespace

// Constructor and destructor are defined here, where Encoder is a complete type, as the unique_ptr
// needs to delete it.
AudioFileWriter::AudioFileWriter() = default;
AudioFileWriter::~AudioFileWriter() = default;

bool AudioFileWriter::start (ByteSink& sink, AudioFileType type, int channels, double rate, int bits, uint64_t frames, std::string& error)
{
    // Drops any earlier file first, so a start that fails leaves no encoder behind and write and
    // finish then return false.
    encoder.reset();
    if (! typeHolds (type, bits, error))
        return false;
    // Eight is FLAC's channel limit, applied here to all three types.
    if (channels < 1 || channels > 8 || rate <= 0.0)
    {
        error = "cannot write " + std::to_string (channels) + " channels at " + std::to_string (rate) + " Hz";
        return false;
    }

    if (type == AudioFileType::flac)
    {
        auto flac = std::make_unique<FlacEncoder> (sink, channels, bits, frames);
        if (! flac->start (rate, error))
            return false;
        encoder = std::move (flac);
        return true;
    }

    const auto width = (uint64_t) bits / 8;
    const auto dataBytes = frames * (uint64_t) channels * width;
    // The pad byte counts towards the outer RIFF or FORM size but not towards the data chunk's own
    // size. Three mono 24-bit frames give 9 data bytes, padded to 10.
    const auto padded = dataBytes + (dataBytes & 1);
    const auto isFloat = bits == 32;
    std::vector<unsigned char> header;
    if (type == AudioFileType::wav)
    {
        // The 36 bytes are "WAVE" (4), the fmt chunk (8 + 16) and the data chunk's header (8). The
        // sum is made in 64 bits, so it can be compared before it is cut to the 32-bit field.
        if (36 + padded > UINT32_MAX)
        {
            error = "the render is too long for a WAV file (4 GB): write a .flac file";
            return false;
        }
        tag (header, "RIFF");
        put32 (header, (uint32_t) (36 + padded), false);
        tag (header, "WAVE");
        tag (header, "fmt ");
        put32 (header, 16, false);
        // Format code 3 is IEEE float, 1 is integer PCM.
        put16 (header, isFloat ? 3 : 1, false);
        put16 (header, (uint32_t) channels, false);
        put32 (header, (uint32_t) rate, false);
        // Bytes per second, then bytes per frame: 48000 Hz stereo at 24 bits gives 288000 and 6.
        put32 (header, (uint32_t) (rate * (double) channels * (double) width), false);
        put16 (header, (uint32_t) ((uint64_t) channels * width), false);
        put16 (header, (uint32_t) bits, false);
        tag (header, "data");
        put32 (header, (uint32_t) dataBytes, false);
    }
    else
    {
        // Float samples need AIFF-C, the form with a compression type ("fl32": none but float).
        const char name[] = "32-bit floating point";
        // The plain 18 bytes are channels (2), frames (4), bits (2) and rate (10). Float adds the
        // type, a length byte and 21 characters, making 44, which is even and needs no padding.
        const uint32_t commBytes = isFloat ? 18 + 4 + 1 + (uint32_t) sizeof (name) - 1 : 18;
        // Form type, the FVER chunk for float, COMM, then SSND with its 8 bytes of offset and
        // block size: 46 bytes plus the samples for integer data, 84 for float.
        const auto formBytes = 4 + (isFloat ? 12 : 0) + 8 + commBytes + 8 + 8 + padded;
        if (formBytes + 8 > UINT32_MAX || frames > UINT32_MAX)
        {
            error = "the render is too long for an AIFF file (4 GB): write a .flac file";
            return false;
        }
        tag (header, "FORM");
        put32 (header, (uint32_t) formBytes, true);
        tag (header, isFloat ? "AIFC" : "AIFF");
        if (isFloat)
        {
            tag (header, "FVER");
            put32 (header, 4, true);
            put32 (header, 0xA2805140u, true); // the AIFF-C version
        }
        tag (header, "COMM");
        put32 (header, commBytes, true);
        put16 (header, (uint32_t) channels, true);
        put32 (header, (uint32_t) frames, true);
        put16 (header, (uint32_t) bits, true);
        putExtended80 (header, rate);
        if (isFloat)
        {
            tag (header, "fl32");
            // A Pascal string: the length comes first and no terminator is stored.
            header.push_back ((unsigned char) (sizeof (name) - 1));
            header.insert (header.end(), name, name + sizeof (name) - 1);
        }
        tag (header, "SSND");
        put32 (header, (uint32_t) (8 + dataBytes), true);
        put32 (header, 0, true); // offset
        put32 (header, 0, true); // block size
    }
    if (! sink.write (header.data(), header.size()))
    {
        error = "writing failed";
        return false;
    }
    // Created only once the header is out, so samples cannot precede it.
    encoder = std::make_unique<PcmEncoder> (sink, channels, bits, type == AudioFileType::aiff, frames);
    return true;
}

bool AudioFileWriter::write (const float* const* channels, size_t frames)
{
    return encoder != nullptr && encoder->write (channels, frames);
}

bool AudioFileWriter::finish (std::string& error)
{
    if (encoder == nullptr)
    {
        error = "nothing was written";
        return false;
    }
    // The encoder goes whatever the result, so a second finish reports that nothing was written.
    const auto ok = encoder->finish (error);
    encoder.reset();
    return ok;
}
} // namespace qorbtools
