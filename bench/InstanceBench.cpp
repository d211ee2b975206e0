// What a session full of QORBs costs before it plays: the time to create and prepare an instance
// (as a host does when a project opens: construct, restore the state, prepare) and the memory
// each one adds, over 100 instances in one process, with the first instance reported apart (it
// builds what every later one shares). Run: instance_bench [INSTANCES]
#include <chrono>
#include <cstdio>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "MessageThreadShare.h"
#include "plugin/PluginProcessor.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** CPU time of the whole process (every thread), seconds: wall time misleads on a busy machine. */
double processSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Resident memory of the process, bytes. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

/** A project's state for one track: a few drives and modes, 2x oversampling. */
juce::MemoryBlock projectState()
{
    TollvikAudioProcessor p;
    const std::pair<int, float> values[] = { { 5, 0.4f }, { 7, 0.3f }, { 28, 8.0f / 19.0f }, { 30, 12.0f / 19.0f }, { 32, 0.25f } };
    for (const auto& [index, value] : values)
        p.getParameters()[index]->setValueNotifyingHost (value);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto count = argc > 1 ? std::max (2, std::atoi (argv[1])) : 100;
    const auto state = projectState();

    using Clock = std::chrono::steady_clock;
    std::vector<std::unique_ptr<TollvikAudioProcessor>> instances;
    std::vector<double> milliseconds, cpuMilliseconds, megabytes;
    double phases[3] {}; // construct, restore, prepare: wall time over the later instances
    for (int i = 0; i < count; ++i)
    {
        const auto memoryBefore = residentBytes();
        const auto started = Clock::now();
        const auto cpuStarted = processSeconds();
        auto p = std::make_unique<TollvikAudioProcessor>();
        const auto constructed = Clock::now();
        p->setStateInformation (state.getData(), (int) state.getSize());
        const auto restored = Clock::now();
        p->setPlayConfigDetails (2, 2, rate, block);
        p->prepareToPlay (rate, block);
        const auto prepared = Clock::now();
        if (i > 0)
        {
            phases[0] += std::chrono::duration<double, std::milli> (constructed - started).count();
            phases[1] += std::chrono::duration<double, std::milli> (restored - constructed).count();
            phases[2] += std::chrono::duration<double, std::milli> (prepared - restored).count();
        }
        milliseconds.push_back (std::chrono::duration<double, std::milli> (Clock::now() - started).count());
        cpuMilliseconds.push_back ((processSeconds() - cpuStarted) * 1000.0);
        megabytes.push_back ((residentBytes() - memoryBefore) / (1024.0 * 1024.0));
        instances.push_back (std::move (p));
    }

    double laterTime = 0.0, laterCpu = 0.0, laterMemory = 0.0;
    for (int i = 1; i < count; ++i)
    {
        laterTime += milliseconds[(size_t) i];
        laterCpu += cpuMilliseconds[(size_t) i];
        laterMemory += megabytes[(size_t) i];
    }
    laterTime /= count - 1;
    laterCpu /= count - 1;
    laterMemory /= count - 1;
    std::printf ("Instances created and prepared: %d (48 kHz, 512-sample blocks, a project's state restored)\n", count);
    std::printf ("                  wall time  CPU time  memory\n");
    std::printf ("first instance:   %6.2f ms %6.2f ms %6.2f MB\n", milliseconds[0], cpuMilliseconds[0], megabytes[0]);
    std::printf ("each later one:   %6.2f ms %6.2f ms %6.2f MB   (targets: under 2 ms and 1.5 MB)\n", laterTime, laterCpu, laterMemory);
    std::printf ("  of whose wall time: construct %.2f ms, restore %.2f ms, prepare %.2f ms\n", phases[0] / (count - 1),
                 phases[1] / (count - 1), phases[2] / (count - 1));

    // What they hold once playing: audio reaches the buffers that creation leaves unwritten
    // (the spectrum's one-second queue, the analysis frames).
    {
        const auto memoryBefore = residentBytes();
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random rng (1);
        for (auto& p : instances)
            for (int b = 0; b < (int) (1.5 * rate) / block; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, 0.5f * (rng.nextFloat() - 0.5f));
                p->processBlock (buffer, midi);
            }
        juce::Thread::sleep (200); // the analysis threads catch up
        std::printf ("after 1.5 s of audio through each: %.2f MB more each\n",
                     (residentBytes() - memoryBefore) / (1024.0 * 1024.0) / count);
    }

    // Open and idle, no editor shown: what the instances cost the host's message thread, its
    // loop asleep between events as a host runs it.
    std::printf ("idle, no editor: message thread %.2f %% of one core\n", qorbbench::blockingLoopShare (3.0));

    // Playing in real time, no editor shown: what each instance's threads other than the audio
    // thread take (the spectrum's analysis above all), over a session's worth of instances.
    {
        juce::AudioBuffer<float> noise (2, block), buffer (2, block);
        juce::Random rng (2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                noise.setSample (ch, i, 0.5f * (rng.nextFloat() - 0.5f));
        std::atomic<bool> playing { true };
        std::thread audio ([&]
        {
            juce::MidiBuffer midi;
            const auto start = Clock::now();
            for (long long b = 0; playing; ++b)
            {
                for (auto& p : instances)
                {
                    buffer.makeCopyOf (noise, true);
                    p->processBlock (buffer, midi);
                }
                std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) ((double) (b + 1) * block * 1.0e6 / rate)));
            }
        });
        juce::Thread::sleep (500); // every analysis thread under way
        const auto audioThread = audio.native_handle();
        const auto processBefore = processSeconds(), audioBefore = qorbbench::threadCpuSeconds (audioThread),
                   mainBefore = qorbbench::threadCpuSeconds();
        const auto wallBefore = Clock::now();
        juce::Thread::sleep (3000);
        const auto wall = std::chrono::duration<double> (Clock::now() - wallBefore).count();
        const auto audioCpu = qorbbench::threadCpuSeconds (audioThread) - audioBefore;
        const auto others = (processSeconds() - processBefore) - audioCpu - (qorbbench::threadCpuSeconds() - mainBefore);
        playing = false;
        audio.join();
        std::printf ("playing, no editor: audio thread %.3f %% of one core per instance, every other thread %.3f %% per instance\n",
                     100.0 * audioCpu / wall / count, 100.0 * others / wall / count);
    }

    // Rendered offline (a project export: the host marks the instances non-real-time and runs
    // them as fast as it can), no editor shown: what every other thread costs beside the
    // audio thread, with automation moving a band's drive through the render.
    {
        juce::AudioBuffer<float> noise (2, block), buffer (2, block);
        juce::Random rng (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                noise.setSample (ch, i, 0.5f * (rng.nextFloat() - 0.5f));
        for (auto& p : instances)
            p->setNonRealtime (true);
        double audioCpu = 0.0, others = 0.0;
        const auto seconds = 60.0;
        std::thread audio ([&]
        {
            juce::MidiBuffer midi;
            const auto processBefore = processSeconds(), audioBefore = qorbbench::threadCpuSeconds();
            const auto blocks = (long long) (seconds * rate / block);
            for (long long b = 0; b < blocks; ++b)
            {
                for (auto& p : instances)
                {
                    if (b % 16 == 0)
                        p->getParameters()[5]->setValueNotifyingHost ((float) (b % 1600) / 1600.0f);
                    buffer.makeCopyOf (noise, true);
                    p->processBlock (buffer, midi);
                }
            }
            audioCpu = qorbbench::threadCpuSeconds() - audioBefore;
            others = processSeconds() - processBefore - audioCpu;
        });
        audio.join();
        for (auto& p : instances)
            p->setNonRealtime (false);
        std::printf ("rendered offline, %.0f s of audio each, no editor: audio thread %.2f s, every other thread %.2f s (%.1f %% of the audio thread)\n",
                     seconds, audioCpu, others, 100.0 * others / audioCpu);
    }

    const auto started = Clock::now();
    instances.clear();
    std::printf ("all released in   %7.2f ms\n", std::chrono::duration<double, std::milli> (Clock::now() - started).count());
    return 0;
}
