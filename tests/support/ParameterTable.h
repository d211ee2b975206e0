/*
 * Holds the expected id, name, range and default of each parameter as a table in host order, and
 * gives the text expected for a stepped parameter's value. A test can walk the rows, compare them
 * with the live parameters, and pass an id with a whole value to expectedValueText. That function
 * picks a name list by id and uses the value as its index, so these lists must stay in value
 * order, starting at zero.
 */
#pragma once

#include <string>
#include <string_view>

#include "support/ModeNames.h"

// The host-visible parameter set, in host order, as the product documents it.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    // True for the stepped parameters, whose values have names; false for the continuous ones.
    bool isInt;
    // In the parameter's own units, not normalised: input runs from -64 to 24 and starts at 0.
    float minimum, maximum, defaultValue;
};

// Row order is part of the expectation. Look rows up by id, since "power" and "hardness" share the
// name "Power".
inline constexpr ExpectedParameter expectedParameters[] = {
    { "power", "Power", true, 0, 1, 1 },
    { "agc", "ACG", true, 0, 1, 1 },
    { "input", "Input", false, -64, 24, 0 },
    { "output", "Output", false, -64, 24, 0 },
    { "hardness", "Power", true, 0, 2, 0 },
    { "bassdrive", "Bass Drive", false, 0, 100, 0 },
    { "bassmix", "Bass Mix", false, 0, 100, 100 },
    { "lowmiddrive", "Low Mid Drive", false, 0, 100, 0 },
    { "lowmidmix", "Low Mid Mix", false, 0, 100, 100 },
    { "highmiddrive", "High Mid Drive", false, 0, 100, 0 },
    { "highmidmix", "High Mid Mix", false, 0, 100, 100 },
    { "trebledrive", "Treble Drive", false, 0, 100, 0 },
    { "treblemix", "Treble Mix", false, 0, 100, 100 },
    { "crossover1", "Crossover 1", false, 0, 1, 0.25f },
    { "crossover2", "Crossover 2", false, 0, 1, 0.5f },
    { "crossover3", "Crossover 3", false, 0, 1, 0.75f },
    { "onbass", "On Bass", true, 0, 1, 1 },
    { "onlowmids", "On Low Mids", true, 0, 1, 1 },
    { "onhighmids", "On High Mids", true, 0, 1, 1 },
    { "ontreble", "On Treble", true, 0, 1, 1 },
    { "sbass", "Solo Bass", true, 0, 1, 0 },
    { "slowmids", "Solo Low Mids", true, 0, 1, 0 },
    { "shighmids", "Solo High Mids", true, 0, 1, 0 },
    { "streble", "Solo Treble", true, 0, 1, 0 },
    { "mbass", "Mute Bass", true, 0, 1, 0 },
    { "mlowmids", "Mute Low Mids", true, 0, 1, 0 },
    { "mhighmids", "Mute High Mids", true, 0, 1, 0 },
    { "mtreble", "Mute Treble", true, 0, 1, 0 },
    { "mode1", "Mode 1", true, 0, qorbmodes::count - 1, 0 },
    { "mode2", "Mode 2", true, 0, qorbmodes::count - 1, 0 },
    { "mode3", "Mode 3", true, 0, qorbmodes::count - 1, 0 },
    { "mode4", "Mode 4", true, 0, qorbmodes::count - 1, 0 },
    { "os", "Oversampling", true, 0, 4, 0 },
};

// What hosts show for each value of the stepped parameters, lowest first: every one by name
// (the modes' in support/ModeNames.h).
inline const char* const expectedOversamplingNames[] = { "Off", "2x", "4x", "8x", "16x" };
inline const char* const expectedHardnessNames[] = { "Soft", "Medium", "Hard" };
inline const char* const expectedSwitchNames[] = { "Off", "On" };

// The value is not range-checked: it must lie within the row's minimum and maximum.
inline std::string expectedValueText (std::string_view id, int value)
{
    // A prefix test, as rfind from position 0 can match only at the start: "mode3" with 7 gives
    // "Rectify", while "mbass" falls through.
    if (id.rfind ("mode", 0) == 0)
        return expectedModeNames[value];
    if (id == "os")
        return expectedOversamplingNames[value];
    if (id == "hardness")
        return expectedHardnessNames[value];
    // Any other id lands here, even a continuous one such as "input", so pass only stepped ids.
    return expectedSwitchNames[value];
}
