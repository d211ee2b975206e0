// qorb-screenshot: draws QORB's real editor, fed with a few seconds of audio so the meters and
// the spectrum show, into a PNG. The editor runs in this process through the plug-in's own
// library: a hosted VST3 draws into a foreign X window that cannot be captured.
#include "MessageLoop.h"
#include <cmath>
#include <iostream>
#include <random>
#include <thread>

#include "AudioFile.h"
#include "OutputTarget.h"
#include "Settings.h"
#include "plugin/PluginEditor.h"

// After the framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace
{
// Goes to standard output for --help and is appended to the errors for a stray argument or a
// missing output. The defaults it quotes are set separately at the top of run, so both places must
// change together.
const char* const usage =
    "usage: qorb-screenshot [options] OUTPUT.png\n"
    "Draws the QORB editor, with audio flowing through the plug-in, into a PNG picture.\n"
    "  --size WxH              window size (default 834x612, the base size)\n"
    "  --preset FILE.preset    load a preset first\n"
    "  --set ID=VALUE          set a parameter in its own units (repeatable)\n"
    "  --audio FILE            audio to feed (WAV, AIFF or FLAC; default: a synthetic mix)\n"
    "  --seconds S             seconds of audio to feed (default 3)\n"
    "  --popup ID              show the value pop-up of the fader (or crossover handle) with this identifier\n"
    "  --about                 show the About box\n";

// Xlib's default handler prints the error and exits the process. While this one is installed, a
// protocol error is dropped and the drawing goes on.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// Thrown by run and loadAudio and caught in main, which prints the message to standard error and
// exits with the code.
struct Failure
{
    juce::String message;
    int code = 1;
};

// A bright synthetic mix: a saw bass, a chord and noise, so every band has something in it.
juce::AudioBuffer<float> syntheticAudio (double rate, int samples)
{
    juce::AudioBuffer<float> audio (2, samples);
    // The fixed seed gives the same noise on each run, so the input does not vary between
    // pictures.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = (double) i / rate;
        // The fractional part of t * 55 rises from 0 to 1 and is stretched to -1..1. At 48000 Hz
        // one period is about 873 samples.
        const auto saw = (float) (2.0 * std::fmod (t * 55.0, 1.0) - 1.0);
        const auto chord = (float) (std::sin (t * 2.0 * juce::MathConstants<double>::pi * 440.0)
                                    + std::sin (t * 2.0 * juce::MathConstants<double>::pi * 554.37)
                                    + std::sin (t * 2.0 * juce::MathConstants<double>::pi * 659.25));
        // The peak cannot exceed 0.25 + 3 * 0.08 + 0.05 = 0.54, so the mix stays below full scale.
        // Noise is drawn per channel, so the two sides differ only in that part.
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.25f * saw + 0.08f * chord + 0.05f * noise (random));
    }
    return audio;
}

// Nothing is resampled: rate is overwritten with the file's own, and the caller must run the
// processor at that rate.
juce::AudioBuffer<float> loadAudio (const juce::File& file, double& rate)
{
    qorbtools::AudioFileReader reader;
    std::string error;
    if (! reader.open (file.getFullPathName().toStdString(), error))
        throw Failure { "cannot read audio file " + file.getFullPathName() + ": " + error };
    const auto& info = reader.info();
    rate = info.sampleRate;
    // At most a minute is ever fed; the first two channels, a mono file on both.
    const auto length = (int) std::min<int64_t> (info.frames, (int64_t) (rate * 60.0));
    juce::AudioBuffer<float> all (info.channels, length);
    reader.read (all.getArrayOfWritePointers(), length);
    juce::AudioBuffer<float> audio (2, length);
    // The index is clamped to the last channel: a mono file gives 0 and 0, a six-channel file 0
    // and 1.
    for (int ch = 0; ch < 2; ++ch)
        audio.copyFrom (ch, 0, all, std::min (ch, info.channels - 1), 0, length);
    return audio;
}

int run (const juce::StringArray& args)
{
    juce::File output, preset, audioFile;
    juce::StringArray sets;
    int width = 834, height = 612;
    double seconds = 3.0;
    juce::String popupId;
    bool about = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Advances the loop's own index, so the value is not parsed again as an option. Whatever
        // follows is taken, even if it starts with a dash.
        auto next = [&]
        {
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value" };
            return args[++i];
        };
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        if (a == "--size")
        {
            const auto v = next();
            // "834x612" splits at the first x. Without an x the height part is empty and reads as
            // 0, which the check below refuses.
            width = v.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            height = v.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            if (width <= 0 || height <= 0 || width > 8000 || height > 8000)
                throw Failure { "invalid size: '" + v + "'" };
        }
        else if (a == "--preset")
            preset = cwd.getChildFile (next());
        else if (a == "--set")
            sets.add (next());
        else if (a == "--audio")
            audioFile = cwd.getChildFile (next());
        else if (a == "--seconds")
        {
            seconds = next().getDoubleValue();
            // Written as a negated range so that NaN is refused too. Text that is no number reads
            // as 0 and fails as well.
            if (! (seconds > 0.0 && seconds <= 60.0))
                throw Failure { "invalid number of seconds" };
        }
        else if (a == "--popup")
            popupId = next();
        else if (a == "--about")
            about = true;
        else if (a == "--help" || a == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (a.startsWith ("-") || output != juce::File())
            throw Failure { "unexpected argument: " + a + "\n" + usage };
        else
            output = cwd.getChildFile (a);
    }
    if (output == juce::File())
        throw Failure { juce::String ("no output file\n") + usage };
    // Checked before any loading or drawing, so a refused path ends the run early, with exit code
    // 2 instead of the usual 1.
    if (const auto target = qorbtools::checkOutput (output.getFullPathName().toStdString()); target.kind == qorbtools::OutputKind::refused)
        throw Failure { target.reason, 2 };

    // The state: preset first, then each --set on top.
    Settings settings;
    juce::String error;
    auto state = settings.defaultState();
    if (preset != juce::File())
    {
        juce::MemoryBlock data;
        if (! preset.loadFileAsData (data))
            throw Failure { "cannot read preset: " + preset.getFullPathName() };
        state = Settings::readState (data, error);
        if (! state.isValid())
            throw Failure { "not a QORB preset: " + preset.getFullPathName() + " (" + error + ")" };
    }
    for (const auto& s : sets)
    {
        // Only the first equals sign separates, so a value may itself contain one.
        const auto id = s.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = settings.parse (id, s.fromFirstOccurrenceOf ("=", false, false).trim(), error);
        if (! value)
            throw Failure { error };
        Settings::store (state, id, *value);
    }

    double rate = 48000.0;
    auto audio = audioFile != juce::File() ? loadAudio (audioFile, rate) : syntheticAudio (rate, (int) (rate * seconds));
    // A file shorter than the requested time ends the feed early. Three seconds at 44100 Hz are at
    // most 132300 samples.
    const auto total = juce::jmin (audio.getNumSamples(), (int) (rate * seconds));

    // Declared before the editor, so it is destroyed after it, also when a Failure unwinds the
    // function.
    TollvikAudioProcessor processor;
    const auto blob = Settings::writeState (state);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);

    // The editor keeps its last size in the user's settings file: a picture at another size
    // must not change the size the user's next editor opens at.
    const auto settingsFile = TollvikAudioProcessorEditor::getSettingsFile();
    juce::MemoryBlock userSettings;
    // Remembers whether there was a file to put back. This has to be read before the editor exists
    // and is resized.
    const auto hadSettings = settingsFile.existsAsFile() && settingsFile.loadFileAsData (userSettings);

    // The window as a host opens it after the first time: no fade-in over the loading screen.
    processor.firstEditorOpen = false;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* qorbEditor = dynamic_cast<TollvikAudioProcessorEditor*> (editor.get());
    if (qorbEditor == nullptr)
        throw Failure { "the plug-in made no editor" };
    editor->setSize (width, height);

    // Feed the audio at about ten times real time, letting the analyser and the editor's updates run.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Three seconds at 48000 Hz are 144000 samples: 281 full blocks and a last one of 128.
    for (int start = 0; start < total; start += 512)
    {
        const auto n = juce::jmin (512, total - start);
        // The last argument keeps the allocated memory when the final block is shorter. Old
        // contents need not survive, as both channels are refilled before processing.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, audio, juce::jmin (ch, audio.getNumChannels() - 1), start, n);
        processor.processBlock (block, midi);
        // Timers and repaints run on this same thread, so they advance only while the message loop
        // is pumped. Ten blocks are about 107 ms of audio at 48000 Hz.
        if ((start / 512) % 10 == 0)
            qorbworkbench::runMessageLoop (10);
    }
    qorbworkbench::runMessageLoop (300);
    qorbEditor->updateDisplays();

    if (popupId.isNotEmpty())
    {
        // The cast gives null both for an unknown identifier and for a widget of another kind; the
        // crossover names are tried next.
        auto* knob = dynamic_cast<IronvaleGUI::Widgets::Knob*> (qorbEditor->holder.findWidget (popupId));
        // The crossover handles are faders too, over the spectrum.
        CrossOverSlider* handles[] = { &qorbEditor->crossoverSlider1, &qorbEditor->crossoverSlider2, &qorbEditor->crossoverSlider3 };
        for (int i = 0; i < 3 && knob == nullptr; ++i)
            if (popupId == "crossover" + juce::String (i + 1))
                knob = handles[i];
        if (knob == nullptr)
            throw Failure { "no fader with the identifier '" + popupId + "'" };
        // A handle is hovered at its current x position, other faders at their middle. The
        // static_cast is valid only because the pointer was just matched against the handles.
        const auto centre = knob == handles[0] || knob == handles[1] || knob == handles[2]
                                ? juce::Point<float> ((float) static_cast<CrossOverSlider*> (knob)->getHandleX(), 130.0f)
                                : knob->getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent hover (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      knob, knob, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 0, false);
        // Called directly, so the pop-up needs no real pointer over the window.
        knob->mouseEnter (hover);
    }

    if (about)
    {
        auto menu = qorbEditor->header.burgerMenu.createMenu();
        // The entry is found by its exact text, so this string must follow the one in the menu.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "About ..." && it.getItem().action)
                it.getItem().action();
        qorbworkbench::runMessageLoop (100);
    }

    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // JUCE expects the processor to be told before its editor is deleted. The settings are put
    // back only after that, so a save by the closing editor cannot replace them.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    if (hadSettings)
        settingsFile.replaceWithData (userSettings.getData(), userSettings.getSize());
    else
        settingsFile.deleteFile();

    // Encoding into memory first means a failed encode leaves the output path untouched.
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    std::string writeError;
    if (! png.writeImageToStream (picture, encoded))
        throw Failure { "cannot encode the picture" };
    if (! qorbtools::writeOutput (output.getFullPathName().toStdString(), encoded.getData(), encoded.getDataSize(), writeError))
        throw Failure { writeError };
    std::cout << "Wrote " << output.getFullPathName() << " (" << picture.getWidth() << " x " << picture.getHeight() << ")\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Xlib requires this before any other Xlib call, so it comes ahead of JUCE's start-up.
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);
    qorbtools::reportFileSizeLimitAsError();
    // Lives in main so that the processor and editor made in run are gone before JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI init;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        std::cerr << "qorb-screenshot: " << f.message << "\n";
        return f.code;
    }
}
