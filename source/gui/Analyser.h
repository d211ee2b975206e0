#pragma once

#include <atomic>
#include <complex>
#include <semaphore.h>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include "dsp/FrequencyAxis.h"

/** Wakes one waiting thread without taking a lock, so the audio thread may signal it. */
class LockFreeSignal
{
public:
    LockFreeSignal() { sem_init (&semaphore, 0, 0); }
    ~LockFreeSignal() { sem_destroy (&semaphore); }

    void signal()
    {
        // One pending wake-up is enough: the waiter drains everything that is ready.
        if (! pending.exchange (true))
            sem_post (&semaphore);
    }

    /** False on timeout. */
    bool wait (int milliseconds)
    {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_nsec += (long) (milliseconds % 1000) * 1000000L;
        until.tv_sec += milliseconds / 1000 + until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        const auto woken = sem_timedwait (&semaphore, &until) == 0;
        pending.exchange (false); // pairs with the signaller's exchange: its data is visible
        return woken;
    }

private:
    sem_t semaphore;
    std::atomic<bool> pending { false };

    JUCE_DECLARE_NON_COPYABLE (LockFreeSignal)
};

/** Magnitudes of the lower half of the bins of a real frame's transform of `1 << order`
    points, through the framework's transform of half that length: the frame's even and odd
    samples go in as one complex signal, and the two transforms are separated from the result.
    The framework's own frequency-only transform takes the real frame as a complex one of the
    full length: about twice the work for the same values (within rounding). */
class RealFrameMagnitudes
{
public:
    explicit RealFrameMagnitudes (int order)
        : half (order - 1), halfSize ((size_t) 1 << (order - 1)), twiddles (halfSize)
    {
        for (size_t k = 0; k < halfSize; ++k)
        {
            const auto phase = -juce::MathConstants<double>::pi * (double) k / (double) halfSize;
            twiddles[k] = { (float) std::cos (phase), (float) std::sin (phase) };
        }
    }

    /** `frame` holds the `1 << order` samples followed by as many values of room; its first
        `(1 << order) / 2` values become the magnitudes of bins 0 up to that count. */
    void perform (float* frame) const noexcept
    {
        using Complex = std::complex<float>;
        const auto* packed = reinterpret_cast<const Complex*> (frame); // (x0, x1), (x2, x3), ...
        auto* z = reinterpret_cast<Complex*> (frame) + halfSize;       // the room after the samples
        half.perform (packed, z, false);
        // Written out in real arithmetic: the library's complex product checks every result
        // for infinities, which cost more than the rest of the loop.
        for (size_t k = 0; k < halfSize; ++k)
        {
            const auto a = z[k], b = z[k == 0 ? 0 : halfSize - k];
            const auto evenRe = 0.5f * (a.real() + b.real()), evenIm = 0.5f * (a.imag() - b.imag());
            const auto oddRe = 0.5f * (a.imag() + b.imag()), oddIm = -0.5f * (a.real() - b.real());
            const auto w = twiddles[k];
            frame[k] = std::hypot (evenRe + w.real() * oddRe - w.imag() * oddIm, evenIm + w.real() * oddIm + w.imag() * oddRe);
        }
    }

private:
    juce::dsp::FFT half;
    size_t halfSize;
    std::vector<std::complex<float>> twiddles;
};

/** Background spectrum analysis of the plug-in's output: a one-second FIFO fed by the audio
    thread, 4096-point Hann frames every 2048 samples, the mean of the last four spectra. */
template <typename FloatType>
class Analyser : public juce::Thread
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = fftSize / 2;
    static constexpr int numBins = fftSize / 2;

    Analyser() : juce::Thread ("Analyser") {}

    ~Analyser() override
    {
        signalThreadShouldExit();
        dataReady.signal(); // the thread may be waiting for audio
        stopThread (1000);
    }

    /** Sizes the FIFO to one second at `rate` and starts the thread (a no-op when running).
        Safe while the thread runs and while the audio thread keeps feeding; blocks fed during
        the resize are dropped. */
    void setUp (double rate)
    {
        // Prepared again at the rate it runs at (a host's activate, a transport restart): the
        // storage stays and the thread runs on, only dropping what was queued before. Stopping
        // the thread would wait in the framework's 2 ms polls, which a host opening a session of
        // instances pays once for each.
        if (isThreadRunning() && ! threadShouldExit() && sampleRate == (float) rate)
        {
            dropQueued.store (true);
            dataReady.signal();
            return;
        }

        // The reader is parked while the storage changes; the writer is kept out by the lock.
        signalThreadShouldExit();
        dataReady.signal();
        stopThread (1000);
        {
            const juce::SpinLock::ScopedLockType lock (fifoLock);
            sampleRate = (float) rate;
            const auto capacity = juce::jmax (fftSize + 1, (int) rate);
            // Left unwritten: the reader only ever takes what the writer has put there.
            inputFifoBuffer.setSize (1, capacity, false, false, false);
            // Both threads use the storage through this pointer only: the buffer's own
            // bookkeeping (its "is clear" flag) is not meant for two threads.
            fifoData = inputFifoBuffer.getWritePointer (0);
            inputFifo.setTotalSize (capacity);
            inputFifo.reset();
        }
        startThread();
    }

    /** Whether a display shows the spectrum: an editor says so while it is open. With none, the
        audio is not queued, so the analysis thread has nothing to do and sleeps. */
    void setShown (bool isShown) { shown.store (isShown); }
    bool isShown() const { return shown.load (std::memory_order_relaxed); }

    /** Audio thread: queues the block, or drops it whole when it does not fit (or while the
        FIFO is being resized). Never waits and never allocates. */
    void addAudioData (const juce::AudioBuffer<FloatType>& buffer, int numSamples, int startChannel, int numChannels)
    {
        const juce::SpinLock::ScopedTryLockType lock (fifoLock);
        if (! lock.isLocked() || fifoData == nullptr || numSamples <= 0 || inputFifo.getFreeSpace() < numSamples)
            return;

        int start1, size1, start2, size2;
        inputFifo.prepareToWrite (numSamples, start1, size1, start2, size2);
        const auto* first = buffer.getReadPointer (startChannel);
        if (size1 > 0)
            juce::FloatVectorOperations::copy (fifoData + start1, first, size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (fifoData + start2, first + size1, size2);

        for (int channel = startChannel + 1; channel < startChannel + numChannels; ++channel)
        {
            const auto* further = buffer.getReadPointer (channel);
            if (size1 > 0)
                juce::FloatVectorOperations::add (fifoData + start1, further, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::add (fifoData + start2, further + size1, size2);
        }

        inputFifo.finishedWrite (size1 + size2);
        // The thread is woken only once a whole frame waits: at every block it would wake four
        // times for each frame it can take, each time a switch of threads to find too little.
        if (inputFifo.getNumReady() >= fftSize)
            dataReady.signal();
    }

    void run() override
    {
        // The transform's tables and the window are the same for every instance: made by the
        // first analysis thread to run, off the path that creates an instance, and held by every
        // running one. Counted, not static: a host that exits with instances alive never has
        // them destroyed under a thread still using them.
        const juce::SharedResourcePointer<Tables> tables;
        const auto& transform = tables->transform;
        const auto& window = tables->window;

        // The frame and the spectra are made with the first frame: an instance that never plays
        // (a track's plug-in in a session that is only opened) needs neither.
        std::vector<FloatType> frame;

        while (! threadShouldExit())
        {
            // Only this thread reads, so only it moves the read position.
            if (dropQueued.exchange (false))
                inputFifo.finishedRead (inputFifo.getNumReady());

            if (inputFifo.getNumReady() >= fftSize)
            {
                if (frame.empty())
                {
                    frame.assign (2 * fftSize, FloatType (0));
                    const juce::ScopedLock lock (spectrumLock);
                    if (spectrumAverage.getNumChannels() == 0)
                    {
                        spectrumAverage.setSize (5, numBins);
                        spectrumAverage.clear();
                    }
                }
                readFrame (frame.data());
                window.multiplyWithWindowingTable (frame.data(), (size_t) fftSize);
                transform.perform (frame.data());

                const juce::ScopedLock lock (spectrumLock);
                spectrumAverage.addFrom (0, 0, spectrumAverage.getReadPointer (averageSlot), numBins, -1.0f);
                spectrumAverage.copyFrom (averageSlot, 0, frame.data(), numBins, 1.0f / (2048.0f * 4.0f));
                spectrumAverage.addFrom (0, 0, spectrumAverage.getReadPointer (averageSlot), numBins);
                if (++averageSlot == 5)
                    averageSlot = 1;
                framesAnalysed.fetch_add (1);
            }
            else
            {
                dataReady.wait (500);
            }
        }
    }

    void createPath (juce::Path& path, juce::Rectangle<float> bounds, float minFreq)
    {
        path.clear();
        path.preallocateSpace (3 * numBins + 8);
        const juce::ScopedLock lock (spectrumLock);

        const auto bottom = bounds.getBottom();
        // Nothing analysed yet: the floor.
        const auto* average = spectrumAverage.getNumChannels() > 0 ? spectrumAverage.getReadPointer (0) : nullptr;
        path.startNewSubPath (-10.0f, bottom);
        path.lineTo (0.0f, bottom);

        auto addBin = [&] (int k) {
            const auto f = (float) k * sampleRate / (float) fftSize;
            const auto x = f > 0.01f ? bounds.getX() + qorbaxis::distanceAlong (f, bounds.getWidth(), minFreq) : bounds.getX();
            const auto v = average != nullptr ? average[k] : 0.0f;
            const auto level = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -80.0f) : -80.0f;
            path.lineTo (x, bottom - bounds.getHeight() * (level + 80.0f) / 80.0f);
        };
        for (int k = 3; k < 64; ++k)
            addBin (k);
        for (int k = 64; k <= 640; k += 32)
            addBin (k);
        for (int k : { 668, 924, 1180, 1436 })
            addBin (k);

        path.lineTo (bounds.getWidth(), bottom + 40.0f);
        path.lineTo (-10.0f, bottom + 40.0f);
        path.closeSubPath();
    }

    /** Written by the editor on the message thread and read by the painter there. */
    float crossoverPositions[3] = { 0.25f, 0.5f, 0.75f };
    float bandDriveLevels[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    float bandMixLevels[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

private:
    /** The transform is read-only once made, so the analysis threads may share it. */
    struct Tables
    {
        const RealFrameMagnitudes transform { fftOrder };
        const juce::dsp::WindowingFunction<FloatType> window { (size_t) fftSize, juce::dsp::WindowingFunction<FloatType>::hann, true };
    };

    /** Takes the next frame (advancing by half of it) into the first half of `frame`, which
        has room for 2 * fftSize values; enough audio must be queued. */
    void readFrame (FloatType* frame)
    {
        std::fill (frame, frame + 2 * fftSize, FloatType (0));
        int start1, size1, start2, size2;
        inputFifo.prepareToRead (fftSize, start1, size1, start2, size2);
        if (size1 > 0)
            juce::FloatVectorOperations::copy (frame, fifoData + start1, size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (frame + size1, fifoData + start2, size2);
        inputFifo.finishedRead (hopSize); // consecutive frames overlap by half
    }

    LockFreeSignal dataReady;
    juce::CriticalSection spectrumLock;
    std::atomic<bool> shown { false };
    std::atomic<bool> dropQueued { false }; // set by setUp, honoured by the reader

public:
    float sampleRate = 0.0f;
    /** Frames transformed so far. */
    std::atomic<int> framesAnalysed { 0 };

private:
    juce::AudioBuffer<FloatType> spectrumAverage; // the mean, then the last four spectra
    int averageSlot = 1;

    // Keeps the audio thread out of the FIFO while it is resized; the audio thread only ever
    // tries it, and the analysis thread is stopped during a resize instead.
    juce::SpinLock fifoLock;
    juce::AbstractFifo inputFifo { 48000 };
    juce::AudioBuffer<FloatType> inputFifoBuffer;
    FloatType* fifoData = nullptr;

    friend class AnalyserInspector;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Analyser)
};
