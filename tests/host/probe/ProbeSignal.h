#pragma once

// The material the probes play, the same sample for sample in the probe and in a test that
// renders it again in-process: a low tone on each channel with a little noise.
#include <cmath>

namespace probesignal
{
inline void fill (float* left, float* right, int start, int frames, float amplitude, double rate)
{
    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double) (start + i) / rate;
        const auto noise = (float) ((((unsigned) (start + i) * 1103515245u + 12345u) >> 8) & 0xffff) / 65536.0f - 0.5f;
        left[i] = amplitude * ((float) std::sin (2.0 * M_PI * 110.0 * t) + 0.2f * noise);
        right[i] = amplitude * ((float) std::sin (2.0 * M_PI * 165.0 * t) - 0.2f * noise);
    }
}
} // namespace probesignal
