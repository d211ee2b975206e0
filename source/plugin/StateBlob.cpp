#include "StateBlob.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>

#include <juce_core/juce_core.h>

namespace
{
// Nesting in a real state is two levels deep; anything far deeper is not ours.
constexpr int maxDepth = 32;

class Walker
{
public:
    Walker (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool tree (int depth)
    {
        if (depth > maxDepth || ! string (false))
            return false;

        int numProps = 0;
        if (! count (numProps))
            return false;

        for (int i = 0; i < numProps; ++i)
            if (! string (false) || ! variant (depth))
                return false;

        int numChildren = 0;
        if (! count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    size_t remaining() const { return size - pos; }

    bool skip (size_t n)
    {
        if (n > remaining())
            return false;
        pos += n;
        return true;
    }

    // A non-empty, zero-terminated string that ends inside the data.
    bool string (bool allowEmpty)
    {
        const auto start = pos;
        while (pos < size)
            if (data[pos++] == 0)
                return allowEmpty || pos - start > 1;
        return false;
    }

    bool compressedInt (int& value)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = data[pos++];
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }

        const auto numBytes = (size_t) (sizeByte & 0x7f);
        if (numBytes > 4 || numBytes > remaining())
            return false;

        uint32_t v = 0;
        for (size_t i = 0; i < numBytes; ++i)
            v |= (uint32_t) data[pos++] << (8 * i);

        // Magnitudes past the int range are refused (negating the largest one would overflow);
        // no count or size the product writes comes near them.
        if (v > (uint32_t) std::numeric_limits<int>::max())
            return false;
        const auto magnitude = (int) v;
        value = (sizeByte & 0x80) != 0 ? -magnitude : magnitude;
        return true;
    }

    // A count can never exceed the bytes left, since every counted item takes at least one.
    bool count (int& value)
    {
        return compressedInt (value) && value >= 0 && (size_t) value <= remaining();
    }

    bool variant (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining())
            return false;

        if (numBytes == 0)
            return true;

        const auto end = pos + (size_t) numBytes;
        const auto marker = data[pos++];

        switch (marker)
        {
            case 1: // int
                return numBytes == 5 && skip (4);
            case 2: // bool true
            case 3: // bool false
                return numBytes == 1;
            case 4: // double
                return numBytes == 9 && skip (8);
            case 6: // int64
                return numBytes == 9 && skip (8);
            case 7: // array
            {
                if (depth > maxDepth)
                    return false;
                int numItems = 0;
                if (! count (numItems))
                    return false;
                for (int i = 0; i < numItems; ++i)
                    if (! variant (depth + 1))
                        return false;
                return pos <= end;
            }
            default: // string, binary and unknown kinds are opaque bytes
                pos = end;
                return true;
        }
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};
} // namespace

bool isCompleteValueTreeStream (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    Walker walker (static_cast<const uint8_t*> (data), size);
    return walker.tree (0);
}

bool decodeStateText (const char* text, size_t length, juce::MemoryBlock& out)
{
    if (text == nullptr)
        return false;
    // Hosts hand the stored string over with or without its terminating zero.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == 0)
            length = i;

    // No state of ours comes near this; it keeps every count inside an int.
    constexpr uint64_t largest = 64u << 20;
    size_t pos = 0;
    uint64_t bytes = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9' && pos < 9)
        bytes = bytes * 10 + (uint64_t) (text[pos++] - '0');
    if (pos == 0 || pos >= length || text[pos] != '.' || bytes == 0 || bytes > largest)
        return false;
    ++pos;

    // The framework's encoder writes exactly this many characters for that many bytes.
    if ((uint64_t) (length - pos) != (bytes * 8 + 5) / 6)
        return false;

    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    int8_t values[256];
    std::fill (std::begin (values), std::end (values), (int8_t) -1);
    for (int i = 0; i < 64; ++i)
        values[(uint8_t) alphabet[i]] = (int8_t) i;

    juce::MemoryBlock decoded;
    try
    {
        decoded.setSize ((size_t) bytes, true);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    auto* d = static_cast<uint8_t*> (decoded.getData());
    size_t bit = 0;
    for (; pos < length; ++pos, bit += 6)
    {
        const auto v = values[(uint8_t) text[pos]];
        if (v < 0)
            return false;
        // Six bits, lowest first, from bit 6 i on, as the framework packs them.
        for (size_t b = 0; b < 6; ++b)
            if (((v >> b) & 1) != 0 && (bit + b) / 8 < bytes)
                d[(bit + b) / 8] = (uint8_t) (d[(bit + b) / 8] | (1u << ((bit + b) % 8)));
    }

    out.swapWith (decoded);
    return true;
}
