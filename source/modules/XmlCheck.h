#pragma once

#include <juce_core/juce_core.h>

namespace IronvaleGUI
{
/** A strict well-formedness check for the small documents the product reads, done by expat:
    valid UTF-8 XML, no DOCTYPE, no processing instruction inside the root element, nested at
    most `maxDepth` deep. The framework's parser is only handed text that passes: some
    malformed inputs send it into an endless loop. */
bool isWellFormedXml (const juce::String& text, int maxDepth = 64);
} // namespace IronvaleGUI
