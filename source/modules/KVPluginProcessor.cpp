#include "KVPluginProcessor.h"

namespace
{
// Public parameter id -> the engine's internal id; everything else stays in the module.
const char* const engineIds[][2] = {
    { "agc", "agc" },
    { "bassdrive", "b1drive" },       { "lowmiddrive", "b2drive" },   { "highmiddrive", "b3drive" },
    { "trebledrive", "b4drive" },     { "bassmix", "b1mix" },         { "lowmidmix", "b2mix" },
    { "highmidmix", "b3mix" },        { "treblemix", "b4mix" },       { "crossover1", "crossover1" },
    { "crossover2", "crossover2" },   { "crossover3", "crossover3" }, { "mode1", "b1model" },
    { "mode2", "b2model" },           { "mode3", "b3model" },         { "mode4", "b4model" },
    { "onbass", "b1power" },          { "onlowmids", "b2power" },     { "onhighmids", "b3power" },
    { "ontreble", "b4power" },        { "mbass", "b1mute" },          { "mlowmids", "b2mute" },
    { "mhighmids", "b3mute" },        { "mtreble", "b4mute" },        { "sbass", "b1solo" },
    { "slowmids", "b2solo" },         { "shighmids", "b3solo" },      { "streble", "b4solo" },
    { "hardness", "curve" },
};

bool isFinite (const juce::dsp::AudioBlock<float>& block)
{
    // x - x is 0 for every finite x and NaN for NaN and both infinities.
    float acc = 0.0f;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* d = block.getChannelPointer (ch);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            acc += d[i] - d[i];
    }
    return acc == 0.0f;
}

// What the meters hear: the channel, or the mean of the first two.
void monoSamples (const juce::dsp::AudioBlock<float>& block, float* mono)
{
    const auto* left = block.getChannelPointer (0);
    const auto n = block.getNumSamples();
    if (block.getNumChannels() == 1)
    {
        std::copy (left, left + n, mono);
        return;
    }
    const auto* right = block.getChannelPointer (1);
    for (size_t i = 0; i < n; ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;
}
} // namespace

std::vector<KVPluginProcessor::EngineRoute> KVPluginProcessor::makeEngineRoutes()
{
    std::vector<EngineRoute> routes;
    for (const auto& entry : engineIds)
    {
        EngineRoute route { entry[0], BrumeProcessor::Setting::agc, 0 };
        if (BrumeProcessor::resolve (entry[1], route.setting, route.index))
            routes.push_back (route);
    }
    return routes;
}

KVPluginProcessor::KVPluginProcessor (juce::AudioProcessor* hostProcessor, juce::String parametersDocument)
    : host (*hostProcessor), parameterManager (*hostProcessor, "QORB", parametersDocument)
{
    parameterManager.addListeners (this);
    inputGain.setGainLinear (1.0f);
    outputGain.setGainLinear (1.0f);

    oversampler.onRateChange = [this] (juce::dsp::ProcessSpec s) { engine.prepare (s); };
    oversampler.processCallback = [this] (juce::dsp::ProcessContextReplacing<float> c) { engine.process (c); };
    // A new stage went into use during a block: the power switch's dry line and the host follow it.
    oversampler.onStageChanged = [this]
    {
        const auto latency = (int) oversampler.latency();
        activeLatency.store (latency);
        pendingLatency.store (latency);
    };

    // The engine starts from settings of its own; hand it every parameter as it stands, so a
    // session sounds the same whether or not a control was ever touched.
    for (auto* parameter : hostProcessor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameterChanged (ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getValue()));

    startTimerHz (30);
}

KVPluginProcessor::~KVPluginProcessor()
{
    stopTimer();
}

void KVPluginProcessor::parameterChanged (const juce::String& id, float value)
{
    // A value that is not a number would silence the gain stages, the crossovers or a band until
    // it is set again; the setting keeps its last finite value.
    if (! std::isfinite (value))
        return;

    if (id == "power")
    {
        powerOn.store (value == 1.0f);
        return;
    }
    if (id == "input")
    {
        inputTarget.store (decibelsToGain (value));
        return;
    }
    if (id == "output")
    {
        outputTarget.store (decibelsToGain (value));
        return;
    }
    if (id == "os")
    {
        // Until the fade-out completes the audio still runs through the current stage, whose
        // latency the host already knows; the new one is reported once it is in use.
        oversampler.requestChoice ((int) value);
        return;
    }

    // Routed by the table resolved at construction: no string is built on the way, since
    // host automation arrives on the audio thread.
    for (const auto& route : engineRoutes)
    {
        if (id == route.publicId)
        {
            engine.setParameter (route.setting, route.index, value);
            return;
        }
    }
}

void KVPluginProcessor::prepareToPlay (juce::dsp::ProcessSpec spec)
{
    preparedBlockSize = spec.maximumBlockSize;
    preparedChannels = spec.numChannels;
    dryDuringFade.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    fadeGains.assign (spec.maximumBlockSize, 0.0f);
    wetAmount.reset (spec.sampleRate, 0.02);
    wetAmount.setCurrentAndTargetValue (powerOn.load() ? 1.0f : 0.0f);
    meterInput.assign (spec.maximumBlockSize, 0.0f);
    meterOutput.assign (spec.maximumBlockSize, 0.0f);

    inputFollower.prepare ((float) spec.sampleRate);
    outputFollower.prepare ((float) spec.sampleRate);

    inputGain.prepare (spec);
    outputGain.prepare (spec);
    inputGain.setRampDurationSeconds (0.02);
    outputGain.setRampDurationSeconds (0.02);
    appliedInputTarget = inputTarget.load();
    appliedOutputTarget = outputTarget.load();
    inputGain.setGainLinear (appliedInputTarget);
    outputGain.setGainLinear (appliedOutputTarget);
    inputGain.reset();
    outputGain.reset();

    // Audio is stopped: a render that starts now must not depend on how the calibration went.
    engine.settleCalibration();

    // Hosts prepare again on a rate change or a transport restart: what played before must not
    // ring on into the audio that follows (preparing clears the oversampler's stages itself).
    oversampler.prepare (spec);
    dryLine.prepare ((int) spec.numChannels, getLongestLatency(), (int) spec.maximumBlockSize);
    engine.clearSignalState();

    const auto latency = (int) oversampler.latency();
    activeLatency.store (latency);
    pendingLatency.store (-1);
    reportLatency (latency);
}

void KVPluginProcessor::reportLatency (int samples)
{
    if (latencyCallback)
        latencyCallback ((float) samples);
}

void KVPluginProcessor::timerCallback()
{
    const auto pending = pendingLatency.exchange (-1);
    if (pending >= 0)
        reportLatency (pending);
}

void KVPluginProcessor::process (juce::dsp::ProcessContextReplacing<float> context)
{
    auto& block = context.getOutputBlock();
    const auto numSamples = block.getNumSamples();
    if (numSamples == 0 || block.getNumChannels() == 0 || preparedChannels == 0)
        return;

    // Never more channels or samples than the stages were sized for.
    jassert (numSamples <= preparedBlockSize);
    auto active = block.getSubsetChannelBlock (0, juce::jmin ((size_t) preparedChannels, block.getNumChannels()));
    juce::dsp::ProcessContextReplacing<float> activeContext (active);

    if (const auto target = powerOn.load() ? 1.0f : 0.0f; target != wetAmount.getTargetValue())
        wetAmount.setTargetValue (target);
    const auto fading = wetAmount.isSmoothing() && numSamples <= (size_t) dryDuringFade.getNumSamples();
    if (! fading)
        wetAmount.setCurrentAndTargetValue (wetAmount.getTargetValue());

    if (! fading && wetAmount.getTargetValue() == 0.0f)
    {
        inputLevel.store (0.0f);
        // The dry line heard every block: switched off just now, it plays the input of the last
        // latency samples, never audio of the last time it was off.
        dryLine.play (active, activeLatency.load());
        if (! isFinite (active))
            recoverFromNonFinite (active);
        poweredLastBlock = false;
        return;
    }
    // Fading, the dry line plays beside the processed signal; otherwise it only listens.
    juce::dsp::AudioBlock<float> dry (dryDuringFade.getArrayOfWritePointers(), active.getNumChannels(), 0, numSamples);
    if (fading)
    {
        dry.copyFrom (active);
        dryLine.play (dry, activeLatency.load());
    }
    else
    {
        dryLine.remember (active);
    }

    // The wet chain did not hear what played while the power was off: it starts again from
    // silence instead of playing the audio it held from before.
    if (! poweredLastBlock)
    {
        engine.clearSignalState();
        oversampler.clearSignalState();
        poweredLastBlock = true;
    }

    if (const auto target = inputTarget.load(); target != appliedInputTarget)
        inputGain.setGainLinear (appliedInputTarget = target);
    if (const auto target = outputTarget.load(); target != appliedOutputTarget)
        outputGain.setGainLinear (appliedOutputTarget = target);

    inputGain.process (activeContext);

    // The meters follow the gained input and the output; both run after processing, side by side.
    const auto metered = juce::jmin (numSamples, meterInput.size());
    monoSamples (active.getSubBlock (0, metered), meterInput.data());

    // Rendering faster than real time (an export), the calibration thread's wall-clock timing
    // would leave the gain of the blocks after a change to the machine's speed: the engine
    // measures the settings itself, on this thread, so every export of a project is the same.
    engine.setRenderingOffline (host.isNonRealtime());

    oversampler.process (activeContext);
    outputGain.process (activeContext);

    if (fading)
    {
        for (size_t i = 0; i < numSamples; ++i)
            fadeGains[i] = wetAmount.getNextValue();
        for (size_t ch = 0; ch < active.getNumChannels(); ++ch)
        {
            auto* out = active.getChannelPointer (ch);
            const auto* d = dry.getChannelPointer (ch);
            for (size_t i = 0; i < numSamples; ++i)
                out[i] = d[i] + (out[i] - d[i]) * fadeGains[i];
        }
    }

    // A NaN or infinity from upstream would otherwise live on in every filter and follower
    // forever. Finite audio never takes this branch, so it is processed exactly as before.
    const auto recovered = ! isFinite (active);
    if (recovered)
        recoverFromNonFinite (active);

    monoSamples (active.getSubBlock (0, metered), meterOutput.data());
    const auto* in = meterInput.data();
    const auto* out = meterOutput.data();
    if (recovered)
    {
        // The input meter was cleared with everything else.
        for (size_t i = 0; i < metered; ++i)
            outputFollower.meterStep (out[i]);
    }
    else
    {
        ModellingDSP::IronvaleDSP::AnalogEnvelopeFollower::meterSteps (inputFollower, in, outputFollower, out, metered);
        inputLevel.store (inputFollower.envelope);
    }
    outputLevel.store (outputFollower.envelope);
}

void KVPluginProcessor::recoverFromNonFinite (juce::dsp::AudioBlock<float>& block)
{
    block.clear();
    engine.clearSignalState();
    oversampler.clearSignalState();
    dryLine.clear();
    inputFollower.prepare (inputFollower.sampleRate);
    outputFollower.prepare (outputFollower.sampleRate);
    inputLevel.store (0.0f);
    outputLevel.store (0.0f);
}

float KVPluginProcessor::getVU (int meterNumber)
{
    if (! powerOn.load())
        return 0.0f;

    const auto v = meterNumber == 0 ? inputLevel.load() : meterNumber == 1 ? outputLevel.load() : 0.0f;
    const auto dB = v > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 ((double) v)) : -100.0;
    const auto a = juce::jlimit (-70.0, 0.0, dB) + 70.0;
    return (float) std::pow (a / 70.0, 1.0 / (double) vuCurve);
}

void KVPluginProcessor::doAutomation (int slot, float normalisedValue)
{
    parameterManager.performAutomation (slot, normalisedValue);
}
