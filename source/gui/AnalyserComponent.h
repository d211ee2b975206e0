#pragma once

#include <optional>
#include <vector>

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

    /** Takes the analyser's newest spectrum and repaints what it changes: everything when
        `tintsMoved`, else only the columns' spans between the outline on screen and the new
        one. Below both outlines and above both the picture stays the same, and a quiet
        spectrum moves a few pixels a frame. Every paint draws the spectrum last taken here
        (or, before the first, the newest), so a repaint of any region matches the rest. */
    void refresh (bool tintsMoved);
    /** What `refresh (false)` repaints: where the spectrum last taken differs from the one
        last painted (everything before the first paint). */
    juce::RectangleList<int> spectrumChange() const;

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
    void takeSpectrum();
    using Spans = std::vector<std::optional<juce::Range<float>>>;
    /** The outline's vertical extent in each column of `columnWidth` pixels, none where no
        part of it lies. */
    static constexpr int columnWidth = 24;
    static Spans columnSpans (const juce::Path& outline, int width, int height);
    juce::Path outline;           // the rounded outline of the spectrum last taken
    Spans outlineSpans;           // its extent per column, flattened once per spectrum taken
    Spans paintedSpans;           // the same for the outline last painted
    bool painted = false;
    bool taken = false;
    juce::Image tintLayer;
    juce::Rectangle<int> tintArea; // where the tints have any colour, in the display's units
    float tintLayerKey[11] {};
    Analyser<float>& analyser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyserComponent)
};
