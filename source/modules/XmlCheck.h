#pragma once

#include <memory>

#include <juce_core/juce_core.h>

namespace IronvaleGUI
{
/** A strict well-formedness check for the small documents the product reads, done by expat:
    valid UTF-8 XML, no DOCTYPE, no processing instruction inside the root element, nested at
    most `maxDepth` deep. The framework's parser is only handed text that passes: some
    malformed inputs send it into an endless loop. */
bool isWellFormedXml (const juce::String& text, int maxDepth = 64);

/** The document, parsed once per process and shared read-only (the last few documents are kept:
    every instance and editor reads the same embedded ones); null when it is not well-formed. */
std::shared_ptr<const juce::XmlElement> parseWellFormedXml (const juce::String& text);

/** The leading decimal number of a document's attribute text, as the framework reads it (0 when
    there is none), but without the framework's integer exponent overflowing on text such as
    "1e7813460140": a magnitude beyond float comes back infinite, one too small to represent 0. */
float readDocumentNumber (const juce::String& text);
} // namespace IronvaleGUI
