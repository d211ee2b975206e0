// Writes the calibration recording: seeded pink noise, mono, 44.1 kHz, 24-bit PCM, 749700 frames,
// with a broadcast-extension chunk and a padding chunk before the data. The plug-ins embed its
// opening ("--frames 256", resources/pink.wav), the only part the calibration plays; the tests keep
// the whole recording as a test signal (tests/fixtures/pink_recording.wav).
// Same build, same bytes: the generator uses only integer random numbers and fixed arithmetic.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "../../lib/Usage.h"

namespace
{
constexpr int sampleRate = 44100;
constexpr int numFrames = 749700;
constexpr int calibrationLength = 256;
constexpr double targetRms = 0.165;
constexpr double targetPeak = 0.48;
constexpr double peakTolerance = 0.01;

// White noise in [-1, 1) from the raw 32-bit output of mt19937, whose sequence the
// C++ standard fixes for a given seed.
std::vector<double> pinkNoise (uint32_t seed, int length)
{
    std::mt19937 rng (seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<double> out ((size_t) length);

    // Let the slow filter sections settle before the recording starts.
    const int warmUp = sampleRate;

    for (int i = -warmUp; i < length; ++i)
    {
        const double white = (double) rng() / 2147483648.0 - 1.0;
        // A sum of first-order sections approximating a -3 dB/octave slope.
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;

        if (i >= 0)
            out[(size_t) i] = pink;
    }

    return out;
}

double rms (const std::vector<double>& x, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / n);
}

double peak (const std::vector<double>& x, int n)
{
    double p = 0;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

void put16 (std::string& s, uint32_t v) { s += (char) (v & 0xff); s += (char) ((v >> 8) & 0xff); }
void put32 (std::string& s, uint32_t v) { put16 (s, v & 0xffff); put16 (s, v >> 16); }

void putText (std::string& s, const char* text, size_t width)
{
    std::string field (width, '\0');
    std::memcpy (field.data(), text, std::min (width, std::strlen (text)));
    s += field;
}

std::string broadcastExtension()
{
    std::string c;
    putText (c, "QORB gain-compensation calibration: pink noise", 256); // Description
    putText (c, "7RQ2", 32);                                           // Originator
    putText (c, "QORB-PINK-1", 32);                                    // OriginatorReference
    putText (c, "2026-01-01", 10);                                     // OriginationDate
    putText (c, "00:00:00", 8);                                        // OriginationTime
    put32 (c, 0); put32 (c, 0);                                        // TimeReference
    put16 (c, 1);                                                      // Version
    c += std::string (64, '\0');                                       // UMID
    c += std::string (10, '\0');                                       // loudness fields
    c += std::string (180, '\0');                                      // Reserved
    return c;                                                          // 602 bytes
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-pink [--frames N] OUTPUT.wav\n"
                              "Writes the calibration recording, or its first N frames (256 to 749700).\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage, { "--frames" }); status >= 0)
        return status;
    int frames = numFrames;
    if (argc == 4 && std::strcmp (argv[1], "--frames") == 0)
    {
        char* end = nullptr;
        const auto n = std::strtol (argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || n < calibrationLength || n > numFrames)
        {
            std::fputs (usage, stderr);
            return 2;
        }
        frames = (int) n;
        argv += 2;
        argc -= 2;
    }
    if (argc != 2)
    {
        std::fputs (usage, stderr);
        return 2;
    }

    // The first seed whose opening 256 samples, scaled to the wanted RMS, peak where the
    // calibration expects and whose whole recording stays clear of full scale.
    std::vector<double> noise;
    double scale = 0;
    uint32_t seed = 1;
    for (;; ++seed)
    {
        auto head = pinkNoise (seed, calibrationLength);
        scale = targetRms / rms (head, calibrationLength);
        if (std::abs (peak (head, calibrationLength) * scale - targetPeak) > peakTolerance)
            continue;

        noise = pinkNoise (seed, numFrames);
        if (peak (noise, numFrames) * scale < 0.95)
            break;
    }

    // The seed is chosen on the whole recording, so every opening is the same samples.
    std::string data;
    data.reserve ((size_t) frames * 3);
    for (int i = 0; i < frames; ++i)
    {
        auto v = (long) std::lround (noise[(size_t) i] * scale * 8388607.0);
        v = std::max (-8388608L, std::min (8388607L, v));
        const auto u = (uint32_t) v;
        data += (char) (u & 0xff);
        data += (char) ((u >> 8) & 0xff);
        data += (char) ((u >> 16) & 0xff);
    }

    std::string fmt;
    put16 (fmt, 1);                  // PCM
    put16 (fmt, 1);                  // mono
    put32 (fmt, sampleRate);
    put32 (fmt, sampleRate * 3);     // bytes per second
    put16 (fmt, 3);                  // block align
    put16 (fmt, 24);                 // bits per sample

    const auto bext = broadcastExtension();
    const std::string pad (74, '\0');

    std::string body = "WAVE";
    for (const auto& [id, chunk] : { std::pair<const char*, const std::string*> { "fmt ", &fmt },
                                     { "bext", &bext }, { "PAD ", &pad }, { "data", &data } })
    {
        body += id;
        put32 (body, (uint32_t) chunk->size());
        body += *chunk;
    }

    std::string file = "RIFF";
    put32 (file, (uint32_t) body.size());
    file += body;

    auto* f = std::fopen (argv[1], "wb");
    if (f == nullptr || std::fwrite (file.data(), 1, file.size(), f) != file.size() || std::fclose (f) != 0)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    std::printf ("%s: seed %u, %zu bytes\n", argv[1], seed, file.size());
    return 0;
}
