/*
 * Turns parameter values into display text and typed text back into values, one rule per unit.
 * Reading first splits the leading number from its suffix, then accepts it only if the suffix
 * suits the unit. Crossover values are positions on a logarithmic frequency axis, so they are
 * converted in both directions.
 */
#include "ValueTexts.h"

#include "dsp/FrequencyAxis.h"

#include <cmath>
#include <cstdlib>

namespace valuetexts
{
namespace
{
/** The leading number of a text and what follows it, trimmed; nothing when it has none. */
std::optional<std::pair<double, juce::String>> splitNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const auto number = std::strtod (utf8.c_str(), &end);
    // strtod leaves end at the start when it finds no number. It also accepts "inf" and "nan", and
    // overflows to infinity, hence the finite check.
    if (end == utf8.c_str() || ! std::isfinite (number))
        return {};
    return std::pair { number, juce::String (end).trim() };
}
} // namespace

Unit unitNamed (const juce::String& attribute)
{
    if (attribute == "dB")
        return Unit::decibels;
    if (attribute == "%")
        return Unit::percent;
    if (attribute == "Hz")
        return Unit::crossoverHz;
    // Matching is case-sensitive, so "db" also ends here.
    return Unit::none;
}

juce::String textFor (Unit unit, float value)
{
    switch (unit)
    {
        case Unit::decibels:
            return juce::String (value, 1) + " dB";
        case Unit::percent:
            return juce::String (value, 1) + " %";
        case Unit::crossoverHz:
        {
            const auto hz = qorbaxis::hzAt (value);
            if (hz < 1000.0f)
                return juce::String (juce::roundToInt (hz)) + " Hz";
            // 3620 Hz reads "3.62 kHz", 12500 Hz "12.5 kHz".
            return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
        }
        case Unit::none:
            break;
    }
    return juce::String (value, 2);
}

std::optional<float> valueFor (Unit unit, const juce::String& text)
{
    const auto split = splitNumber (text);
    if (! split)
        return {};
    const auto [number, rest] = *split;
    // "K Hz" becomes "khz".
    const auto suffix = rest.toLowerCase().removeCharacters (" ");

    switch (unit)
    {
        case Unit::decibels:
            if (suffix.isEmpty() || suffix == "db")
                return (float) number;
            return {};
        case Unit::percent:
            if (suffix.isEmpty() || suffix == "%")
                return (float) number;
            return {};
        case Unit::crossoverHz:
        {
            double hz = 0.0;
            if (suffix == "hz")
                hz = number;
            else if (suffix == "khz" || suffix == "k")
                hz = number * 1000.0;
            else if (suffix.isEmpty())
                return (float) number; // a position
            else
                return {};
            // Zero and negative frequencies have no logarithm.
            if (! (hz > 0.0))
                return {};
            // lowestHz gives 0, and each doubling adds 1 / octaves. The result is not clamped, so
            // lower frequencies give negative positions.
            return (float) (std::log2 (hz / qorbaxis::lowestHz) / qorbaxis::octaves);
        }
        case Unit::none:
            if (suffix.isEmpty())
                return (float) number;
            return {};
    }
    return {};
}
} // namespace valuetexts
