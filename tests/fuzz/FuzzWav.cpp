// Any bytes as the embedded calibration recording: decoded or refused, never a crash or a
// huge allocation taken on the header's word.
#include "FuzzTarget.h"
#include "dsp/BrumeProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::AudioBuffer<float> buffer;
    const auto rate = readMemoryWavToBuffer (data, size, buffer);
    if (rate == 0 && buffer.getNumSamples() != 0)
        __builtin_trap();
    if ((size_t) buffer.getNumSamples() > size)
        __builtin_trap();
    return 0;
}
