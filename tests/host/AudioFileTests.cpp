// The tools' one audio reader: what it reads of every format it takes, and what it refuses.
#include <gtest/gtest.h>

#include "AudioFile.h"
#include "support/TestAudio.h"
#include "support/ToolFixture.h"

#include <FLAC/stream_encoder.h>

namespace
{
// Checks the audio file reader against files made on the spot in the fixture's folder. The
// accepting tests write a known signal, read it back through the read helper in uneven pieces, and
// compare either with the framework's own reader or with the integers handed to the FLAC encoder.
// The refusing tests build broken files by patching or cutting the bytes of whole ones, then match
// the error text that open gives. Offsets used in the patches follow the WAV, AIFF and FLAC header
// layouts, so they hold only for files laid out as these writers lay them out.
struct AudioFiles : ToolFixture
{
    // One fixed set of signal settings for the whole fixture, so test files differ only in
    // channels, length and encoding.
    static juce::AudioBuffer<float> program (int channels, int length)
    {
        return qorbtest::program (channels, length, { 0.7f, 0.05, 0.25f, 12 });
    }

    // The rate is fixed at 44100 Hz, which the bit-for-bit test expects back. A failed write is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    juce::File write (juce::AudioFormat& format, const char* name, const juce::AudioBuffer<float>& audio, int bits)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (qorbtest::writeAudio (format, file, audio, 44100.0, bits)) << name;
        return file;
    }

    /** What the framework's own reader makes of a file. */
    static juce::AudioBuffer<float> frameworkRead (juce::AudioFormat& format, const juce::File& file)
    {
        // The stream is released because the reader takes it over; the true flag has it deleted as
        // well when no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        EXPECT_NE (reader, nullptr);
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    /** Read in uneven pieces, as the renderer reads block by block. */
    static juce::AudioBuffer<float> read (const juce::File& file, qorbtools::AudioFileInfo& info)
    {
        qorbtools::AudioFileReader reader;
        std::string error;
        EXPECT_TRUE (reader.open (file.getFullPathName().toStdString(), error)) << error;
        info = reader.info();
        juce::AudioBuffer<float> b (info.channels, (int) info.frames);
        // Piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on, staying within 1 to 1000. The last
        // request usually exceeds what is left: with 3001 frames and every piece filled, 720 are
        // asked for when 147 remain, so the reader must stop at the end of the data or it would
        // write past the buffer.
        for (int done = 0, piece = 1; done < b.getNumSamples(); piece = piece * 3 % 1000 + 1)
        {
            // Room for eight channels; the files read here have at most four.
            float* pointers[8];
            for (int ch = 0; ch < info.channels; ++ch)
                pointers[ch] = b.getWritePointer (ch, done);
            const auto n = reader.read (pointers, piece);
            // Without this exit a reader that stops early would leave done where it is and the
            // loop would never end.
            if (n <= 0)
                break;
            done += (int) n;
        }
        // All four channels share one scratch array, as nothing should be written to it. Four
        // pointers cover the widest file here, quad.wav.
        float spare[16], *pointers[] = { spare, spare, spare, spare };
        EXPECT_EQ (reader.read (pointers, 16), 0) << "read past the end";
        return b;
    }

    // Compares bits and not values, so 0.0 and -0.0 count as different. The sizes are checked
    // first because memcmp would otherwise run past the shorter buffer.
    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) a.getNumSamples() * sizeof (float)) != 0)
                return false;
        return true;
    }
};

TEST_F (AudioFiles, ReadsWhatTheFrameworkReadsBitForBit)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case { juce::AudioFormat* format; const char* name; int channels, bits; bool isFloat; };
    const Case cases[] = {
        { &wav, "8.wav", 1, 8, false },   { &wav, "16.wav", 2, 16, false },   { &wav, "24.wav", 1, 24, false },
        { &wav, "32f.wav", 2, 32, true }, { &wav, "quad.wav", 4, 16, false }, { &aiff, "8.aiff", 2, 8, false },
        { &aiff, "16.aiff", 1, 16, false }, { &aiff, "24.aiff", 2, 24, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The odd length gives the mono files an odd number of data bytes, 3001 at 8 bits and 9003
        // at 24, so a chunk's padding byte must not be taken for audio.
        const auto file = write (*c.format, c.name, program (c.channels, 3001), c.bits);
        qorbtools::AudioFileInfo info;
        const auto ours = read (file, info);
        EXPECT_EQ (info.format, c.format == &wav ? "WAV" : "AIFF");
        EXPECT_EQ (info.channels, c.channels);
        EXPECT_EQ (info.sampleRate, 44100.0);
        EXPECT_EQ (info.bitsPerSample, c.bits);
        EXPECT_EQ (info.isFloat, c.isFloat);
        EXPECT_EQ (info.frames, 3001);
        EXPECT_TRUE (identical (ours, frameworkRead (*c.format, file)));
    }
}

TEST_F (AudioFiles, FlacDecodesToTheSamplesEncoded)
{
    for (const auto bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const auto file = folder.getChildFile ("in.flac");
        const auto audio = program (2, 10000);
        // Full scale is 32768 at 16 bits and 8388608 at 24. Samples are encoded times full - 1, so
        // that 1.0 stays in range as 32767, and are expected back divided by full. Integers of up
        // to 24 bits fit a float exactly and the divisor is a power of two, which is why the
        // comparison below can ask for equality.
        const auto full = (float) (1 << (bits - 1));
        std::vector<FLAC__int32> interleaved;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved.push_back ((FLAC__int32) std::lround (audio.getSample (ch, i) * (full - 1.0f)));
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample (encoder, (unsigned) bits);
        FLAC__stream_encoder_set_sample_rate (encoder, 96000);
        ASSERT_EQ (FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr),
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        // The count is in frames per channel: 10000 frames are 20000 interleaved values.
        ASSERT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), 10000));
        // Finishing writes out the last frame and completes the stream information, so it has to
        // come before the file is read.
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);

        qorbtools::AudioFileInfo info;
        const auto decoded = read (file, info);
        EXPECT_EQ (info.format, "FLAC");
        EXPECT_EQ (info.sampleRate, 96000.0);
        EXPECT_EQ (info.bitsPerSample, bits);
        ASSERT_EQ (decoded.getNumSamples(), 10000);
        for (int i = 0; i < 10000; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (decoded.getSample (ch, i), (float) interleaved[(size_t) (i * 2 + ch)] / full) << i;
        file.deleteFile();
    }
}

TEST_F (AudioFiles, RefusesWhatItCannotReadWithAReason)
{
    const auto text = folder.getChildFile ("text.wav");
    // The RIFF and WAVE tags sit where they belong, so only the lack of proper chunks after them
    // gives this file away.
    text.replaceWithText ("RIFF....WAVE but nothing after it");
    const auto empty = folder.getChildFile ("empty.aiff");
    empty.create();
    const auto truncatedHeader = folder.getChildFile ("short.wav");
    // The length is passed because the text holds zero bytes. The file ends right after the 'fmt '
    // tag, before that chunk's size.
    truncatedHeader.replaceWithData ("RIFF\x24\0\0\0WAVEfmt ", 16);

    struct Case { juce::String path; const char* reason; };
    // The folder and /dev/zero both exist, so they need a reason other than a missing file. The
    // device never runs out of bytes, so it has to be turned away by its kind and not by reading
    // to its end.
    const Case cases[] = {
        { folder.getChildFile ("missing.wav").getFullPathName(), "no such file" },
        { folder.getFullPathName(), "not a regular file" },
        { "/dev/zero", "not a regular file" },
        { text.getFullPathName(), "not a WAV, AIFF or FLAC file" },
        { empty.getFullPathName(), "not a WAV, AIFF or FLAC file" },
        { truncatedHeader.getFullPathName(), "not a WAV, AIFF or FLAC file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        qorbtools::AudioFileReader reader;
        std::string error;
        EXPECT_FALSE (reader.open (c.path.toStdString(), error));
        EXPECT_EQ (error, c.reason);
    }
}

// A file cut short (an interrupted copy or download) or damaged is refused with what is wrong,
// never read as the part that arrived: the header's sizes against the bytes present, FLAC
// frames against their checksums and the stream's length.
TEST_F (AudioFiles, CutOrDamagedFilesAreRefusedWithWhatIsWrong)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto bytesOf = [] (const juce::File& file) {
        juce::MemoryBlock b;
        file.loadFileAsData (b);
        return b;
    };
    // Searches from byte 12, past the form's tag, size and type, and returns the first match
    // without walking the chunks. 0 means not found, which no match can return.
    const auto find = [] (const juce::MemoryBlock& b, const char* tag) {
        for (size_t i = 12; i + 4 <= b.getSize(); ++i)
            if (std::memcmp (b.begin() + i, tag, 4) == 0)
                return i;
        return (size_t) 0;
    };
    const auto withBytes = [&] (const char* name, const juce::MemoryBlock& b) {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (b.getData(), b.getSize());
        return file;
    };

    const auto wavBytes = bytesOf (write (wav, "whole.wav", program (2, 3001), 16));
    const auto aiffBytes = bytesOf (write (aiff, "whole.aiff", program (2, 3001), 16));
    // FLAC, with its MD5 signature and a length in its stream information, as encoders write it.
    const auto flacBytes = [&] {
        const auto file = folder.getChildFile ("whole.flac");
        const auto audio = program (2, 30000);
        std::vector<FLAC__int32> interleaved;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved.push_back ((FLAC__int32) std::lround (audio.getSample (ch, i) * 32767.0f));
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, 44100);
        EXPECT_EQ (FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr),
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        EXPECT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), 30000));
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
        return bytesOf (file);
    }();

    // A WAV with a metadata chunk after its samples, cut inside that chunk.
    auto withList = wavBytes;
    // The chunk announces 0x64 = 100 bytes and only the 8 of INFOISFT follow. The samples before
    // it are complete, so the refusal rests on this chunk alone.
    withList.append ("LIST\x64\0\0\0INFOISFT", 16);

    // An AIFF whose common chunk counts twice the frames its sound data holds.
    auto aiffClaiming = aiffBytes;
    const auto comm = find (aiffClaiming, "COMM");
    ASSERT_GT (comm, 0u);
    // The frame count lies 10 bytes into the chunk, after the tag (4), the size (4) and the
    // channel count (2). It is big-endian: 6002 is written as 00 00 17 72.
    for (int k = 0; k < 4; ++k)
        aiffClaiming[comm + 10 + (size_t) k] = (char) (6002u >> (24 - 8 * k));

    // One byte of FLAC audio changed: the frame's checksum no longer holds.
    auto flacDamaged = flacBytes;
    // Exclusive-or with a nonzero value is sure to change the byte, and two thirds of the way in
    // lies audio, not the header.
    flacDamaged[flacDamaged.getSize() * 2 / 3] ^= 0x5a;

    // The stream information says 8 bits a sample; its frames still carry 16 (the frames and
    // their checksums intact): read at the stream's scale they would reach 256 times full scale.
    auto flacNarrowed = flacBytes;
    // The high half of byte 21 holds the low four bits of the sample size less one: 15 for 16
    // bits, 7 for 8. The low half belongs to the stream's length and is kept, so that only the
    // sample size disagrees.
    ASSERT_EQ ((uint8_t) flacNarrowed[21] >> 4, 15) << "16 bits a sample (less one) in the stream information";
    flacNarrowed[21] = (char) ((7 << 4) | ((uint8_t) flacNarrowed[21] & 0x0f));

    // An AIFF whose sample rate (an 80-bit number) has the largest exponent: no finite rate.
    auto aiffEndlessRate = aiffBytes;
    // The rate starts 16 bytes into the chunk; its first two bytes are the sign and a 15-bit
    // exponent, here all ones with a positive sign.
    aiffEndlessRate[comm + 16] = (char) 0x7f;
    aiffEndlessRate[comm + 17] = (char) 0xff;

    struct Case { const char* name; juce::MemoryBlock bytes; const char* reason; };
    // 3001 frames of two 16-bit channels make the 12004 bytes; cut.wav keeps the tag and size (8
    // bytes) and 1000 bytes of samples. Reasons are matched from their start only, so those whose
    // figures depend on the writer or encoder stop before them.
    const Case cases[] = {
        { "cut.wav", juce::MemoryBlock (wavBytes.getData(), find (wavBytes, "data") + 8 + 1000),
          "truncated: the data chunk holds 1000 of the 12004 bytes its header gives" },
        { "cut-list.wav", withList, "truncated: the file ends inside its 'LIST' chunk (8 of 100 bytes)" },
        { "cut.aiff", juce::MemoryBlock (aiffBytes.getData(), aiffBytes.getSize() - 1000), "truncated: the sound data holds" },
        { "claims.aiff", aiffClaiming, "truncated: the sound data holds 3001 of the 6002 frames its header gives" },
        { "cut.flac", juce::MemoryBlock (flacBytes.getData(), flacBytes.getSize() / 2), "truncated: the FLAC stream decodes to" },
        { "damaged.flac", flacDamaged, "damaged FLAC data: " },
        { "narrowed.flac", flacNarrowed, "damaged FLAC data: frames of 16 bits in a stream of 8" },
        { "endless-rate.aiff", aiffEndlessRate, "damaged header: a sample rate of inf Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = withBytes (c.name, c.bytes);
        qorbtools::AudioFileReader reader;
        std::string error;
        EXPECT_FALSE (reader.open (file.getFullPathName().toStdString(), error)) << reader.info().frames << " frames read";
        EXPECT_TRUE (juce::String (error).startsWith (c.reason)) << error;
        // The call that reads a whole file at once must refuse it too, not hand back the part that
        // could be read.
        qorbtools::AudioFileInfo info;
        std::vector<std::vector<float>> channels;
        EXPECT_FALSE (qorbtools::AudioFileReader::readAll (file.getFullPathName().toStdString(), info, channels, error));
    }

    // The whole files read, and so does a WAV written into a pipe, which leaves its data size at
    // its largest: the data runs to the end of the file.
    auto streamed = wavBytes;
    const auto data = find (streamed, "data");
    ASSERT_GT (data, 0u);
    for (int k = 0; k < 4; ++k)
        streamed[data + 4 + (size_t) k] = (char) 0xff;
    // The cast makes all four pairs one type, as streamed is not const and the other blocks are.
    for (const auto& [name, bytes] : { std::pair { "whole.wav", &wavBytes }, std::pair { "whole.aiff", &aiffBytes },
                                       std::pair { "whole.flac", &flacBytes }, std::pair { "streamed.wav", static_cast<const juce::MemoryBlock*> (&streamed) } })
    {
        SCOPED_TRACE (name);
        qorbtools::AudioFileInfo info;
        const auto audio = read (withBytes (name, *bytes), info);
        EXPECT_EQ (info.frames, juce::String (name).endsWith (".flac") ? 30000 : 3001);
    }
}
} // namespace
