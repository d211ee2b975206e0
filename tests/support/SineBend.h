#pragma once

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

/** A sine at -6 dBFS played block by block through something, and how sharply what comes out
    bends: the largest second difference |y[i] - 2 y[i-1] + y[i-2]| of channel 0, carried from one
    block to the next. */
struct SineBend
{
    double hz = 100.0, rate = 48000.0;
    long position = 0;
    float previous[2] = { 0.0f, 0.0f };

    /** Fills every channel of `audio` with the sine's next samples. */
    void fill (juce::AudioBuffer<float>& audio)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                audio.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) (position + i) / rate));
        position += audio.getNumSamples();
    }

    /** The largest second difference over channel 0 of `audio`, which follows what came before. */
    double bend (const juce::AudioBuffer<float>& audio)
    {
        double largest = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto x = audio.getSample (0, i);
            largest = std::max (largest, (double) std::abs (x - 2.0f * previous[1] + previous[0]));
            previous[0] = previous[1];
            previous[1] = x;
        }
        return largest;
    }
};
