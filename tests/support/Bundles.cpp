/*
 * Each path macro becomes one juce::File, built on the first call and reused.
 */
#include "support/Bundles.h"

const juce::File& qorbtest::vst3Bundle()
{
    static const juce::File bundle (QORB_VST3_BUNDLE);
    return bundle;
}

const juce::File& qorbtest::lv2Bundle()
{
    static const juce::File bundle (QORB_LV2_BUNDLE);
    return bundle;
}
