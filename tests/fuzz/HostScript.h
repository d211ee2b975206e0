#pragma once

// A host's calls on one plug-in, decoded from a fuzz input; the LV2 and the VST3 target play the
// same script through their format's door. Free of the framework: the LV2 target is a lilv host.
//
// Byte 0 chooses the sample rate (bits 0-2), the announced maximum block (bits 3-5) and whether
// the host starts in real time (bit 6). Then each step is one byte, the operation (its value
// modulo the count of operations), followed by its arguments, one byte each; a missing byte
// reads as 0. "restore text" is followed by a length byte and that many bytes.
//
//   0 run        frames (0, 1, 2, max - 1, max, max + 1, 2 max, 3 max + 7, or up to 2 max)
//   1 parameter  which (modulo the parameter count), value (see valueOf)
//   2 switch     which band switch (on, solo, mute of each band), on or off (bit 0)
//   3 activate   4 deactivate
//   5 offline    6 real-time (the determinism check renders every step offline)
//   7 save       slot
//   8 restore    slot, door (the format's ways of handing a state over)
//   9 damaged    slot, damage (see Damage), detail
//  10 text       the state as the plug-in would store it, taken from the input's bytes
//  11 preset     which of the presets the plug-in ships
//  12 damaged preset  damage, detail
//  13 renew      free the instance (its threads busy when bit 0 is set) and make a new one
//  14 round trip the whole state through the host's own save and restore
//  15 bypass     on or off (bit 0)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hostscript
{
enum class Op : uint8_t
{
    run, parameter, bandSwitch, activate, deactivate, offline, realtime, save, restore, damaged, text,
    preset, damagedPreset, renew, roundTrip, bypass, count
};

/** Ways a state is damaged before it is handed over: sizes that cannot be, text cut short or
    run on, numbers that are not numbers, a flipped bit. */
enum class Damage : uint8_t
{
    countMinusOne,     // "-1."
    countThreeBillion, // "3000000000."
    countTwoBillion,   // "2000000000."
    countHuge,         // beyond 64 bits
    truncated,
    oversized,
    noCount,
    countOnly,
    countOffByOne,
    nonFinite,        // a stored number made NaN or an infinity, the sizes kept right
    flippedBit,       // one bit of the stored bytes, the sizes kept right
    foreignCharacter, // a character outside the encoding's alphabet
    empty,
    count
};


inline const char* const bandSwitches[] = { "onbass", "onlowmids", "onhighmids", "ontreble", "sbass", "slowmids",
                                            "shighmids", "streble", "mbass", "mlowmids", "mhighmids", "mtreble" };

struct Step
{
    Op op = Op::run;
    uint8_t a = 0, b = 0, c = 0;
    std::string bytes; // "restore text" only
};

struct Script
{
    double rate = 48000.0;
    int maxBlock = 512;
    bool startRealtime = false;
    std::vector<Step> steps;
};

// Bounds that keep an input to a fraction of a second with three instances rendering it.
constexpr size_t maxSteps = 48;
constexpr int maxFramesPerInstance = 24576;
constexpr int maxRenews = 3;

inline Script decode (const uint8_t* data, size_t size)
{
    static constexpr double rates[] = { 48000.0, 44100.0, 96000.0, 8000.0, 192000.0, 22050.0, 88200.0, 32000.0 };
    static constexpr int blocks[] = { 512, 64, 1, 7, 256, 1024, 4096, 32 };
    Script script;
    if (size == 0)
        return script;
    script.rate = rates[data[0] & 7];
    script.maxBlock = blocks[(data[0] >> 3) & 7];
    script.startRealtime = (data[0] & 0x40) != 0;

    size_t pos = 1;
    const auto next = [&] { return pos < size ? data[pos++] : (uint8_t) 0; };
    while (pos < size && script.steps.size() < maxSteps)
    {
        Step step;
        step.op = (Op) (next() % (uint8_t) Op::count);
        switch (step.op)
        {
            case Op::run: case Op::save: case Op::preset: case Op::renew: case Op::bypass:
                step.a = next();
                break;
            case Op::parameter: case Op::bandSwitch: case Op::restore: case Op::damagedPreset:
                step.a = next();
                step.b = next();
                break;
            case Op::damaged:
                step.a = next();
                step.b = next();
                step.c = next();
                break;
            case Op::text:
            {
                const auto length = (size_t) next();
                step.bytes.assign (reinterpret_cast<const char*> (data + pos), std::min (length, size - pos));
                pos += step.bytes.size();
                break;
            }
            case Op::activate: case Op::deactivate: case Op::offline: case Op::realtime: case Op::roundTrip: case Op::count:
                break;
        }
        script.steps.push_back (std::move (step));
    }
    return script;
}

/** The frames of a run step: the edges of the announced maximum, then any length up to twice it. */
inline int framesOf (uint8_t selector, int maxBlock)
{
    switch (selector)
    {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return std::max (0, maxBlock - 1);
        case 4: return maxBlock;
        case 5: return maxBlock + 1;
        case 6: return 2 * maxBlock;
        case 7: return 3 * maxBlock + 7;
        default: return 1 + (int) (((int64_t) selector - 8) * 2 * maxBlock / 248);
    }
}

/** A parameter value as a fraction of its range, or one no host should send. */
struct Value
{
    enum Kind { inRange, notANumber, plusInfinity, minusInfinity, above, below } kind = inRange;
    double fraction = 0.0; // 0 .. 1 for inRange
};

inline Value valueOf (uint8_t v)
{
    switch (v)
    {
        case 255: return { Value::notANumber };
        case 254: return { Value::plusInfinity };
        case 253: return { Value::minusInfinity };
        case 252: return { Value::above };
        case 251: return { Value::below };
        default: return { Value::inRange, (double) v / 250.0 };
    }
}

/** The stand-in audio: a low tone and a little noise on each channel, the same for every run. */
inline void fillSignal (float* left, float* right, int64_t start, int frames, double rate)
{
    for (int i = 0; i < frames; ++i)
    {
        const auto n = (uint32_t) (start + i);
        const auto noise = (float) (((n * 1103515245u + 12345u) >> 8) & 0xffff) / 65536.0f - 0.5f;
        const auto phase = 2.0 * 3.14159265358979323846 * (double) (start + i) / rate;
        left[i] = 0.4f * (float) __builtin_sin (110.0 * phase) + 0.1f * noise;
        right[i] = 0.4f * (float) __builtin_sin (165.0 * phase) - 0.1f * noise;
    }
}

/** Bit for bit the same audio (a comparison of floats would take -0 for 0). */
inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

/** What one play of a script gave: every frame and every state it saved. */
struct Render
{
    std::vector<float> audio;
    std::vector<std::string> states;
};

/** Plays a script as written, then twice offline on fresh instances (`play (offlineOnly)` plays
    it once): what the two offline plays gave must be the same bit for bit. Returns what went
    wrong, or null. */
template <typename Play>
const char* playThreeTimes (Play&& play)
{
    play (false);
    const Render first = play (true), second = play (true);
    if (! sameBits (first.audio, second.audio))
        return "two offline renders of the same calls differ";
    if (first.states != second.states)
        return "two offline renders saved different states";
    return nullptr;
}

//==============================================================================
// The encoding the framework stores a plug-in's state with in an LV2 state string: the byte
// count, a dot, then six bits per character, lowest bits first.
inline std::string base64Of (const std::string& bytes)
{
    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    const auto bits = bytes.size() * 8;
    for (size_t bit = 0; bit < bits; bit += 6)
    {
        int v = 0;
        for (size_t b = 0; b < 6 && bit + b < bits; ++b)
            v |= (((uint8_t) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1) << b;
        text += alphabet[v];
    }
    return text;
}

/** The bytes of such a text; empty when it is not one. */
inline std::string bytesOf (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0 || dot > 9)
        return {};
    const auto count = std::stoul (text.substr (0, dot));
    if (count > (text.size() - dot) * 6 / 8 + 1)
        return {};
    std::string bytes (count, '\0');
    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i, bit += 6)
    {
        const auto* at = std::find (alphabet, alphabet + 64, text[i]);
        if (at == alphabet + 64)
            return {};
        const auto v = (int) (at - alphabet);
        for (size_t b = 0; b < 6; ++b)
            if (((v >> b) & 1) != 0 && (bit + b) / 8 < count)
                bytes[(bit + b) / 8] = (char) ((uint8_t) bytes[(bit + b) / 8] | (1u << ((bit + b) % 8)));
    }
    return bytes;
}

/** Where the stored tree holds a number: the framework writes a double as its size (9, in one
    byte), its kind (4) and eight bytes. */
inline std::vector<size_t> doublesIn (const std::string& bytes)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 11 <= bytes.size(); ++i)
        if (bytes[i] == 1 && bytes[i + 1] == 9 && bytes[i + 2] == 4)
            at.push_back (i + 3);
    return at;
}

/** One stored number made NaN, +infinity or -infinity (`detail` says which number and which). */
inline std::string withNonFinite (std::string bytes, uint8_t detail)
{
    const auto at = doublesIn (bytes);
    if (at.empty())
        return bytes;
    static constexpr uint64_t patterns[] = { 0x7ff8000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull };
    const auto bits = patterns[detail % 3];
    const auto place = at[(size_t) (detail / 3) % at.size()];
    for (int i = 0; i < 8; ++i)
        bytes[place + (size_t) i] = (char) (bits >> (8 * i));
    return bytes;
}

/** An LV2 state string damaged as `damage` says; `detail` picks where. */
inline std::string damagedText (const std::string& good, Damage damage, uint8_t detail)
{
    const auto dot = good.find ('.');
    const auto characters = dot == std::string::npos ? good : good.substr (dot + 1);
    const auto count = dot == std::string::npos ? std::string ("0") : good.substr (0, dot);
    switch (damage)
    {
        case Damage::countMinusOne: return "-1." + characters;
        case Damage::countThreeBillion: return "3000000000." + characters;
        case Damage::countTwoBillion: return "2000000000." + characters;
        case Damage::countHuge: return "99999999999999999999999." + characters;
        case Damage::truncated: return good.substr (0, good.size() * detail / 256);
        case Damage::oversized: return good + characters.substr (0, (size_t) detail * 4 + 1);
        case Damage::noCount: return characters;
        case Damage::countOnly: return count + ".";
        case Damage::countOffByOne:
        {
            const auto n = std::stoull (count.empty() ? std::string ("0") : count);
            return std::to_string ((detail & 1) != 0 ? n + 1 : n - 1) + "." + characters;
        }
        case Damage::nonFinite: return base64Of (withNonFinite (bytesOf (good), detail));
        case Damage::flippedBit:
        {
            auto bytes = bytesOf (good);
            if (! bytes.empty())
                bytes[(size_t) detail * 7 % bytes.size()] ^= (char) (1 << (detail % 8));
            return base64Of (bytes);
        }
        case Damage::foreignCharacter:
        {
            auto text = good;
            if (text.size() > dot + 1)
                text[dot + 1 + (size_t) detail % (text.size() - dot - 1)] = "*&%$!#~ "[detail % 8];
            return text;
        }
        case Damage::empty: case Damage::count: break;
    }
    return {};
}

/** Damages no LV2 state string survives: the plug-in keeps its settings. (A flipped bit or a
    non-finite number may leave a state it can take.) */
inline bool lv2MustRefuse (Damage d)
{
    return d != Damage::nonFinite && d != Damage::flippedBit;
}

//==============================================================================
// A VST3 component state as the framework's wrapper writes it: the plug-in's own bytes, a zero
// int64, the wrapper's private data, its size as an int64 and an identifier.
constexpr char privateDataIdentifier[] = "JUCEPrivateData";

/** Where the private data's size is stored; npos when the state has no such trailer. */
inline size_t privateSizeAt (const std::string& blob)
{
    const auto idLength = sizeof (privateDataIdentifier) - 1;
    if (blob.size() < idLength + 16 || blob.compare (blob.size() - idLength, idLength, privateDataIdentifier) != 0)
        return std::string::npos;
    return blob.size() - idLength - 8;
}

/** A component state damaged as `damage` says: the size damages hit the private data's size,
    the others the plug-in's own bytes (the sizes kept right where the damage is inside them). */
inline std::string damagedBlob (const std::string& good, Damage damage, uint8_t detail)
{
    const auto sizeAt = privateSizeAt (good);
    uint64_t privateSize = 0;
    if (sizeAt != std::string::npos)
        for (int i = 0; i < 8; ++i)
            privateSize |= (uint64_t) (uint8_t) good[sizeAt + (size_t) i] << (8 * i);
    const auto ownLength = sizeAt != std::string::npos && privateSize + 8 <= sizeAt ? sizeAt - privateSize - 8 : good.size();
    const auto withSize = [&] (uint64_t size) {
        auto blob = good;
        if (sizeAt != std::string::npos)
            for (int i = 0; i < 8; ++i)
                blob[sizeAt + (size_t) i] = (char) (size >> (8 * i));
        return blob;
    };
    const auto inOwnBytes = [&] (auto change) {
        auto own = good.substr (0, ownLength);
        change (own);
        return own + good.substr (ownLength);
    };
    switch (damage)
    {
        case Damage::countMinusOne: return withSize (~(uint64_t) 0);
        case Damage::countThreeBillion: return withSize (3000000000u);
        case Damage::countTwoBillion: return withSize (2000000000u);
        case Damage::countHuge: return withSize ((uint64_t) 1 << 62);
        case Damage::truncated: return good.substr (0, ownLength * detail / 256); // cut inside the plug-in's bytes
        case Damage::oversized: return good + good.substr (0, (size_t) detail * 4 + 1);
        case Damage::noCount: return good.substr (0, ownLength); // no trailer, as older releases wrote
        case Damage::countOnly: return good.substr (ownLength);   // the trailer alone
        case Damage::countOffByOne: return withSize ((detail & 1) != 0 ? privateSize + 1 : privateSize - 1);
        case Damage::nonFinite: return inOwnBytes ([detail] (std::string& own) { own = withNonFinite (own, detail); });
        case Damage::flippedBit:
            return inOwnBytes ([detail] (std::string& own) {
                if (! own.empty())
                    own[(size_t) detail * 7 % own.size()] ^= (char) (1 << (detail % 8));
            });
        case Damage::foreignCharacter: // another plug-in's tree: its type renamed
            return inOwnBytes ([detail] (std::string& own) {
                const auto at = own.find ("QORB");
                if (at != std::string::npos)
                    own[at + (size_t) detail % 4] = 'X';
            });
        case Damage::empty: case Damage::count: break;
    }
    return {};
}

/** Damages no VST3 component state survives. Bytes beyond the tree and a state without the
    wrapper's trailer are what older framework versions wrote, so those may be taken. */
inline bool vst3MustRefuse (Damage d)
{
    return d != Damage::nonFinite && d != Damage::flippedBit && d != Damage::oversized && d != Damage::noCount;
}
} // namespace hostscript
