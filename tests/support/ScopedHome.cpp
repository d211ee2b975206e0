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

namespace
{
// Made and named in one step: test processes that run side by side never pick the same folder
// (a name found free and then made can be taken by another process in between).
juce::File freshTemporaryFolder()
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qorb-home-XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (pattern);
}
} // namespace

qorbtest::ScopedHome::ScopedHome() : folder (freshTemporaryFolder()), owned (true), previous (currentHome())
{
    jassert (folder.isDirectory());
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
