/*
 * Shapes one band of audio with a selectable saturation character, then blends it with the input
 * through smoothed mix and on/off amounts. The mode picks a family, and the family decides which
 * recursive filters run ahead of the final DC blocker. The path exists twice: sample by sample in
 * `process`, and in block phases that alternate vector kernels with recursions collected in a
 * `RecursionBatch`. Both use the same ramps and filter state, so a change to one needs its match
 * in the other. The block phases must run in the order `processBlock` shows, with the batch run
 * after each adding phase.
 */
#include "QORBSaturation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

QORBSaturation::QORBSaturation()
{
    // 44.1 kHz until the engine prepares it for the rate it runs at (the calibration chain
    // stays at 44.1 kHz, the rate of its snippet).
    reset (44100.0f);
}

void QORBSaturation::reset (float newSampleRate)
{
    // Stored first, because the limiter coefficients and the ramp lengths below are computed from
    // it.
    sampleRate = newSampleRate;
    updateLimiterCoefficients();

    // A decay time in samples: about 600 at 44.1 kHz, so r = 599/600 = 0.9983, and about 1200 at
    // 88.2 kHz, so r = 0.9992. The blockers thus take the same time in milliseconds at either
    // rate. Assigning whole structs also clears their history.
    const auto n = (sampleRate / 1000.0f) * 13.605442f;
    const auto r = (n - 1.0f) / n;
    dcBlockerA = { 0.0f, 0.0f, r };
    dcBlockerB = { 0.0f, 0.0f, r };
    dcBlockerWet = { 0.0f, 0.0f, r };

    // 20 ms in whole samples, 882 at 44.1 kHz. Resetting a smoother also ends a ramp in progress
    // at its target.
    const auto rampSteps = (int) std::floor (0.02f * sampleRate);
    drive.reset (rampSteps);
    mix.reset (rampSteps);
    bandOn.reset (rampSteps);
}

// Depends on both the mode's rate and the sample rate, so `reset` and `setMode` each call it. The
// input gain 1 - a makes a steady level settle at that level; the feedback is stored negated, so
// the recursion subtracts it.
void QORBSaturation::updateLimiterCoefficients()
{
    const auto a = std::exp (-limiterRate / sampleRate);
    limiterFeedback = -a;
    limiterInput = 1.0f - a;
}

// Maps an amount from 0 to 1 onto a drive from 2 to 31. At 0.5, curve 0 gives 2 + 29 / 64 = 2.45,
// curve 1 gives 5.63 and any other curve 16.5, so the higher exponents keep more of the control's
// travel at low drive.
float QORBSaturation::driveTarget() const
{
    const double exponent = curve == 0 ? 6.0 : curve == 1 ? 3.0 : 1.0;
    return (float) (2.0 + 29.0 * std::pow ((double) driveAmount, exponent));
}

void QORBSaturation::setDriveAmount (float k)
{
    // The raw amount is kept so that `setCurve` can work out the target again when only the curve
    // changes.
    driveAmount = k;
    drive.setTargetValue (driveTarget());
}

void QORBSaturation::setCurve (int c)
{
    curve = c;
    drive.setTargetValue (driveTarget());
}

void QORBSaturation::setMix (float m) { mix.setTargetValue (m); }

void QORBSaturation::setBandOn (bool on) { bandOn.setTargetValue (on ? 1.0f : 0.0f); }

void QORBSaturation::setMode (int m)
{
    // Only limiter modes carry their rate over; other modes leave the last one in place.
    if (qorbmodes::familyOf (m) == qorbmodes::Family::envelopeLimiter)
        limiterRate = qorbmodes::modes[m].limiterRate;

    updateLimiterCoefficients();
    // A family's recursive state stood still while another family ran: the entering family
    // starts from silence, as in a fresh shaper, instead of from what it held back then.
    if (qorbmodes::familyOf (m) != qorbmodes::familyOf (mode))
        clearState();
    // Assigned after the family comparison above, which needs the outgoing mode. `mode` and
    // `family` must change together: the dispatch goes by family while the table lookups go by
    // mode.
    mode = m;
    family = qorbmodes::familyOf (m);
}

// Clears signal history only: coefficients, ramps and the mode stay as they are.
void QORBSaturation::clearState()
{
    dcBlockerA.previousInput = dcBlockerA.previousOutput = 0.0f;
    dcBlockerB.previousInput = dcBlockerB.previousOutput = 0.0f;
    dcBlockerWet.previousInput = dcBlockerWet.previousOutput = 0.0f;
    limiterEnvelope = 0.0f;
}

void QORBSaturation::skipRamps()
{
    drive.setCurrentAndTargetValue (drive.getTargetValue());
    mix.setCurrentAndTargetValue (mix.getTargetValue());
    bandOn.setCurrentAndTargetValue (bandOn.getTargetValue());
}

float QORBSaturation::process (float x)
{
    // Drive advances before the dispatch, so it moves on even for the family that returns its
    // input untouched.
    const auto d = drive.getNextValue();
    currentDrive = d;
    const auto g = qorbmodes::driveNormaliser (d);

    float y;
    switch (family)
    {
        case qorbmodes::Family::classic:
        {
            // Limits the input to -2..2 and halves it, so the curve sees at most the drive itself:
            // x = 3 gives c = 1 and u = d.
            const auto c = x < -2.0f ? -1.0f : std::min (x, 2.0f) * 0.5f;
            const auto u = d * c;
            if (qorbmodes::isQuotientCurve (mode))
            {
                y = quotientShape (u, g);
                break;
            }
            // The curve is applied twice with a soft clip between the passes. That clip peaks at 2
            // when h = 2, and h = 0.5 becomes 1 / 1.0625 = 0.94.
            const auto h = 0.5f * classicSaturations (u, mode);
            const auto w = 2.0f * h / (0.25f * h * h + 1.0f);
            y = (2.0f * classicSaturations (w, mode) / g) * qorbmodes::modes[mode].gain;
            break;
        }
        case qorbmodes::Family::asymmetricPair: y = asymmetricPair (x, d, g); break;
        case qorbmodes::Family::envelopeLimiter: y = envelopeLimiter (x, d, g); break;
        case qorbmodes::Family::quantiser: y = quantiser (x, d); break;
        case qorbmodes::Family::none:
        default:
            // Modes outside the table pass the input through without advancing mix or on/off.
            return x;
    }
    // Every character can shift the wet signal off zero (an asymmetric curve, a limiter's
    // uneven envelope, rounding steps): the same DC blocker ends each of them.
    y = dcBlockerWet.step (y);

    // Mix blends first and on/off fades that result against the input: x = 0.2, y = 0.6 and m =
    // 0.5 give wet = 0.4, and o = 0.5 then gives 0.3.
    const auto m = mix.getNextValue();
    const auto o = bandOn.getNextValue();
    const auto wet = x + (y - x) * m;
    return x + (wet - x) * o;
}

void QORBSaturation::fillRamp (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, RampBuffer& buffer, int n)
{
    // A ramp at rest refills the buffer only if its value changed or the block is longer than the
    // steady stretch already there, which spares the common case a write.
    if (! ramp.isSmoothing())
    {
        const auto target = ramp.getTargetValue();
        // Compared bit for bit: -0 and 0 are not the same value to the kernels' arithmetic.
        if (buffer.steadyLength >= n && std::memcmp (&buffer.steadyValue, &target, sizeof target) == 0)
            return;
        std::fill (buffer.values, buffer.values + n, target);
        buffer.steadyValue = target;
        buffer.steadyLength = n;
        return;
    }
    // The buffer is about to hold moving values, so the steady mark must go, or a later block
    // could take them for a constant.
    buffer.steadyLength = 0;
    for (int i = 0; i < n; ++i)
        buffer.values[i] = ramp.getNextValue();
}

// Reads `rampDrive`, so the drive ramp must have been filled for the same block first.
void QORBSaturation::fillNormaliser (int n)
{
    // Here `steadyValue` is the steady drive the first `steadyLength` values were computed from
    // (compared bit for bit, as the ramps are); beyond the block only the padding is read.
    const auto steady = rampDrive.steadyLength >= n;
    if (steady && normaliser.steadyLength >= n
        && std::memcmp (&normaliser.steadyValue, &rampDrive.steadyValue, sizeof (float)) == 0)
        return;
    const auto lanes = (int) qorbkernels::paddedLength ((size_t) n);
    for (int i = 0; i < lanes; ++i)
        normaliser.values[i] = qorbmodes::driveNormaliser (rampDrive.values[i]);
    normaliser.steadyValue = rampDrive.steadyValue;
    normaliser.steadyLength = steady ? rampDrive.steadyLength : 0;
}

// The five phases for one shaper alone. A caller with several shapers runs the phases itself and
// shares one batch, so more chains run side by side. `x` must keep the input until `finishBlock`,
// which reads it last and may write over it. The kernels receive the padded length, so `x` and
// `out` need room for that many samples.
void QORBSaturation::processBlock (const float* x, float* out, int n)
{
    beginBlock (x, n);
    RecursionBatch batch;
    addInnerRecursions (batch);
    batch.run (n);
    continueBlock (x);
    addWetRecursions (batch);
    batch.run (n);
    finishBlock (x, out);
}

void QORBSaturation::beginBlock (const float* x, int n)
{
    jassert (n >= 0 && n <= maximumBlock);
    // The later phases take the length and the per-sample choice from here, so the mode must not
    // change until `finishBlock` is done.
    blockLength = n;
    blockPerSample = family == qorbmodes::Family::none;
    if (n <= 0 || blockPerSample)
        return;

    fillRamp (drive, rampDrive, n);
    // Leaves the same drive behind as `process` would after the block's last sample.
    currentDrive = rampDrive.values[n - 1];
    // The quantiser scales by its own drive-dependent divisor and reads no normaliser.
    if (family != qorbmodes::Family::quantiser)
        fillNormaliser (n);

    const auto lanes = qorbkernels::paddedLength ((size_t) n);
    switch (family)
    {
        // Classic and quantiser modes have no recursion inside, so their wet signal is complete
        // here. The other two families stop at the values their recursions need, in `firstBuffer`
        // and `secondBuffer`.
        case qorbmodes::Family::classic: kernels->classic (x, rampDrive.values, normaliser.values, wetBuffer, lanes, mode); break;
        case qorbmodes::Family::asymmetricPair:
            kernels->asymmetricBranches (x, rampDrive.values, firstBuffer, secondBuffer, lanes, mode);
            break;
        case qorbmodes::Family::envelopeLimiter: kernels->limiterLevel (x, rampDrive.values, firstBuffer, lanes); break;
        case qorbmodes::Family::quantiser: kernels->quantiser (x, rampDrive.values, wetBuffer, lanes, mode); break;
        case qorbmodes::Family::none: break;
    }
}

// The batch stores pointers to this shaper's state and buffers, so the shaper must stay in place
// until the batch has run.
void QORBSaturation::addInnerRecursions (RecursionBatch& batch)
{
    if (blockLength <= 0 || blockPerSample)
        return;

    if (family == qorbmodes::Family::asymmetricPair)
    {
        batch.addDcBlocker (dcBlockerA, firstBuffer);
        batch.addDcBlocker (dcBlockerB, secondBuffer);
    }
    else if (family == qorbmodes::Family::envelopeLimiter)
    {
        // The envelope goes to a second buffer because `limiterOutput` still needs the level it
        // was computed from.
        batch.addEnvelope (limiterEnvelope, limiterInput, limiterFeedback, firstBuffer, secondBuffer);
    }
}

// Valid only after the batch has run: by then the pair's two buffers hold DC-blocked branches, or
// `secondBuffer` holds the limiter's envelope.
void QORBSaturation::continueBlock (const float* x)
{
    if (blockLength <= 0 || blockPerSample)
        return;

    const auto lanes = qorbkernels::paddedLength ((size_t) blockLength);
    if (family == qorbmodes::Family::asymmetricPair)
        kernels->asymmetricOutput (firstBuffer, secondBuffer, normaliser.values, wetBuffer, lanes, mode);
    else if (family == qorbmodes::Family::envelopeLimiter)
    {
        // The envelope holds the block's samples only: the lanes past them, which another
        // family may have left negative, must not reach the square root.
        std::fill (secondBuffer + blockLength, secondBuffer + lanes, 0.0f);
        kernels->limiterOutput (x, rampDrive.values, normaliser.values, firstBuffer, secondBuffer, wetBuffer, lanes);
    }
}

void QORBSaturation::addWetRecursions (RecursionBatch& batch)
{
    // Every character's wet signal is whole now: its DC blocker runs with the other chains.
    if (blockLength > 0 && ! blockPerSample)
        batch.addDcBlocker (dcBlockerWet, wetBuffer);
}

void QORBSaturation::finishBlock (const float* x, float* out)
{
    const auto n = blockLength;
    if (n <= 0)
        return;

    // Modes outside the table keep their per-sample meaning (mix and on/off stand still).
    if (blockPerSample)
    {
        // `beginBlock` left the drive ramp alone for this family, so `process` advances it here
        // exactly once per sample.
        for (int i = 0; i < n; ++i)
            out[i] = process (x[i]);
        return;
    }

    const auto lanes = qorbkernels::paddedLength ((size_t) n);
    // Mix and on/off are stepped here and in no earlier phase, so each advances once per block, as
    // far as the samples it covers.
    fillRamp (mix, rampMix, n);
    fillRamp (bandOn, rampOn, n);
    kernels->mixAndSwitch (x, wetBuffer, rampMix.values, rampOn.values, out, lanes);
}

void QORBSaturation::RecursionBatch::addDcBlocker (DcBlocker& state, float* samples)
{
    // The slots are fixed in number, which avoids allocation. The assertion reports a caller that
    // adds too many, and a job without a slot is not run.
    jassert (numDcJobs < (int) std::size (dcJobs));
    if (numDcJobs < (int) std::size (dcJobs))
        dcJobs[numDcJobs++] = { &state, samples };
}

void QORBSaturation::RecursionBatch::addEnvelope (float& state, float input, float feedback, const float* level, float* envelope)
{
    // The state goes in by pointer so the result comes back to the shaper, while the coefficients
    // are copied as they stand now.
    jassert (numEnvelopeJobs < (int) std::size (envelopeJobs));
    if (numEnvelopeJobs < (int) std::size (envelopeJobs))
        envelopeJobs[numEnvelopeJobs++] = { &state, input, feedback, level, envelope };
}

namespace
{
// K chains side by side, each computed exactly as the per-sample shaper computes it. The parts
// that do not feed back (x - x[-1], the envelope's input term) are taken for the whole block
// first, so the serial loop holds one multiply and one add per chain and sample.
template <int K, typename Job>
void runDcBlockers (const Job* jobs, int n)
{
    // Every shaper at one rate has the same coefficient: then x - x[-1] is taken in the loop,
    // one register holds the coefficient, and nothing is stored but the outputs (stores to as
    // many lines as chains are what bounds this loop).
    bool shared = true;
    // With one chain nothing is compared and the shared path is taken.
    for (int k = 1; k < K; ++k)
        shared = shared && jobs[k].state->coefficient == jobs[0].state->coefficient;
    if (shared)
    {
        float previousInput[(size_t) K], previousOutput[(size_t) K];
        float* samples[(size_t) K];
        const auto coefficient = jobs[0].state->coefficient;
        for (int k = 0; k < K; ++k)
        {
            previousInput[k] = jobs[k].state->previousInput;
            previousOutput[k] = jobs[k].state->previousOutput;
            samples[k] = jobs[k].samples;
        }
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < K; ++k)
            {
                // The samples are overwritten in place, so the input is read and remembered before
                // the output replaces it. From silence, a constant input of 1 at r = 0.9983 gives
                // 1, 0.9983, 0.9967 and so on towards 0.
                const auto in = samples[k][i];
                const auto difference = in - previousInput[k];
                previousInput[k] = in;
                samples[k][i] = previousOutput[k] = difference + coefficient * previousOutput[k];
            }
        for (int k = 0; k < K; ++k)
        {
            jobs[k].state->previousInput = previousInput[k];
            jobs[k].state->previousOutput = previousOutput[k];
        }
        return;
    }

    float differences[(size_t) K][(size_t) QORBSaturation::maximumBlock];
    float previousOutput[(size_t) K], coefficient[(size_t) K];
    float* samples[(size_t) K];
    for (int k = 0; k < K; ++k)
    {
        auto& state = *jobs[k].state;
        // `in` and `samples[k]` are the same memory, so all differences and the last input must be
        // taken before the loop below writes outputs. Reading the first and last samples needs n
        // to be at least 1, which `run` ensures.
        const auto* in = samples[k] = jobs[k].samples;
        differences[k][0] = in[0] - state.previousInput;
        for (int i = 1; i < n; ++i)
            differences[k][i] = in[i] - in[i - 1];
        state.previousInput = in[n - 1];
        previousOutput[k] = state.previousOutput;
        coefficient[k] = state.coefficient;
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < K; ++k)
            samples[k][i] = previousOutput[k] = differences[k][i] + coefficient[k] * previousOutput[k];
    for (int k = 0; k < K; ++k)
        jobs[k].state->previousOutput = previousOutput[k];
}

template <int K, typename Job>
void runEnvelopes (const Job* jobs, int n)
{
    float driven[(size_t) K][(size_t) QORBSaturation::maximumBlock];
    float e[(size_t) K], feedback[(size_t) K];
    float* envelope[(size_t) K];
    for (int k = 0; k < K; ++k)
    {
        const auto input = jobs[k].input;
        const auto* level = jobs[k].level;
        for (int i = 0; i < n; ++i)
            driven[k][i] = input * level[i];
        e[k] = *jobs[k].state;
        feedback[k] = jobs[k].feedback;
        envelope[k] = jobs[k].envelope;
    }
    // The feedback is negative, so subtracting it adds history: input 0.1 and feedback -0.9 with a
    // steady level of 1 give 0.1, 0.19, 0.271, rising towards 1.
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < K; ++k)
            envelope[k][i] = e[k] = driven[k][i] - feedback[k] * e[k];
    for (int k = 0; k < K; ++k)
        *jobs[k].state = e[k];
}

// Up to twelve chains in one loop (enough to hide the latency of a multiply and an add, few
// enough to stay in registers), the jobs shared evenly between the loops.
template <template <int, typename> class Runner, typename Job>
void inGroups (const Job* jobs, int count, int n)
{
    constexpr int most = 12;
    while (count > 0)
    {
        // Both divisions round up. 16 jobs make two groups of 8 rather than 12 and 4; 25 make 9, 8
        // and 8. The split is worked out again each round, and k stays between 1 and 12.
        const auto groups = (count + most - 1) / most;
        const auto k = (count + groups - 1) / groups;
        // The chain count is a template argument, so each size needs its own call. The default
        // case is k = 1.
        switch (k)
        {
            case 12: Runner<12, Job>::run (jobs, n); break;
            case 11: Runner<11, Job>::run (jobs, n); break;
            case 10: Runner<10, Job>::run (jobs, n); break;
            case 9: Runner<9, Job>::run (jobs, n); break;
            case 8: Runner<8, Job>::run (jobs, n); break;
            case 7: Runner<7, Job>::run (jobs, n); break;
            case 6: Runner<6, Job>::run (jobs, n); break;
            case 5: Runner<5, Job>::run (jobs, n); break;
            case 4: Runner<4, Job>::run (jobs, n); break;
            case 3: Runner<3, Job>::run (jobs, n); break;
            case 2: Runner<2, Job>::run (jobs, n); break;
            default: Runner<1, Job>::run (jobs, n); break;
        }
        jobs += k;
        count -= k;
    }
}

// Wraps the function template in a class template, since only the latter can be passed to
// `inGroups` as its `Runner`.
template <int K, typename Job>
struct DcBlockers
{
    static void run (const Job* jobs, int n) { runDcBlockers<K> (jobs, n); }
};

template <int K, typename Job>
struct Envelopes
{
    static void run (const Job* jobs, int n) { runEnvelopes<K> (jobs, n); }
};
} // namespace

// Jobs in one run must not depend on each other's output, which is why the inner and wet
// recursions need separate runs.
void QORBSaturation::RecursionBatch::run (int n)
{
    if (n > 0)
    {
        inGroups<DcBlockers> (dcJobs, numDcJobs, n);
        inGroups<Envelopes> (envelopeJobs, numEnvelopeJobs, n);
    }
    // Emptied even when nothing ran, so the same batch can collect the next phase.
    numDcJobs = numEnvelopeJobs = 0;
}

float QORBSaturation::asymmetricPair (float x, float d, float g)
{
    const auto k = (float) (qorbmodes::branchDrive * (double) (d * x));
    const auto& m = qorbmodes::modes[mode];
    const auto [p, q] = qorbmodes::branches (k, m.first, m.second);

    // Each branch has its own blocker, and both run before the soft clip: an offset left in a
    // branch would move the point around which it clips. The block path divides its work at the
    // same places.
    const auto a = dcBlockerA.step (p);
    const auto b = dcBlockerB.step (q);

    return ((qorbmodes::softClip (a, m.softClipRadius) + qorbmodes::softClip (b, m.softClipRadius)) / g) * qorbmodes::pairGain;
}

float QORBSaturation::envelopeLimiter (float x, float d, float g)
{
    const auto driven = d * x;
    const auto level = std::abs (driven);
    // Updated before use, so the current sample already counts in its own limiting.
    limiterEnvelope = limiterInput * level - limiterFeedback * limiterEnvelope;

    // The square root is taken of a smoothed magnitude: a steady level of 4 settles at an envelope
    // of 4, giving z = 4 - 2 = 2, while a level of 0.25 gives z = -0.25.
    const auto z = level - std::sqrt (limiterEnvelope);
    const auto y = (float) std::tanh ((double) driven * limiterRatio (z));
    return (y / g) * qorbmodes::limiterGains[0] * qorbmodes::limiterGains[1];
}

// Computes tanh(z) / z over a constant. It depends only on the size of z and falls as that grows,
// so the further the level is from the envelope's root, on either side, the less the signal is
// driven into the final tanh.
double QORBSaturation::limiterRatio (float z)
{
    const auto magnitude = std::abs (z);
    // Near zero the quotient turns into 0 / 0, so an even polynomial replaces it; at z = 0 it
    // gives exactly 1 / `tanhOfOne`.
    if ((double) magnitude < qorbmodes::limiterSeriesBelow)
    {
        const auto squared = (double) magnitude * (double) magnitude;
        return (1.0 - squared * (qorbmodes::limiterSeries[0] - squared * qorbmodes::limiterSeries[1])) / qorbmodes::tanhOfOne;
    }
    return (double) std::tanh (magnitude) / (qorbmodes::tanhOfOne * (double) magnitude);
}

float QORBSaturation::quantiser (float x, float d)
{
    const auto steps = qorbmodes::modes[mode].steps;
    // Rounds before the drive is applied, so drive enlarges the steps without adding more. With 4
    // steps, x = 0.3 becomes 0.25, and x = 0.1 becomes 0 whatever the drive.
    const auto q = std::round (steps * x) * (1.0f / steps);
    const auto c = juce::jlimit (-1.0f, 1.0f, q * d);
    const auto shaped = (float) ((double) c / ((double) ((d - 1.0f) / qorbmodes::normaliserSpan) + 1.0));
    return shaped * qorbmodes::modes[mode].gain;
}

float QORBSaturation::tube (float x) { return quotient (qorbmodes::tubeQuotient, x); }

float QORBSaturation::transistor (float x) { return quotient (qorbmodes::transistorQuotient, x); }

float QORBSaturation::quotient (const qorbmodes::Quotient& q, float x)
{
    const auto [numerator, denominator] = qorbmodes::quotientParts (q, x);
    return numerator / denominator;
}

// The classic two-pass shape for curves that are a numerator over a denominator. Keeping the parts
// separate lets the last line divide once for both the curve and the normaliser.
float QORBSaturation::quotientShape (float u, float g) const
{
    const auto& q = qorbmodes::quotientOf (mode);
    const auto [n1, d1] = qorbmodes::quotientParts (q, qorbmodes::quotientArgument (mode, u));
    const auto w = qorbmodes::softClippedQuotient (n1, d1);
    const auto [n2, d2] = qorbmodes::quotientParts (q, qorbmodes::quotientArgument (mode, w));
    return 2.0f * qorbmodes::modes[mode].gain * n2 / (d2 * g);
}

// One pass of a classic curve, with `type` being the mode number; `process` calls it twice per
// sample.
float QORBSaturation::classicSaturations (float x, int type)
{
    switch (type)
    {
        case 0:
            return std::tanh (x);
        case 1:
        {
            // Levels off near 0.79 in both directions, since the inner tanh holds s within about
            // 0.59.
            const auto s = 0.5f * std::sinh (std::tanh (x));
            return std::tanh (2.0f * s / (0.25f * s * s + 1.0f));
        }
        case 2:
        {
            // Uneven by design of the formula: it tends to sin(1) = 0.84 upwards but sin(-0.5) =
            // -0.48 downwards. The exponential would overflow a float for x above about 44; a
            // drive of at most 31 keeps u below that.
            const auto e = std::exp (2.0f * x);
            return std::sin ((e - 1.0f) / (e + 2.0f));
        }
        case 3:
            // Equal to x / sqrt(1 + x * x), so x = 1 gives 0.71.
            return std::sin (std::atan (x));
        case 4:
        {
            const auto sign = x < 0.0f ? -1.0f : 1.0f;
            // The parabola peaks at |x| = 1, is back at 0 for |x| = 2 and changes sign beyond:
            // before the scale factor, x = 3 gives 6 - 9 = -3.
            return (float) ((double) (sign * (std::abs (2.0f * x) - x * x)) * qorbmodes::qorbEFold);
        }
        case 5:
            return x > 0.0f ? std::atan (x) : std::atan (qorbmodes::asymANegativeSlope * x);
        case 6:
            return std::tanh (x + qorbmodes::asymBBias) - qorbmodes::asymBBiasTanh;
        case 7:
            // Never positive: x = 1 gives -0.5 and x = -1 gives -1.5. The offset this creates is
            // left to the wet DC blocker.
            return (float) (0.5 * (double) x - std::abs ((double) x));
        case 8:
            return tube (x);
        case 9:
            return x < 0.0f ? tube (qorbmodes::dirtyTubeNegative * x) : tube (x);
        case 10:
            return transistor (x);
        case 11:
        {
            const auto c = juce::jlimit (-1.0f, 1.0f, x);
            // The weight follows the signal itself: at c = -1 the output is all tanh, at c = 0 an
            // even blend, at c = 1 all arctangent.
            const auto w = (c + 1.0f) / 2.0f;
            return (1.0f - w) * std::tanh (c) + w * std::atan (qorbmodes::crusherAtanScale * c) / qorbmodes::crusherAtanScale;
        }
        default:
            return x;
    }
}
