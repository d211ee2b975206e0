#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "QORBProcessorSample.h"

/** Decodes a WAV file held in memory (its first `maximumSamples` samples when that is not
    negative) into channel 0 of `buffer`; returns its sample rate. */
int readMemoryWavToBuffer (const void* data, size_t size, juce::AudioBuffer<float>& buffer, int maximumSamples = -1);

/** The four-band saturation engine with its automatic gain compensation. */
class BrumeProcessor
{
public:
    BrumeProcessor();
    ~BrumeProcessor();

    /** The settings the engine takes; band settings carry a band index 0 to 3, crossovers 0 to 2. */
    enum class Setting { curve, drive, mix, power, solo, mute, model, crossover, agc };

    /** Any thread: applies one setting under its internal identifier and asks for a
        gain-compensation pass. Never blocks the audio thread and builds no string. */
    void parameterChanged (const juce::String& id, float value);

    /** The same by setting and index, for callers that resolved the identifier once. */
    void setParameter (Setting setting, int index, float value);

    /** The setting an internal identifier names; false for an unknown one. */
    static bool resolve (const char* id, Setting& setting, int& index);

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread, before each block: whether the host renders faster than real time (an
        export). Offline, the compensation gain is measured on the audio thread itself, from the
        settings alone (see `followSettingsOffline`), so every export of a project is the same
        whatever the calibration thread and the machine's speed do. The calibration thread is
        asked for nothing meanwhile; back in real time, it measures the settings as they then are. */
    void setRenderingOffline (bool offline);

    /** How often, in audio time, an offline render measures the gain while settings keep
        changing: every change is measured, at most once per this many seconds of audio, at the
        first block that starts after it. The same cadence for every block size, so a render
        automated in every block costs a bounded share of its time. */
    static constexpr double offlineCadenceSeconds = 0.01;
    /** Audio thread: clears the filters, DC blockers and limiter envelopes of the left and
        right processors (settings and ramps are kept). */
    void clearSignalState();
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** One calibration pass: the band chain measured on the pink-noise snippet. */
    void calcACG();

    /** Not for the audio thread: returns once a pass has measured the settings as they now
        stand (or after `timeoutMs`), so what follows starts from a settled gain. True when settled.
        Woken by the pass that publishes the gain, not by polling. */
    bool waitForCalibration (int timeoutMs = 5000);

    /** Not for the audio thread: makes the gain that of the settings as they now stand, measuring
        them here unless a pass already has. Waits at most for a pass in progress. */
    void settleCalibration();

    /** Runs the band chain (audio and calibration) through the per-sample shapers instead of
        the block path: the reference the block path is measured and tested against. */
    void usePerSampleReference (bool shouldUse) { perSampleReference.store (shouldUse); }

    /** The compensation gain the audio thread is ramping towards. */
    float getCompensationTarget() const { return acgTarget.load(); }

    /** The largest compensation gain, +12 dB. */
    static constexpr float maximumCompensation = 3.98107171f;

    /** The calibration thread's timing: while requests keep coming it polls every this many
        milliseconds (a burst of changes measured by one pass) ... */
    static constexpr int calibrationPollMilliseconds = 2;
    /** ... and after this many polls in a row without a request it sleeps on its semaphore,
        woken by the next request. */
    static constexpr int calibrationIdlePolls = 50;

    std::atomic<float> bandMixCopy[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    /** The drive factor each band of the left channel used last, for the display. */
    std::atomic<float> bandDriveCopy[4] { 2.0f, 2.0f, 2.0f, 2.0f };

    /** This engine's place on the process's calibration thread, which runs every engine's
        passes one after another (an instance costs no thread of its own): at most one pass
        running and one pending, however many requests arrive (a preset load, automation in
        every block). A pass measures the settings as they are when it starts, so the pending
        one covers every request since. A request sets a flag and, only when the thread sleeps
        (after about 0.1 s without requests; it polls while they keep coming), posts its
        semaphore, the one system call: no allocation and no lock, so any thread (the audio
        thread included, where hosts deliver automation) may ask. */
    class CalibrationThread;
    class CalibrationWorker
    {
    public:
        explicit CalibrationWorker (BrumeProcessor& owner);
        ~CalibrationWorker();
        void request();
        /** Leaves the calibration thread after this engine's pass in progress; a pending
            request is dropped. */
        void stop();
        /** On the calibration thread: the pass asked for, if one was; true when it ran. */
        bool runIfRequested();
        bool isRequested() const { return pending.load(); }

    private:
        BrumeProcessor& engine;
        juce::SharedResourcePointer<CalibrationThread> thread;
        std::atomic<bool> pending { false };
        bool joined = false;
    };

private:
    // Settings as the parameter threads leave them; the audio thread and the calibration
    // pass each copy them into their own processors, so no shaper is shared between threads.
    struct Band
    {
        std::atomic<float> drive { 0.0f }, mix { 1.0f };
        std::atomic<bool> on { true }, solo { false }, mute { false };
        std::atomic<int> mode { 0 };
    };

    struct Settings
    {
        Band bands[4];
        std::atomic<int> curve { 0 };
        std::atomic<float> crossovers[3] { 121.25732f, 735.16687f, 5119.998f };
        std::atomic<juce::uint32> version { 0 };
    };

    void applySettings (QORBProcessorSample& target, bool immediate);
    void runCalibrationPass(); // caller holds calibrationMutex
    /** After a change of the settings: a pass from the calibration thread, unless rendering offline. */
    void requestPass();

    /** The band chain `chain`, set to the settings as they now stand, played over the snippet;
        the RMS levels of the snippet and of the chain's output. When the solos and mutes leave
        no band heard and `everyBandHeardWhenSilent`, every band is measured as heard instead (the
        gain they will need when they are heard again). The caller owns `chain` and the buffers. */
    struct Levels
    {
        float in = 0.0f, out = 0.0f;
    };
    Levels measure (QORBProcessorSample& chain, juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& reference,
                    bool everyBandHeardWhenSilent);
    /** The compensation for measured levels; `fallback` when the chain was silent. */
    static float gainFor (Levels levels, float fallback);
    /** Audio thread, offline: measures the settings when they changed and the cadence allows. */
    void followSettingsOffline (int numSamples);

    Settings settings;
    std::atomic<bool> acgEnabled { true };
    std::atomic<bool> perSampleReference { false };
    juce::dsp::Gain<float> acgGain;
    QORBProcessorSampleStereo processors;
    juce::AudioBuffer<float> pinkNoise { 1, 256 };
    juce::AudioBuffer<float> calibrationBuffer { 1, 256 };
    juce::AudioBuffer<float> calibrationReference { 1, 256 }; // the snippet, DC-blocked alike
    static constexpr int calibrationPlays = 5;                 // the last one is measured

    std::mutex calibrationMutex;       // passes never overlap
    float measuredGain = 1.0f;         // last finite measurement, under calibrationMutex
    std::atomic<float> acgTarget { 1.0f };
    std::atomic<int> completedPasses { 0 };
    /** The settings version the published gain was measured at. */
    std::atomic<juce::uint32> measuredVersion { 0 };
    std::mutex publishedMutex;         // with `published`: waiters woken by each pass
    std::condition_variable published;

    juce::uint32 appliedVersion = 0;   // audio thread only
    float appliedAcgTarget = 1.0f;     // audio thread only

    // Offline renders measure on the audio thread with a chain and buffers of their own: the
    // calibration thread never writes what they use. All audio thread only.
    QORBProcessorSample offlineChain;
    juce::AudioBuffer<float> offlineBuffer { 1, 256 }, offlineReference { 1, 256 };
    // Set by the audio thread, read where settings change (any thread) to leave the calibration
    // thread alone during an export.
    std::atomic<bool> renderingOffline { false };
    bool followingOffline = false;
    float offlineGain = 1.0f;
    juce::uint32 offlineVersion = 0;
    double engineRate = 44100.0;
    juce::int64 samplesSinceOfflineMeasure = 0;

    CalibrationWorker pool { *this };  // last: starts once everything it uses exists

    /** Stretches the calibration thread's step between waking and sweeping, where a request
        or a stop can cross it: for tests of the hand-off, never set in a product. */
    static inline std::atomic<int> sweepDelayMicroseconds { 0 };
    /** The same for its step between announcing that it sleeps and looking for requests. */
    static inline std::atomic<int> sleepDelayMicroseconds { 0 };
    /** The same for a waiter's step between finding the gain unsettled and waiting for a pass. */
    static inline std::atomic<int> waitDelayMicroseconds { 0 };
    /** The same for a change's step between counting itself in the version and asking for a
        pass, where an export's end can cross it. */
    static inline std::atomic<int> requestDelayMicroseconds { 0 };

    friend class BrumeProcessorInspector;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrumeProcessor)
};
