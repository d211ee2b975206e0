#include "XmlCheck.h"

#include <cstring>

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
} // namespace IronvaleGUI
