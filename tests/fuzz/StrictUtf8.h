#pragma once

#include <cstddef>
#include <cstdint>

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF). The framework's
// own check lets overlong sequences through, and its string constructor then miscounts them.
inline bool isStrictUtf8 (const uint8_t* d, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const auto c = d[i];
        size_t length = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        if (length == 0 || i + length > n || c == 0)
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((d[i + k] & 0xc0) != 0x80)
                return false;
        if ((c == 0xe0 && d[i + 1] < 0xa0) || (c == 0xed && d[i + 1] > 0x9f) || (c == 0xf0 && d[i + 1] < 0x90)
            || (c == 0xf4 && d[i + 1] > 0x8f))
            return false;
        i += length;
    }
    return true;
}
