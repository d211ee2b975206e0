#pragma once

#include <juce_dsp/juce_dsp.h>

/** The unprocessed input, delayed to stay in time with the processed output: what a host bypass
    and the power switch play. It remembers the newest input of every block, processed or not, so
    the moment it takes over it plays the input of the last `delay` samples, never audio left from
    the last time it played. Sized once, off the audio thread, for the longest delay any
    oversampling choice has; nothing allocates or locks on the audio thread. */
class DryLine
{
public:
    /** Not for the audio thread: room for `longestDelay` samples behind blocks of up to
        `maximumBlock` samples (longer blocks are taken in pieces), history cleared. */
    void prepare (int numChannels, int longestDelay, int maximumBlock);

    /** Forgets all history. */
    void clear();

    /** The longest delay it was prepared for. */
    int longestDelay() const { return longest; }

    /** Audio thread: keeps the block's input as history (call it for every block the line does
        not play). */
    void remember (const juce::dsp::AudioBlock<float>& block);

    /** Audio thread: replaces the block, in place, with its input `delay` samples earlier (at most
        the prepared longest delay), and keeps the block's input as history. */
    void play (const juce::dsp::AudioBlock<float>& block, int delay);

private:
    void write (const juce::dsp::AudioBlock<float>& block);

    juce::AudioBuffer<float> ring;
    int length = 0, position = 0, longest = 0, piece = 1;
};
