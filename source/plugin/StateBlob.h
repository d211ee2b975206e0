#pragma once

#include <cstddef>

namespace juce
{
class MemoryBlock;
}

/** True when the bytes hold one complete value tree in the framework's binary stream
    format, with every count and length inside the data. The framework's own reader trusts
    the counts it reads (it may allocate or loop billions of times on a corrupt blob), so
    host state and preset files are checked with this before they are parsed. */
bool isCompleteValueTreeStream (const void* data, size_t size);

/** Decodes the framework's text form of a state ("BYTES.CHARACTERS", its own base-64 alphabet),
    as the LV2 client stores it, into `out`. The framework's decoder allocates whatever byte
    count the text claims before reading a character (a damaged "-1." or "3000000000." asks for
    gigabytes), so the text is checked first: a count of plain digits, exactly as many
    characters as that count needs, nothing else. False, with `out` untouched, for any other
    text or when memory for it cannot be had. */
bool decodeStateText (const char* text, size_t length, juce::MemoryBlock& out);
