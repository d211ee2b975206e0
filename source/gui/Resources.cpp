#include "Resources.h"

#include <BinaryData.h>

namespace IronvaleGUI::Resources
{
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
} // namespace IronvaleGUI::Resources
