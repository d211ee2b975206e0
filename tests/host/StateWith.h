#pragma once

#include "Settings.h"

#include <initializer_list>
#include <utility>

/** Settings in the product's own units, written as a preset is: the same bytes go to both formats. */
inline juce::MemoryBlock stateWith (std::initializer_list<std::pair<const char*, float>> values)
{
    Settings settings;
    auto state = settings.defaultState();
    for (const auto& [id, value] : values)
        Settings::store (state, id, value);
    return Settings::writeState (state);
}
