/*
 * Looks up pictures embedded in the program and draws them whole or frame by frame. A file name is
 * matched to its bytes, decoded through JUCE's image cache, and handed out as an image that is
 * invalid when nothing matched. The frame and bounds helpers answer an invalid image with an empty
 * rectangle, and drawFrame() skips an empty one, so a missing picture simply shows nothing.
 */
#include "Resources.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace IronvaleGUI::Resources
{
// Searches the list in order and stops at the first match; with no match, data stays null and size
// zero, which fetchImage() tests.
BinaryRawData::BinaryRawData (juce::String fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* resourceName = BinaryData::namedResourceList[i];

        if (juce::String (BinaryData::getNamedResourceOriginalFilename (resourceName)) == fileName)
        {
            data = BinaryData::getNamedResource (resourceName, size);
            return;
        }
    }
}

juce::Image fetchImage (juce::String fileName, juce::String imagePath)
{
    if (imagePath.isNotEmpty() && fileName.contains ("@"))
        fileName = fileName.fromLastOccurrenceOf ("/", false, true);

    const BinaryRawData raw (fileName);

    if (raw.data == nullptr)
        return {};

    return juce::ImageCache::getFromMemory (raw.data, raw.size);
}

juce::Rectangle<int> filmstripFrame (const juce::Image& strip, int frames, int index, bool singleColumn)
{
    if (! strip.isValid() || frames <= 0)
        return {};

    const auto w = strip.getWidth(), h = strip.getHeight();
    if (singleColumn)
    {
        const auto fh = h / frames;
        return { 0, index * fh, w, fh };
    }

    // The grid is filled downwards: 60 frames give 6 rows, so index 13 lies in column 2, row 1.
    // Fewer than 10 frames give no rows and an empty result.
    const auto rows = frames / 10;
    if (rows <= 0)
        return {};
    const auto cw = w / 10, rh = h / rows;
    return { (index / rows) * cw, (index % rows) * rh, cw, rh };
}

void drawFrame (juce::Graphics& g, const juce::Image& strip, juce::Rectangle<int> source, int width, int height)
{
    if (source.isEmpty())
        return;
    g.drawImage (strip, 0, 0, width, height, source.getX(), source.getY(), source.getWidth(), source.getHeight(), false);
}

void drawPicture (juce::Graphics& g, const juce::Image& picture, float unitsX, float unitsY)
{
    // Only where every position stays exact: units that are powers of two and whose product
    // with the display's scale is one. Elsewhere a part's position would carry a fraction of a
    // pixel and send the renderer down its resampling path, so the whole picture goes as before.
    const auto powerOfTwo = [] (float v)
    {
        // frexp() returns a fraction from 0.5 up to but not including 1, and exactly 0.5 only for
        // a power of two.
        int exponent = 0;
        return v > 0.0f && std::frexp (v, &exponent) == 0.5f;
    };
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! picture.isValid() || ! powerOfTwo (unitsX) || ! powerOfTwo (unitsY) || unitsX * scale != 1.0f || unitsY * scale != 1.0f)
    {
        g.drawImageTransformed (picture, juce::AffineTransform::scale (unitsX, unitsY));
        return;
    }

    // Rounding outwards keeps pixels the clip only partly covers. With units of 0.5, a clip from
    // 10 to 15 asks for picture pixels 20 to 30.
    const auto clip = g.getClipBounds().toFloat();
    const auto part = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (clip.getX() / unitsX), (int) std::floor (clip.getY() / unitsY),
                                                               (int) std::ceil (clip.getRight() / unitsX), (int) std::ceil (clip.getBottom() / unitsY))
                          .getIntersection (picture.getBounds());
    if (part.isEmpty())
        return;
    // The part is moved in picture pixels before scaling, so a part starting at 20 lands at 10
    // with units of 0.5, just where the whole picture would put it.
    g.drawImageTransformed (picture.getClippedImage (part),
                            juce::AffineTransform::translation ((float) part.getX(), (float) part.getY()).scaled (unitsX, unitsY));
}

juce::Rectangle<int> colouredBounds (const juce::Image& picture)
{
    if (! picture.isValid())
        return {};
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    jassert (pixels.pixelFormat == juce::Image::ARGB);
    const auto coloured = [] (juce::uint32 pixel) { return pixel != 0; };
    // The limits start inside out, so if no row has a coloured pixel, top stays at or above bottom
    // and the result is empty.
    int top = pixels.height, bottom = 0, left = pixels.width, right = 0;
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::uint32*> (pixels.getLinePointer (y));
        const auto* end = row + pixels.width;
        const auto* first = std::find_if (row, end, coloured);
        if (first == end)
            continue;
        // This backward search always succeeds, as first is itself coloured. Its base() is one
        // past the last coloured pixel, so pixels 3 and 7 give left 3 and right 8.
        const auto last = std::find_if (std::make_reverse_iterator (end), std::make_reverse_iterator (first), coloured);
        top = juce::jmin (top, y);
        bottom = y + 1;
        left = juce::jmin (left, (int) (first - row));
        right = juce::jmax (right, (int) (last.base() - row));
    }
    return top < bottom ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom) : juce::Rectangle<int>();
}
} // namespace IronvaleGUI::Resources
