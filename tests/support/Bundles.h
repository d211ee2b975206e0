#pragma once

// The plug-ins this build made, which the tests load and no other copy, and the identity hosts
// know the LV2 by.
#include <juce_core/juce_core.h>

namespace qorbtest
{
const juce::File& vst3Bundle();
const juce::File& lv2Bundle();

/** The LV2's URI as hosts store it in their projects, written out here rather than taken from
    the build, so that a change of it fails the tests. */
inline constexpr const char* lv2Uri = "https://7rq2.audio/plugins/qorb";
} // namespace qorbtest
