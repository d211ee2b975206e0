// qorb-bank: plays every factory preset on material of each kind, prints whether each preset did
// what it promises on every file, and writes the manual's tables: what each preset does, every
// figure measured, how far apart the Limiter modes are on drums, and what the gain compensation
// does on real material.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "BankMeasure.h"
#include "../../lib/Usage.h"

// Turns the command line into one of two jobs: writing the corpus alone, or measuring every
// factory preset on a set of audio files. For the second, the material is read once, then each
// preset becomes a state, is measured on that material and is judged against its own aims, one
// printed line per verdict. The measurements pile up in preset order and feed the preset table
// once the loop is done. Errors leave through one helper with status 2, while missed aims are only
// counted and decide between 0 and 1 at the end.
int main (int argc, char** argv)
{
    const char* const usage =
        "usage: qorb-bank [--material DIR] OUT_FOLDER\n"
        "       qorb-bank --corpus DIR\n"
        "Plays every factory preset on the audio files (WAV, AIFF or FLAC, any rate, mono or stereo)\n"
        "in DIR/mix, DIR/drums, DIR/bass and DIR/voice (any may be missing) and prints one line per\n"
        "aim and file: PRESET | KIND | FILE | figure | held (or missed). Every preset also keeps the\n"
        "mixes' level within 2 dB (4 dB where it silences bands) with peaks at or under 0 dBFS, and\n"
        "the level of its own kind (a bass preset's on bass lines) within 3 dB. An aim about a band a\n"
        "file holds next to nothing in (the top of a pure sub) is not judged on that file.\n"
        "Writes the manual's tables into OUT_FOLDER: the bank (presets.md), the Limiter modes on the\n"
        "drums (limiters.md) and the gain compensation on each kind (compensation.md).\n"
        "Without --material, measures the project's corpus: recordings from the Debian package\n"
        "lmms-common cut into mixes, drum loops, bass lines and voice-like lines, written into\n"
        "OUT_FOLDER/corpus (and reused from there). --corpus only writes that corpus into DIR.\n"
        "Exit status: 0 when every aim held, 1 when one was missed, 2 on an error.\n";
    // A negative status means carry on; zero or above is already the exit status.
    if (const auto status = qorbtools::checkArguments (argc, argv, usage, { "--material", "--corpus" }); status >= 0)
        return status;

    juce::ScopedJuceInitialiser_GUI init;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Returns the exit status as well as printing, so that callers can write `return fail (...)`.
    const auto fail = [] (const juce::String& message)
    {
        std::cerr << "qorb-bank: " << message << "\n";
        return 2;
    };

    if (argc == 3 && std::strcmp (argv[1], "--corpus") == 0)
    {
        juce::String error;
        return bank::writeRealCorpus (cwd.getChildFile (argv[2]), error) ? 0 : fail (error);
    }
    const auto given = argc == 4 && std::strcmp (argv[1], "--material") == 0;
    // With a single argument, a bare option name is refused here, or `qorb-bank --corpus` would
    // take "--corpus" as the output folder.
    if (! given && (argc != 2 || std::strcmp (argv[1], "--corpus") == 0 || std::strcmp (argv[1], "--material") == 0))
    {
        std::cerr << usage;
        return 2;
    }
    // The output folder is the last argument in both remaining forms: argv[1] alone, or argv[3]
    // after --material DIR.
    const auto folder = cwd.getChildFile (argv[argc - 1]);

    juce::File materialFolder;
    juce::String error;
    if (given)
        materialFolder = cwd.getChildFile (argv[2]);
    else
    {
        materialFolder = folder.getChildFile ("corpus");
        if (! bank::canMakeRealCorpus())
            return fail ("the corpus is cut from lmms-common's samples, not installed here (" + bank::lmmsSamples().getFullPathName()
                         + "); give --material DIR");
        if (! bank::writeRealCorpus (materialFolder, error))
            return fail (error);
    }
    const auto corpus = bank::readMaterial (materialFolder, error);
    // Stops here because a run without files could miss no aim, and would then end with status 0.
    if (corpus.empty())
        return fail (error);

    const Settings settings;
    std::vector<bank::Measured> measured;
    int missed = 0, aims = 0;
    for (const auto& preset : bank::factoryPresets())
    {
        const auto state = bank::stateOf (preset, settings, error);
        if (! state.isValid())
            return fail (juce::String (preset.name) + ": " + error);
        measured.push_back (bank::measure (state, corpus));
        // Judges the entry just pushed, so the push has to come first.
        for (const auto& verdict : bank::judge (bank::aimsOf (preset, state, settings), corpus, measured.back()))
        {
            ++aims;
            missed += verdict.held ? 0 : 1;
            std::printf ("%s | %s | %s | %s | %s\n", preset.name, bank::nameOf (verdict.piece->kind).toRawUTF8(),
                         verdict.piece->name.toRawUTF8(), bank::describe (verdict).toRawUTF8(), verdict.held ? "held" : "missed");
        }
        // Piped output is usually block-buffered; flushing per preset shows the verdicts as the
        // run goes.
        std::fflush (stdout);
    }
    std::printf ("%d of %d aims held\n", aims - missed, aims);

    // All three texts are computed while this list is built, before the first file is written.
    // Missed aims don't prevent the tables from being written.
    for (const auto& [name, text] : { std::pair { "presets.md", bank::table (settings, corpus, measured) },
                                      std::pair { "limiters.md", bank::limiterComparison (settings, corpus) },
                                      std::pair { "compensation.md", bank::compensationTable (settings, corpus) } })
    {
        const auto file = folder.getChildFile (name);
        // An existing folder counts as success, so repeating the call for each table is harmless.
        if (! folder.createDirectory() || ! file.replaceWithText (text))
            return fail ("cannot write " + file.getFullPathName());
    }
    return missed == 0 ? 0 : 1;
}
