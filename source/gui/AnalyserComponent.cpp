#include "AnalyserComponent.h"

#include <limits>

#include "Resources.h"

AnalyserComponent::AnalyserComponent (Analyser<float>& source) : analyser (source)
{
    setOpaque (false);
}

void AnalyserComponent::resized()
{
    const auto w = juce::jmax (1, getWidth() * 2), h = juce::jmax (1, getHeight() * 2);
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (0.176f));
        const juce::Rectangle<float> area (0.0f, 0.0f, (float) w, (float) h);
        drawFreqLines (g, area);
        paintDecibelLines (g, area);
    }
    gridImage = image;
    gridAtSize = image.rescaled (juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), juce::Graphics::highResamplingQuality);

    plotBounds = getLocalBounds().toFloat().withLeft (-3.0f);
    plotBounds.setHeight (plotBounds.getHeight() + 2.0f);
    // The outline's coordinates depend on the size: the next refresh repaints everything.
    painted = taken = false;
}

void AnalyserComponent::takeSpectrum()
{
    analyser.createPath (spectrumPath, plotBounds, qorbaxis::lowestHz);
    outline = spectrumPath.createPathWithRoundedCorners (15.0f);
    outlineSpans = columnSpans (outline, getWidth(), getHeight());
    taken = true;
}

AnalyserComponent::Spans AnalyserComponent::columnSpans (const juce::Path& path, int width, int height)
{
    Spans spans ((size_t) juce::jmax (1, (width + columnWidth - 1) / columnWidth));
    const auto lastColumn = (int) spans.size() - 1;
    for (juce::PathFlatteningIterator it (path); it.next();)
    {
        // The closing edges run below the display, the same in every outline.
        if (it.y1 > (float) height + 4.0f && it.y2 > (float) height + 4.0f)
            continue;
        const auto first = juce::jlimit (0, lastColumn, (int) std::floor (juce::jmin (it.x1, it.x2) / (float) columnWidth));
        const auto last = juce::jlimit (0, lastColumn, (int) std::floor (juce::jmax (it.x1, it.x2) / (float) columnWidth));
        const auto segment = juce::Range<float>::between (it.y1, it.y2);
        for (auto c = (size_t) first; c <= (size_t) last; ++c)
            spans[c] = spans[c].has_value() ? spans[c]->getUnionWith (segment) : segment;
    }
    return spans;
}

void AnalyserComponent::refresh (bool tintsMoved)
{
    takeSpectrum();
    if (tintsMoved || ! painted)
    {
        repaint();
        return;
    }
    for (const auto& r : spectrumChange())
        repaint (r);
}

juce::RectangleList<int> AnalyserComponent::spectrumChange() const
{
    juce::RectangleList<int> region;
    if (! painted)
    {
        region.add (getLocalBounds());
        return region;
    }
    const auto& before = paintedSpans;
    const auto& after = outlineSpans;
    // Each column from the higher outline to the lower, widened by what the 1 px stroke's and the
    // clip's antialiasing can reach.
    constexpr float margin = 3.0f;
    std::vector<juce::Rectangle<int>> columns;
    for (size_t c = 0; c < after.size(); ++c)
    {
        auto span = before[c];
        if (after[c].has_value())
            span = span.has_value() ? span->getUnionWith (*after[c]) : *after[c];
        if (! span.has_value())
            continue;
        const auto top = juce::jmax (0, (int) std::floor (span->getStart() - margin));
        const auto bottom = juce::jmin (getHeight(), (int) std::ceil (span->getEnd() + margin));
        const auto left = (int) c * columnWidth;
        if (bottom > top)
            columns.emplace_back (left, top, juce::jmin (columnWidth, getWidth() - left), bottom - top);
    }
    // A clip of many rectangles costs the renderer more, for every layer under it, than the few
    // pixels it saves: neighbours are joined, the cheapest join first, down to a handful.
    constexpr size_t mostRectangles = 4;
    const auto area = [] (juce::Rectangle<int> r) { return (long long) r.getWidth() * r.getHeight(); };
    while (columns.size() > mostRectangles)
    {
        size_t best = 0;
        auto bestGrowth = std::numeric_limits<long long>::max();
        for (size_t c = 0; c + 1 < columns.size(); ++c)
        {
            const auto growth = area (columns[c].getUnion (columns[c + 1])) - area (columns[c]) - area (columns[c + 1]);
            if (growth < bestGrowth)
            {
                bestGrowth = growth;
                best = c;
            }
        }
        columns[best] = columns[best].getUnion (columns[best + 1]);
        columns.erase (columns.begin() + (std::ptrdiff_t) best + 1);
    }
    for (const auto& r : columns)
        region.addWithoutMerging (r);
    return region;
}

void AnalyserComponent::drawFreqLines (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto width = (int) r.getWidth();
    for (int f = 10; f <= 10000; f += f < 100 ? 10 : f < 1000 ? 100 : 1000)
    {
        const auto x = (float) (int) ((std::log10 ((double) f) - 1.0) * width / 3.3010299956639813);
        g.drawLine (r.getX() + x, r.getY(), r.getX() + x, r.getBottom(), 0.99f);
    }
}

void AnalyserComponent::paintDecibelLines (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto height = (int) r.getHeight();
    const auto half = height / 2;
    for (int v : { -18, -12, -6, -3, 0, 3, 6, 12, 18, 24, 30 })
    {
        const auto y = v == 0 ? half : v > 0 ? (v + 24) * half / 24 : half + (height - half) * v / 24;
        g.drawLine (r.getX(), r.getY() + (float) y, r.getRight(), r.getY() + (float) y, 0.99f);
    }
}

void AnalyserComponent::paintGrid (juce::Graphics& g, float physicalScale) const
{
    // On a high-density display the double-size grid is drawn as it is, at full sharpness.
    if (std::abs (physicalScale - 1.0f) < 0.01f && gridAtSize.isValid())
        g.drawImageAt (gridAtSize, 0, 0);
    else
        g.drawImage (gridImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void AnalyserComponent::paint (juce::Graphics& g)
{
    if (! taken)
        takeSpectrum();
    const auto& rounded = outline;
    paintedSpans = outlineSpans;
    painted = true;
    g.setColour (juce::Colour (102, 108, 109));
    g.strokePath (rounded, juce::PathStrokeType (1.0f));

    if (! gridDrawnBehind)
        paintGrid (g, g.getInternalContext().getPhysicalPixelScaleFactor());

    bandEdges[0] = 0.0f;
    for (int i = 0; i < 3; ++i)
        bandEdges[i + 1] = analyser.crossoverPositions[i];
    bandEdges[4] = (float) getWidth();

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateTintLayer (scale);
    // A clear pixel of the tints leaves what is under it as it was, and even the faintest
    // tints (every band at its least drive) are clear in their lower half: clipping to where
    // they have colour first spares the outline's clip, the costlier one, those rows.
    if (tintLayer.isValid() && ! tintArea.isEmpty() && g.reduceClipRegion (tintArea) && g.reduceClipRegion (rounded))
        IronvaleGUI::Resources::drawPicture (g, tintLayer, 1.0f / scale, 1.0f / scale);
}

void AnalyserComponent::updateTintLayer (float scale)
{
    float alphas[4];
    auto any = false;
    for (int band = 0; band < 4; ++band)
    {
        alphas[band] = 0.5f * analyser.bandDriveLevels[band] * analyser.bandMixLevels[band];
        any = any || alphas[band] > 0.0f;
    }
    const float key[] = { bandEdges[1], bandEdges[2], bandEdges[3], bandEdges[4], alphas[0], alphas[1], alphas[2], alphas[3],
                          (float) getWidth(), (float) getHeight(), scale };
    if (! any)
    {
        tintLayer = {};
        return;
    }
    if (tintLayer.isValid() && std::equal (std::begin (key), std::end (key), std::begin (tintLayerKey)))
        return;
    std::copy (std::begin (key), std::end (key), std::begin (tintLayerKey));

    const auto w = juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)), h = juce::jmax (1, juce::roundToInt ((float) getHeight() * scale));
    tintLayer = juce::Image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (tintLayer);
        g.addTransform (juce::AffineTransform::scale (scale));
        const auto base = juce::Colour (0xff16b2c9);
        const auto tint = base.withBrightness (base.getBrightness() * 2.6423f);
        const auto height = (float) getHeight();
        for (int band = 0; band < 4; ++band)
        {
            if (alphas[band] <= 0.0f)
                continue;
            g.setGradientFill (juce::ColourGradient (tint.withAlpha (alphas[band]), 0.0f, 0.0f, tint.withAlpha (0.0f), 0.0f, height, false));
            g.setOpacity (0.3f); // a new fill resets the opacity, so it is set per band
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (bandEdges[band], 0.0f, bandEdges[band + 1], height));
        }
    }
    // Where the tints have colour, in the display's units; two pixels more on every side cover
    // what resampling at an inexact scale spreads.
    const auto coloured = IronvaleGUI::Resources::colouredBounds (tintLayer);
    tintArea = coloured.isEmpty() ? juce::Rectangle<int>()
                                  : juce::Rectangle<int>::leftTopRightBottom ((int) std::floor ((float) coloured.getX() / scale),
                                                                              (int) std::floor ((float) coloured.getY() / scale),
                                                                              (int) std::ceil ((float) coloured.getRight() / scale),
                                                                              (int) std::ceil ((float) coloured.getBottom() / scale))
                                        .expanded ((int) std::ceil (2.0f / scale));
}
