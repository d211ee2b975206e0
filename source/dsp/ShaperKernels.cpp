// Compiled once per instruction set: the framework of the vector library includes this file again
// for every target it builds, each time inside that target's namespace.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/ShaperKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include <iterator>
#include <type_traits>

#include <cpuid.h>

#include "dsp/SaturationModes.h"
#include "dsp/ShaperKernels.h"

HWY_BEFORE_NAMESPACE();
namespace qorbkernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DD = hn::Repartition<double, DF>; // half as many lanes
using DH = hn::Rebind<float, DD>;       // the floats that widen into one double vector
using VD = hn::Vec<DD>;
using VH = hn::Vec<DH>;

// The drive normaliser g = (d - 1) / 11 + 1, in float as the shaper computes it.
template <class D, class V>
HWY_INLINE V normaliser (D d, V drive)
{
    return hn::Set (d, 1.0f) + (drive - hn::Set (d, 1.0f)) / hn::Set (d, 11.0f);
}

// float f(float) through double arithmetic, for a vector of half width (whose doubles fit one register).
template <class D, class V, class F>
HWY_INLINE V throughDouble (D d, V v, F&& f)
{
    const hn::Rebind<double, D> dd;
    return hn::DemoteTo (d, f (dd, hn::PromoteTo (dd, v)));
}

// Both rational curves: v = 0.03 x rounded to float, then (a v + b) / (v^2 + c v + d) in double,
// rounded to float.
template <class D, class V>
HWY_INLINE V rational (D df, V x, qorbmodes::Rational k)
{
    return throughDouble (df, x, [k] (auto dd, auto xd) {
        const hn::Rebind<float, decltype (dd)> dh;
        const auto v = hn::PromoteTo (dd, hn::DemoteTo (dh, hn::Set (dd, 0.03) * xd));
        return (hn::Set (dd, k.a) * v + hn::Set (dd, k.b)) / (v * v + hn::Set (dd, k.c) * v + hn::Set (dd, k.d));
    });
}

template <class D, class V>
HWY_INLINE V tube (D df, V x)
{
    const auto r = rational (df, x, qorbmodes::tubeCurve);
    return (((r + hn::Set (df, -0.01060266f)) / hn::Set (df, 0.03f)) * hn::Set (df, -0.258f)) * hn::Set (df, 1.63f);
}

template <class D, class V>
HWY_INLINE V transistor (D df, V x)
{
    const auto r = rational (df, x, qorbmodes::transistorCurve);
    return (r + hn::Set (df, -0.92434565f)) * hn::Set (df, -0.5f);
}

// Curves with steps in double run on half-width vectors.
constexpr bool usesDouble (int type) { return type == 4 || type == 8 || type == 9 || type == 10; }

// The twelve static curves.
template <int type, class D, class V>
HWY_INLINE V curve (D df, V x)
{
    const auto zero = hn::Zero (df);
    if constexpr (type == 0)
        return hn::Tanh (df, x);
    else if constexpr (type == 1)
    {
        const auto s = hn::Set (df, 0.5f) * hn::Sinh (df, hn::Tanh (df, x));
        return hn::Tanh (df, hn::Set (df, 2.0f) * s / (hn::Set (df, 0.25f) * s * s + hn::Set (df, 1.0f)));
    }
    else if constexpr (type == 2)
    {
        const auto e = hn::Exp (df, hn::Set (df, 2.0f) * x);
        return hn::Sin (df, (e - hn::Set (df, 1.0f)) / (e + hn::Set (df, 2.0f)));
    }
    else if constexpr (type == 3)
        return hn::Sin (df, hn::Atan (df, x));
    else if constexpr (type == 4)
    {
        const auto sign = hn::IfThenElse (x < zero, hn::Set (df, -1.0f), hn::Set (df, 1.0f));
        const auto shaped = sign * (hn::Abs (hn::Set (df, 2.0f) * x) - x * x);
        return throughDouble (df, shaped, [] (auto dd, auto v) { return v * hn::Set (dd, qorbmodes::qorbEFold); });
    }
    else if constexpr (type == 5)
        return hn::Atan (df, hn::IfThenElse (x > zero, x, hn::Set (df, qorbmodes::asymANegativeSlope) * x));
    else if constexpr (type == 6)
        return hn::Tanh (df, x + hn::Set (df, qorbmodes::asymBBias)) - hn::Set (df, qorbmodes::asymBBiasTanh);
    else if constexpr (type == 7)
        return hn::Set (df, 0.5f) * x - hn::Abs (x); // exact in float as in double: one rounding
    else if constexpr (type == 8)
        return tube (df, x);
    else if constexpr (type == 9)
        return tube (df, hn::IfThenElse (x < zero, hn::Set (df, qorbmodes::dirtyTubeNegative) * x, x));
    else if constexpr (type == 10)
        return transistor (df, x);
    else
    {
        const auto c = hn::Min (hn::Max (x, hn::Set (df, -1.0f)), hn::Set (df, 1.0f));
        const auto w = (c + hn::Set (df, 1.0f)) / hn::Set (df, 2.0f);
        return (hn::Set (df, 1.0f) - w) * hn::Tanh (df, c)
               + w * hn::Atan (df, hn::Set (df, qorbmodes::crusherAtanScale) * c) / hn::Set (df, qorbmodes::crusherAtanScale);
    }
}

template <int type>
HWY_NOINLINE void classicOf (const float* x, const float* drive, float* y, size_t n)
{
    static_assert (qorbmodes::modes[type].family == qorbmodes::Family::classic);
    constexpr float gain = qorbmodes::modes[type].gain;
    using D = std::conditional_t<usesDouble (type), DH, DF>;
    const D df;
    const auto two = hn::Set (df, 2.0f), half = hn::Set (df, 0.5f);
    for (size_t i = 0; i < n; i += hn::Lanes (df))
    {
        const auto v = hn::LoadU (df, x + i);
        const auto d = hn::LoadU (df, drive + i);
        // x / 2 clamped to [-1, 1], written as the shaper writes it.
        const auto c = hn::IfThenElse (v < hn::Set (df, -2.0f), hn::Set (df, -1.0f), hn::Min (v, two) * half);
        const auto h = half * curve<type> (df, d * c);
        const auto w = two * h / (hn::Set (df, 0.25f) * h * h + hn::Set (df, 1.0f));
        hn::StoreU ((two * curve<type> (df, w) / normaliser (df, d)) * hn::Set (df, gain), df, y + i);
    }
}

static void classic (const float* x, const float* drive, float* y, size_t n, int mode)
{
    using Fn = void (*) (const float*, const float*, float*, size_t);
    static constexpr Fn byType[] = { classicOf<0>, classicOf<1>, classicOf<2>, classicOf<3>, classicOf<4>,  classicOf<5>,
                                     classicOf<6>, classicOf<7>, classicOf<8>, classicOf<9>, classicOf<10>, classicOf<11> };
    if (mode >= 0 && mode < (int) std::size (byType))
        byType[mode](x, drive, y, n);
}

// The branch input k / (1 + s), in double, for one side of the pair: s = k / the bend's divisor
// above zero, -k / its divisor below.
template <int mode, bool first>
HWY_INLINE VD branch (DD dd, VD k)
{
    constexpr auto bend = first ? qorbmodes::modes[mode].first : qorbmodes::modes[mode].second;
    const auto s = hn::IfThenElse (k > hn::Zero (dd), k / hn::Set (dd, bend.positive), hn::Neg (k) / hn::Set (dd, bend.negative));
    return k / (hn::Set (dd, 1.0) + s);
}

template <int mode>
HWY_NOINLINE void branchesOf (const float* x, const float* drive, float* p, float* q, size_t n)
{
    const DD dd;
    const DH dh;
    for (size_t i = 0; i < n; i += hn::Lanes (dd))
    {
        const auto driven = hn::LoadU (dh, drive + i) * hn::LoadU (dh, x + i);
        // k rounded to float, as the shaper stores it.
        const auto k = hn::PromoteTo (dd, hn::DemoteTo (dh, hn::Set (dd, qorbmodes::branchDrive) * hn::PromoteTo (dd, driven)));
        hn::StoreU (hn::DemoteTo (dh, branch<mode, true> (dd, k)), dh, p + i);
        hn::StoreU (hn::DemoteTo (dh, branch<mode, false> (dd, k)), dh, q + i);
    }
}

static void asymmetricBranches (const float* x, const float* drive, float* p, float* q, size_t n, int mode)
{
    static_assert (qorbmodes::modes[12].family == qorbmodes::Family::asymmetricPair
                   && qorbmodes::modes[14].family == qorbmodes::Family::asymmetricPair);
    if (mode == 12)
        branchesOf<12> (x, drive, p, q, n);
    else if (mode == 13)
        branchesOf<13> (x, drive, p, q, n);
    else
        branchesOf<14> (x, drive, p, q, n);
}

static void asymmetricOutput (const float* a, const float* b, const float* drive, float* y, size_t n, int mode)
{
    const auto r = qorbmodes::modes[mode].softClipRadius;
    const DD dd;
    const DH dh;
    const auto softClip = [&] (VH v) {
        const auto ratio = hn::PromoteTo (dd, v / hn::Set (dh, r)); // the ratio itself in float
        return hn::DemoteTo (dh, hn::PromoteTo (dd, v) / (hn::Set (dd, 1.0) + hn::Abs (ratio)));
    };
    for (size_t i = 0; i < n; i += hn::Lanes (dd))
    {
        const auto sum = softClip (hn::LoadU (dh, a + i)) + softClip (hn::LoadU (dh, b + i));
        hn::StoreU ((sum / normaliser (dh, hn::LoadU (dh, drive + i))) * hn::Set (dh, qorbmodes::pairGain), dh, y + i);
    }
}

static void limiterLevel (const float* x, const float* drive, float* level, size_t n)
{
    const DF df;
    for (size_t i = 0; i < n; i += hn::Lanes (df))
        hn::StoreU (hn::Abs (hn::LoadU (df, drive + i) * hn::LoadU (df, x + i)), df, level + i);
}

static void limiterOutput (const float* x, const float* drive, const float* level, const float* envelope, float* y, size_t n)
{
    const DD dd;
    const DH dh;
    for (size_t i = 0; i < n; i += hn::Lanes (dd))
    {
        const auto d = hn::LoadU (dh, drive + i);
        const auto driven = d * hn::LoadU (dh, x + i);
        // The ratio at |z| (no pole), as the per-sample shaper takes it.
        const auto z = hn::Abs (hn::LoadU (dh, level + i) - hn::Sqrt (hn::LoadU (dh, envelope + i)));
        const auto tanhZ = hn::PromoteTo (dd, hn::Tanh (dh, z));
        const auto small = hn::Set (dd, 0.00001);
        const auto ratio = (tanhZ / hn::Set (dd, qorbmodes::tanhOfOne) + small) / (hn::PromoteTo (dd, z) + small);
        const auto limited = hn::DemoteTo (dh, hn::Tanh (dd, hn::PromoteTo (dd, driven) * hn::Abs (ratio)));
        hn::StoreU (((limited / normaliser (dh, d)) * hn::Set (dh, qorbmodes::limiterGains[0])) * hn::Set (dh, qorbmodes::limiterGains[1]),
                    dh, y + i);
    }
}

static void quantiser (const float* x, const float* drive, float* y, size_t n, int mode)
{
    const auto steps = qorbmodes::modes[mode].steps, gain = qorbmodes::modes[mode].gain;
    const DD dd;
    const DH dh;
    const auto zero = hn::Zero (dh);
    for (size_t i = 0; i < n; i += hn::Lanes (dd))
    {
        const auto d = hn::LoadU (dh, drive + i);
        // Halves away from zero, as std::round: the fraction after truncation is exact.
        const auto scaled = hn::Set (dh, steps) * hn::LoadU (dh, x + i);
        const auto whole = hn::Trunc (scaled);
        const auto away = hn::Abs (scaled - whole) >= hn::Set (dh, 0.5f);
        const auto sign = hn::IfThenElse (scaled < zero, hn::Set (dh, -1.0f), hn::Set (dh, 1.0f));
        const auto rounded = hn::IfThenElse (away, whole + sign, whole);
        const auto q = rounded * hn::Set (dh, 1.0f / steps);
        const auto c = hn::Min (hn::Max (q * d, hn::Set (dh, -1.0f)), hn::Set (dh, 1.0f));
        const auto g = hn::PromoteTo (dd, (d - hn::Set (dh, 1.0f)) / hn::Set (dh, 11.0f)) + hn::Set (dd, 1.0);
        hn::StoreU (hn::DemoteTo (dh, hn::PromoteTo (dd, c) / g) * hn::Set (dh, gain), dh, y + i);
    }
}

static void mixAndSwitch (const float* x, const float* y, const float* mix, const float* on, float* out, size_t n)
{
    const DF df;
    for (size_t i = 0; i < n; i += hn::Lanes (df))
    {
        const auto dry = hn::LoadU (df, x + i);
        const auto wet = dry + (hn::LoadU (df, y + i) - dry) * hn::LoadU (df, mix + i);
        hn::StoreU (dry + (wet - dry) * hn::LoadU (df, on + i), df, out + i);
    }
}

static void foldedFir (const float* x, size_t length, const float* taps, size_t pairs, float* out, size_t n)
{
    const DF df;
    const auto lanes = hn::Lanes (df);
    const auto tap = [&] (size_t i, size_t j) { return hn::LoadU (df, x + i + j) + hn::LoadU (df, x + i + length - 1 - j); };
    size_t i = 0;
    // Four output vectors at a time: independent sums keep the multiply-adders busy.
    const auto padded = qorbkernels::paddedLength (n);
    for (; i + 4 * lanes <= padded && i < n; i += 4 * lanes)
    {
        auto a0 = hn::Zero (df), a1 = hn::Zero (df), a2 = hn::Zero (df), a3 = hn::Zero (df);
        for (size_t j = 0; j < pairs; ++j)
        {
            const auto t = hn::Set (df, taps[j]);
            a0 = hn::MulAdd (t, tap (i, j), a0);
            a1 = hn::MulAdd (t, tap (i + lanes, j), a1);
            a2 = hn::MulAdd (t, tap (i + 2 * lanes, j), a2);
            a3 = hn::MulAdd (t, tap (i + 3 * lanes, j), a3);
        }
        hn::StoreU (a0, df, out + i);
        hn::StoreU (a1, df, out + i + lanes);
        hn::StoreU (a2, df, out + i + 2 * lanes);
        hn::StoreU (a3, df, out + i + 3 * lanes);
    }
    for (; i < n; i += lanes)
    {
        auto a = hn::Zero (df);
        for (size_t j = 0; j < pairs; ++j)
            a = hn::MulAdd (hn::Set (df, taps[j]), tap (i, j), a);
        hn::StoreU (a, df, out + i);
    }
}

static void sumBands (const float* const* bands, int count, float* out, size_t n)
{
    const DF df;
    const auto lanes = hn::Lanes (df);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        auto sum = hn::Zero (df);
        for (int b = 0; b < count; ++b)
            sum = sum + hn::LoadU (df, bands[b] + i);
        hn::StoreU (sum, df, out + i);
    }
    for (; i < n; ++i)
    {
        auto sum = 0.0f;
        for (int b = 0; b < count; ++b)
            sum += bands[b][i];
        out[i] = sum;
    }
}

const Kernels& table();
const Kernels& table()
{
    static const Kernels k { classic,      asymmetricBranches, asymmetricOutput, limiterLevel, limiterOutput,
                             quantiser,    mixAndSwitch,       foldedFir,        sumBands,
                             hwy::TargetName (HWY_TARGET) };
    return k;
}
} // namespace qorbkernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qorbkernels
{
namespace
{
// Not every compiler's feature test knows this one.
bool hasF16c()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid (1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
}

struct Candidate
{
    const Kernels& (*table)();
    bool (*runsHere)();
};

// The vector library's own chooser lives in its shared library; the plug-in ships without it,
// so the choice is made here from the processor's feature bits (which also reflect whether the
// operating system saves the wider registers).
const Candidate candidates[] = {
#if HWY_TARGETS & HWY_AVX3
    { N_AVX3::table, [] {
         return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512bw")
                && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("bmi2");
     } },
#endif
#if HWY_TARGETS & HWY_AVX2
    { N_AVX2::table, [] {
         return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("bmi")
                && __builtin_cpu_supports ("bmi2") && hasF16c() && __builtin_cpu_supports ("sse4.2")
                && __builtin_cpu_supports ("pclmul") && __builtin_cpu_supports ("aes");
     } },
#endif
#if HWY_TARGETS & HWY_SSE4
    { N_SSE4::table, [] {
         return __builtin_cpu_supports ("sse4.2") && __builtin_cpu_supports ("ssse3") && __builtin_cpu_supports ("pclmul")
                && __builtin_cpu_supports ("aes");
     } },
#endif
#if HWY_TARGETS & HWY_EMU128
    { N_EMU128::table, [] { return true; } },
#endif
#if HWY_TARGETS & HWY_SCALAR
    { N_SCALAR::table, [] { return true; } },
#endif
};

struct Supported
{
    const Kernels* sets[std::size (candidates)] {};
    int count = 0;

    Supported()
    {
        __builtin_cpu_init();
        for (const auto& c : candidates)
            if (c.runsHere())
                sets[count++] = &c.table();
    }
};

const Supported& supportedSets()
{
    static const Supported s;
    return s;
}
} // namespace

const Kernels& kernels()
{
    static const Kernels& best = *supportedSets().sets[0];
    return best;
}

int numSupported() { return supportedSets().count; }

const Kernels& supported (int index)
{
    const auto& s = supportedSets();
    return *s.sets[index < 0 || index >= s.count ? 0 : index];
}
} // namespace qorbkernels
#endif
