#pragma once

// What each of the twenty saturation modes is made of: the per-sample shaper and the vector
// kernels both read their family and constants from here, so the two can never drift apart.
namespace qorbmodes
{
enum class Family
{
    classic,         // a static curve through the classic two-stage shaper, then a DC blocker
    asymmetricPair,  // two differently bent branches, each DC-blocked and soft-clipped, summed
    envelopeLimiter, // a tanh limiter whose ratio follows the level's envelope
    quantiser,       // rounding to a number of steps, clipped
    none             // outside the table: the input passes through
};

/** The divisors of an asymmetric branch's bend s = k / divisor, for k above and below zero. */
struct Bend
{
    double positive, negative;
};

struct Mode
{
    Family family;
    float gain = 1.0f;              // the wet signal's level (a classic curve's, a quantiser's)
    float limiterRate = 0.0f;       // how fast a limiter's envelope follows, per second
    float steps = 0.0f;             // a quantiser's steps across 0 .. 1
    float softClipRadius = 0.0f;    // an asymmetric pair's soft-clip radius
    Bend first {}, second {};       // an asymmetric pair's two branches
};

/** Constants of a family, the same for all its modes. */
inline constexpr double branchDrive = 0.32;                       // k = 0.32 d x
inline constexpr float pairGain = 0.89f;                          // the pair's sum
inline constexpr float limiterGains[2] = { 0.32f, 1.26f };        // applied one after the other
inline constexpr double tanhOfOne = 0.7615941559557649;           // the limiter ratio's scale

/** The limiter's ratio tanh |z| / (tanh (1) |z|) is smooth through z = 0, where it is 1 / tanh (1).
    Below `limiterSeriesBelow` it is taken from its series (1 - z^2 / 3 + 2 z^4 / 15) / tanh (1),
    which differs from the quotient there by under 1e-12 of it (the next term, 17 z^6 / 315), far
    below the float tanh's own rounding: the two branches meet without a step, and 0 / 0 is never
    taken. */
inline constexpr double limiterSeriesBelow = 1.0 / 64.0;
inline constexpr double limiterSeries[2] = { 1.0 / 3.0, 2.0 / 15.0 }; // of z^2 and z^4

/** Every character divides its output by the drive normaliser g = (d - 1) / span + 1 (the
    quantisers take the quotient in float and add the one in double). */
inline constexpr float normaliserSpan = 11.0f;
inline float driveNormaliser (float drive) { return (drive - 1.0f) / normaliserSpan + 1.0f; }

/** The rational curves of the tube and transistor characters, (a v + b) / (v^2 + c v + d) of
    v = s x, s the input scale; the shapers take them folded with their trims (`Quotient`). */
struct Rational
{
    double a, b, c, d;
};
inline constexpr double rationalInputScale = 0.03;
inline constexpr Rational tubeCurve { -0.003559, 0.00001513, 0.001491, 0.001427 };
inline constexpr Rational transistorCurve { -0.2103, 0.004452, 0.06803, 0.004816380096923716 };

/** The tube's trim of its curve r: ((r + offset) / divisor) * scale * gain. */
struct TubeTrim
{
    float offset, divisor, scale, gain;
};
inline constexpr TubeTrim tubeTrim { -0.01060266f, 0.03f, -0.258f, 1.63f };

/** The transistor's trim of its curve r: (r + offset) * scale. */
struct TransistorTrim
{
    float offset, scale;
};
inline constexpr TransistorTrim transistorTrim { -0.92434565f, -0.5f };

/** What the characters make of their curve, scale (r - offset) of r at v = s x (s the input
    scale), folded into one quotient of x, (n2 x^2 + n1 x + n0) / (x^2 + d1 x + d0), taken in
    float: one division, no double arithmetic, and no cancellation where r meets the offset (the
    constant term is folded exactly). The same curve to float rounding. Only for |x| up to a few
    hundred (the shapers' arguments stay within the drive's 31). */
struct Quotient
{
    float n2, n1, n0, d1, d0;
};
constexpr Quotient fold (Rational k, double offset, double scale)
{
    constexpr auto s = rationalInputScale;
    return { (float) (-scale * offset), (float) (scale * (k.a - offset * k.c) / s), (float) (scale * (k.b - offset * k.d) / (s * s)),
             (float) (k.c / s), (float) (k.d / (s * s)) };
}
inline constexpr Quotient tubeQuotient =
    fold (tubeCurve, -(double) tubeTrim.offset, (double) tubeTrim.scale * (double) tubeTrim.gain / (double) tubeTrim.divisor);
inline constexpr Quotient transistorQuotient = fold (transistorCurve, -(double) transistorTrim.offset, (double) transistorTrim.scale);

/** A quotient's numerator and denominator at x, in float. */
struct QuotientParts
{
    float numerator, denominator;
};
inline QuotientParts quotientParts (const Quotient& q, float x)
{
    return { (q.n2 * x + q.n1) * x + q.n0, (x + q.d1) * x + q.d0 };
}

/** The classic modes' first pass softly clipped, 2 h / (h^2 / 4 + 1) of h = S / 2, for a curve S
    = n / d given as its parts: 16 n d / (16 d^2 + n^2), one division instead of two. */
inline float softClippedQuotient (float n, float d)
{
    return 16.0f * n * d / (16.0f * d * d + n * n);
}

/** The classic curves' own numbers. */
inline constexpr double qorbEFold = 0.7;                    // QORB E: the folded parabola's level
inline constexpr float asymANegativeSlope = 0.5f;          // Asym A: atan of half the negative input
inline constexpr float asymBBias = 0.1f;                   // Asym B: tanh (x + bias) - tanh (bias)
inline constexpr float asymBBiasTanh = 0.0996679961681366f;
inline constexpr float dirtyTubeNegative = 0.8f;           // Dirty Tube: the negative half scaled first
inline constexpr float crusherAtanScale = 10.0f;           // Crusher: atan (10 c) / 10

inline constexpr int count = 20;

inline constexpr Mode modes[count] = {
    { Family::classic, 0.561f }, // QORB A
    { Family::classic, 0.561f }, // QORB B
    { Family::classic, 1.267f }, // QORB C
    { Family::classic, 0.561f }, // QORB D
    { Family::classic, 0.29f },  // QORB E
    { Family::classic, 0.58f },  // Asym A
    { Family::classic, 0.561f }, // Asym B
    { Family::classic, 0.3f },   // Rectify
    { Family::classic, 0.472f }, // Tube
    { Family::classic, 0.61f },  // Dirty Tube
    { Family::classic, 0.79f },  // Transistor
    { Family::classic, 0.522f }, // Crusher
    // Power A, B, C: the branches bend oppositely, one much harder, or alike.
    { Family::asymmetricPair, 1.0f, 0.0f, 0.0f, 0.9f, { 0.5, 1.2 }, { 1.2, 0.5 } },
    { Family::asymmetricPair, 1.0f, 0.0f, 0.0f, 0.8f, { 0.1, 10.2 }, { 10.2, 0.1 } },
    { Family::asymmetricPair, 1.0f, 0.0f, 0.0f, 0.9f, { 0.9, 0.9 }, { 0.9, 0.9 } },
    // Limiter A, B, C: medium, slow and fast envelopes.
    { Family::envelopeLimiter, 1.0f, 125.0f },
    { Family::envelopeLimiter, 1.0f, 25.0f },
    { Family::envelopeLimiter, 1.0f, 1250.0f },
    // Digi A, B: coarse and fine steps.
    { Family::quantiser, 0.46f, 0.0f, 128.0f },
    { Family::quantiser, 0.46f, 0.0f, 512.0f },
};

/** The asymmetric pairs' two branches, k / (1 + s) with the bend s = k / its divisor B above
    zero and -k / B below, taken as k B / (B + |k|) in float: one division each. */
struct Pair
{
    float first, second;
};
inline Pair branches (float k, Bend firstBend, Bend secondBend)
{
    const auto magnitude = k < 0.0f ? -k : k;
    const auto b1 = (float) (k > 0.0f ? firstBend.positive : firstBend.negative);
    const auto b2 = (float) (k > 0.0f ? secondBend.positive : secondBend.negative);
    return { k * b1 / (b1 + magnitude), k * b2 / (b2 + magnitude) };
}

/** A pair's soft clip, v / (1 + |v| / r), taken as v r / (r + |v|) in float. */
inline float softClip (float v, float radius)
{
    return v * radius / (radius + (v < 0.0f ? -v : v));
}

constexpr bool isMode (int m) { return m >= 0 && m < count; }
constexpr Family familyOf (int m) { return isMode (m) ? modes[m].family : Family::none; }

/** The classic modes whose curve is a quotient (Tube, Dirty Tube, Transistor): their shaper
    takes the quotient's parts, so each pass costs one division. */
constexpr bool isQuotientCurve (int m) { return m >= 8 && m <= 10; }
constexpr const Quotient& quotientOf (int m) { return m == 10 ? transistorQuotient : tubeQuotient; }
/** Where a quotient mode takes its curve: Dirty Tube scales the negative half first. */
inline float quotientArgument (int m, float x) { return m == 9 && x < 0.0f ? dirtyTubeNegative * x : x; }
} // namespace qorbmodes
