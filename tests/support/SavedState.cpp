/*
 * Returns a processor's getStateInformation output in a block the caller owns.
 */
#include "support/SavedState.h"

juce::MemoryBlock qorbtest::stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
