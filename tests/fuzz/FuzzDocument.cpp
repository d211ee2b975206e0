// Any text as the parameter document: the reader builds what it can and never crashes.
#include "FuzzTarget.h"
#include "modules/GearProcessor.h"
#include "modules/ParameterManager.h"
#include "StrictUtf8.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: the framework's own statics go first at exit.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (init);

    // The document is text: bytes that are not UTF-8 never become one.
    const std::string bytes (reinterpret_cast<const char*> (data), size);
    if (! isStrictUtf8 (data, size))
        return 0;

    ModellingDSP::ProcessorBase host;
    IronvaleGUI::ParameterManager manager (host, "QORB", juce::String::fromUTF8 (bytes.c_str()));

    // Every parameter it made must be usable: text, ranges and the saved state.
    for (auto* p : host.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            __builtin_trap();
        for (const auto v : { 0.0f, 0.37f, 1.0f })
        {
            ranged->setValueNotifyingHost (v);
            const auto denormalised = ranged->convertFrom0to1 (ranged->getValue());
            if (! std::isfinite (denormalised))
                __builtin_trap();
            ranged->getText (ranged->getValue(), 32);
        }
    }
    juce::MemoryOutputStream out;
    manager.treeState.copyState().writeToStream (out);
    return 0;
}
