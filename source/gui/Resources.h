#pragma once

#include <juce_graphics/juce_graphics.h>

namespace IronvaleGUI::Resources
{
/** A non-owning view of one embedded resource, found by its original file name. */
struct BinaryRawData
{
    explicit BinaryRawData (juce::String fileName);

    const char* data = nullptr;
    int size = 0;
};

/** The decoded picture embedded under fileName, or an invalid image. Pictures never come
    from disk: imagePath only enables stripping a folder prefix from the name. */
juce::Image fetchImage (juce::String fileName, juce::String imagePath);

/** Where frame `index` (already held inside 0 .. frames - 1) lies in a filmstrip of `frames`
    frames: stacked in one column, or in a grid of 10 columns filled column by column. Empty
    when the picture cannot hold such frames. */
juce::Rectangle<int> filmstripFrame (const juce::Image& strip, int frames, int index, bool singleColumn);

/** Draws a source rectangle of a picture stretched over (0, 0, width, height). */
void drawFrame (juce::Graphics& g, const juce::Image& strip, juce::Rectangle<int> source, int width, int height);

/** Draws `picture` from the origin, each of its pixels `unitsX` by `unitsY` units, as
    g.drawImageTransformed would. Where each of its pixels lands on exactly one of the
    display's, only the part around the clip is handed over: the renderer intersects the clip
    with the whole picture's area on every call, which for a large picture under a few small
    repainted rectangles cost more than the copy itself. */
void drawPicture (juce::Graphics& g, const juce::Image& picture, float unitsX, float unitsY);

/** The smallest rectangle, in the picture's pixels, holding every pixel of an ARGB picture
    that is not fully clear; empty when none is. Drawn over anything, a fully clear pixel
    leaves it as it was. */
juce::Rectangle<int> colouredBounds (const juce::Image& picture);
} // namespace IronvaleGUI::Resources
