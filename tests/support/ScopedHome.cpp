#include "support/ScopedHome.h"

#include <cstdlib>

namespace
{
std::optional<juce::String> currentHome()
{
    if (const auto* home = std::getenv ("HOME"))
        return juce::String (home);
    return std::nullopt;
}
} // namespace

qorbtest::ScopedHome::ScopedHome (const juce::File& home) : folder (home), owned (false), previous (currentHome())
{
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

qorbtest::ScopedHome::ScopedHome()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qorb-home", "")),
      owned (true),
      previous (currentHome())
{
    folder.createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

qorbtest::ScopedHome::~ScopedHome()
{
    if (previous)
        setenv ("HOME", previous->toRawUTF8(), 1);
    else
        unsetenv ("HOME");
    if (owned)
        folder.deleteRecursively();
}
