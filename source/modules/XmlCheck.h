#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace IronvaleGUI
{
/** A strict, non-recursive well-formedness check for the small documents the product reads
    (elements, quoted attributes, text, comments, CDATA, processing instructions; no DOCTYPE),
    nested at most `maxDepth` deep. The framework's parser is only handed text that passes:
    some malformed inputs send it into an endless loop. */
bool isWellFormedXml (const juce::String& text, int maxDepth = 64);
} // namespace IronvaleGUI
