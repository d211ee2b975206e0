#include "BrumeProcessor.h"

#include "FrequencyAxis.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <semaphore.h>

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
juce::uint32 readLittleEndian32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

void writeLittleEndian32 (juce::MemoryOutputStream& out, juce::uint32 v)
{
    out.writeInt ((int) v); // the stream writes little-endian
}

// The framework's reader takes the header's sizes and counts on trust (a damaged chunk can ask
// for gigabytes or a cue list for billions of entries), and only the samples matter here. So
// the file is rebuilt with just its format chunk (checked for sanity) and its data chunk
// (held to the bytes present); every other chunk is dropped. Empty when it is not usable.
juce::MemoryBlock minimalWav (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (size < 12 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return {};

    const juce::uint8* format = nullptr;
    size_t formatLength = 0;
    size_t pos = 12;
    while (pos + 8 <= size)
    {
        const auto* chunk = bytes + pos;
        const auto available = size - pos - 8;
        const auto length = std::min ((size_t) readLittleEndian32 (chunk + 4), available);

        if (std::memcmp (chunk, "fmt ", 4) == 0 && format == nullptr)
        {
            if (length < 16 || length > 64)
                return {};
            const auto tag = chunk[8] | (chunk[9] << 8);
            const auto channels = chunk[10] | (chunk[11] << 8);
            const auto rate = readLittleEndian32 (chunk + 12);
            const auto bits = chunk[22] | (chunk[23] << 8);
            if ((tag != 1 && tag != 3 && tag != 0xfffe) || channels < 1 || channels > 64 || rate < 1000
                || rate > 1000000 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return {};
            format = chunk + 8;
            formatLength = length;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            if (format == nullptr)
                return {};
            juce::MemoryBlock rebuilt;
            juce::MemoryOutputStream out (rebuilt, false);
            out.write ("RIFF", 4);
            writeLittleEndian32 (out, (juce::uint32) (4 + 8 + formatLength + (formatLength & 1) + 8 + length));
            out.write ("WAVE", 4);
            // Chunks start on even offsets: an odd format chunk gets its pad byte.
            const auto paddedFormat = formatLength + (formatLength & 1);
            out.write ("fmt ", 4);
            writeLittleEndian32 (out, (juce::uint32) formatLength);
            out.write (format, formatLength);
            if (paddedFormat != formatLength)
                out.writeByte (0);
            out.write ("data", 4);
            writeLittleEndian32 (out, (juce::uint32) length);
            out.write (chunk + 8, length);
            out.flush();
            return rebuilt;
        }

        pos += 8 + length + (length & 1);
    }
    return {};
}
} // namespace

int readMemoryWavToBuffer (const void* data, size_t size, juce::AudioBuffer<float>& buffer, int maximumSamples)
{
    const auto wav = data != nullptr ? minimalWav (data, size) : juce::MemoryBlock();
    if (wav.isEmpty())
    {
        buffer.setSize (1, 0);
        return 0;
    }
    data = wav.getData();
    size = wav.getSize();

    auto* stream = new juce::MemoryInputStream (data, size, false);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, false));

    if (reader == nullptr)
    {
        delete stream;
        buffer.setSize (1, 0);
        return 0;
    }

    // The header's sample count is a claim: never trust it beyond what the data can hold.
    const auto bytesPerFrame = juce::jmax (1, (int) (reader->bitsPerSample / 8) * (int) reader->numChannels);
    const auto possible = (juce::int64) (size / (size_t) bytesPerFrame);
    auto limit = std::min<juce::int64> (possible, (juce::int64) 1 << 24);
    if (maximumSamples >= 0)
        limit = std::min<juce::int64> (limit, maximumSamples);
    const auto length = (int) std::max<juce::int64> (0, std::min<juce::int64> (limit, reader->lengthInSamples));
    buffer.setSize (1, length);
    reader->read (&buffer, 0, length, 0, true, false);
    return (int) reader->sampleRate;
}

/** The process's one calibration thread (named "Pool"), shared by every engine through a
    `juce::SharedResourcePointer`: made with the first engine, stopped and destroyed with the
    last. The pointer's count lives in storage that has no destructor, so a host that exits (or
    a scanner that returns from main) with instances alive never has this object destroyed
    under the threads that still use it; a library unloaded after its last instance leaves no
    thread running its code. */
class BrumeProcessor::CalibrationThread
{
public:
    CalibrationThread()
    {
        sem_init (&wakeUp, 0, 0);
        thread = std::thread ([this] { run(); });
    }

    ~CalibrationThread()
    {
        stopping.store (true);
        sem_post (&wakeUp);
        thread.join();
        sem_destroy (&wakeUp);
    }

    void add (BrumeProcessor::CalibrationWorker& worker)
    {
        const std::lock_guard<std::mutex> listLock (membersMutex);
        members.push_back (&worker);
    }

    /** Once this returns, no pass for `worker` runs or will start. */
    void remove (BrumeProcessor::CalibrationWorker& worker)
    {
        // Waits for a sweep in progress, so a pass of this engine has ended.
        const std::lock_guard<std::mutex> listLock (membersMutex);
        members.erase (std::remove (members.begin(), members.end(), &worker), members.end());
    }

    /** Any thread, the audio thread included: lock-free, and a system call only when the
        thread sleeps on its semaphore, which it does only after a while without requests. */
    void wake()
    {
        if (asleep.exchange (false))
            sem_post (&wakeUp);
    }

private:
    // While requests keep coming (automation, a fader drag) the thread polls instead of sleeping,
    // so the audio thread's requests only set flags; `calibrationIdlePolls` idle polls (about
    // 0.1 s) put it to sleep.
    void run()
    {
        juce::Thread::setCurrentThreadName ("Pool");
        int idlePolls = calibrationIdlePolls;
        for (;;)
        {
            if (idlePolls >= calibrationIdlePolls)
            {
                sleepUntilRequested();
                idlePolls = 0;
            }
            if (stopping.load())
                return;
            // Changes come in bursts (a preset load, a fader drag): a moment's wait lets one
            // pass measure the whole burst.
            std::this_thread::sleep_for (std::chrono::milliseconds (calibrationPollMilliseconds));
            if (const auto delay = sweepDelayMicroseconds.load(); delay > 0)
                std::this_thread::sleep_for (std::chrono::microseconds (delay));
            if (stopping.load())
                return;
            idlePolls = sweep() ? 0 : idlePolls + 1;
        }
    }

    /** Every request made before the sweep reads its flag is answered by it; a later one sets
        the flag again and is seen by the next poll or wakes the thread. */
    bool sweep()
    {
        const std::lock_guard<std::mutex> listLock (membersMutex);
        bool any = false;
        for (auto* worker : members)
            any = worker->runIfRequested() || any;
        return any;
    }

    /** Sleeps on the semaphore unless a request or the stop came first. A requester sets its
        flag, then clears `asleep` and posts only if it was set; the thread sets `asleep`, then
        reads the flags. In that order on both sides, one of them sees the other: no request
        is left waiting on a thread that sleeps. */
    void sleepUntilRequested()
    {
        asleep.store (true);
        if (const auto delay = sleepDelayMicroseconds.load(); delay > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (delay));
        if (stopping.load() || anyRequested())
        {
            if (asleep.exchange (false))
                return; // nobody saw the thread asleep: nothing was posted
            // A requester saw it asleep and posts: that post is taken below.
        }
        while (sem_wait (&wakeUp) != 0) {} // retried on EINTR
    }

    bool anyRequested()
    {
        const std::lock_guard<std::mutex> listLock (membersMutex);
        for (auto* worker : members)
            if (worker->isRequested())
                return true;
        return false;
    }

    std::mutex membersMutex; // the list, held by the thread for a sweep
    std::vector<BrumeProcessor::CalibrationWorker*> members;
    sem_t wakeUp;
    std::atomic<bool> asleep { false }, stopping { false };
    std::thread thread; // last: starts once everything it uses exists
};

BrumeProcessor::CalibrationWorker::CalibrationWorker (BrumeProcessor& owner) : engine (owner)
{
    thread->add (*this);
    joined = true;
}

BrumeProcessor::CalibrationWorker::~CalibrationWorker()
{
    stop();
}

void BrumeProcessor::CalibrationWorker::request()
{
    if (! pending.exchange (true))
        thread->wake();
}

void BrumeProcessor::CalibrationWorker::stop()
{
    if (! joined)
        return;
    joined = false;
    thread->remove (*this);
}

bool BrumeProcessor::CalibrationWorker::runIfRequested()
{
    // Cleared before the pass reads the settings: a change from now on asks again.
    if (! pending.exchange (false))
        return false;
    engine.settleCalibration(); // nothing to do when preparing has already measured them
    return true;
}

namespace
{
/** The calibration snippet: the recording's first samples, the same for every instance, so
    decoded once per process (thread-safely, by whichever instance comes first). */
const juce::AudioBuffer<float>& calibrationSnippet()
{
    static const auto snippet = [] {
        juce::AudioBuffer<float> b;
        readMemoryWavToBuffer (BinaryData::pink_wav, (size_t) BinaryData::pink_wavSize, b, 256);
        b.setSize (1, 256, true);
        return b;
    }();
    return snippet;
}
} // namespace

BrumeProcessor::BrumeProcessor()
{
    pinkNoise.makeCopyOf (calibrationSnippet());
    calibrationBuffer.setSize (1, 256);
    // Measured at the rate the calibration chain runs at, as the calibration thread's is.
    offlineChain.sampleRate = processors.processors[2].sampleRate;
    offlineChain.updateFilters();

    applySettings (processors.processors[0], true);
    applySettings (processors.processors[1], true);
    calcACG();
    appliedAcgTarget = acgTarget.load();
    acgGain.setGainLinear (appliedAcgTarget); // not prepared yet: jumps
}

BrumeProcessor::~BrumeProcessor()
{
    // Passes use the processors and buffers: none may run once those go.
    pool.stop();
}

bool BrumeProcessor::resolve (const char* id, Setting& setting, int& index)
{
    // Compared in place: host automation arrives on the audio thread, where nothing may allocate.
    if (std::strcmp (id, "curve") == 0)
    {
        setting = Setting::curve;
        index = 0;
        return true;
    }
    if (std::strcmp (id, "agc") == 0)
    {
        setting = Setting::agc;
        index = 0;
        return true;
    }
    if (std::strncmp (id, "crossover", 9) == 0 && id[9] >= '1' && id[9] <= '3' && id[10] == 0)
    {
        setting = Setting::crossover;
        index = id[9] - '1';
        return true;
    }
    if (id[0] != 'b' || id[1] < '1' || id[1] > '4')
        return false;

    struct Suffix { const char* text; Setting setting; };
    static constexpr Suffix suffixes[] = { { "drive", Setting::drive }, { "mix", Setting::mix },     { "power", Setting::power },
                                           { "solo", Setting::solo },   { "mute", Setting::mute },   { "model", Setting::model } };
    for (const auto& suffix : suffixes)
    {
        if (std::strcmp (id + 2, suffix.text) == 0)
        {
            setting = suffix.setting;
            index = id[1] - '1';
            return true;
        }
    }
    return false;
}

void BrumeProcessor::parameterChanged (const juce::String& id, float value)
{
    Setting setting;
    int index = 0;
    if (resolve (id.toRawUTF8(), setting, index))
        setParameter (setting, index, value);
    else
    {
        // Unknown identifiers change nothing but still ask for a pass, as they always did.
        settings.version.fetch_add (1);
        requestPass();
    }
}

void BrumeProcessor::setParameter (Setting setting, int index, float value)
{
    const auto on = value == 1.0f;
    const auto b = juce::jlimit (0, 3, index);

    switch (setting)
    {
        case Setting::curve:     settings.curve.store ((int) value); break;
        case Setting::drive:     settings.bands[b].drive.store (value / 100.0f); break;
        case Setting::mix:
            settings.bands[b].mix.store (value / 100.0f);
            bandMixCopy[b].store (value / 100.0f);
            break;
        case Setting::power:     settings.bands[b].on.store (on); break;
        case Setting::solo:      settings.bands[b].solo.store (on); break;
        case Setting::mute:      settings.bands[b].mute.store (on); break;
        case Setting::model:     settings.bands[b].mode.store ((int) value); break;
        case Setting::crossover: settings.crossovers[juce::jlimit (0, 2, index)].store (qorbaxis::hzAt (value)); break;
        case Setting::agc:       acgEnabled.store (on); break;
    }

    settings.version.fetch_add (1);
    requestPass();
}

void BrumeProcessor::requestPass()
{
    // The version is bumped before the flag is read, and the flag cleared before the request
    // that ends an export (all sequentially consistent): a change that finds the flag set is
    // counted in the version that request's pass measures.
    if (const auto delay = requestDelayMicroseconds.load (std::memory_order_relaxed); delay > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (delay));
    if (! renderingOffline.load())
        pool.request();
}

void BrumeProcessor::setRenderingOffline (bool offline)
{
    if (offline == renderingOffline.load (std::memory_order_relaxed))
        return;
    renderingOffline.store (offline);
    // Back in real time: the changes made during the export were measured only offline.
    if (! offline)
        pool.request();
}

bool BrumeProcessor::waitForCalibration (int timeoutMs)
{
    // A pass stores its version before it takes the mutex to notify, and the check runs under
    // it: a pass that ends between a check and the wait still wakes this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::unique_lock<std::mutex> lock (publishedMutex);
    while (measuredVersion.load() != settings.version.load())
    {
        if (const auto delay = waitDelayMicroseconds.load(); delay > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (delay));
        if (published.wait_until (lock, deadline) == std::cv_status::timeout)
            return measuredVersion.load() == settings.version.load();
    }
    return true;
}

void BrumeProcessor::applySettings (QORBProcessorSample& target, bool immediate)
{
    const auto curve = settings.curve.load();

    for (int b = 0; b < 4; ++b)
    {
        const auto& band = settings.bands[b];
        const auto drive = band.drive.load(), mix = band.mix.load();
        const auto on = band.on.load();
        // Both shapers of a band that fades from one mode to another play with its controls.
        for (auto* s : { &target.saturators[b], &target.fadingOut (b) })
        {
            if (s->curve != curve)
                s->setCurve (curve);
            s->setDriveAmount (drive);
            s->setMix (mix);
            s->setBandOn (on);
            if (immediate)
                s->skipRamps();
        }
        // Playing, a new mode fades in; a measurement or a prepare takes it at once.
        const auto mode = band.mode.load();
        if (immediate || target.modeOf (b) != mode)
            target.setMode (b, mode, ! immediate);
        target.solo[b] = band.solo.load();
        target.mute[b] = band.mute.load();
    }
    target.followSoloAndMute (immediate);

    // Playing, the split glides to new crossovers; a measurement or a prepare moves it at once.
    const float hz[3] = { settings.crossovers[0].load(), settings.crossovers[1].load(), settings.crossovers[2].load() };
    const auto moved = hz[0] != target.lowCrossover || hz[1] != target.midCrossover || hz[2] != target.highCrossover;
    if (moved)
    {
        target.lowCrossover = hz[0];
        target.midCrossover = hz[1];
        target.highCrossover = hz[2];
    }
    if (immediate && (moved || target.crossoversGliding()))
        target.updateFilters();
    else if (moved)
        target.glideCrossovers();
}

void BrumeProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    engineRate = spec.sampleRate;
    followingOffline = false; // the first offline block measures at once
    processors.reset ((float) spec.sampleRate);
    // Audio is stopped: start at the settings as they stand (a restored session, a render)
    // instead of ramping to them from the engine's first defaults during the first 20 ms.
    appliedVersion = settings.version.load (std::memory_order_acquire);
    applySettings (processors.processors[0], true);
    applySettings (processors.processors[1], true);
    // Start from the measured gain rather than ramping to it from wherever it was.
    appliedAcgTarget = acgTarget.load();
    acgGain.setGainLinear (appliedAcgTarget);
    acgGain.prepare (spec);
    acgGain.setRampDurationSeconds (0.02);
}

void BrumeProcessor::clearSignalState()
{
    processors.processors[0].clearState();
    processors.processors[1].clearState();
}

void BrumeProcessor::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const auto numChannels = block.getNumChannels();
    if (numChannels == 0)
        return;

    const auto version = settings.version.load (std::memory_order_acquire);
    if (version != appliedVersion)
    {
        appliedVersion = version;
        applySettings (processors.processors[0], false);
        applySettings (processors.processors[1], false);
    }

    if (renderingOffline.load (std::memory_order_relaxed))
    {
        const auto starting = ! followingOffline;
        followSettingsOffline ((int) block.getNumSamples());
        const auto target = acgEnabled.load() ? offlineGain : 1.0f;
        if (target != appliedAcgTarget)
        {
            appliedAcgTarget = target;
            acgGain.setGainLinear (target);
        }
        // An export starts at its own gain, not ramping from whatever real-time playing left.
        if (starting)
            acgGain.reset();
    }
    else
    {
        followingOffline = false;
        const auto target = acgTarget.load();
        if (target != appliedAcgTarget)
        {
            appliedAcgTarget = target;
            acgGain.setGainLinear (target);
        }
    }

    const auto numSamples = block.getNumSamples();
    auto& left = processors.processors[0];
    auto& right = processors.processors[1];
    auto* l = block.getChannelPointer (0);

    auto* r = numChannels >= 2 ? block.getChannelPointer (1) : nullptr;

    if (perSampleReference.load (std::memory_order_relaxed))
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            l[i] = left.process (l[i]);
            if (r != nullptr)
                r[i] = right.process (r[i]);
        }
    }
    else
    {
        if (r != nullptr)
            QORBProcessorSample::processBlocks (left, l, right, r, (int) numSamples);
        else
            left.processBlock (l, (int) numSamples);
    }

    for (int b = 0; b < 4; ++b)
        bandDriveCopy[b].store (left.saturators[b].currentDrive, std::memory_order_relaxed);

    acgGain.process (context);
}

void BrumeProcessor::calcACG()
{
    const std::lock_guard<std::mutex> lock (calibrationMutex);
    runCalibrationPass();
}

void BrumeProcessor::settleCalibration()
{
    // A pass in progress ends first; if it (or an earlier one) measured the current settings,
    // its gain is the one a new pass would find.
    const std::lock_guard<std::mutex> lock (calibrationMutex);
    if (measuredVersion.load() != settings.version.load (std::memory_order_acquire))
        runCalibrationPass();
}

void BrumeProcessor::runCalibrationPass()
{
    const auto version = settings.version.load (std::memory_order_acquire);
    // A silent chain (everything muted) has no defined compensation: keep the last one.
    measuredGain = gainFor (measure (processors.processors[2], calibrationBuffer, calibrationReference, false), measuredGain);

    acgTarget.store (acgEnabled.load() ? measuredGain : 1.0f);
    measuredVersion.store (version);
    completedPasses.fetch_add (1);
    {
        const std::lock_guard<std::mutex> waiters (publishedMutex);
    }
    published.notify_all();
}

void BrumeProcessor::followSettingsOffline (int numSamples)
{
    const auto version = settings.version.load (std::memory_order_acquire);
    const auto cadence = (juce::int64) std::lround (engineRate * offlineCadenceSeconds);
    if (! followingOffline || (version != offlineVersion && samplesSinceOfflineMeasure >= cadence))
    {
        followingOffline = true;
        offlineVersion = version;
        samplesSinceOfflineMeasure = 0;
        // Every band silent is measured as if heard, so that the gain depends on the settings
        // alone and never on what was measured before.
        offlineGain = gainFor (measure (offlineChain, offlineBuffer, offlineReference, true), 1.0f);
    }
    samplesSinceOfflineMeasure += numSamples;
}

float BrumeProcessor::gainFor (Levels levels, float fallback)
{
    if (! (levels.out > 0.0f))
        return fallback;
    // Bounded: a band the short calibration snippet barely reaches (a soloed treble above a
    // high crossover) would otherwise get an enormous gain. No setting without solo or mute
    // measures above +8.4 dB.
    const auto g = levels.in / levels.out;
    return std::isfinite (g) ? std::min (g, maximumCompensation) : fallback;
}

BrumeProcessor::Levels BrumeProcessor::measure (QORBProcessorSample& chain, juce::AudioBuffer<float>& output,
                                                juce::AudioBuffer<float>& reference, bool everyBandHeardWhenSilent)
{
    // The gain depends on the settings alone, never on the passes before: the chain starts
    // cleared and its ramps are skipped. The snippet then plays a few times over, so the DC
    // blockers, filters and limiter envelopes settle as they have in running audio, and only
    // the last play is measured. Both that play and the input it is compared with pass one more
    // DC blocker first: the snippet is short enough for its own lowest frequencies (which the
    // chain's blockers remove) and a rectifier's DC (which they remove in running audio) to
    // weigh on a plain RMS comparison.
    chain.clearState();
    applySettings (chain, true);
    // Known from the settings before playing: a chain with no band heard plays exact silence.
    const auto silent = ! (chain.bandHeard (0) || chain.bandHeard (1) || chain.bandHeard (2) || chain.bandHeard (3));
    if (silent && everyBandHeardWhenSilent)
    {
        for (int b = 0; b < 4; ++b)
            chain.solo[b] = chain.mute[b] = false;
        chain.followSoloAndMute (true);
    }

    auto measurementOut = chain.saturators[0].dcBlockerWet;
    measurementOut.previousInput = measurementOut.previousOutput = 0.0f;
    auto measurementIn = measurementOut;
    const auto block = [] (QORBSaturation::DcBlocker& dc, float* samples, int n) {
        for (int i = 0; i < n; ++i)
            samples[i] = dc.step (samples[i]);
    };

    auto* data = output.getWritePointer (0);
    auto* in = reference.getWritePointer (0);
    for (int play = 0; play < calibrationPlays; ++play)
    {
        output.copyFrom (0, 0, pinkNoise, 0, 0, 256);
        reference.copyFrom (0, 0, pinkNoise, 0, 0, 256);
        if (perSampleReference.load())
        {
            for (int i = 0; i < 256; ++i)
                data[i] = chain.process (data[i]);
        }
        else
        {
            chain.processBlock (data, 256);
        }
        block (measurementOut, data, 256);
        block (measurementIn, in, 256);
    }

    return { reference.getRMSLevel (0, 0, 256), output.getRMSLevel (0, 0, 256) };
}
