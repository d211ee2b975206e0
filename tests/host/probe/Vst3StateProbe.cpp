// qorb-vst3-probe: a bare VST3 host on the SDK's interfaces alone (none of the plug-in's
// framework on the host's side), handing one VST3 bundle damaged states through
// IComponent::setState, as a session or preset file damaged on disk reaches it.
//
//   damaged-states BUNDLE.vst3 [MB]
//        two instances get the same settings; one is handed each damaged state (the address
//        space limited to MB megabytes when given), then both play the same audio offline: a
//        line per state, "kept" when the damaged one's stored state and output are the other's,
//        bit for bit
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// Runs one plug-in through a chain of comparisons in a single process. Instance wraps a component
// and its processor, plays tones through them and reads back the component's state; Stream and
// Changes stand in for the host objects the plug-in calls into. damagedStates loads the module,
// brings two instances to equal settings and takes their common state as the reference, from which
// it builds the damaged variants. One instance receives each variant, and both must play the same
// number of blocks throughout, since output is compared sample for sample. main turns the outcome
// into an exit code.
constexpr int block = 512;

/** A host's memory stream; `claimedSize` is what it answers for its size (hosts have answered junk). */
struct Stream : IBStream, ISizeableStream
{
    std::vector<char> data;
    // A negative claimedSize means no claim, so the true size is answered; zero would count as a
    // claim of an empty stream.
    int64 pos = 0, claimedSize = -1;

    // The two bases sit at different addresses within the object, so each interface needs its own
    // cast. FUnknown is reachable through both and is answered by way of IBStream to be
    // unambiguous.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
            *obj = nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }
    // No counting: the stream lives on the stack of the code that makes it, so a release by the
    // plug-in must not delete it, and a pointer kept beyond that scope would dangle.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API read (void* buffer, int32 n, int32* got) override
    {
        // Bounded by the real data, never by claimedSize. With 10 bytes stored, pos 7 and a
        // request for 8, k is 3; at or past the end the difference is zero or negative and k
        // becomes 0.
        const auto k = (int32) std::clamp<int64> ((int64) data.size() - pos, 0, n);
        if (k > 0)
            std::memcpy (buffer, data.data() + pos, (size_t) k);
        pos += k;
        // The short count is the only sign of the end of the data, as the result is kResultOk even
        // when nothing was read.
        if (got != nullptr)
            *got = k;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 n, int32* wrote) override
    {
        // Grows only when the write passes the end, so writing in the middle overwrites in place.
        // After a seek past the end, resize fills the gap with zeros.
        if (pos + n > (int64) data.size())
            data.resize ((size_t) (pos + n));
        std::memcpy (data.data() + pos, buffer, (size_t) n);
        pos += n;
        if (wrote != nullptr)
            *wrote = n;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 p, int32 mode, int64* result) override
    {
        // The position is not held to the size: a seek past the end is accepted, and read then
        // delivers nothing. Any mode other than set or current counts from the end.
        pos = mode == kIBSeekSet ? p : mode == kIBSeekCur ? pos + p : (int64) data.size() + p;
        if (result != nullptr)
            *result = pos;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* p) override
    {
        *p = pos;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize (int64& s) override
    {
        // This is the one place where the claim shows; a plug-in that believes it meets the real
        // end in read.
        s = claimedSize >= 0 ? claimedSize : (int64) data.size();
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }
};

/** One value per parameter at the start of a block, as a host's automation sends it. */
struct Changes : IParameterChanges
{
    // A queue holding exactly one point, at sample 0 of the block, whatever index is asked for.
    // The plug-in can only read it: addPoint refuses.
    struct Queue : IParamValueQueue
    {
        ParamID id = 0;
        ParamValue value = 0;
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        tresult PLUGIN_API getPoint (int32, int32& offset, ParamValue& v) override
        {
            offset = 0;
            v = value;
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }
    };
    std::vector<Queue> queues;

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    // Hands out a pointer into the vector, so queues must be complete before process is called;
    // growing it would move the elements. The index has to lie below getParameterCount.
    IParamValueQueue* PLUGIN_API getParameterData (int32 i) override { return &queues[(size_t) i]; }
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID&, int32&) override { return nullptr; }
};

/** The framework's VST3 parameter ID: the hash of the parameter's ID, kept positive. (Should
    that change, the settings reach no parameter and the probe says so instead of judging.) */
ParamID idOf (const char* parameter)
{
    // Unsigned arithmetic, so long names wrap modulo 2^32 instead of overflowing. "agc" gives 97,
    // then 31 * 97 + 103 = 3110, then 31 * 3110 + 99 = 96509; the mask afterwards clears only the
    // top bit.
    uint32 h = 0;
    for (; *parameter != 0; ++parameter)
        h = 31 * h + (unsigned char) *parameter;
    return h & 0x7fffffffu;
}

// Owns one reference to each of the two interfaces, taken in the constructor and given back in the
// destructor. A copy would release them twice, so instances are made in place and not copied.
struct Instance
{
    IComponent* component = nullptr;
    IAudioProcessor* audio = nullptr;
    // Frames played so far. It runs on across calls of play, so the tones continue without a jump
    // in phase; two instances hear the same input only while their positions agree.
    long position = 0;

    Instance (IPluginFactory& factory, const TUID cid)
    {
        // The order matters: audio is queried from the component, which must exist and be
        // initialised first. The test stops at the first step that fails.
        if (factory.createInstance (cid, IComponent::iid, (void**) &component) != kResultOk || component == nullptr
            || component->initialize (nullptr) != kResultOk
            || component->queryInterface (IAudioProcessor::iid, (void**) &audio) != kResultOk)
            throw std::runtime_error ("the bundle's component cannot be made");
        // Setup has to come before setActive, and setProcessing after it, as VST3 lays down. The
        // block size and rate given here must match what play uses, which passes block frames at a
        // time and computes its tones for 48000 Hz.
        ProcessSetup setup { kOffline, kSample32, block, 48000.0 };
        audio->setupProcessing (setup);
        component->activateBus (kAudio, kInput, 0, true);
        component->activateBus (kAudio, kOutput, 0, true);
        component->setActive (true);
        audio->setProcessing (true);
    }

    ~Instance()
    {
        // Undoes the constructor in reverse: processing stops before deactivation, and terminate
        // comes before the last references are released.
        audio->setProcessing (false);
        component->setActive (false);
        component->terminate();
        audio->release();
        component->release();
    }

    /** Plays `blocks` blocks of two tones; `sets` (parameter, normalised value) arrive first. */
    std::vector<float> play (int blocks, const std::vector<std::pair<const char*, double>>& sets = {})
    {
        // The same buffers serve every block; the output is copied to `all` before the next block
        // overwrites it.
        std::vector<float> in[2] = { std::vector<float> (block), std::vector<float> (block) };
        std::vector<float> out[2] = { std::vector<float> (block), std::vector<float> (block) }, all;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i, ++position)
            {
                in[0][(size_t) i] = 0.3f * (float) std::sin (2.0 * M_PI * 110.0 * (double) position / 48000.0);
                in[1][(size_t) i] = 0.3f * (float) std::sin (2.0 * M_PI * 2500.0 * (double) position / 48000.0);
            }
            float* inputs[2] = { in[0].data(), in[1].data() };
            float* outputs[2] = { out[0].data(), out[1].data() };
            AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = inputs;
            outBus.channelBuffers32 = outputs;
            Changes changes;
            // Only the first block carries the settings. Later blocks pass an empty list of
            // changes, so the values must persist in the plug-in by themselves.
            for (const auto& [parameter, value] : b == 0 ? sets : std::vector<std::pair<const char*, double>> {})
            {
                Changes::Queue queue;
                queue.id = idOf (parameter);
                queue.value = value;
                changes.queues.push_back (queue);
            }
            // Value-initialised, so what is not set below stays null: the plug-in gets no events,
            // no transport context and nowhere to report parameter changes.
            ProcessData data {};
            data.processMode = kOffline;
            data.symbolicSampleSize = kSample32;
            data.numSamples = block;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;
            audio->process (data);
            // Each block adds 512 samples of the left channel, then 512 of the right, not
            // interleaved. play (8) thus returns 8 * 2 * 512 = 8192 values.
            for (const auto& channel : out)
                all.insert (all.end(), channel.begin(), channel.end());
        }
        return all;
    }

    // Reads the component's state only, into a new stream that starts at position 0 and makes no
    // false claim about its size.
    std::vector<char> state()
    {
        Stream s;
        component->getState (&s);
        return s.data;
    }
};

// Adds the value's bytes as they lie in memory, so T must be trivially copyable and its width
// decides how many bytes are written. Callers cast to uint64 to get the eight bytes the trailer
// needs.
template <typename T>
void append (std::vector<char>& to, const T& value)
{
    const auto* bytes = reinterpret_cast<const char*> (&value);
    to.insert (to.end(), bytes, bytes + sizeof (T));
}

int damagedStates (const std::string& bundle, long addressSpaceMegabytes)
{
    void* library = dlopen ((bundle + "/Contents/x86_64-linux/QORB.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error (dlerror());
    // ModuleEntry is optional here, but when present it must run before the factory is asked for.
    if (auto* entry = (bool (*) (void*)) dlsym (library, "ModuleEntry"))
        entry (library);
    auto* getFactory = (IPluginFactory * (*) ()) dlsym (library, "GetPluginFactory");
    if (getFactory == nullptr)
        throw std::runtime_error ("the module has no GetPluginFactory");
    auto& factory = *getFactory();
    TUID cid {};
    bool found = false;
    // The category test passes over other classes, such as edit controllers. The loop does not
    // stop at a match, so of several audio effects the last is used.
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info;
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (cid, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! found)
        throw std::runtime_error ("the module offers no audio effect");

    // Zero or less means no limit. 2048 becomes 2048 * 2^20 = 2147483648 bytes, and it counts
    // everything mapped, the loaded module included. Soft and hard limit are both lowered, so it
    // holds for the rest of the run and must leave room for the instances below.
    if (addressSpaceMegabytes > 0)
    {
        // As on a machine with little memory to spare: a count taken on trust cannot be allocated.
        const rlimit limit { (rlim_t) addressSpaceMegabytes << 20, (rlim_t) addressSpaceMegabytes << 20 };
        if (setrlimit (RLIMIT_AS, &limit) != 0)
            throw std::runtime_error ("cannot limit the address space");
    }

    Instance damaged (factory, cid), intact (factory, cid);
    const std::vector<std::pair<const char*, double>> settings { { "agc", 0.0 }, { "bassdrive", 0.63 }, { "trebledrive", 0.41 }, { "mode2", 0.35 } };
    damaged.play (4, settings);
    intact.play (4, settings);
    // The reference for every later comparison and the raw material of every damaged state; it
    // must not change from here on.
    const auto before = damaged.state();
    {
        // An instance without the settings must store something different. Otherwise a plug-in
        // that fell back to its defaults on a damaged state would look the same as one that kept
        // its settings.
        Instance fresh (factory, cid);
        fresh.play (4);
        if (before.empty() || before != intact.state() || fresh.state() == before)
            throw std::runtime_error ("the settings did not reach the plug-in");
    }

    // The state: [the plug-in's own][zero int64][the wrapper's private data][its size]["JUCEPrivateData"].
    constexpr size_t identifier = 15;
    uint64 privateSize = 0;
    // The size sits just before the 15 identifier bytes, which have no terminating zero. memcpy is
    // used because that offset need not be aligned.
    std::memcpy (&privateSize, before.data() + before.size() - identifier - 8, 8);
    if (privateSize == 0 || privateSize + identifier + 16 >= before.size())
        throw std::runtime_error ("the state has no private data where the wrapper puts it");
    // Cuts off identifier, size, private data and zero int64. With 40 private bytes in a state of
    // 200, that is 15 + 16 + 40 = 71 bytes, leaving the first 129 as the plug-in's own.
    const std::vector<char> own (before.begin(), before.end() - (long) (identifier + 16 + privateSize));
    // Builds a trailer that is consistent in itself, the size matching the data passed in, so that
    // the damage lies only in the body or the private data and not in the framing.
    const auto withTrailer = [&] (std::vector<char> body, const std::vector<char>& privateData) {
        append (body, (uint64) 0);
        body.insert (body.end(), privateData.begin(), privateData.end());
        append (body, (uint64) privateData.size());
        body.insert (body.end(), before.end() - (long) identifier, before.end());
        return body;
    };
    const std::vector<char> privateData (before.end() - (long) (identifier + 8 + privateSize), before.end() - (long) (identifier + 8));
    // The opposite of withTrailer: all bytes and the total length stay as they were, and only the
    // stored size becomes untrue.
    const auto withPrivateSize = [&] (uint64 value) {
        auto s = before;
        std::memcpy (s.data() + s.size() - identifier - 8, &value, 8);
        return s;
    };
    // Value trees in the framework's stream form: a type, a property count, properties, a child count.
    const char huge[] = { 4, 0, 0, 0, 0x40 }; // 2^30
    // The length bytes f0 ff ff 7f, lowest first, make 0x7ffffff0 or 2147483632, while the whole
    // vector holds 12 bytes. It stays just below 2^31, so it is still positive as a signed 32-bit
    // number.
    const std::vector<char> hugeBinary { 'a', 0, 1, 1, 'p', 0, 4, (char) 0xf0, (char) 0xff, (char) 0xff, 0x7f, 8 };

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        int64 claimedSize = -1;
    };
    // Halving drops the identifier, which stands at the end. The wrapping size is 2^64 - 8, so
    // adding 8 to it gives 0 and a bounds check on such a sum would pass. One short makes the
    // private data appear to start a byte late.
    const Case cases[] = {
        { "truncated", std::vector<char> (before.begin(), before.begin() + (long) before.size() / 2) },
        { "private size 0x10000000", withPrivateSize (0x10000000) },
        { "private size wrapping", withPrivateSize (~(uint64) 0 - 7) },
        { "private size one short", withPrivateSize (privateSize - 1) },
        { "a stream claiming 100 MB", before, 100 * 1024 * 1024 - 1 },
        { "our root, no parameters", withTrailer ({ 'Q', 'O', 'R', 'B', 0, 0, 0 }, privateData) },
        { "our root, 2^30 properties", withTrailer ({ 'Q', 'O', 'R', 'B', 0, huge[0], huge[1], huge[2], huge[3], huge[4] }, privateData) },
        { "private data, 2^30 properties", withTrailer (own, { 'a', 0, huge[0], huge[1], huge[2], huge[3], huge[4] }) },
        { "private data, a 2 GB binary value", withTrailer (own, hugeBinary) },
        { "empty", {} },
    };
    // The same damaged instance goes through all cases without being reset, so a change made by
    // one state can carry over into the verdicts after it.
    for (const auto& c : cases)
    {
        Stream stream;
        stream.data = c.bytes;
        stream.claimedSize = c.claimedSize;
        try
        {
            // The result code is not looked at: a state may be refused or accepted, and only the
            // stored state and the sound decide.
            damaged.component->setState (&stream);
        }
        catch (const std::exception& e)
        {
            // A host has nothing to catch it with: this would end it.
            std::cout << "state \"" << c.name << "\": " << e.what() << " left setState" << std::endl;
            // Ends the run at once, leaving the remaining states untried. The code 3 keeps this
            // apart from 1 for a thrown error and 2 for wrong usage.
            return 3;
        }
        // Both play in every case, even though intact never receives a state, to keep their
        // positions and internal signal history in step.
        const auto heard = damaged.play (8), reference = intact.play (8);
        if (std::none_of (reference.begin(), reference.end(), [] (float v) { return std::abs (v) > 0.01f; }))
            throw std::runtime_error ("the plug-in plays silence: its sound cannot be compared");
        // The state is read after playing, so a change that takes effect only during processing is
        // seen too. A NaN in the output never equals itself and therefore counts as changed.
        const auto kept = damaged.state() == before && heard == reference;
        // std::endl flushes each line, so the verdicts so far survive if a later state brings the
        // process down.
        std::cout << "state \"" << c.name << "\": " << (kept ? "kept" : "CHANGED") << std::endl;
    }

    // The undamaged state still restores, into an instance of other settings.
    Instance other (factory, cid);
    // Playing without settings leaves this instance at its defaults, shown above to store a
    // different state, so a match afterwards can only come from setState.
    other.play (4);
    Stream good;
    good.data = before;
    other.component->setState (&good);
    std::cout << "good state " << (other.state() == before ? "restored" : "NOT RESTORED") << std::endl;
    // Zero says that the run reached its end; whether states were kept or restored is told by the
    // printed lines alone.
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    try
    {
        // A size that is not a number makes std::stol throw, which ends in the handler below with
        // code 1 rather than in the usage message.
        if ((args.size() == 2 || args.size() == 3) && args[0] == "damaged-states")
            return damagedStates (args[1], args.size() == 3 ? std::stol (args[2]) : 0);
    }
    catch (const std::exception& e)
    {
        std::cerr << "qorb-vst3-probe: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: see the top of Vst3StateProbe.cpp\n";
    return 2;
}
