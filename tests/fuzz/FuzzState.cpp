// Any bytes as a saved state or preset file: never a crash, and a rejected blob changes nothing.
#include "FuzzTarget.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "support/SavedState.h"

namespace
{
using qorbtest::stateOf;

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
        // Whatever was taken is recalled: saving and loading again gives the same settings.
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        const auto name = p.presetName.toString();
        p.setStateInformation (after.getData(), (int) after.getSize());
        for (int i = 0; i < p.getParameters().size(); ++i)
            if (p.getParameters()[i]->getValue() != values[(size_t) i] || ! std::isfinite (values[(size_t) i]))
                __builtin_trap();
        if (p.presetName.toString() != name)
            __builtin_trap();
    }
    return 0;
}
