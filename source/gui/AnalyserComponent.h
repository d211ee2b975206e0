#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Analyser.h"

/** The spectrum display: the averaged spectrum as an outline over a cached grid, with each
    band tinted under the outline by its drive and mix. */
class AnalyserComponent : public juce::Component
{
public:
    explicit AnalyserComponent (Analyser<float>& source);
    ~AnalyserComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void drawFreqLines (juce::Graphics& g, juce::Rectangle<float> r);
    void paintDecibelLines (juce::Graphics& g, juce::Rectangle<float> r);

    float bandEdges[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    juce::Image gridImage;
    /** The grid resampled once to the component's own size: blitting the double-size image
        through a resampler on every frame cost about eight times as much. */
    juce::Image gridAtSize;
    juce::Path spectrumPath;
    juce::Rectangle<float> plotBounds;

private:
    Analyser<float>& analyser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyserComponent)
};
