/*
 * Runs a callback on audio raised to a multiple of the host rate and brings the result back down.
 * A requested choice waits in an atomic: `prepare` takes it at once, while `process` first fades
 * the output to zero, takes it there and fades back in. Building, which allocates, happens only
 * under `prepare`, and a switch just selects among what was built and clears its state. `process`
 * renders the whole block before it applies the fade, so a choice switched to inside that loop
 * renders from the next block on.
 */
#include "AnalogOversampler.h"

namespace ModellingDSP::IronvaleDSP
{
AnalogOversampler::AnalogOversampler()
{
    fade.setCurrentAndTargetValue (1.0f);
}

std::unique_ptr<FirOversampler> AnalogOversampler::buildChain (const juce::dsp::ProcessSpec& hostSpec)
{
    auto stage = std::make_unique<FirOversampler> ((size_t) hostSpec.numChannels);
    // One chain holds all four 2x stages, and choice c runs the first c of them: choice 3 runs k =
    // 0, 1 and 2 for 2 * 2 * 2 = 8 times the rate.
    for (int k = 0; k < numChoices - 1; ++k)
    {
        const auto d = stageDesign (k);
        stage->addOversamplingStage (d.transitionUp, d.stopbanddBUp, d.transitionDown, d.stopbanddBDown);
    }
    // Hosts align the output by a whole number of samples: the chain delays its own to one.
    stage->alignToWholeSamples (true);
    // None in use until a choice is switched to, which clears exactly the stages it runs.
    stage->useStages (0);
    stage->initProcessing ((size_t) hostSpec.maximumBlockSize);
    return stage;
}

// Unlike the shared chain, each choice gets an oversampler of its own here, with `choice` 2x
// stages of the same designs.
std::unique_ptr<juce::dsp::Oversampling<float>> AnalogOversampler::buildFrameworkStage (int choice, const juce::dsp::ProcessSpec& hostSpec)
{
    auto stage = std::make_unique<juce::dsp::Oversampling<float>> (hostSpec.numChannels);
    for (int k = 0; k < choice; ++k)
    {
        const auto d = stageDesign (k);
        stage->addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, d.transitionUp,
                                     d.stopbanddBUp, d.transitionDown, d.stopbanddBDown);
    }
    stage->initProcessing ((size_t) hostSpec.maximumBlockSize);
    return stage;
}

void AnalogOversampler::requestChoice (int choice)
{
    // Clamped because the value later indexes `frameworkStages`: a request for 7 is stored as 4.
    requested.store (juce::jlimit (0, numChoices - 1, choice));
}

void AnalogOversampler::prepare (const juce::dsp::ProcessSpec& hostSpec)
{
    // Each fade, out or in, lasts 0.2 s: 9600 samples at 48 kHz.
    fade.reset ((int) std::floor (0.2 * hostSpec.sampleRate));
    fade.setCurrentAndTargetValue (fade.getTargetValue());

    // The stages depend on the block size and channel count only, and their designs not even on
    // those; they are rebuilt only when something they depend on changed.
    if (hostSpec.maximumBlockSize != spec.maximumBlockSize || hostSpec.numChannels != spec.numChannels
        || (float) hostSpec.sampleRate != (float) spec.sampleRate || frameworkStagesRequested != frameworkStagesBuilt)
    {
        // Both raw pointers refer to objects owned by the members replaced below, so they are
        // dropped first.
        oversampling = nullptr;
        frameworkStage = nullptr;
        chain = buildChain (hostSpec);
        // Entry 0 is never filled, so choice 0 finds no framework stage.
        for (int choice = 1; choice < numChoices; ++choice)
            frameworkStages[choice] = frameworkStagesRequested ? buildFrameworkStage (choice, hostSpec) : nullptr;
        frameworkStagesBuilt = frameworkStagesRequested;
        if (frameworkStagesRequested)
        {
            // Less than a host sample at the highest rate.
            const auto highest = factorOf (numChoices - 1);
            frameworkAlignment.setMaximumDelayInSamples (highest);
            frameworkAlignment.prepare ({ hostSpec.sampleRate * highest, hostSpec.maximumBlockSize * (juce::uint32) highest,
                                          hostSpec.numChannels });
        }
    }
    spec = hostSpec;

    // No clamped request equals -1, so the switch below selects the stage and clears its state
    // even when the choice is the same as before.
    inUse = -1;
    switchToRequestedChoice();
}

void AnalogOversampler::switchToRequestedChoice()
{
    const auto choice = requested.load();

    if (choice != inUse || oversampling == nullptr)
    {
        oversampling = choice > 0 ? chain.get() : nullptr;
        if (oversampling != nullptr)
        {
            oversampling->useStages ((size_t) choice);
            oversampling->reset();
        }
        frameworkStage = frameworkStages[choice].get();
        if (frameworkStage != nullptr)
        {
            frameworkStage->reset();
            // The framework's stages fall short of whole samples by as much as ours do: the same
            // delay at the highest rate makes up for it.
            const auto shortfall = (double) latencyOf (choice) - (double) frameworkStage->getLatencyInSamples();
            // The shortfall is in host samples and the delay runs at the raised rate: 0.25 of a
            // sample at 4x becomes a delay of 1. It is rounded because this delay line does not
            // interpolate.
            frameworkAlignment.setDelay ((float) std::lround (shortfall * factorOf (choice)));
            frameworkAlignment.reset();
        }
    }

    // Reported even when the choice stayed the same. At 48 kHz with blocks of 512, choice 2
    // reports 192 kHz and 2048. `inUse` still holds the previous value during the call, so
    // `latency()` asked from inside it does not yet describe the new choice.
    if (onRateChange && spec.sampleRate > 0.0)
    {
        const auto factor = factorOf (choice);
        onRateChange ({ (double) factor * spec.sampleRate, (juce::uint32) ((float) spec.maximumBlockSize * (float) factor),
                        spec.numChannels });
    }

    inUse = choice;
}

void AnalogOversampler::clearSignalState()
{
    if (oversampling != nullptr)
        oversampling->reset();
    if (frameworkStage != nullptr)
    {
        frameworkStage->reset();
        frameworkAlignment.reset();
    }
}

float AnalogOversampler::latencyOf (int choice) const
{
    // Choice 0 runs no filters and so adds no delay; -1, the value of `inUse` before `prepare`,
    // also ends here.
    if (choice <= 0 || choice >= numChoices || chain == nullptr)
        return 0.0f;
    return chain->latencyOfStages ((size_t) choice);
}

void AnalogOversampler::process (juce::dsp::ProcessContextReplacing<float> context)
{
    // Without a callback, or before `prepare`, the block is left as it came.
    if (! processCallback || inUse < 0)
        return;

    // Repeated on each block until the switch; setting a target the fade already has does not
    // restart its ramp.
    if (requested.load() != inUse)
        fade.setTargetValue (0.0f);

    processOversampled (context);

    auto& block = context.getOutputBlock();
    const auto numSamples = block.getNumSamples();
    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() >= 2 ? block.getChannelPointer (1) : nullptr;

    if (! fade.isSmoothing() && fade.getTargetValue() == 1.0f)
        return; // steady state: unity gain, nothing to do

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto g = fade.getNextValue();
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;

        // The exact comparison works because the linear ramp lands on its target value at its last
        // step.
        if (g == 0.0f && fade.getTargetValue() == 0.0f)
        {
            const auto before = inUse;
            switchToRequestedChoice();
            fade.setTargetValue (1.0f);
            // A request withdrawn during the fade-out still completes the fade, but ends on the
            // same choice, so nothing is announced.
            if (inUse != before && onStageChanged)
                onStageChanged();
        }
    }
}

void AnalogOversampler::processOversampled (juce::dsp::ProcessContextReplacing<float> context)
{
    if (inUse == 0 || oversampling == nullptr)
    {
        processCallback (context);
        return;
    }

    if (frameworkStage != nullptr)
    {
        oversampledBlock = frameworkStage->processSamplesUp (context.getInputBlock());
        processCallback (juce::dsp::ProcessContextReplacing<float> (oversampledBlock));
        // Between the callback and the downsampling, where the signal is still at the raised rate,
        // a whole-sample delay can make up a fraction of a host sample.
        frameworkAlignment.process (juce::dsp::ProcessContextReplacing<float> (oversampledBlock));
        frameworkStage->processSamplesDown (context.getOutputBlock());
        return;
    }

    oversampledBlock = oversampling->processSamplesUp (context.getInputBlock());
    // The callback works in place on the upsampled block, which is what the downsampling then
    // reads.
    processCallback (juce::dsp::ProcessContextReplacing<float> (oversampledBlock));
    oversampling->processSamplesDown (context.getOutputBlock());
}
} // namespace ModellingDSP::IronvaleDSP
