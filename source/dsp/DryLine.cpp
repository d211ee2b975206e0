/*
 * Keeps each channel's recent input in a ring and plays it back late. `position`, the next slot to
 * write, is shared by the channels and moves once per write. Each block goes to either `remember`
 * or `play`, since both store it.
 */
#include "DryLine.h"

void DryLine::prepare (int numChannels, int longestDelay, int maximumBlock)
{
    longest = juce::jmax (0, longestDelay);
    piece = juce::jmax (1, maximumBlock);
    // The newest piece and the delay before it.
    length = longest + piece;
    ring.setSize (juce::jmax (1, numChannels), length);
    clear();
}

void DryLine::clear()
{
    ring.clear();
    position = 0;
}

void DryLine::write (const juce::dsp::AudioBlock<float>& block)
{
    // Only the newest samples can ever be played.
    const auto numSamples = (int) block.getNumSamples();
    const auto keep = juce::jmin (numSamples, length);
    const auto skip = numSamples - keep;
    // What fits before the ring's end; the rest wraps to slot 0. With length 12, position 10 and
    // keep 4, two samples go to each side.
    const auto first = juce::jmin (keep, length - position);
    for (int ch = 0; ch < juce::jmin ((int) block.getNumChannels(), ring.getNumChannels()); ++ch)
    {
        const auto* in = block.getChannelPointer ((size_t) ch);
        auto* r = ring.getWritePointer (ch);
        std::copy (in + skip, in + skip + first, r + position);
        std::copy (in + skip + first, in + numSamples, r);
    }
    position = (position + keep) % length;
}

void DryLine::remember (const juce::dsp::AudioBlock<float>& block)
{
    // Before `prepare` the length is 0, and the modulo in `write` would divide by zero.
    if (length > 0)
        write (block);
}

void DryLine::play (const juce::dsp::AudioBlock<float>& block, int delay)
{
    if (length <= 0)
        return;
    delay = juce::jlimit (0, longest, delay);
    const auto numSamples = (int) block.getNumSamples();
    const auto channels = juce::jmin ((int) block.getNumChannels(), ring.getNumChannels());
    for (int done = 0; done < numSamples; done += piece)
    {
        const auto n = juce::jmin (piece, numSamples - done);
        const auto part = block.getSubBlock ((size_t) done, (size_t) n);
        // The piece goes in first; what is played starts `delay` samples before it.
        write (part);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* r = ring.getReadPointer (ch);
            auto* out = part.getChannelPointer ((size_t) ch);
            // `n + delay` is at most `length`, so one added `length` lifts any negative start:
            // with length 12, position 2, n 4 and delay 8, -10 becomes 2, the oldest sample.
            auto read = ((position - n - delay) % length + length) % length;
            for (int i = 0; i < n; ++i)
            {
                out[i] = r[read];
                if (++read == length)
                    read = 0;
            }
        }
    }
}
