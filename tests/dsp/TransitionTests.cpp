// A band's mode or a crossover changed while audio plays: the output around the change bends no
// more sharply than steady playing does, for every ordered pair of modes, changes that land while
// an earlier one still fades, and each crossover jumping across its whole range.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "dsp/BrumeProcessor.h"
#include "dsp/FrequencyAxis.h"
#include "dsp/SaturationModes.h"
#include "support/BrumeProcessorInspector.h"
#include "support/SineBend.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
// Around a change the output may bend a little more than playing does, never jump.
constexpr double allowedFactor = 4.0;

int samplesIn (double seconds) { return (int) (seconds * rate); }

using Settings = std::vector<std::pair<const char*, float>>;

/** A sine at -6 dBFS through an engine, every band driven at 60, no gain compensation (its timing
    depends on when passes finish); the largest second difference of what comes out. At 100.3 Hz
    the periods fall on ever other sample positions, so steady playing shows the sharpest a
    waveform's corners can be sampled; at 100 Hz every period falls on the same 480 samples. */
struct SineThroughEngine
{
    BrumeProcessor engine;
    SineBend sine;

    explicit SineThroughEngine (const Settings& settings, double hz = 100.3) : sine { hz, rate }
    {
        engine.parameterChanged ("agc", 0.0f);
        for (int b = 1; b <= 4; ++b)
            engine.parameterChanged ("b" + juce::String (b) + "drive", 60.0f);
        for (const auto& [id, value] : settings)
            engine.parameterChanged (id, value);
        engine.prepare ({ rate, (juce::uint32) block, 2 });
    }

    /** Plays at least `samples`, in whole blocks. */
    double play (int samples)
    {
        juce::AudioBuffer<float> audio (2, block);
        double largest = 0.0;
        for (int done = 0; done < samples; done += block)
        {
            sine.fill (audio);
            juce::dsp::AudioBlock<float> view (audio);
            engine.process (juce::dsp::ProcessContextReplacing<float> (view));
            largest = std::max (largest, sine.bend (audio));
        }
        return largest;
    }

    /** Steady playing: the largest second difference over 100 ms once `settle` has passed. */
    double steady (double settle = 0.3)
    {
        play (samplesIn (settle));
        return play (samplesIn (0.1));
    }
};

Settings everyBandIn (int mode)
{
    return { { "b1model", (float) mode }, { "b2model", (float) mode }, { "b3model", (float) mode }, { "b4model", (float) mode } };
}

/** A change at a number of samples after the first one (rounded to a block's start). */
using Changes = std::vector<std::pair<int, Settings>>;

/** How sharply the output bends around `changes` against steady playing: plays `start` settled,
    applies the changes, and returns the largest second difference over the `window` from the
    first one on against the larger one of steady playing before it and once the last one has
    settled. */
double stepRatio (const Settings& start, const Changes& changes, double hz = 100.3, double window = 0.06)
{
    SineThroughEngine player (start, hz);
    const auto before = player.steady();
    double around = 0.0;
    for (int at = 0; at < samplesIn (window); at += block)
    {
        for (const auto& [offset, settings] : changes)
            if (offset >= at && offset < at + block)
                for (const auto& [id, value] : settings)
                    player.engine.parameterChanged (id, value);
        around = std::max (around, player.play (block));
    }
    return around / std::max (before, player.steady());
}
} // namespace

// Every ordered pair of the twenty modes, every band switching at once.
TEST (Transitions, AModeChangeFadesForEveryPairOfModes)
{
    std::ostringstream table;
    table << "step around a change of every band's mode, against steady playing (rows: from, columns: to)\n     ";
    for (int to = 0; to < qorbmodes::count; ++to)
        table << juce::String (to + 1).paddedLeft (' ', 6);
    table << "\n";
    double worst = 0.0;
    for (int from = 0; from < qorbmodes::count; ++from)
    {
        table << juce::String (from + 1).paddedLeft (' ', 5);
        for (int to = 0; to < qorbmodes::count; ++to)
        {
            if (to == from)
            {
                table << "     -";
                continue;
            }
            const auto ratio = stepRatio (everyBandIn (from), { { 0, everyBandIn (to) } });
            worst = std::max (worst, ratio);
            table << juce::String (ratio, 1).paddedLeft (' ', 6);
            EXPECT_LT (ratio, allowedFactor) << "mode " << from + 1 << " to " << to + 1;
        }
        table << "\n";
    }
    std::cout << table.str() << "largest: " << worst << "\n";
}

// Into and out of the limiters at exactly 100 Hz, over the whole 100 ms after the change: every
// period falls on the same samples, so a level that meets its limiter's envelope next to a sample
// does so in period after period while the envelope settles from silence (the limiter entered)
// or plays on through the fade (the limiter left).
TEST (Transitions, AModeChangeIntoOrOutOfALimiterFadesAtExactly100Hz)
{
    const auto isLimiter = [] (int m) { return qorbmodes::familyOf (m) == qorbmodes::Family::envelopeLimiter; };
    std::ostringstream table;
    table << "step around a change of every band's mode at 100 Hz over 100 ms, against steady playing\n";
    double worstInto = 0.0, worstOutOf = 0.0;
    for (int from = 0; from < qorbmodes::count; ++from)
        for (int to = 0; to < qorbmodes::count; ++to)
        {
            if (to == from || ! (isLimiter (from) || isLimiter (to)))
                continue;
            const auto ratio = stepRatio (everyBandIn (from), { { 0, everyBandIn (to) } }, 100.0, 0.1);
            (isLimiter (to) ? worstInto : worstOutOf) = std::max (isLimiter (to) ? worstInto : worstOutOf, ratio);
            table << "  " << from + 1 << " to " << to + 1 << ": " << juce::String (ratio, 2) << "\n";
            EXPECT_LT (ratio, allowedFactor) << "mode " << from + 1 << " to " << to + 1;
        }
    std::cout << table.str() << "largest into a limiter: " << worstInto << ", out of one: " << worstOutOf << "\n";
}

// Changes that land while the bands still fade from the one before: a second one 5 to 16 ms
// later, back to where they came from, and automation stepping through the modes block by block.
TEST (Transitions, ModeChangesDuringAFadeDoNotClickEither)
{
    Changes everyBlock;
    for (int m = 0; m < qorbmodes::count; ++m)
        everyBlock.push_back ({ m * block, everyBandIn ((m * 7) % qorbmodes::count) });
    const struct
    {
        const char* name;
        int from;
        Changes changes;
    } cases[] = {
        { "QORB A, Rectify, then Digi A 5 ms later", 0, { { 0, everyBandIn (7) }, { 256, everyBandIn (18) } } },
        { "Limiter C, Power B, then Crusher 11 ms later", 17, { { 0, everyBandIn (13) }, { 512, everyBandIn (11) } } },
        { "Rectify, QORB E and back 5 ms later", 7, { { 0, everyBandIn (4) }, { 256, everyBandIn (7) } } },
        { "Power A, Power B, then Power C 16 ms later", 12, { { 0, everyBandIn (13) }, { 768, everyBandIn (14) } } },
        { "Limiter B, Limiter C, then Limiter A 11 ms later", 16, { { 0, everyBandIn (17) }, { 512, everyBandIn (15) } } },
        { "Transistor, QORB C 5 ms later in the low bands only", 10,
          { { 0, everyBandIn (2) }, { 256, { { "b1model", 10.0f }, { "b2model", 10.0f } } } } },
        { "Digi B through every mode, a block each", 19, everyBlock },
    };
    for (const auto& c : cases)
    {
        const auto ratio = stepRatio (everyBandIn (c.from), c.changes);
        std::cout << c.name << ": " << ratio << "\n";
        EXPECT_LT (ratio, allowedFactor) << c.name;
    }
}

// Each crossover jumping from one end of its range to the other and back, and all three at once,
// in modes of every family. Against steady playing at the splits on the way, ends included: in
// between the split passes them all, and where a limiter's envelope meets the level depends on
// the split, which at some of them bends its output far more than at either end.
TEST (Transitions, ACrossoverJumpGlides)
{
    const char* const crossovers[] = { "crossover1", "crossover2", "crossover3" };
    std::ostringstream table;
    table << "step around a crossover jump, against steady playing at the splits on the way\n";
    double worst = 0.0;
    for (const auto mode : { 0, 4, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18 })
    {
        table << "mode " << juce::String (mode + 1).paddedLeft (' ', 2) << ":";
        for (int c = 0; c < 4; ++c)
        {
            const auto at = [&] (float position) {
                auto settings = everyBandIn (mode);
                for (int k = 0; k < 3; ++k)
                    if (c == 3 || k == c)
                        settings.push_back ({ crossovers[k], position });
                return settings;
            };
            double onTheWay = 0.0;
            for (int step = 0; step <= 20; ++step)
                onTheWay = std::max (onTheWay, SineThroughEngine (at ((float) step / 20.0f)).steady());

            for (const auto upwards : { true, false })
            {
                SineThroughEngine player (at (upwards ? 0.0f : 1.0f));
                player.steady();
                for (const auto& [id, value] : at (upwards ? 1.0f : 0.0f))
                    player.engine.parameterChanged (id, value);
                const auto ratio = player.play (samplesIn (0.06)) / onTheWay;
                worst = std::max (worst, ratio);
                table << "  " << (c == 3 ? juce::String ("all") : juce::String (c + 1)) << (upwards ? " up " : " down ")
                      << juce::String (ratio, 2);
                EXPECT_LT (ratio, allowedFactor) << "mode " << mode + 1 << ", crossover " << (c == 3 ? "all" : juce::String (c + 1))
                                                 << (upwards ? " up" : " down");
            }
        }
        table << "\n";
    }
    std::cout << table.str() << "largest: " << worst << "\n";
}

namespace
{
// Program material for a processor alone: two tones and noise, loud enough for every shaper's knee.
std::vector<float> program (int length)
{
    juce::Random rng (17);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = 0.6f * std::sin (0.013f * (float) i) + 0.3f * std::sin (0.21f * (float) i) + 0.2f * (rng.nextFloat() - 0.5f);
    return x;
}

/** Plays `x` through `p`, per sample or in blocks of random length that start at every sample of
    `cuts`, calling `at` with each block's first sample before it plays. */
std::vector<float> render (QORBProcessorSample& p, const std::vector<float>& x, bool perSample, const std::vector<int>& cuts,
                           const std::function<void (int)>& at, juce::Random& rng)
{
    std::vector<float> out (x);
    for (int start = 0; start < (int) x.size();)
    {
        auto n = perSample ? 1 : 1 + rng.nextInt (300);
        for (auto c : cuts)
            if (c > start && c < start + n)
                n = c - start;
        n = std::min (n, (int) x.size() - start);
        at (start);
        if (perSample)
            out[(size_t) start] = p.process (x[(size_t) start]);
        else
            p.processBlock (out.data() + start, n);
        start += n;
    }
    return out;
}

QORBProcessorSample driven (int mode)
{
    QORBProcessorSample p;
    for (int b = 0; b < 4; ++b)
    {
        p.setMode (b, mode, false);
        p.saturators[b].setDriveAmount (0.55f + 0.1f * (float) b);
        p.saturators[b].skipRamps();
    }
    return p;
}
} // namespace

// Once a fade has ended the band plays exactly what it would have, had it jumped where the fade
// began: the new mode's shaper is the one that jumped (its DC blockers and limiter envelope kept
// within a family and cleared across families, as a jump leaves them), the old one plays on a
// copy. A change during a fade waits for it; its fade begins where the first one ends. A jump
// during a fade (a measurement, a prepare) ends it there. Per sample and in blocks.
TEST (Transitions, OnceAFadeHasEndedTheBandPlaysWhatAJumpPlaysBitForBit)
{
    constexpr int changeAt = 3000, length = 12000;
    const struct
    {
        const char* name;
        int from, to, then; // `then`: a second change 300 samples later, or -1
        bool jumpDuringTheFade;
    } cases[] = {
        { "QORB A to Tube (classic to classic)", 0, 8, -1, false },
        { "QORB B to Limiter A (a family entered from silence)", 1, 15, -1, false },
        { "Limiter A to Limiter C (the envelope kept)", 15, 17, -1, false },
        { "Power A to Power B (the branches' blockers kept)", 12, 13, -1, false },
        { "Digi A to Rectify", 18, 7, -1, false },
        { "Limiter B to Power C", 16, 14, -1, false },
        { "QORB A, Rectify, then Digi A during the fade", 0, 7, 18, false },
        { "Rectify, QORB E, then back during the fade", 7, 4, 7, false },
        { "Crusher to Asym A, a jump during the fade", 11, 5, -1, true },
    };
    const auto x = program (length);
    for (const auto& c : cases)
        for (const auto perSample : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (perSample ? ", per sample" : ", in blocks"));
            auto fading = driven (c.from), jumping = driven (c.from);
            const auto fadeLength = (int) std::floor (0.02 * 44100.0);
            const auto secondAt = changeAt + 300, secondFadeAt = changeAt + fadeLength, jumpAt = changeAt + 400;
            const auto lastFadeEnds = c.then >= 0 ? secondFadeAt + fadeLength : c.jumpDuringTheFade ? jumpAt : changeAt + fadeLength;
            juce::Random rngs[2] = { juce::Random (3), juce::Random (3) };
            const std::vector<int> cuts { changeAt, secondAt, secondFadeAt, jumpAt };

            // Every band takes the mode of each event at its sample, fading or at once.
            struct Event { int at, mode; bool fade; };
            const auto play = [&] (QORBProcessorSample& p, const std::vector<Event>& events, juce::Random& rng) {
                return render (p, x, perSample, cuts, [&] (int at) {
                    for (const auto& e : events)
                        if (e.at == at && e.mode >= 0)
                            for (int b = 0; b < 4; ++b)
                                p.setMode (b, e.mode, e.fade);
                }, rng);
            };
            const auto faded = play (fading, { { changeAt, c.to, true }, { secondAt, c.then, true },
                                               { jumpAt, c.jumpDuringTheFade ? c.to : -1, false } }, rngs[0]);
            EXPECT_FALSE (fading.modeFading (0));
            // The jumps where the fades began.
            const auto jumped = play (jumping, { { changeAt, c.to, false }, { secondFadeAt, c.then, false } }, rngs[1]);

            int differing = 0;
            for (int i = changeAt; i < lastFadeEnds; ++i)
                differing += faded[(size_t) i] != jumped[(size_t) i] ? 1 : 0;
            EXPECT_GT (differing, (lastFadeEnds - changeAt) / 2) << "the fade plays the old mode too";
            EXPECT_EQ (0, std::memcmp (faded.data() + lastFadeEnds, jumped.data() + lastFadeEnds, (size_t) (length - lastFadeEnds) * sizeof (float)))
                << "after the fade";
            EXPECT_EQ (0, std::memcmp (faded.data(), jumped.data(), (size_t) changeAt * sizeof (float))) << "before the change";
        }
}

// The last mode a band is given is the one it ends in, whenever it comes: during a fade, just as
// the fade ends (the change that waited for it not yet begun), or after. A preset load lands so:
// its changes arrive while the previous load's fades still run. Per sample and in blocks.
TEST (Transitions, TheLastModeGivenIsTheOneTheBandEndsIn)
{
    const auto fadeLength = (int) std::floor (0.02 * 44100.0);
    const auto x = program (8 * fadeLength);
    // A to B, then back to A during the fade (waiting for it), then B again at `lastAt` samples
    // after the first change: before, exactly as and after the first fade ends.
    for (const auto lastAt : { fadeLength / 2, fadeLength - 1, fadeLength, fadeLength + 1, fadeLength + 7 })
        for (const auto perSample : { true, false })
        {
            SCOPED_TRACE (juce::String ("B again ") + juce::String (lastAt) + " samples after the first change"
                          + (perSample ? ", per sample" : ", in blocks"));
            auto p = driven (1);
            juce::Random rng (5);
            const std::vector<int> cuts { 0, 100, lastAt };
            render (p, x, perSample, cuts, [&] (int at) {
                for (int b = 0; b < 4; ++b)
                {
                    if (at == 0)
                        p.setMode (b, 16, true);
                    if (at == 100)
                        p.setMode (b, 1, true);
                    if (at == lastAt)
                        p.setMode (b, 16, true);
                }
            }, rng);
            for (int b = 0; b < 4; ++b)
            {
                EXPECT_EQ (p.modeOf (b), 16) << "band " << b;
                EXPECT_EQ (p.saturators[b].mode, 16) << "band " << b;
                EXPECT_FALSE (p.modeFading (b)) << "band " << b;
            }
        }
}

// Once a glide has ended the split is exactly where a jump puts it: a copy of the processor whose
// crossovers are then set at once plays on bit for bit the same, also after a glide that changed
// course half-way. Per sample and in blocks.
TEST (Transitions, OnceAGlideHasEndedTheSplitIsWhereAJumpPutsIt)
{
    constexpr int changeAt = 3000, length = 12000;
    const auto glideLength = (int) std::floor (0.02 * 44100.0);
    const auto x = program (length);
    for (const auto turning : { false, true })
        for (const auto perSample : { true, false })
        {
            SCOPED_TRACE (juce::String (turning ? "turning half-way" : "straight") + (perSample ? ", per sample" : ", in blocks"));
            auto gliding = driven (13);
            const auto turnAt = changeAt + glideLength / 2, endsAt = (turning ? turnAt : changeAt) + glideLength;
            juce::Random rng (5);
            float poleDuringTheGlide = 0.0f;
            const auto firstPart = std::vector<float> (x.begin(), x.begin() + endsAt);
            render (gliding, firstPart, perSample, { changeAt, turnAt }, [&] (int at) {
                if (at == changeAt)
                {
                    gliding.lowCrossover = 2000.0f;
                    gliding.midCrossover = 21.0f;
                    gliding.highCrossover = 90000.0f;
                    gliding.glideCrossovers();
                }
                if (at == changeAt + 10)
                    poleDuringTheGlide = gliding.lowFilter.pole;
                if (at == turnAt && turning)
                {
                    gliding.lowCrossover = 40.0f;
                    gliding.glideCrossovers();
                }
            }, rng);
            EXPECT_FALSE (gliding.crossoversGliding());

            auto jumped = gliding;
            jumped.updateFilters();
            EXPECT_EQ (jumped.lowFilter.pole, gliding.lowFilter.pole);
            EXPECT_EQ (jumped.midFilter.pole, gliding.midFilter.pole);
            EXPECT_EQ (jumped.highFilter.pole, gliding.highFilter.pole);
            if (perSample)
            {
                EXPECT_NE (poleDuringTheGlide, jumped.lowFilter.pole) << "it glides";
            }

            const auto rest = std::vector<float> (x.begin() + endsAt, x.end());
            juce::Random rngs[2] = { juce::Random (9), juce::Random (9) };
            const auto a = render (gliding, rest, perSample, {}, [] (int) {}, rngs[0]);
            const auto b = render (jumped, rest, perSample, {}, [] (int) {}, rngs[1]);
            EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
        }
}

// Playing, a change fades and glides; the gain compensation measures the new settings as they
// will sound once that is over (its chain takes them at once), and preparing starts from them.
TEST (Transitions, MeasurementsAndPreparingTakeAChangeAtOnce)
{
    BrumeProcessor engine;
    BrumeProcessorInspector inspect (engine);
    engine.prepare ({ 48000.0, 64, 2 });
    juce::AudioBuffer<float> buffer (2, 64);
    const auto playABlock = [&] {
        buffer.clear();
        juce::dsp::AudioBlock<float> view (buffer);
        engine.process (juce::dsp::ProcessContextReplacing<float> (view));
    };
    playABlock();
    engine.parameterChanged ("b2model", 12.0f);
    engine.parameterChanged ("crossover2", 0.9f);
    inspect.waitForCalibration();
    playABlock();

    const auto mid = std::min (qorbaxis::hzAt (0.9f), inspect.processor (2).highCrossover); // held under the high crossover
    for (int p = 0; p < 3; ++p)
    {
        SCOPED_TRACE (p);
        auto& processor = inspect.processor (p);
        EXPECT_EQ (processor.saturators[1].mode, 12);
        EXPECT_EQ (processor.modeOf (1), 12);
        EXPECT_EQ (processor.modeFading (1), p < 2) << "only the audio fades";
        EXPECT_EQ (processor.crossoversGliding(), p < 2) << "only the audio glides";
        if (p == 2)
        {
            EXPECT_EQ (processor.midFilter.cutoff, mid);
        }
        else
        {
            EXPECT_NE (processor.midFilter.cutoff, mid);
        }
    }

    engine.prepare ({ 48000.0, 64, 2 });
    for (int p = 0; p < 2; ++p)
    {
        auto& processor = inspect.processor (p);
        EXPECT_FALSE (processor.modeFading (1));
        EXPECT_FALSE (processor.crossoversGliding());
        EXPECT_EQ (processor.midFilter.cutoff, mid);
    }
}
