#include "StateBlob.h"

#include <limits>

#include <cstdint>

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
