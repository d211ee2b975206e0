/*
 * Reads WAV, AIFF and FLAC files as float samples, one array per channel. open() tells the format
 * from the first bytes, holds the header's sizes against what the file has (decoding a FLAC once
 * in full to do so), and only then installs a Source, which owns the open file or decoder. read()
 * passes each request to that Source, which counts down the frames left; 0 means the end or a
 * failure, and readError() tells which. readAll() takes the same path from open to last frame for
 * callers that want the whole file in memory.
 */
#include "AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <FLAC/stream_decoder.h>

namespace qorbtools
{
namespace
{
// Each byte is widened to uint32_t before its shift: left as an int, a byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t le32 (const unsigned char* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t le16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
uint32_t be32 (const unsigned char* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]; }
uint16_t be16 (const unsigned char* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

// Lets a unique_ptr own a C file handle, so every early return in open() closes it. The pointer
// skips its deleter when null, so a failed fopen never reaches fclose.
struct FileCloser
{
    void operator() (FILE* f) const { std::fclose (f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

/** The 80-bit extended number AIFF stores its sample rate in. */
double extended80 (const unsigned char* p)
{
    // The top bit of the first byte is the sign, applied at the end; the other 15 bits are the
    // exponent.
    const auto exponent = ((p[0] & 0x7f) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // The mantissa is a whole number with 63 bits below its binary point, and the exponent is
    // biased by 16383. For 44100 Hz the exponent is 16398 and the mantissa 0xAC44 shifted up by
    // 48, so ldexp scales by 2^-48 and gives 44100. A huge exponent gives infinity, which open()
    // turns away.
    const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -value : value;
}
} // namespace

// What a format must supply once open() has accepted a file. read() writes up to `maximum` frames
// to the start of each channel's array and returns how many; fewer than asked means the end, or a
// failure described in `error`.
struct AudioFileReader::Source
{
    virtual ~Source() = default;
    virtual int64_t read (float* const* channels, int64_t maximum) = 0;
    std::string error; ///< why a read ended before the frames counted at opening
};

namespace
{
/** Interleaved integer or float frames at a known place in the file. */
struct PcmSource : AudioFileReader::Source
{
    File file;
    int channels = 0, bytesPerSample = 0;
    bool bigEndian = false, isFloat = false, unsigned8 = false;
    // Set by open() to the checked frame count, so chunks that follow the sound data are never
    // read as audio.
    int64_t framesLeft = 0;
    // Kept between calls so that repeated reads of one size reuse the same memory.
    std::vector<unsigned char> bytes;

    int64_t read (float* const* out, int64_t maximum) override
    {
        const auto frameBytes = (size_t) (channels * bytesPerSample);
        // At the end this is 0: fread then returns 0 too, which matches, so the end is reported
        // without an error.
        const auto n = (size_t) std::min (maximum, framesLeft);
        bytes.resize (n * frameBytes);
        // The item size is a whole frame, so `got` counts complete frames and a frame cut in the
        // middle is left out.
        const auto got = std::fread (bytes.data(), frameBytes, n, file.get());
        // Splits the interleaved block: in 16-bit stereo, channel 1 of frame 10 starts at byte 10
        // * 4 + 2 = 42.
        for (size_t i = 0; i < got; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out[ch][i] = sample (bytes.data() + i * frameBytes + (size_t) (ch * bytesPerSample));
        if (got != n)
        {
            // The sizes were checked against the file when it was opened: it changed since.
            error = std::ferror (file.get()) ? std::strerror (errno) : "the file became shorter while it was read";
            // Further reads now return 0, while the frames that did arrive are still handed out by
            // this call.
            framesLeft = 0;
        }
        else
            framesLeft -= (int64_t) got;
        return (int64_t) got;
    }

    // Turns one stored sample into a float. Integers are divided by half their range, so they
    // start at -1; floats pass unscaled and may lie beyond 1.
    float sample (const unsigned char* p) const
    {
        if (isFloat)
        {
            // The bytes are put in order as an integer and then copied bit for bit, since reading
            // them through a float pointer would break the aliasing and alignment rules.
            const auto bits = bigEndian ? be32 (p) : le32 (p);
            float v;
            std::memcpy (&v, &bits, 4);
            return v;
        }
        switch (bytesPerSample)
        {
            // Unsigned 8-bit samples have their silence at 128: 0 becomes -1.0 and 255 becomes
            // 127/128.
            case 1: return (float) (unsigned8 ? (int) p[0] - 128 : (int) (int8_t) p[0]) * (1.0f / 128.0f);
            case 2: return (float) (int16_t) (bigEndian ? be16 (p) : le16 (p)) * (1.0f / 32768.0f);
            case 3:
            {
                // The three bytes go to the top of the word so that their sign bit lands in bit
                // 31; the shift down by 8 then extends the sign. FF FF FF becomes 0xFFFFFF00, then
                // -1.
                const auto v = bigEndian ? ((uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8)
                                         : ((uint32_t) p[2] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[0] << 8);
                return (float) ((int32_t) v >> 8) * (1.0f / 8388608.0f);
            }
            // Four bytes, the only size left that open() lets through. A float keeps 24
            // significant bits, so the lowest are rounded and the largest positive sample becomes
            // exactly 1.0.
            default: return (float) (int32_t) (bigEndian ? be32 (p) : le32 (p)) * (1.0f / 2147483648.0f);
        }
    }
};

/** Decoded FLAC frames, handed out as they are asked for. */
struct FlacSource : AudioFileReader::Source
{
    // May be null when memory runs out; open() checks it before use, and the destructor before
    // freeing.
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // One queue per channel, all of equal length. open() must size it before anything is decoded,
    // as read() looks at pending[0] and write() fills only the channels it finds here.
    std::vector<std::vector<float>> pending;
    // Index of the first sample not yet handed out, shared by all channels.
    size_t pendingStart = 0;
    // framesLeft is what read() may still deliver; decodedFrames only grows, which is how read()
    // sees that write() has run.
    int64_t framesLeft = 0, decodedFrames = 0;
    float scale = 1.0f;

    ~FlacSource() override
    {
        if (decoder != nullptr)
        {
            // Finishing closes the file the decoder opened; it does nothing on a decoder that was
            // never initialised.
            FLAC__stream_decoder_finish (decoder);
            FLAC__stream_decoder_delete (decoder);
        }
    }

    // Called by libFLAC from inside process_single with one decoded block. The buffers belong to
    // the decoder and last only for this call, so the samples are scaled and copied into
    // `pending`.
    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* self)
    {
        auto& s = *static_cast<FlacSource*> (self);
        const auto n = frame->header.blocksize;
        for (size_t ch = 0; ch < s.pending.size(); ++ch)
        {
            auto& target = s.pending[ch];
            // Drops what read() has already handed out, so the queue does not grow with the length
            // of the file.
            target.erase (target.begin(), target.begin() + (std::ptrdiff_t) s.pendingStart);
            // A frame with fewer channels than the stream declares is silent in the others.
            const auto* samples = ch < frame->header.channels ? buffer[ch] : nullptr;
            for (unsigned i = 0; i < n; ++i)
                target.push_back (samples != nullptr ? (float) samples[i] * s.scale : 0.0f);
        }
        // Reset only after the loop, because every channel's erase needs the old value.
        s.pendingStart = 0;
        s.decodedFrames += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // libFLAC refuses to start without an error callback. Nothing is recorded here: open() has
    // already decoded the file once and refused it on any error, and a stream that runs out later
    // is noticed in read().
    static void decodeError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    // Alternates between copying from `pending` and decoding one more block when that is used up.
    // With blocks of 4096 and requests of 1000, the fifth call copies the last 96 frames, decodes
    // again and copies 904 more.
    int64_t read (float* const* out, int64_t maximum) override
    {
        int64_t done = 0;
        while (done < maximum && framesLeft > 0)
        {
            if (pendingStart >= pending[0].size())
            {
                // Metadata blocks come before the first frame: decode until a frame arrives.
                const auto before = decodedFrames;
                // The state test ends the loop at the end of the stream, where process_single goes
                // on returning true; the states numbered above it are failures.
                while (decodedFrames == before && FLAC__stream_decoder_process_single (decoder)
                       && FLAC__stream_decoder_get_state (decoder) < FLAC__STREAM_DECODER_END_OF_STREAM)
                {
                }
                if (decodedFrames == before)
                {
                    error = "the FLAC stream became shorter while it was read";
                    // Leaves the loop rather than returning 0, so frames copied earlier in this
                    // call still count.
                    break;
                }
                continue;
            }
            // Bounded by what is decoded, by the room left in the caller's arrays and by the frame
            // count open() established.
            const auto n = std::min ({ (int64_t) (pending[0].size() - pendingStart), maximum - done, framesLeft });
            for (size_t ch = 0; ch < pending.size(); ++ch)
                std::copy_n (pending[ch].begin() + (std::ptrdiff_t) pendingStart, n, out[ch] + done);
            pendingStart += (size_t) n;
            done += n;
            framesLeft -= n;
        }
        return done;
    }
};

/** Decodes a whole FLAC file without keeping anything: its frames and format. */
struct FlacFacts
{
    // `frames` adds up what really decodes, `claimedFrames` is the header's figure; open()
    // compares the two.
    int64_t frames = 0, claimedFrames = 0;
    int channels = 0, bits = 0;
    int otherBits = 0; // a frame's sample size when it is not the stream's
    unsigned rate = 0;
    // Tells a header that was met from the zeros the other fields start with.
    bool streamInfo = false;
    std::string damage; // the first decoding error, with where it was met

    // libFLAC looks for the next frame after an error and may call this many times; only the first
    // is kept, as the later ones may just follow from it.
    static void decodeError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& f = *static_cast<FlacFacts*> (self);
        if (! f.damage.empty())
            return;
        const char* what = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ? "a frame fails its checksum"
                           : status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC         ? "bytes that are no FLAC frame"
                           : status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER        ? "a frame header is damaged"
                                                                                           : "a part of the stream cannot be decoded";
        // The count is in sample frames, not FLAC blocks: damage met after two blocks of 4096
        // reads "after 8192 frames".
        f.damage = std::string (what) + " after " + std::to_string (f.frames) + " frames";
    }

    // Counts the block and discards its samples. The stream's header is decoded before any audio,
    // so `bits` is already set for the comparison.
    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* self)
    {
        auto& f = *static_cast<FlacFacts*> (self);
        f.frames += frame->header.blocksize;
        // The samples are scaled by the stream's sample size: a frame of another is damage.
        if ((int) frame->header.bits_per_sample != f.bits && f.otherBits == 0)
            f.otherBits = (int) frame->header.bits_per_sample;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self)
    {
        auto& f = *static_cast<FlacFacts*> (self);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        f.streamInfo = true;
        f.channels = (int) m->data.stream_info.channels;
        f.bits = (int) m->data.stream_info.bits_per_sample;
        f.rate = m->data.stream_info.sample_rate;
        f.claimedFrames = (int64_t) m->data.stream_info.total_samples; // 0: not known
    }
};
} // namespace

// Constructor and destructor are defined here, where Source is a complete type, because destroying
// the one held needs its definition.
AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

// Works from cheap checks to costly ones and installs `source` last. On failure it returns false
// with `error` set and no source, so read() gives 0; `facts` may then be partly filled from the
// header.
bool AudioFileReader::open (const std::string& path, std::string& error)
{
    source.reset();
    facts = {};

    // Asked before opening, since fopen can succeed on a directory and can block on a pipe.
    struct stat status {};
    if (stat (path.c_str(), &status) != 0)
    {
        error = errno == ENOENT ? "no such file" : std::strerror (errno);
        return false;
    }
    if (! S_ISREG (status.st_mode))
    {
        error = "not a regular file";
        return false;
    }
    File file (std::fopen (path.c_str(), "rb"));
    if (file == nullptr)
    {
        error = std::strerror (errno);
        return false;
    }
    const auto size = (int64_t) status.st_size;
    // Twelve bytes hold a RIFF or FORM tag, the size and the form type; a shorter file is caught
    // through headLength.
    unsigned char head[12] {};
    const auto headLength = std::fread (head, 1, 12, file.get());
    const auto notAudio = "not a WAV, AIFF or FLAC file";

    // FLAC: what the frames decode to, each checked against its checksum, and the whole against
    // the stream's MD5 signature and length.
    if (headLength >= 4 && std::memcmp (head, "fLaC", 4) == 0)
    {
        // libFLAC opens the path itself, so this handle is no longer needed.
        file.reset();
        FlacFacts counted;
        bool signatureMatches = true;
        // Starts as the good state: if the decoder cannot be initialised, streamInfo stays false
        // and that check rejects the file.
        auto endState = FLAC__STREAM_DECODER_END_OF_STREAM;
        {
            auto* counter = FLAC__stream_decoder_new();
            if (counter == nullptr)
            {
                error = "out of memory";
                return false;
            }
            // Off by default, and it must be set before the decoder is initialised.
            FLAC__stream_decoder_set_md5_checking (counter, true);
            if (FLAC__stream_decoder_init_file (counter, path.c_str(), FlacFacts::write, FlacFacts::metadata, FlacFacts::decodeError, &counted)
                == FLAC__STREAM_DECODER_INIT_STATUS_OK)
            {
                FLAC__stream_decoder_process_until_end_of_stream (counter);
                endState = FLAC__stream_decoder_get_state (counter);
            }
            // False when the decoded audio's MD5 differs from the one the stream carries.
            signatureMatches = FLAC__stream_decoder_finish (counter);
            FLAC__stream_decoder_delete (counter);
        }
        if (! counted.streamInfo || counted.channels < 1 || counted.rate == 0 || counted.bits < 4 || counted.bits > 32)
        {
            error = notAudio;
            return false;
        }
        // Tested before damage because a cut stream usually raises decoding errors as well, and
        // truncation is the more useful name. An unknown length is 0 and so never exceeds the
        // count.
        if (counted.claimedFrames > counted.frames)
        {
            error = "truncated: the FLAC stream decodes to " + std::to_string (counted.frames) + " of the "
                    + std::to_string (counted.claimedFrames) + " frames its header gives";
            return false;
        }
        if (! counted.damage.empty() || endState != FLAC__STREAM_DECODER_END_OF_STREAM)
        {
            error = "damaged FLAC data: " + (counted.damage.empty() ? std::string ("the stream stops decoding") : counted.damage);
            return false;
        }
        if (counted.otherBits != 0)
        {
            error = "damaged FLAC data: frames of " + std::to_string (counted.otherBits) + " bits in a stream of "
                    + std::to_string (counted.bits);
            return false;
        }
        if (! signatureMatches)
        {
            error = "damaged FLAC data: the decoded audio does not match the stream's MD5 signature";
            return false;
        }
        // The first decoder has run to the end, so playback gets a fresh one that starts at the
        // first frame.
        auto flac = std::make_unique<FlacSource>();
        flac->pending.assign ((size_t) counted.channels, {});
        flac->framesLeft = counted.frames;
        // One over half the integer range: 16 bits give 2^-15, or 1/32768.
        flac->scale = (float) std::ldexp (1.0, 1 - counted.bits);
        // The callbacks get the raw FlacSource pointer, which stays valid when ownership moves to
        // `source` below. The metadata callback is optional and not needed, as the format is
        // already known.
        if (flac->decoder == nullptr
            || FLAC__stream_decoder_init_file (flac->decoder, path.c_str(), FlacSource::write, nullptr, FlacSource::decodeError, flac.get())
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            error = notAudio;
            return false;
        }
        facts = { "FLAC", counted.channels, (double) counted.rate, counted.bits, false, counted.frames };
        source = std::move (flac);
        return true;
    }

    const auto isWav = headLength == 12 && std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
    const auto isAiff = headLength == 12 && std::memcmp (head, "FORM", 4) == 0
                        && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! isWav && ! isAiff)
    {
        error = notAudio;
        return false;
    }

    // WAV stores its samples little-endian and AIFF big-endian, unless an AIFF-C compression type
    // below says otherwise.
    auto pcm = std::make_unique<PcmSource>();
    pcm->bigEndian = isAiff;
    // -1 marks what has not been met: no sound data yet, and no frame count, which only AIFF's
    // COMM chunk gives here.
    int64_t dataStart = -1, dataLength = 0, claimedFrames = -1, claimedDataBytes = 0;
    bool haveFormat = false;
    int formatTag = 0;
    std::string cutChunk; // a chunk the file ends inside: "'LIST' chunk (12 of 200 bytes)"

    // The chunks, each held to the bytes the file has.
    for (int64_t position = 12; position + 8 <= size;)
    {
        unsigned char chunk[8];
        if (std::fseek (file.get(), (long) position, SEEK_SET) != 0 || std::fread (chunk, 1, 8, file.get()) != 8)
            break;
        // Widened to 64 bits so that adding a length near 4 GB to a position cannot wrap.
        auto length = (int64_t) (isWav ? le32 (chunk + 4) : be32 (chunk + 4));
        const auto body = position + 8;
        const auto isData = std::memcmp (chunk, isWav ? "data" : "SSND", 4) == 0;
        // A WAV written to a pipe cannot go back for its data size and leaves it at its largest:
        // the data then runs to the end of the file.
        if (isWav && isData && length == 0xffffffff)
            length = size - body;
        // The last chunk may lack its pad byte; any shortfall beyond that means the file was cut.
        if (body + length > size && cutChunk.empty())
            cutChunk = "'" + std::string (reinterpret_cast<const char*> (chunk), 4) + "' chunk (" + std::to_string (size - body) + " of "
                       + std::to_string (length) + " bytes)";
        // The lesser of the stated length and the bytes present; the gap between the two is what
        // the truncation checks below go by.
        const auto available = std::min (length, size - body);
        unsigned char fields[40] {};
        const auto fieldLength = (size_t) std::min<int64_t> (available, (int64_t) sizeof (fields));
        if (std::fread (fields, 1, fieldLength, file.get()) != fieldLength)
            break;

        // The fields sit at fixed places: format tag at byte 0, channels at 2, sample rate at 4,
        // bits per sample at 14.
        if (isWav && std::memcmp (chunk, "fmt ", 4) == 0 && fieldLength >= 16)
        {
            formatTag = le16 (fields);
            pcm->channels = le16 (fields + 2);
            facts.sampleRate = le32 (fields + 4);
            facts.bitsPerSample = le16 (fields + 14);
            if (formatTag == 0xfffe && fieldLength >= 26)
                formatTag = le16 (fields + 24); // the extensible format's sub-format
            haveFormat = true;
        }
        else if (isAiff && std::memcmp (chunk, "COMM", 4) == 0 && fieldLength >= 18)
        {
            // COMM holds channels (2 bytes), frames (4), sample size (2) and the 80-bit rate (10),
            // 18 bytes in all; AIFF-C adds a four-letter compression type at byte 18.
            pcm->channels = be16 (fields);
            claimedFrames = be32 (fields + 2);
            facts.bitsPerSample = be16 (fields + 6);
            facts.sampleRate = extended80 (fields + 8);
            // AIFF has no such tag; WAV's numbers are borrowed, 1 for integers and 3 for floats,
            // so that both formats share the checks below.
            formatTag = 1;
            if (std::memcmp (head + 8, "AIFC", 4) == 0 && fieldLength >= 22)
            {
                // "sowt" is plain integer audio with its bytes in little-endian order.
                if (std::memcmp (fields + 18, "sowt", 4) == 0)
                    pcm->bigEndian = false;
                else if (std::memcmp (fields + 18, "fl32", 4) == 0 || std::memcmp (fields + 18, "FL32", 4) == 0)
                    formatTag = 3;
                else if (std::memcmp (fields + 18, "NONE", 4) != 0)
                {
                    error = "compressed AIFF-C files are not supported";
                    return false;
                }
            }
            haveFormat = true;
        }
        else if (isWav && isData && dataStart < 0)
        {
            // Only the first data chunk counts: once dataStart is set, later ones are passed over.
            dataStart = body;
            dataLength = available;
            claimedDataBytes = length;
        }
        else if (isAiff && isData && fieldLength >= 8 && dataStart < 0)
        {
            // SSND opens with two 4-byte fields, an offset and a block size, and the first frame
            // lies `offset` bytes after them. A chunk of 4008 bytes with offset 0 holds 4000 bytes
            // of sound.
            const auto offset = (int64_t) be32 (fields);
            dataStart = body + 8 + offset;
            dataLength = std::max<int64_t> (0, available - 8 - offset);
            claimedDataBytes = std::max<int64_t> (0, length - 8 - offset);
        }
        // Chunks start at even positions, so an odd length is followed by a pad byte not counted
        // in it: a length of 5 moves on by 8 + 5 + 1 = 14.
        position = body + length + (length & 1);
    }

    facts.isFloat = formatTag == 3;
    // Named separately, as the general check below would call such a file no audio at all.
    if (isWav && formatTag == 3 && facts.bitsPerSample == 64)
    {
        error = "64-bit float WAV files are not supported (convert it to 32-bit float)";
        return false;
    }
    const auto bits = facts.bitsPerSample;
    const auto supported = haveFormat && dataStart >= 0 && pcm->channels >= 1 && facts.sampleRate > 0.0
                           && ((formatTag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) || (formatTag == 3 && bits == 32));
    if (! supported)
    {
        error = notAudio;
        return false;
    }
    // AIFF states its rate as an 80-bit number: one beyond what any header can hold (a WAV's 32
    // bits), infinite among them, is damage.
    if (! (facts.sampleRate <= 4294967295.0))
    {
        char rate[32];
        std::snprintf (rate, sizeof (rate), "%g", facts.sampleRate);
        error = "damaged header: a sample rate of " + std::string (rate) + " Hz";
        return false;
    }

    // Exact, since only 8, 16, 24 and 32 bits get this far.
    pcm->bytesPerSample = bits / 8;
    pcm->isFloat = facts.isFloat;
    // Only WAV stores 8-bit samples unsigned; in AIFF they are signed.
    pcm->unsigned8 = isWav && bits == 8;
    const auto frameBytes = (int64_t) (pcm->channels * pcm->bytesPerSample);
    // The header's sizes against the bytes present: a file cut short (an interrupted copy or
    // download) is named as such rather than rendered as the part that arrived.
    const auto dataName = isWav ? "the data chunk" : "the sound data";
    if (dataLength < claimedDataBytes)
    {
        error = "truncated: " + std::string (dataName) + " holds " + std::to_string (dataLength) + " of the "
                + std::to_string (claimedDataBytes) + " bytes its header gives";
        return false;
    }
    // Rounds down, so a trailing partial frame is dropped: 4001 bytes of 16-bit stereo make 1000
    // frames.
    auto frames = dataLength / frameBytes;
    if (claimedFrames > frames)
    {
        error = "truncated: " + std::string (dataName) + " holds " + std::to_string (frames) + " of the " + std::to_string (claimedFrames)
                + " frames its header gives";
        return false;
    }
    // Reached when the sound data itself is complete but another chunk, such as one after it, is
    // cut; the file is still refused.
    if (! cutChunk.empty())
    {
        error = "truncated: the file ends inside its " + cutChunk;
        return false;
    }
    // AIFF's own count wins when the chunk holds more bytes than it needs, so the surplus is not
    // played.
    if (claimedFrames >= 0)
        frames = claimedFrames;
    // Walking the chunks moved the file position; PcmSource reads on from wherever it stands.
    if (std::fseek (file.get(), (long) dataStart, SEEK_SET) != 0)
    {
        error = notAudio;
        return false;
    }
    pcm->framesLeft = frames;
    pcm->file = std::move (file);
    facts.format = isWav ? "WAV" : "AIFF";
    facts.channels = pcm->channels;
    facts.frames = frames;
    source = std::move (pcm);
    return true;
}

// Without an open file, or with nothing asked for, this gives 0 rather than an error.
int64_t AudioFileReader::read (float* const* channels, int64_t maximum)
{
    return source != nullptr && maximum > 0 ? source->read (channels, maximum) : 0;
}

// Returns a reference, so the case without a source needs a string that outlives the call. A
// source's own string lasts only until the next open() or the reader's destruction.
const std::string& AudioFileReader::readError() const
{
    static const std::string none;
    return source != nullptr ? source->error : none;
}

// If opening fails, `info` and `channels` are left as they were; if reading fails later, they are
// already set and hold only part of the audio.
bool AudioFileReader::readAll (const std::string& path, AudioFileInfo& info, std::vector<std::vector<float>>& channels, std::string& error)
{
    AudioFileReader reader;
    if (! reader.open (path, error))
        return false;
    info = reader.info();
    channels.assign ((size_t) info.channels, std::vector<float> ((size_t) info.frames));
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    // A file of no frames skips the loop and succeeds with empty channels.
    for (int64_t done = 0; done < info.frames;)
    {
        const auto n = reader.read (pointers.data(), info.frames - done);
        // A read that falls short still returns the frames it got; the next turn then gets 0 and
        // reports the error the source kept.
        if (n <= 0)
        {
            error = reader.readError().empty() ? "reading failed" : reader.readError();
            return false;
        }
        done += n;
        // Sources write from the start of each pointer, so the pointers move on past what has been
        // filled.
        for (auto& p : pointers)
            p += n;
    }
    return true;
}
} // namespace qorbtools
