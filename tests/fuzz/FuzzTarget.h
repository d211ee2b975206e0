#pragma once

#include <cstddef>
#include <cstdint>

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
// Called once before the first input, for what a target loads once per process.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
