#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Test material synthesised from a seed, sample-exact on every machine, at 48 kHz stereo:
    what qorb-demo writes and what the factory bank is measured on. */
namespace material
{
constexpr double sampleRate = 48000.0;

/** Drums, bass and chords at 96 bpm; peaks at -3 dBFS. */
juce::AudioBuffer<float> groove (int bars);

/** The groove's drums alone (kick, snare and hats); peaks at -6 dBFS. */
juce::AudioBuffer<float> drums (int bars);

/** The groove's bass line alone; peaks at -6 dBFS. */
juce::AudioBuffer<float> bass (int bars);

/** A sung line: a voiced source through moving vowel formants, with vibrato, breaths and
    sibilants between the phrases; centred, peaks at -6 dBFS. */
juce::AudioBuffer<float> voice (int bars);
} // namespace material
