#pragma once

#include <cstddef>

/** True when the bytes hold one complete value tree in the framework's binary stream
    format, with every count and length inside the data. The framework's own reader trusts
    the counts it reads (it may allocate or loop billions of times on a corrupt blob), so
    host state and preset files are checked with this before they are parsed. */
bool isCompleteValueTreeStream (const void* data, size_t size);
