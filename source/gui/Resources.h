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
} // namespace IronvaleGUI::Resources
