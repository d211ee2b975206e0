// Compiled once per instruction set: the framework of the vector library includes this file again
// for every target it builds, each time inside that target's namespace.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/ShaperKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include <algorithm>
#include <iterator>

#include <cpuid.h>

#include "dsp/SaturationModes.h"
#include "dsp/ShaperKernels.h"

HWY_BEFORE_NAMESPACE();
namespace qorbkernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;

// float f(float, ...) through double arithmetic, lane by lane. The two halves' doubles are two
// independent chains side by side: the kernels are bound by their chains' latency, not by how
// many operations they issue.
template <class D, class F, class... V>
HWY_INLINE auto throughDouble (D d, F&& f, V... v)
{
#if HWY_TARGET == HWY_SCALAR
    const hn::Rebind<double, D> dd;
    return hn::DemoteTo (d, f (dd, hn::PromoteTo (dd, v)...));
#else
    const hn::Half<D> dh;
    const hn::Rebind<double, decltype (dh)> dd;
    const auto lo = f (dd, hn::PromoteTo (dd, hn::LowerHalf (dh, v))...);
    const auto hi = f (dd, hn::PromoteTo (dd, hn::UpperHalf (dh, v))...);
    return hn::Combine (d, hn::DemoteTo (dh, hi), hn::DemoteTo (dh, lo));
#endif
}

// Both rational curves, as qorbmodes' quotients of x in float.
template <class D, class V>
HWY_INLINE V quotient (D df, V x, qorbmodes::Quotient q)
{
    const auto numerator = (hn::Set (df, q.n2) * x + hn::Set (df, q.n1)) * x + hn::Set (df, q.n0);
    const auto denominator = (x + hn::Set (df, q.d1)) * x + hn::Set (df, q.d0);
    return numerator / denominator;
}

template <class D, class V>
HWY_INLINE V tube (D df, V x)
{
    return quotient (df, x, qorbmodes::tubeQuotient);
}

template <class D, class V>
HWY_INLINE V transistor (D df, V x)
{
    return quotient (df, x, qorbmodes::transistorQuotient);
}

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
        return throughDouble (df, [] (auto dd, auto v) { return v * hn::Set (dd, qorbmodes::qorbEFold); }, shaped);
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

// tanh of an argument within [-1, 1] (the second pass of QORB A, whose argument is 2 h / (h^2 / 4
// + 1) with |h| <= 1/2): the [7/6] Pade approximant, exact to 2e-12 there, one division and no
// exponential. Taken as x minus its difference from x, so the rounding of the dozen steps falls
// on the smaller term: within a unit in the last place of tanh.
template <class D, class V>
HWY_INLINE V tanhWithinOne (D df, V x)
{
    const auto x2 = x * x;
    const auto numerator = (hn::Set (df, 27.0f) * x2 + hn::Set (df, 2772.0f)) * x2 + hn::Set (df, 45045.0f);
    const auto denominator = ((hn::Set (df, 28.0f) * x2 + hn::Set (df, 3150.0f)) * x2 + hn::Set (df, 62370.0f)) * x2 + hn::Set (df, 135135.0f);
    return x - (x * x2) * numerator / denominator;
}

// The second pass's curve, of w = 2 h / (h^2 / 4 + 1), h half the first pass's curve.
template <int type, class D, class V>
HWY_INLINE V secondCurve (D df, V w)
{
    if constexpr (type == 0)
        return tanhWithinOne (df, w);
    else
        return curve<type> (df, w);
}

// Each pass over the block is a short chain per vector; one pass holding the whole shaper made
// a chain so long that the processor could overlap only a vector or two of it. `y` carries the
// values between passes, exactly as rounded.
template <int type>
HWY_NOINLINE void classicOf (const float* x, const float* drive, const float* g, float* y, size_t n)
{
    static_assert (qorbmodes::modes[type].family == qorbmodes::Family::classic);
    constexpr float gain = qorbmodes::modes[type].gain;
    const DF df;
    const auto lanes = hn::Lanes (df);
    const auto two = hn::Set (df, 2.0f), half = hn::Set (df, 0.5f);
    if constexpr (qorbmodes::isQuotientCurve (type))
    {
        // As QORBSaturation::quotientShape takes them: one division a pass.
        constexpr auto& q = qorbmodes::quotientOf (type);
        const auto parts = [] (auto d, auto v, auto& numerator, auto& denominator) {
            if constexpr (type == 9)
                v = hn::IfThenElse (v < hn::Zero (d), hn::Set (d, qorbmodes::dirtyTubeNegative) * v, v);
            numerator = (hn::Set (d, q.n2) * v + hn::Set (d, q.n1)) * v + hn::Set (d, q.n0);
            denominator = (v + hn::Set (d, q.d1)) * v + hn::Set (d, q.d0);
        };
        const auto sixteen = hn::Set (df, 16.0f);
        for (size_t i = 0; i < n; i += lanes)
        {
            const auto v = hn::LoadU (df, x + i);
            const auto c = hn::IfThenElse (v < hn::Set (df, -2.0f), hn::Set (df, -1.0f), hn::Min (v, two) * half);
            auto numerator = v, denominator = v;
            parts (df, hn::LoadU (df, drive + i) * c, numerator, denominator);
            hn::StoreU (sixteen * numerator * denominator / (sixteen * denominator * denominator + numerator * numerator), df, y + i);
        }
        for (size_t i = 0; i < n; i += lanes)
        {
            auto numerator = two, denominator = two;
            parts (df, hn::LoadU (df, y + i), numerator, denominator);
            hn::StoreU (two * hn::Set (df, gain) * numerator / (denominator * hn::LoadU (df, g + i)), df, y + i);
        }
        return;
    }
    for (size_t i = 0; i < n; i += lanes)
    {
        const auto v = hn::LoadU (df, x + i);
        // x / 2 clamped to [-1, 1], written as the shaper writes it.
        const auto c = hn::IfThenElse (v < hn::Set (df, -2.0f), hn::Set (df, -1.0f), hn::Min (v, two) * half);
        const auto h = half * curve<type> (df, hn::LoadU (df, drive + i) * c);
        hn::StoreU (two * h / (hn::Set (df, 0.25f) * h * h + hn::Set (df, 1.0f)), df, y + i);
    }
    for (size_t i = 0; i < n; i += lanes)
    {
        const auto w = hn::LoadU (df, y + i);
        hn::StoreU ((two * secondCurve<type> (df, w) / hn::LoadU (df, g + i)) * hn::Set (df, gain), df, y + i);
    }
}

// A kernel asked for a mode that is not of its family (outside the table, or another family's)
// passes its input through, as the per-sample shaper does for a mode it does not know: never
// stale data, never another mode's sound, never a read past the table.
static void passThrough (const float* x, float* y, size_t n)
{
    if (x != y)
        std::copy (x, x + n, y);
}

static bool isOf (int mode, qorbmodes::Family family) { return qorbmodes::familyOf (mode) == family; }

static void classic (const float* x, const float* drive, const float* g, float* y, size_t n, int mode)
{
    using Fn = void (*) (const float*, const float*, const float*, float*, size_t);
    static constexpr Fn byType[] = { classicOf<0>, classicOf<1>, classicOf<2>, classicOf<3>, classicOf<4>,  classicOf<5>,
                                     classicOf<6>, classicOf<7>, classicOf<8>, classicOf<9>, classicOf<10>, classicOf<11> };
    static_assert (std::size (byType) == 12 && qorbmodes::modes[11].family == qorbmodes::Family::classic
                   && qorbmodes::modes[12].family != qorbmodes::Family::classic);
    if (isOf (mode, qorbmodes::Family::classic) && mode < (int) std::size (byType))
        byType[mode](x, drive, g, y, n);
    else
        passThrough (x, y, n);
}

// Both branches k B / (B + |k|) in float, as qorbmodes::branches takes them.
template <int mode>
HWY_NOINLINE void branchesOf (const float* x, const float* drive, float* p, float* q, size_t n)
{
    constexpr auto& bends = qorbmodes::modes[mode];
    const DF df;
    const auto lanes = hn::Lanes (df);
    for (size_t i = 0; i < n; i += lanes)
    {
        const auto driven = hn::LoadU (df, drive + i) * hn::LoadU (df, x + i);
        // k rounded to float, as the shaper stores it.
        const auto k = throughDouble (df, [] (auto dd, auto v) { return hn::Set (dd, qorbmodes::branchDrive) * v; }, driven);
        const auto above = k > hn::Zero (df);
        const auto magnitude = hn::Abs (k);
        const auto b1 = hn::IfThenElse (above, hn::Set (df, (float) bends.first.positive), hn::Set (df, (float) bends.first.negative));
        const auto b2 = hn::IfThenElse (above, hn::Set (df, (float) bends.second.positive), hn::Set (df, (float) bends.second.negative));
        hn::StoreU (k * b1 / (b1 + magnitude), df, p + i);
        hn::StoreU (k * b2 / (b2 + magnitude), df, q + i);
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
    else if (mode == 14)
        branchesOf<14> (x, drive, p, q, n);
    else
    {
        passThrough (x, q, n);
        passThrough (x, p, n);
    }
}

static void asymmetricOutput (const float* a, const float* b, const float* g, float* y, size_t n, int mode)
{
    if (! isOf (mode, qorbmodes::Family::asymmetricPair))
    {
        passThrough (a, y, n);
        return;
    }
    const DF df;
    const auto r = hn::Set (df, qorbmodes::modes[mode].softClipRadius);
    // As qorbmodes::softClip takes it.
    const auto softClip = [r] (auto v) { return v * r / (r + hn::Abs (v)); };
    const auto lanes = hn::Lanes (df);
    for (size_t i = 0; i < n; i += lanes)
        hn::StoreU (softClip (hn::LoadU (df, a + i)) + softClip (hn::LoadU (df, b + i)), df, y + i);
    for (size_t i = 0; i < n; i += lanes)
        hn::StoreU ((hn::LoadU (df, y + i) / hn::LoadU (df, g + i)) * hn::Set (df, qorbmodes::pairGain), df, y + i);
}

static void limiterLevel (const float* x, const float* drive, float* level, size_t n)
{
    const DF df;
    for (size_t i = 0; i < n; i += hn::Lanes (df))
        hn::StoreU (hn::Abs (hn::LoadU (df, drive + i) * hn::LoadU (df, x + i)), df, level + i);
}

static void limiterOutput (const float* x, const float* drive, const float* g, const float* level, const float* envelope, float* y,
                           size_t n)
{
    const DF df;
    const auto lanes = hn::Lanes (df);
    // The ratio at |z|, its series near zero, as the per-sample shaper takes it. Two passes, as
    // in the classic shapers, with tanh |z| carried between them in `y`.
    const auto zAt = [&] (size_t i) { return hn::Abs (hn::LoadU (df, level + i) - hn::Sqrt (hn::LoadU (df, envelope + i))); };
    for (size_t i = 0; i < n; i += lanes)
        hn::StoreU (hn::Tanh (df, zAt (i)), df, y + i);
    for (size_t i = 0; i < n; i += lanes)
    {
        const auto d = hn::LoadU (df, drive + i);
        const auto limit = [] (auto dd, auto driven, auto tanhZ, auto z) {
            const auto seriesBelow = hn::Set (dd, qorbmodes::limiterSeriesBelow);
            const auto squared = z * z;
            const auto series = (hn::Set (dd, 1.0)
                                 - squared * (hn::Set (dd, qorbmodes::limiterSeries[0]) - squared * hn::Set (dd, qorbmodes::limiterSeries[1])))
                                / hn::Set (dd, qorbmodes::tanhOfOne);
            // The lanes the series takes divide by the seam instead of by z: never 0 / 0.
            const auto quotient = tanhZ / (hn::Set (dd, qorbmodes::tanhOfOne) * hn::Max (z, seriesBelow));
            return hn::Tanh (dd, driven * hn::IfThenElse (z < seriesBelow, series, quotient));
        };
        const auto limited = throughDouble (df, limit, d * hn::LoadU (df, x + i), hn::LoadU (df, y + i), zAt (i));
        hn::StoreU (((limited / hn::LoadU (df, g + i)) * hn::Set (df, qorbmodes::limiterGains[0])) * hn::Set (df, qorbmodes::limiterGains[1]),
                    df, y + i);
    }
}

static void quantiser (const float* x, const float* drive, float* y, size_t n, int mode)
{
    if (! isOf (mode, qorbmodes::Family::quantiser))
    {
        passThrough (x, y, n);
        return;
    }
    const auto steps = qorbmodes::modes[mode].steps, gain = qorbmodes::modes[mode].gain;
    const DF df;
    const auto zero = hn::Zero (df);
    for (size_t i = 0; i < n; i += hn::Lanes (df))
    {
        const auto d = hn::LoadU (df, drive + i);
        // Halves away from zero, as std::round: the fraction after truncation is exact.
        const auto scaled = hn::Set (df, steps) * hn::LoadU (df, x + i);
        const auto whole = hn::Trunc (scaled);
        const auto away = hn::Abs (scaled - whole) >= hn::Set (df, 0.5f);
        const auto sign = hn::IfThenElse (scaled < zero, hn::Set (df, -1.0f), hn::Set (df, 1.0f));
        const auto rounded = hn::IfThenElse (away, whole + sign, whole);
        const auto q = rounded * hn::Set (df, 1.0f / steps);
        const auto c = hn::Min (hn::Max (q * d, hn::Set (df, -1.0f)), hn::Set (df, 1.0f));
        const auto normalise = [] (auto dd, auto cd, auto t) { return cd / (t + hn::Set (dd, 1.0)); };
        hn::StoreU (throughDouble (df, normalise, c, (d - hn::Set (df, 1.0f)) / hn::Set (df, qorbmodes::normaliserSpan)) * hn::Set (df, gain), df, y + i);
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
