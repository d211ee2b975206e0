#include "XmlCheck.h"

namespace IronvaleGUI
{
namespace
{
class Scanner
{
public:
    explicit Scanner (const juce::String& text) : s (text.toStdString()) {}

    bool atEnd() const { return pos >= s.size(); }
    char peek (size_t ahead = 0) const { return pos + ahead < s.size() ? s[pos + ahead] : '\0'; }
    bool startsWith (const char* token) const { return s.compare (pos, std::strlen (token), token) == 0; }

    /** True when there was any whitespace to skip. */
    bool skipSpace()
    {
        const auto start = pos;
        while (! atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n'))
            ++pos;
        return pos != start;
    }

    // Moves past the opener and then past the next `terminator`; false when there is none.
    bool skipPast (size_t openerLength, const char* terminator)
    {
        const auto found = s.find (terminator, pos + openerLength);
        if (found == std::string::npos)
            return false;
        pos = found + std::strlen (terminator);
        return true;
    }

    static bool nameStart (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool nameChar (char c) { return nameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    bool readName (std::string& name)
    {
        if (! nameStart (peek()))
            return false;
        const auto start = pos;
        while (nameChar (peek()))
            ++pos;
        name = s.substr (start, pos - start);
        return true;
    }

    // Entity references must be complete: "&name;" or "&#123;".
    bool checkEntity()
    {
        ++pos; // '&'
        size_t length = 0;
        while (! atEnd() && peek() != ';' && length < 12)
        {
            const auto c = peek();
            if (! (nameChar (c) || c == '#'))
                return false;
            ++pos;
            ++length;
        }
        if (peek() != ';' || length == 0)
            return false;
        ++pos;
        return true;
    }

    bool readAttributeValue()
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++pos;
        while (! atEnd() && peek() != quote)
        {
            if (peek() == '<')
                return false;
            if (peek() == '&')
            {
                if (! checkEntity())
                    return false;
                continue;
            }
            ++pos;
        }
        if (atEnd())
            return false;
        ++pos;
        return true;
    }

    // Comments, plus processing instructions outside the root element or CDATA inside it; true
    // when one was consumed. (A processing instruction followed by text inside an element sends
    // the framework's parser round in circles, and the product's documents never have one.)
    bool skipMarkup (bool& ok, bool inContent)
    {
        ok = true;
        if (startsWith ("<!--"))
            ok = skipPast (4, "-->");
        else if (! inContent && startsWith ("<?"))
            ok = nameStart (peek (2)) && skipPast (2, "?>"); // a processing instruction names its target
        else if (inContent && startsWith ("<![CDATA["))
            ok = skipPast (9, "]]>");
        else
            return false;
        return true;
    }

    std::string s;
    size_t pos = 0;
};
} // namespace

bool isWellFormedXml (const juce::String& text, int maxDepth)
{
    // Broken UTF-8 and control characters are not XML text (and stall the framework's parser).
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        return false;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        if ((unsigned char) *p < 0x20 && *p != '\t' && *p != '\r' && *p != '\n')
            return false;

    Scanner in (text);
    if (in.startsWith ("\xef\xbb\xbf"))
        in.pos = 3;

    std::vector<std::string> open;
    bool sawRoot = false, ok = true;

    for (;;)
    {
        if (open.empty())
        {
            in.skipSpace();
            if (in.atEnd())
                return sawRoot;
            if (in.skipMarkup (ok, false))
            {
                if (! ok)
                    return false;
                continue;
            }
            if (sawRoot || in.peek() != '<')
                return false; // one root element and nothing but markup around it
        }
        else
        {
            // Element content: text up to the next tag.
            while (! in.atEnd() && in.peek() != '<')
            {
                if (in.peek() == '&')
                {
                    if (! in.checkEntity())
                        return false;
                    continue;
                }
                ++in.pos;
            }
            if (in.atEnd())
                return false; // unclosed elements
            if (in.skipMarkup (ok, true))
            {
                if (! ok)
                    return false;
                continue;
            }
        }

        // A tag.
        ++in.pos; // '<'
        if (in.peek() == '/')
        {
            ++in.pos;
            std::string name;
            if (! in.readName (name) || open.empty() || name != open.back())
                return false;
            in.skipSpace();
            if (in.peek() != '>')
                return false;
            ++in.pos;
            open.pop_back();
            continue;
        }

        std::string name;
        if (! in.readName (name))
            return false;

        for (;;)
        {
            const auto hadSpace = in.skipSpace();
            if (in.peek() == '/' && in.peek (1) == '>')
            {
                in.pos += 2;
                sawRoot = true;
                break;
            }
            if (in.peek() == '>')
            {
                ++in.pos;
                if ((int) open.size() >= maxDepth)
                    return false;
                open.push_back (name);
                sawRoot = true;
                break;
            }
            std::string attribute;
            if (! hadSpace || ! in.readName (attribute))
                return false;
            in.skipSpace();
            if (in.peek() != '=')
                return false;
            ++in.pos;
            in.skipSpace();
            if (! in.readAttributeValue())
                return false;
        }
    }
}
} // namespace IronvaleGUI
