#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qorbtest
{
/** What the processor (the product itself, or a hosted plug-in) saves now, as a host asks for it. */
juce::MemoryBlock stateOf (juce::AudioProcessor& processor);
} // namespace qorbtest
