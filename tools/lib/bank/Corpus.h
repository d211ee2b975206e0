#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** What the bank is measured on: pieces of audio, each of one kind. Two corpora exist: the
    synthesised one (qorb-demo's groove, its drums, its bass line and a sung line), which every
    machine can make, and one of real recordings cut from the Debian package lmms-common's samples
    (loops, one-shots struck as kits and lines, single cycles played as notes), which the bank is
    voiced and checked on. */
namespace bank
{
/** The kind of material a piece is, and so which presets it is meant for. */
enum class Kind { mix, drums, bass, voice };
constexpr Kind kinds[] { Kind::mix, Kind::drums, Kind::bass, Kind::voice };

juce::String nameOf (Kind kind);

struct Piece
{
    Kind kind;
    juce::String name; ///< its file name, or the synthesised part's name
    bool heldOut = false; ///< kept out of the voicing, to check the bank on what it was not tuned on
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> audio; ///< stereo
};

using Corpus = std::vector<Piece>;

/** Two bars of each synthesised part, at 48 kHz: what the bank's tests measure on a machine
    without the recordings. */
const Corpus& syntheticCorpus();

/** Where lmms-common keeps its samples. */
juce::File lmmsSamples();

/** Whether the real corpus can be made here (lmms-common is installed). */
bool canMakeRealCorpus();

/** Writes the real corpus into `folder` (mix/, drums/, bass/, voice/, 24-bit WAV at 44.1 kHz, each
    piece peaking at -1 dBFS), unless the folder already holds this very corpus; the WAV files of an
    earlier corpus there are removed first. A piece kept out of the voicing is named "held-out-...".
    False, with `error` set, when a sample is missing. */
bool writeRealCorpus (const juce::File& folder, juce::String& error);

/** The audio files (WAV, AIFF, FLAC) in `folder`'s mix/, drums/, bass/ and voice/ (any may be
    missing), by kind and then by name, as stereo; a mono file plays on both sides. */
Corpus readMaterial (const juce::File& folder, juce::String& error);
} // namespace bank
