// The factory bank does what the manual says it does: every preset is played on the groove, its
// drums and a sung line, held to the aims the manual states for it and to a clean level, and the
// manual's table is exactly what those renders measure.
#include <gtest/gtest.h>

#include <cmath>

#include "BankMeasure.h"
#include "Material.h"

namespace
{
class FactoryBank : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        settings = std::make_unique<Settings>();
        measured = std::make_unique<std::vector<bank::Measured>>();
        for (const auto& preset : bank::factoryPresets())
        {
            juce::String error;
            const auto state = bank::stateOf (preset, *settings, error);
            ASSERT_TRUE (state.isValid()) << preset.name << ": " << error;
            measured->push_back (bank::measure (state));
        }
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
    ASSERT_EQ (measured->size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].name);
        // A preset with nothing measured to say would be a name only.
        EXPECT_FALSE (presets[i].aims.empty());
        for (const auto& aim : presets[i].aims)
        {
            const auto value = (*measured)[i][(size_t) aim.on][aim.measure];
            EXPECT_GE (value, aim.atLeast) << bank::describe (aim, (*measured)[i]);
            EXPECT_LE (value, aim.atMost) << bank::describe (aim, (*measured)[i]);
        }
        for (auto m : bank::materials)
        {
            const auto& f = (*measured)[i][(size_t) m];
            EXPECT_LE (std::abs (f.level), 2.0) << "level on the " << bank::nameOf (m);
            EXPECT_LE (f.peak, -0.5) << "peak on the " << bank::nameOf (m);
        }
    }
}

/** What the manual holds between the markers qorb-bank's file of that name goes between. */
juce::String inManual (const juce::String& file)
{
    const auto manual = juce::File (QORB_SOURCE_DIR "/docs/MANUAL.md").loadFileAsString();
    const auto begin = "<!-- qorb-bank " + file + ": begin -->\n", end = "<!-- qorb-bank " + file + ": end -->";
    EXPECT_TRUE (manual.contains (begin) && manual.contains (end)) << file;
    return manual.fromFirstOccurrenceOf (begin, false, false).upToFirstOccurrenceOf (end, false, false);
}

TEST_F (FactoryBank, TheManualsTablesAreWhatTheRendersMeasure)
{
    EXPECT_EQ (inManual ("limiters.md"), bank::limiterComparison (*settings));
    EXPECT_EQ (inManual ("compensation.md"), bank::compensationTable (*settings));
    const auto presets = inManual ("presets.md");
    EXPECT_EQ (presets, bank::table (*settings, *measured));

    // One row per preset: a name is never read as two, nor two presets as one.
    for (const auto& preset : bank::factoryPresets())
    {
        const auto row = "\n| " + juce::String (preset.name) + " |";
        EXPECT_TRUE (presets.contains (row)) << preset.name;
        EXPECT_EQ (presets.indexOf (row), presets.lastIndexOf (row)) << preset.name;
        EXPECT_FALSE (juce::String (preset.name).containsAnyOf (",|")) << preset.name;
    }
}

// What the measures read for changes whose answer is known, so a broken measure cannot pass
// a preset: a gain moves only the level; a hard clip lowers the crest factor; a first difference
// (rising 6 dB per octave) lifts the top against the middle and lowers the bottom.
TEST (BankMeasures, ReadKnownChangesOfTheGroove)
{
    const auto dry = material::groove (1);
    const auto changed = [&] (auto change)
    {
        juce::AudioBuffer<float> wet (dry);
        for (int ch = 0; ch < wet.getNumChannels(); ++ch)
            change (wet.getWritePointer (ch), dry.getReadPointer (ch), wet.getNumSamples());
        return bank::measure (dry, wet);
    };

    const auto half = changed ([] (float* out, const float* in, int n) { for (int i = 0; i < n; ++i) out[i] = 0.5f * in[i]; });
    EXPECT_NEAR (half.level, -6.02, 0.01);
    EXPECT_NEAR (half.peak, -3.0 - 6.02, 0.02);
    for (auto m : { bank::Measure::highs, bank::Measure::lows, bank::Measure::crest })
        EXPECT_NEAR (half[m], 0.0, 0.01) << bank::nameOf (m);

    const auto clipped = changed ([] (float* out, const float* in, int n) { for (int i = 0; i < n; ++i) out[i] = juce::jlimit (-0.2f, 0.2f, in[i]); });
    EXPECT_LT (clipped.crest, -3.0);
    EXPECT_NEAR (clipped.peak, 20.0 * std::log10 (0.2), 0.01);

    const auto differenced = changed ([] (float* out, const float* in, int n) { for (int i = 1; i < n; ++i) out[i] = in[i] - in[i - 1]; });
    EXPECT_GT (differenced.highs, 6.0);
    EXPECT_LT (differenced.lows, -12.0);
}
} // namespace

// The manual's words about the gain compensation, held to renders: pink noise hardly fills the
// Bass band, so its drive is hardly compensated and bass-heavy material comes out louder; with
// every band driven hard the voice comes out quietest; a soloed band is raised, the Bass most,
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
        return bank::measure (state);
    };
    using bank::Material;
    const auto level = [] (const bank::Measured& m, Material on) { return m[(size_t) on].level; };

    const auto bassOn = measured ({ { "bassdrive", 100.0f } }, true), bassOff = measured ({ { "bassdrive", 100.0f } }, false);
    EXPECT_LT (std::abs (level (bassOn, Material::groove) - level (bassOff, Material::groove)), 1.0);
    EXPECT_GT (level (bassOn, Material::drums), 1.0);

    const auto all = measured ({ { "bassdrive", 100.0f }, { "lowmiddrive", 100.0f }, { "highmiddrive", 100.0f }, { "trebledrive", 100.0f } }, true);
    EXPECT_LT (level (all, Material::voice), level (all, Material::groove));
    EXPECT_LT (level (all, Material::voice), level (all, Material::drums));

    double bassRaise = 0.0;
    for (const auto* solo : { "sbass", "slowmids", "shighmids", "streble" })
    {
        const auto raise = level (measured ({ { solo, 1.0f } }, true), Material::groove) - level (measured ({ { solo, 1.0f } }, false), Material::groove);
        EXPECT_GT (raise, 3.0) << solo;
        if (juce::String (solo) == "sbass")
            bassRaise = raise;
        else
            EXPECT_LT (raise, bassRaise) << solo;
    }
    const auto bassSoloed = measured ({ { "sbass", 1.0f } }, true);
    EXPECT_GT (level (bassSoloed, Material::groove), 0.0); // louder than the whole mix
    EXPECT_GT (bassSoloed[(size_t) Material::groove].peak, 0.0);
}
