// The factory bank does what the manual says it does. On real recordings (cut from lmms-common's
// samples where that package is installed) every preset is held to what its name promises and to a
// clean level, on the pieces it was voiced on and on those held out of the voicing, and the manual's
// tables are exactly what those renders measure. On the synthesised groove, its drums, its bass line
// and a sung line, which every machine can make, every preset is held to the same aims and to the
// synthesised material's level and peak limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include <juce_audio_formats/juce_audio_formats.h>

#include "BankMeasure.h"
#include "Material.h"
#include "support/TestAudio.h"

namespace
{
std::vector<bank::Measured> measureBank (const Settings& settings, const bank::Corpus& corpus)
{
    std::vector<bank::Measured> measured;
    for (const auto& preset : bank::factoryPresets())
    {
        juce::String error;
        const auto state = bank::stateOf (preset, settings, error);
        EXPECT_TRUE (state.isValid()) << preset.name << ": " << error;
        measured.push_back (bank::measure (state, corpus));
    }
    return measured;
}

class FactoryBank : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        settings = std::make_unique<Settings>();
        measured = std::make_unique<std::vector<bank::Measured>> (measureBank (*settings, bank::syntheticCorpus()));
    }

    static void TearDownTestSuite()
    {
        measured.reset();
        settings.reset();
    }

    static inline std::unique_ptr<Settings> settings;
    static inline std::unique_ptr<std::vector<bank::Measured>> measured;
};

TEST_F (FactoryBank, EveryPresetMeetsItsAimsAtACleanLevelOnEveryMaterial)
{
    const auto& presets = bank::factoryPresets();
    const auto& corpus = bank::syntheticCorpus();
    ASSERT_EQ (measured->size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        // A preset with nothing measured to say would be a name only.
        EXPECT_FALSE (presets[i].aims.empty());
        for (const auto& verdict : bank::judge (presets[i].aims, corpus, (*measured)[i]))
            EXPECT_TRUE (verdict.held) << bank::describe (verdict) << " on the " << verdict.piece->name;
        for (size_t p = 0; p < corpus.size(); ++p)
        {
            // The bass line alone is held by the recordings' own-kind limits; these hold the rest.
            if (corpus[p].kind == bank::Kind::bass)
                continue;
            const auto& f = (*measured)[i][p];
            EXPECT_LE (std::abs (f.level), 2.0) << "level on the " << corpus[p].name;
            EXPECT_LE (f.peak, -0.5) << "peak on the " << corpus[p].name;
        }
    }
}

/** The real corpus, cut into the build tree once and reused from there by later runs, and the bank
    measured on it once per test process, by the first test that asks. */
class RealCorpus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! bank::canMakeRealCorpus())
            return;
        juce::String error;
        const juce::File folder (QORB_CORPUS_DIR);
        ASSERT_TRUE (bank::writeRealCorpus (folder, error)) << error;
        corpus = std::make_unique<bank::Corpus> (bank::readMaterial (folder, error));
        ASSERT_FALSE (corpus->empty()) << error;
        settings = std::make_unique<Settings>();
    }

    static const std::vector<bank::Measured>& bankMeasured()
    {
        if (measured == nullptr)
            measured = std::make_unique<std::vector<bank::Measured>> (measureBank (*settings, *corpus));
        return *measured;
    }

    static void TearDownTestSuite()
    {
        measured.reset();
        settings.reset();
        corpus.reset();
    }

    void SetUp() override
    {
        if (corpus == nullptr)
            GTEST_SKIP() << "lmms-common is not installed: no recordings to measure on";
    }

    static inline std::unique_ptr<bank::Corpus> corpus;
    static inline std::unique_ptr<Settings> settings;
    static inline std::unique_ptr<std::vector<bank::Measured>> measured;
};

// Both halves of the corpus: what the bank was voiced on, and what it was not.
TEST_F (RealCorpus, EveryPresetDoesWhatItsNameSaysAtACleanLevelOnVoicedAndHeldOutPieces)
{
    const auto& presets = bank::factoryPresets();
    const auto& figures = bankMeasured();
    ASSERT_EQ (figures.size(), presets.size());
    int heldOut = 0, voiced = 0;
    for (const auto& piece : *corpus)
        (piece.heldOut ? heldOut : voiced) += 1;
    EXPECT_GE (heldOut, 4);
    EXPECT_GE (voiced, 4);
    for (auto kind : bank::kinds)
        for (const auto half : { false, true })
            EXPECT_TRUE (std::any_of (corpus->begin(), corpus->end(), [&] (const bank::Piece& p) { return p.kind == kind && p.heldOut == half; }))
                << bank::nameOf (kind) << (half ? " held out" : " voiced");

    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        juce::String error;
        const auto state = bank::stateOf (presets[i], *settings, error);
        const auto verdicts = bank::judge (bank::aimsOf (presets[i], state, *settings), *corpus, figures[i]);
        // Every aim of the preset's own, and the level and peak on every mix.
        EXPECT_GE (verdicts.size(), presets[i].aims.size() + 2);
        for (const auto& verdict : verdicts)
            EXPECT_TRUE (verdict.held) << bank::describe (verdict) << " on " << verdict.piece->name;
    }
}

double crestFactor (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    }
    return 20.0 * std::log10 (peak) - 10.0 * std::log10 (sum / (audio.getNumChannels() * audio.getNumSamples()));
}

// Where a bank voiced on busy loops failed on other recordings, the corpus holds such material in
// both halves: sparse mixes whose peaks stand far above their body, pure subs as hot as a bass line
// gets (nothing at their top for a measure to read), and drum loops from dense to sparse.
TEST_F (RealCorpus, BothHalvesHoldSparseMixesPureHotSubsAndDrumsFromDenseToSparse)
{
    for (const auto half : { false, true })
    {
        SCOPED_TRACE (half ? "held out" : "voiced");
        double sparsestMix = 0.0, densestDrums = 100.0, sparsestDrums = 0.0;
        int pureSubs = 0;
        for (const auto& piece : *corpus)
        {
            if (piece.heldOut != half)
                continue;
            const auto crest = crestFactor (piece.audio);
            if (piece.kind == bank::Kind::mix)
                sparsestMix = std::max (sparsestMix, crest);
            if (piece.kind == bank::Kind::drums)
            {
                densestDrums = std::min (densestDrums, crest);
                sparsestDrums = std::max (sparsestDrums, crest);
            }
            const auto itself = bank::measure (piece.audio, piece.audio, piece.sampleRate);
            if (piece.kind == bank::Kind::bass && crest < 5.0 && ! itself.measurable (bank::Measure::highs) && ! itself.measurable (bank::Measure::crack)
                && itself.measurable (bank::Measure::sub))
                ++pureSubs;
        }
        EXPECT_GE (sparsestMix, 17.0);
        EXPECT_GE (pureSubs, 1);
        EXPECT_GE (sparsestDrums - densestDrums, 8.0);
    }
}

// A corpus written into a folder that holds an earlier one replaces it whole: a piece the earlier
// corpus had and this one has not is gone, so it is not measured as one of this corpus.
TEST_F (RealCorpus, RewritingAFolderLeavesNoPieceOfAnEarlierCorpus)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const auto stale = folder.getChildFile ("mix/held-out-an-earlier-piece.wav");
    ASSERT_TRUE (stale.getParentDirectory().createDirectory());
    ASSERT_TRUE (stale.replaceWithText ("not this corpus"));
    ASSERT_TRUE (folder.getChildFile ("corpus.txt").replaceWithText ("QORB bank corpus 1"));
    juce::String error;
    ASSERT_TRUE (bank::writeRealCorpus (folder, error)) << error;
    EXPECT_FALSE (stale.exists());
    const auto written = bank::readMaterial (folder, error);
    ASSERT_EQ (written.size(), corpus->size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ (written[i].name, (*corpus)[i].name);
}

/** What the manual holds between the markers qorb-bank's file of that name goes between. */
juce::String inManual (const juce::String& file)
{
    const auto manual = juce::File (QORB_SOURCE_DIR "/docs/MANUAL.md").loadFileAsString();
    const auto begin = "<!-- qorb-bank " + file + ": begin -->\n", end = "<!-- qorb-bank " + file + ": end -->";
    EXPECT_TRUE (manual.contains (begin) && manual.contains (end)) << file;
    return manual.fromFirstOccurrenceOf (begin, false, false).upToFirstOccurrenceOf (end, false, false);
}

TEST_F (RealCorpus, TheManualsTablesAreWhatTheRendersMeasure)
{
    EXPECT_EQ (inManual ("limiters.md"), bank::limiterComparison (*settings, *corpus));
    EXPECT_EQ (inManual ("compensation.md"), bank::compensationTable (*settings, *corpus));
    const auto presets = inManual ("presets.md");
    EXPECT_EQ (presets, bank::table (*settings, *corpus, bankMeasured()));

    // One row per preset: a name is never read as two, nor two presets as one.
    for (const auto& preset : bank::factoryPresets())
    {
        const auto row = "\n| " + juce::String (preset.name) + " |";
        EXPECT_TRUE (presets.contains (row)) << preset.name;
        EXPECT_EQ (presets.indexOf (row), presets.lastIndexOf (row)) << preset.name;
        EXPECT_FALSE (juce::String (preset.name).containsAnyOf (",|")) << preset.name;
    }
}

// The manual's words about the gain compensation, held to the recordings its table is measured
// on: driving the Bass alone is hardly compensated; with every band driven hard everything comes
// out quieter, the bass line and the voice more than the mix; a soloed band is raised, the Bass
// most, and a soloed Bass ends up louder than the whole mix and peaks above full scale.
TEST_F (RealCorpus, CompensationDoesWhatTheManualSaysOfIt)
{
    // The first piece of each kind, as the manual's table.
    bank::Corpus firsts;
    for (auto kind : bank::kinds)
        for (const auto& piece : *corpus)
            if (piece.kind == kind)
            {
                firsts.push_back (piece);
                break;
            }
    ASSERT_EQ (firsts.size(), std::size (bank::kinds));
    const auto measuredWith = [&] (std::vector<std::pair<const char*, float>> values, bool agc)
    {
        auto state = settings->defaultState();
        for (const auto& [id, value] : values)
            Settings::store (state, id, value);
        Settings::store (state, "agc", agc ? 1.0f : 0.0f);
        return bank::measure (state, firsts);
    };
    const auto level = [] (const bank::Measured& m, bank::Kind on) { return m[(size_t) on].level; };

    const auto bassOn = measuredWith ({ { "bassdrive", 100.0f } }, true), bassOff = measuredWith ({ { "bassdrive", 100.0f } }, false);
    for (auto kind : bank::kinds)
        EXPECT_LT (std::abs (level (bassOn, kind) - level (bassOff, kind)), 1.0) << bank::nameOf (kind);

    const auto all = measuredWith ({ { "bassdrive", 100.0f }, { "lowmiddrive", 100.0f }, { "highmiddrive", 100.0f }, { "trebledrive", 100.0f } }, true);
    for (auto kind : bank::kinds)
        EXPECT_LT (level (all, kind), 0.0) << bank::nameOf (kind);
    for (auto kind : { bank::Kind::bass, bank::Kind::voice })
        EXPECT_LT (level (all, kind), level (all, bank::Kind::mix)) << bank::nameOf (kind);

    double bassRaise = 0.0;
    for (const auto* solo : { "sbass", "slowmids", "shighmids", "streble" })
    {
        const auto raise = level (measuredWith ({ { solo, 1.0f } }, true), bank::Kind::mix) - level (measuredWith ({ { solo, 1.0f } }, false), bank::Kind::mix);
        EXPECT_GT (raise, 3.0) << solo;
        if (juce::String (solo) == "sbass")
            bassRaise = raise;
        else
            EXPECT_LT (raise, bassRaise) << solo;
    }
    const auto bassSoloed = measuredWith ({ { "sbass", 1.0f } }, true);
    EXPECT_GT (level (bassSoloed, bank::Kind::mix), 0.0);
    EXPECT_GT (bassSoloed[(size_t) bank::Kind::mix].peak, 0.0);
}

// What the measures read for changes whose answer is known, so a broken measure cannot pass
// a preset: a gain moves only the level (and the sub's level with it); a hard clip lowers the
// crest factor; a first difference (rising 6 dB per octave) lifts the top and the crack against
// the middle and lowers the bottom; at another sample rate the bands stay where they are in hertz.
TEST (BankMeasures, ReadKnownChangesOfTheGroove)
{
    const auto dry = material::groove (1);
    const auto changed = [&] (auto change)
    {
        juce::AudioBuffer<float> wet (dry);
        for (int ch = 0; ch < wet.getNumChannels(); ++ch)
            change (wet.getWritePointer (ch), dry.getReadPointer (ch), wet.getNumSamples());
        return bank::measure (dry, wet, material::sampleRate);
    };

    const auto half = changed ([] (float* out, const float* in, int n) { for (int i = 0; i < n; ++i) out[i] = 0.5f * in[i]; });
    EXPECT_NEAR (half.level, -6.02, 0.01);
    EXPECT_NEAR (half.sub, -6.02, 0.01);
    EXPECT_NEAR (half.peak, -3.0 - 6.02, 0.02);
    for (auto m : { bank::Measure::highs, bank::Measure::lows, bank::Measure::crest, bank::Measure::crack })
        EXPECT_NEAR (half[m], 0.0, 0.01) << bank::nameOf (m);

    const auto clipped = changed ([] (float* out, const float* in, int n) { for (int i = 0; i < n; ++i) out[i] = juce::jlimit (-0.2f, 0.2f, in[i]); });
    EXPECT_LT (clipped.crest, -3.0);
    EXPECT_NEAR (clipped.peak, 20.0 * std::log10 (0.2), 0.01);

    const auto differenced = changed ([] (float* out, const float* in, int n) { for (int i = 1; i < n; ++i) out[i] = in[i] - in[i - 1]; });
    EXPECT_GT (differenced.highs, 6.0);
    EXPECT_LT (differenced.lows, -12.0);
    EXPECT_GT (differenced.crack, 6.0);
    EXPECT_LT (differenced.sub, differenced.level - 6.0);

    // A band's edges are in hertz at any rate: a tone at 4 kHz, sampled at 22.05 kHz, turned up
    // 6 dB inside a groove-less piece of noise moves the crack, and one at 8 kHz the top.
    for (const auto& [hz, rate, measure] : { std::tuple { 4000.0, 22050.0, bank::Measure::crack }, std::tuple { 8000.0, 22050.0, bank::Measure::highs },
                                             std::tuple { 4000.0, 96000.0, bank::Measure::crack }, std::tuple { 60.0, 96000.0, bank::Measure::sub } })
    {
        juce::Random random (7);
        juce::AudioBuffer<float> noise (2, (int) rate), lifted (2, (int) rate);
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            const auto tone = 0.05f * (float) std::sin (6.283185307179586 * hz * i / rate);
            const auto base = 0.1f * (random.nextFloat() - 0.5f);
            for (int ch = 0; ch < 2; ++ch)
            {
                noise.setSample (ch, i, base + tone);
                lifted.setSample (ch, i, base + 2.0f * tone);
            }
        }
        const auto f = bank::measure (noise, lifted, rate);
        EXPECT_GT (f[measure], 1.0) << hz << " Hz at " << rate << " Hz: " << bank::nameOf (measure);
    }
}

// A band the dry piece holds (almost) nothing in gives no figure: a pure sub line has no top to
// brighten nor crack to sharpen, and an aim about those is not judged on it, while its sub is; on
// the synthesised material every band is there to be measured.
TEST (BankMeasures, ReadNoFigureOfABandTheDryPieceHoldsNothingIn)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> sine (2, (int) rate), clipped (2, (int) rate);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = 0.8f * (float) std::sin (juce::MathConstants<double>::twoPi * 50.0 * i / rate);
            sine.setSample (ch, i, x);
            clipped.setSample (ch, i, std::tanh (3.0f * x) / 3.0f);
        }
    const auto f = bank::measure (sine, clipped, rate);
    EXPECT_FALSE (f.measurable (bank::Measure::highs));
    EXPECT_FALSE (f.measurable (bank::Measure::crack));
    EXPECT_TRUE (f.measurable (bank::Measure::sub));
    for (auto m : { bank::Measure::level, bank::Measure::crest, bank::Measure::peak })
        EXPECT_TRUE (f.measurable (m)) << bank::nameOf (m);

    const bank::Corpus one { { bank::Kind::bass, "sine", false, rate, sine } };
    const auto verdicts = bank::judge ({ { bank::Measure::highs, bank::Kind::bass, 100.0, 200.0 }, { bank::Measure::sub, bank::Kind::bass, -100.0, 100.0 } },
                                       one, { f });
    ASSERT_EQ (verdicts.size(), 1u);
    EXPECT_EQ (verdicts[0].aim.measure, bank::Measure::sub);
    EXPECT_TRUE (verdicts[0].held);

    for (const auto& piece : bank::syntheticCorpus())
        EXPECT_EQ (bank::measure (piece.audio, piece.audio, piece.sampleRate).empty, 0u) << piece.name;
}

// Material as users bring it: any rate, mono or stereo, in the kinds' folders; files elsewhere
// and files that are not audio are left alone, and a file named as held out is marked so.
TEST (BankMaterial, ReadsEachKindsFolderAtItsOwnRate)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const auto write = [] (const juce::File& file, int channels, double rate, float value)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::AudioBuffer<float> audio (channels, 1000);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), value * (float) (ch + 1), 1000);
        ASSERT_TRUE (qorbtest::writeAudio (file, audio, rate, 16));
    };
    write (folder.getChildFile ("bass/line.wav"), 1, 22050.0, 0.25f);
    write (folder.getChildFile ("mix/held-out-song.wav"), 2, 96000.0, 0.25f);
    write (folder.getChildFile ("other/song.wav"), 2, 44100.0, 0.25f);
    ASSERT_TRUE (folder.getChildFile ("mix/notes.txt").replaceWithText ("not audio"));

    juce::String error;
    const auto corpus = bank::readMaterial (folder, error);
    ASSERT_EQ (corpus.size(), 2u) << error;
    EXPECT_EQ (corpus[0].kind, bank::Kind::mix);
    EXPECT_EQ (corpus[0].name, "held-out-song.wav");
    EXPECT_TRUE (corpus[0].heldOut);
    EXPECT_EQ (corpus[0].sampleRate, 96000.0);
    EXPECT_NEAR (corpus[0].audio.getSample (1, 500), 0.5f, 1.0e-3f);
    EXPECT_EQ (corpus[1].kind, bank::Kind::bass);
    EXPECT_FALSE (corpus[1].heldOut);
    EXPECT_EQ (corpus[1].sampleRate, 22050.0);
    ASSERT_EQ (corpus[1].audio.getNumChannels(), 2);
    EXPECT_NEAR (corpus[1].audio.getSample (1, 500), 0.25f, 1.0e-3f); // mono plays on both sides
    EXPECT_TRUE (bank::readMaterial (folder.getChildFile ("other"), error).empty());
}
} // namespace

// qorb-bank on material a user brings: one line per aim and file, and an exit status that says
// whether every aim held. The groove keeps every preset clean; the same groove pushed 3 dB over
// full scale (a float file) cannot keep its peaks under 0 dBFS through any preset.
TEST (BankTool, PrintsALinePerAimAndFileAndFailsWhenOneIsMissed)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const auto& groove = bank::syntheticCorpus()[0].audio;
    for (const auto& [name, gain] : { std::pair { "clean", 1.0f }, std::pair { "over", 1.414f * 1.414f } })
    {
        const auto file = folder.getChildFile (name).getChildFile ("mix/groove.wav");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::AudioBuffer<float> audio (groove);
        audio.applyGain (gain);
        ASSERT_TRUE (qorbtest::writeAudio (file, audio, material::sampleRate, 32));
    }

    const Settings settings;
    size_t mixAims = 0;
    for (const auto& preset : bank::factoryPresets())
    {
        juce::String error;
        for (const auto& aim : bank::aimsOf (preset, bank::stateOf (preset, settings, error), settings))
            mixAims += aim.on == bank::Kind::mix ? 1 : 0;
    }
    for (const auto* name : { "clean", "over" })
    {
        SCOPED_TRACE (name);
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { QORB_BANK_TOOL, "--material", folder.getChildFile (name).getFullPathName(),
                                                     folder.getChildFile (name).getChildFile ("tables").getFullPathName() }));
        const auto output = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (600000);
        size_t lines = 0, missed = 0;
        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto fields = juce::StringArray::fromTokens (line, "|", "");
            if (fields.size() != 5)
                continue;
            ++lines;
            EXPECT_EQ (fields[1].trim(), "mix") << line;
            EXPECT_EQ (fields[2].trim(), "groove.wav") << line;
            EXPECT_TRUE (fields[4].trim() == "held" || fields[4].trim() == "missed") << line;
            missed += fields[4].trim() == "missed" ? 1u : 0u;
        }
        EXPECT_EQ (lines, mixAims) << output;
        EXPECT_EQ (tool.getExitCode(), missed == 0 ? 0u : 1u);
        EXPECT_EQ (missed == 0, juce::String (name) == "clean") << output;
        EXPECT_TRUE (folder.getChildFile (name).getChildFile ("tables/presets.md").existsAsFile());
    }
}

// The gain compensation on the synthesised material, where the recordings cannot be made: pink
// noise hardly fills the Bass band, so its drive is hardly compensated and bass-heavy material
// comes out louder; with every band driven hard the voice comes out quietest; a soloed band is raised, the Bass most,
// and can end up louder than the whole mix and peak above full scale.
TEST (Compensation, DoesWhatTheManualSaysOfIt)
{
    const Settings settings;
    const auto measured = [&] (std::vector<std::pair<const char*, float>> values, bool agc)
    {
        auto state = settings.defaultState();
        for (const auto& [id, value] : values)
            Settings::store (state, id, value);
        Settings::store (state, "agc", agc ? 1.0f : 0.0f);
        return bank::measure (state, bank::syntheticCorpus());
    };
    // The synthesised corpus holds one piece of each kind, in the kinds' order: the groove, its
    // drums, its bass line and the sung line.
    const auto level = [] (const bank::Measured& m, bank::Kind on) { return m[(size_t) on].level; };

    const auto bassOn = measured ({ { "bassdrive", 100.0f } }, true), bassOff = measured ({ { "bassdrive", 100.0f } }, false);
    EXPECT_LT (std::abs (level (bassOn, bank::Kind::mix) - level (bassOff, bank::Kind::mix)), 1.0);
    EXPECT_GT (level (bassOn, bank::Kind::drums), 1.0);

    const auto all = measured ({ { "bassdrive", 100.0f }, { "lowmiddrive", 100.0f }, { "highmiddrive", 100.0f }, { "trebledrive", 100.0f } }, true);
    EXPECT_LT (level (all, bank::Kind::voice), level (all, bank::Kind::mix));
    EXPECT_LT (level (all, bank::Kind::voice), level (all, bank::Kind::drums));

    double bassRaise = 0.0;
    for (const auto* solo : { "sbass", "slowmids", "shighmids", "streble" })
    {
        const auto raise = level (measured ({ { solo, 1.0f } }, true), bank::Kind::mix) - level (measured ({ { solo, 1.0f } }, false), bank::Kind::mix);
        EXPECT_GT (raise, 3.0) << solo;
        if (juce::String (solo) == "sbass")
            bassRaise = raise;
        else
            EXPECT_LT (raise, bassRaise) << solo;
    }
    const auto bassSoloed = measured ({ { "sbass", 1.0f } }, true);
    EXPECT_GT (level (bassSoloed, bank::Kind::mix), 0.0); // louder than the whole mix
    EXPECT_GT (bassSoloed[(size_t) bank::Kind::mix].peak, 0.0);
}
