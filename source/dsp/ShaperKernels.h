#pragma once

#include <cstddef>

/** The engine's arithmetic over whole buffers, in vector lanes: the shapers' memoryless steps,
    the band sum and the oversampling filters' sums. Compiled once per instruction set (SSE4, AVX2,
    AVX-512 and a portable fallback) and chosen at run time for the processor the plug-in finds
    itself on, so one build runs on any x86-64.

    The modes' constants come from qorbmodes (SaturationModes.h), as the per-sample shaper's do.
    Every shaper kernel computes what the per-sample shaper computes for each element, with the
    same float and double steps; only the transcendental functions (tanh, sinh, exp, sin, atan)
    come from the vector library (or, for QORB A's second tanh, whose argument stays within one,
    from a Pade approximant) and may differ by a few units in the last place. The recursive
    parts (ramps, DC blockers, limiter envelopes) stay with the caller, sample by sample.

    Buffers are processed in whole vectors: each must hold `paddedLength (n)` elements. A kernel
    may pass over its block several times, keeping what it has so far in its output buffer: an
    output may be the same buffer as an input only where a kernel says so. */
namespace qorbkernels
{
constexpr size_t maximumLanes = 16; // 512-bit vectors of float

inline constexpr size_t paddedLength (size_t n) { return (n + maximumLanes - 1) / maximumLanes * maximumLanes; }

struct Kernels
{
    /** The classic modes up to the DC blocker: y = 2 S(w) / g * gain, w the soft-clipped first
        pass, g the drive normaliser (qorbmodes::driveNormaliser) of each element. `y` may be `x`. */
    void (*classic) (const float* x, const float* drive, const float* g, float* y, size_t n, int mode);
    /** The asymmetric pairs: the two branch inputs p and q before their DC blockers. `p` may be `x`. */
    void (*asymmetricBranches) (const float* x, const float* drive, float* p, float* q, size_t n, int mode);
    /** The asymmetric pairs after the DC blockers: both soft clips, summed, normalised and
        trimmed. `y` may be `a` or `b`. */
    void (*asymmetricOutput) (const float* a, const float* b, const float* g, float* y, size_t n, int mode);
    /** The envelope limiters: |drive x|, the input of the envelope. */
    void (*limiterLevel) (const float* x, const float* drive, float* level, size_t n);
    /** The envelope limiters: the limited output, given the envelope reached at every sample. */
    void (*limiterOutput) (const float* x, const float* drive, const float* g, const float* level, const float* envelope,
                           float* y, size_t n);
    /** The quantisers: quantised to the mode's steps per unit, driven, clamped and normalised. */
    void (*quantiser) (const float* x, const float* drive, float* y, size_t n, int mode);
    /** out = x + ((x + (y - x) m) - x) o: the wet/dry mix and the band switch. */
    void (*mixAndSwitch) (const float* x, const float* y, const float* mix, const float* on, float* out, size_t n);
    /** The half-band filters' even phase: out[i] = sum over j < pairs of taps[j] (x[i + j] +
        x[i + length - 1 - j]), the window of output i being x[i ... i + length - 1]. `x` must be
        readable up to paddedLength (n) + length - 1, `out` writable up to paddedLength (n). */
    void (*foldedFir) (const float* x, size_t length, const float* taps, size_t pairs, float* out, size_t n);
    /** out = 0 + bands[0] + bands[1] + ..., in that order; exactly n elements are written. */
    void (*sumBands) (const float* const* bands, int count, float* out, size_t n);
    const char* name;
};

/** The best kernels this processor runs; chosen once. */
const Kernels& kernels();

/** Every compiled set this processor can run, best first (for tests and benchmarks). */
int numSupported();
const Kernels& supported (int index);
} // namespace qorbkernels
