// Any bytes as a saved state or preset file: never a crash, and a rejected blob changes nothing.
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"

namespace
{
juce::MemoryBlock stateOf (TollvikAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

TollvikAudioProcessor& processor()
{
    // Kept for the life of the process: the framework's own statics go first at exit.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new TollvikAudioProcessor();
    juce::ignoreUnused (init);
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    const auto before = stateOf (p);
    const auto nameBefore = p.presetName.toString();
    p.setStateInformation (data, (int) size);
    const auto after = stateOf (p);

    auto accepted = size > 0 && isCompleteValueTreeStream (data, size);
    if (accepted)
        accepted = juce::ValueTree::readFromData (data, size).getType().toString() == "QORB";

    if (! accepted && (before != after || p.presetName.toString() != nameBefore))
        __builtin_trap(); // a rejected blob must leave every parameter and the preset name alone

    if (accepted)
    {
        // What was taken is recalled exactly.
        p.setStateInformation (after.getData(), (int) after.getSize());
        if (stateOf (p) != after)
            __builtin_trap();
    }
    return 0;
}
