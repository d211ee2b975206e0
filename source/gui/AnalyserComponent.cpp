#include "AnalyserComponent.h"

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
    analyser.createPath (spectrumPath, plotBounds, qorbaxis::lowestHz);
    const auto rounded = spectrumPath.createPathWithRoundedCorners (15.0f);
    g.setColour (juce::Colour (102, 108, 109));
    g.strokePath (rounded, juce::PathStrokeType (1.0f));

    if (! gridDrawnBehind)
        paintGrid (g, g.getInternalContext().getPhysicalPixelScaleFactor());

    g.reduceClipRegion (rounded);

    bandEdges[0] = 0.0f;
    for (int i = 0; i < 3; ++i)
        bandEdges[i + 1] = analyser.crossoverPositions[i];
    bandEdges[4] = (float) getWidth();

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateTintLayer (scale);
    if (tintLayer.isValid())
        g.drawImageTransformed (tintLayer, juce::AffineTransform::scale (1.0f / scale));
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
