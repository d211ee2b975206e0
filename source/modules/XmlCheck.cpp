#include "XmlCheck.h"

#include <deque>
#include <mutex>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <expat.h>

namespace IronvaleGUI
{
namespace
{
struct CheckState
{
    XML_Parser parser = nullptr;
    int depth = 0;
    int maxDepth = 0;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }
};

CheckState& stateOf (void* userData) { return *static_cast<CheckState*> (userData); }

void XMLCALL startElement (void* userData, const XML_Char*, const XML_Char**)
{
    auto& state = stateOf (userData);
    if (++state.depth > state.maxDepth)
        state.refuse();
}

void XMLCALL endElement (void* userData, const XML_Char*)
{
    --stateOf (userData).depth;
}

// The framework's parser goes round in circles on a processing instruction inside an element;
// the product's documents only ever have the declaration, before the root.
void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
{
    auto& state = stateOf (userData);
    if (state.depth > 0)
        state.refuse();
}

// No DTD of any kind: the framework does not read one, and entities defined there could
// make the two parsers disagree on the text.
void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    stateOf (userData).refuse();
}

void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*)
{
    stateOf (userData).refuse();
}
} // namespace

bool isWellFormedXml (const juce::String& text, int maxDepth)
{
    const auto* bytes = text.toRawUTF8();
    auto size = text.getNumBytesAsUTF8();
    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return false;

    // The framework's parser skips a byte-order mark and blank lines before the declaration,
    // which expat would refuse; the product's layout text starts with such lines.
    if (size >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    while (size > 0 && (*bytes == ' ' || *bytes == '\t' || *bytes == '\r' || *bytes == '\n'))
    {
        ++bytes;
        --size;
    }

    // The text is always UTF-8 whatever its declaration says, as the framework reads it.
    CheckState state;
    state.parser = XML_ParserCreate ("UTF-8");
    if (state.parser == nullptr)
        return false;
    state.maxDepth = maxDepth;

    XML_SetUserData (state.parser, &state);
    XML_SetElementHandler (state.parser, startElement, endElement);
    XML_SetProcessingInstructionHandler (state.parser, processingInstruction);
    XML_SetStartDoctypeDeclHandler (state.parser, startDoctype);
    XML_SetEntityDeclHandler (state.parser, entityDeclaration);
    XML_SetParamEntityParsing (state.parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (state.parser, bytes, (int) size, XML_TRUE);
    XML_ParserFree (state.parser);
    return status == XML_STATUS_OK && ! state.refused;
}

std::shared_ptr<const juce::XmlElement> parseWellFormedXml (const juce::String& text)
{
    static std::mutex mutex;
    static std::deque<std::pair<juce::String, std::shared_ptr<const juce::XmlElement>>> recent; // newest first
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& [known, parsed] : recent)
            if (known == text)
                return parsed;
    }

    // Parsed outside the lock: two threads may both parse a new document, which is harmless.
    const std::shared_ptr<const juce::XmlElement> parsed = isWellFormedXml (text) ? juce::parseXML (text) : nullptr;
    const std::lock_guard<std::mutex> lock (mutex);
    recent.emplace_front (text, parsed);
    if (recent.size() > 4)
        recent.pop_back();
    return parsed;
}

float readDocumentNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    const auto* begin = s.data();
    const auto* end = begin + s.size();
    if (begin != end && *begin == '+')
        ++begin;

    double value = 0.0;
    const auto result = std::from_chars (begin, end, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too small to represent is zero; only too large is refused. Tiny: a negative exponent,
        // or no exponent and nothing but zeros before the decimal point.
        const std::string number (begin, result.ptr);
        const auto e = number.find_first_of ("eE");
        const auto tiny = e != std::string::npos ? number.compare (e + 1, 1, "-") == 0
                                                 : number.find_first_of ("123456789") > number.find ('.');
        const auto huge = *begin == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return tiny ? 0.0f : huge;
    }
    if (result.ec != std::errc())
        return 0.0f;
    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) value;
}
} // namespace IronvaleGUI
