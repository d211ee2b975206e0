// Any text as the parameter document: the reader builds what it can and never crashes.
#include "modules/GearProcessor.h"
#include "modules/ParameterManager.h"

namespace
{
// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF). The framework's
// own check lets overlong sequences through, and its string constructor then miscounts them.
bool isStrictUtf8 (const uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const auto c = d[i];
        size_t length = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        if (length == 0 || i + length > n || c == 0)
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((d[i + k] & 0xc0) != 0x80)
                return false;
        if ((c == 0xe0 && d[i + 1] < 0xa0) || (c == 0xed && d[i + 1] > 0x9f) || (c == 0xf0 && d[i + 1] < 0x90)
            || (c == 0xf4 && d[i + 1] > 0x8f))
            return false;
        i += length;
    }
    return true;
}
} // namespace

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
