#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qorbtest
{
/** Points HOME ("~") at a folder for the life of the object, then back (unset again when it was
    unset): the settings, presets and plug-in folders a test makes stay apart from the user's. */
class ScopedHome
{
public:
    /** A fresh folder in the temporary directory, deleted afterwards. */
    ScopedHome();
    /** `home` as it is, left in place afterwards. */
    explicit ScopedHome (const juce::File& home);
    ~ScopedHome();

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const juce::File folder;

private:
    bool owned;
    std::optional<juce::String> previous;
};
} // namespace qorbtest
