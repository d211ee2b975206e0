/*
 * Lets a host-facing processor and a settings panel handle a module through one base type. The
 * first layer answers JUCE's pure virtuals and the second adds the module's own calls: a module is
 * prepared with a ProcessSpec, then handed audio blocks in place through process, while parameter
 * changes arrive through the listener callback. ModuleSettings carries the module's adjustable
 * values to the panel that shows them.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

namespace IronvaleGUI
{
class ParameterManager;
}

namespace ModellingDSP
{
/** A complete juce::AudioProcessor with neutral answers, so a module can be embedded
    in the host-facing processor without ever being registered with a host itself. */
class ProcessorBase : public juce::AudioProcessor
{
public:
    ProcessorBase()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // The double-precision entry stays the framework's: a module processes float only.
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Has to agree with hasEditor below: a module that returns an editor must also answer true
    // there.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};
} // namespace ModellingDSP

/** One row of a module's advanced settings panel. */
struct ModuleSettings
{
    // Copies of a juce::Value refer to the same source, so a row that edits its copy changes the
    // module's value.
    juce::Value value;
    juce::String name;
    // Selects the row that is built: "Slider", "Option", "Label" or "Text", compared exactly;
    // another string yields no row.
    juce::String type;
    // An "Option" row reads entries 0 and 1 and stores the chosen index, 0.0 or 1.0, in value.
    juce::StringArray options;
    double minimum = 0.0;
    double maximum = 1.0;
    float defaultValue = 0.0f;
    // Step between slider positions; 0 leaves the slider continuous.
    float interval = 0.0f;
    juce::String suffix;
};

/** The module contract: every operation has a harmless default so a module only
    overrides what it actually does. */
class GearProcessor : public ModellingDSP::ProcessorBase,
                      public juce::AudioProcessorValueTreeState::Listener
{
public:
    GearProcessor() = default;

    const juce::String getName() const override { return "Gain"; }

    using ModellingDSP::ProcessorBase::prepareToPlay;

    virtual void process (juce::dsp::ProcessContextReplacing<float>) {}
    void parameterChanged (const juce::String&, float) override {}
    // The using-declaration above keeps the two-argument overload visible, which declaring this
    // one would otherwise hide.
    virtual void prepareToPlay (juce::dsp::ProcessSpec) {}
    virtual IronvaleGUI::ParameterManager* getParameterManager() { return nullptr; }
    virtual juce::String getGUI() { return {}; }
    virtual float getVU (int) { return 0.0f; }
    virtual void doAutomation (int, float) {}
    virtual juce::Array<ModuleSettings> getModuleSettings() { return {}; }
    virtual void setOversampling (int) {}
    virtual void setTempo (int newTempo) { tempo = newTempo; }
    virtual juce::String getProductName() { return {}; }
    virtual juce::Component* getInternalComponent (int) { return nullptr; }
    virtual juce::Value getArbitratyValue (int, float) { return {}; }
    virtual void doSomethingWithFile (juce::File) {}
    // Goes through the virtual getName, so overriding that alone also changes the displayed name.
    virtual juce::String getDisplayName() { return getName(); }
    virtual void getStateCalled() {}
    virtual void setStateCalled() {}

    int tempo = 120;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearProcessor)
};
