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

    /** The grid at the display's scale (its pixels per unit), as `paint` draws it. */
    void paintGrid (juce::Graphics& g, float physicalScale) const;
    /** Set by an owner that draws the grid itself, once, into a backdrop cached behind this
        display: blending the mostly clear grid picture on every frame was the display's
        largest cost. */
    bool gridDrawnBehind = false;

    float bandEdges[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    juce::Image gridImage;
    /** The grid resampled once to the component's own size: blitting the double-size image
        through a resampler on every frame cost about eight times as much. */
    juce::Image gridAtSize;
    juce::Path spectrumPath;
    juce::Rectangle<float> plotBounds;

private:
    /** The four bands' tints at the display's pixel size, drawn again only when an edge, a
        band's strength, the size or the scale moved. */
    void updateTintLayer (float physicalScale);
    juce::Image tintLayer;
    float tintLayerKey[11] {};
    Analyser<float>& analyser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyserComponent)
};
