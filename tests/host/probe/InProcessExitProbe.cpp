// qorb-exit-probe: a host that links the plug-in's code, plays a few instances and returns from
// main without destroying them, as scanners and hosts do at exit. Its exit status is the test.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

// Held where a leak checker still sees them at exit: never destroyed, but not lost either.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
juce::AudioProcessor* instances[16] = {};

int main (int argc, char** argv)
{
    const auto count = std::min (16, argc > 1 ? std::atoi (argv[1]) : 6);
    // Never shut down: the framework stays as a host leaves it at exit.
    framework = new juce::ScopedJuceInitialiser_GUI();
    juce::MidiBuffer midi;
    juce::Random rng (7);
    for (int i = 0; i < count; ++i)
    {
        auto* plugin = instances[i] = createPluginFilter(); // never deleted
        plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 512);
        for (int b = 0; b < 200; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 512; ++s)
                    audio.setSample (ch, s, 0.5f * (rng.nextFloat() - 0.5f));
            // A change now and then keeps the calibration thread at work up to the end.
            if (b % 20 == 0)
                plugin->getParameters()[5 + i % 4]->setValueNotifyingHost (rng.nextFloat());
            plugin->processBlock (audio, midi);
        }
    }
    std::cout << "returning with " << count << " instances alive" << std::endl;
    return 0;
}
