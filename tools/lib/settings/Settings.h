#pragma once

#include <optional>

#include "modules/GearProcessor.h"
#include "modules/ParameterManager.h"

/** The plug-in's parameter set as its embedded document defines it, for tools that write
    states offline: looks up parameters, parses values in their own units and edits trees. */
class Settings
{
public:
    Settings();

    /** The names of a selector's values from its lowest up ("QORB A" ... for a mode); empty for
        parameters whose values are plain numbers. */
    juce::StringArray valueNames (const juce::String& id) const;

    juce::RangedAudioParameter* find (const juce::String& id) const;
    const juce::Array<juce::AudioProcessorParameter*>& parameters() const { return owner.getParameters(); }

    /** A value in the parameter's own units; selectors also take a value's name. On
        failure returns nothing and explains why in `error`. */
    std::optional<float> parse (const juce::String& id, const juce::String& text, juce::String& error) const;

    /** What a parameter takes, for error messages: "one of Soft, Medium, Hard, or 0 .. 2",
        "-64 .. 24 dB", "0 .. 1 (20 Hz .. 20.0 kHz)". */
    juce::String validValues (const juce::String& id) const;

    /** The state every parameter at its default, "filename" set to "INIT". */
    juce::ValueTree defaultState() const;

    /** Sets one parameter's stored value in a state tree, adding its entry when missing. */
    static void store (juce::ValueTree& state, const juce::String& id, float value);

    /** The value a state tree holds for a parameter, or its default when it holds none. */
    float valueIn (const juce::ValueTree& state, const juce::String& id) const;

    /** Readable form of a value: value names for selectors, plain numbers otherwise. */
    juce::String describe (const juce::String& id, float value) const;

    /** Reads a state blob: empty with `error` set unless it is a complete "QORB" state. */
    static juce::ValueTree readState (const juce::MemoryBlock& data, juce::String& error);

    static juce::MemoryBlock writeState (const juce::ValueTree& state);

private:
    ModellingDSP::ProcessorBase owner;
    mutable IronvaleGUI::ParameterManager manager; // copyState flushes pending values
};
