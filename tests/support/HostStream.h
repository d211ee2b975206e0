#pragma once

// What a VST3 host hands a plug-in's setState: a stream of the state's bytes, read as hosts'
// streams may be (in pieces, with a wrong size or none, unable to seek).
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace hoststream
{
/** A stream as a host hands one to setState: in pieces of a few bytes or whole, telling its
    size truly, wrongly or not at all, or unable to seek. */
class HostStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    /** `mode`: bits 0-2 how many bytes a read gives at most (all asked for, 1, 3, 7, 64, 513,
        1000, 4096); bit 3 whether it tells its size (ISizeableStream); bits 4-5 the size told
        (the true one, twice and one more, half, -1); bit 6 whether seeking fails. */
    HostStream (const std::string& data, uint8_t mode) : bytes (data)
    {
        static constexpr int pieces[] = { 0, 1, 3, 7, 64, 513, 1000, 4096 };
        piece = pieces[mode & 7];
        sizeable = (mode & 8) != 0;
        told = (mode >> 4) & 3;
        seekFails = (mode & 0x40) != 0;
    }

    static constexpr uint8_t tellsSize = 8, tellsTwice = 16, tellsHalf = 32, tellsNone = 48, cannotSeek = 64;

    /** True when every byte reaches a reader that reads until the stream ends. */
    bool deliversEverything() const { return ! seekFails && ! (sizeable && told == 2); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IBStream*> (this);
        else if (sizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *object = static_cast<ISizeableStream*> (this);
        else
        {
            *object = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    // Lives on the caller's stack: counted only to see that the plug-in gives back what it takes.
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        auto n = std::max<int64_t> (0, std::min<int64_t> (numBytes, (int64_t) bytes.size() - position));
        if (piece > 0)
            n = std::min<int64_t> (n, piece);
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = (Steinberg::int32) n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32* written) override
    {
        if (written != nullptr)
            *written = 0;
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        if (seekFails)
            return Steinberg::kResultFalse;
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64_t) bytes.size();
        if (base + pos < 0)
            return Steinberg::kInvalidArgument;
        position = std::min<int64_t> (base + pos, (int64_t) bytes.size());
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        const auto real = (Steinberg::int64) bytes.size();
        size = told == 0 ? real : told == 1 ? 2 * real + 1 : told == 2 ? real / 2 : -1;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

    std::atomic<int> references { 1 };

private:
    const std::string& bytes;
    int64_t position = 0;
    int piece = 0, told = 0;
    bool sizeable = false, seekFails = false;
};

/** The component of a VST3 the framework hosts (null for another format). */
inline Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}
} // namespace hoststream
