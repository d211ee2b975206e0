/*
 * Drives one audio processor the way a host would: asks its identity and bus layouts, saves and
 * restores its state, runs bypassed blocks and opens its editor. The state tests share a pattern:
 * put the processor in a known condition, save it to a blob, change the blob or the processor,
 * load, then compare with a snapshot of the parameter values and preset name. Blobs are JUCE value
 * trees in binary form, and the stream checker is also tested alone, since incomplete data has to
 * be refused before it can alter anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "support/ParameterTable.h"
#include "support/SavedState.h"
#include "support/ScopedHome.h"

namespace
{
using Set = juce::AudioChannelSet;

// GoogleTest builds a new fixture for each test, so every test starts from a newly constructed
// processor and no parameter change leaks into the next.
struct ProcessorTest : ::testing::Test
{
    TollvikAudioProcessor processor;

    // The id has to be one the parameter tree knows: JUCE returns null for others, and the tests
    // dereference the result unchecked.
    juce::RangedAudioParameter* param (const char* id)
    {
        return processor.gearModule.getParameterManager()->treeState.getParameter (id);
    }

    // Every parameter's normalised value and the preset name.
    std::pair<std::vector<float>, juce::String> snapshot()
    {
        // Values are gathered in the processor's own parameter order, so two snapshots of it line
        // up index by index, and comparing whole snapshots is exact, with no tolerance.
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return { values, processor.presetName.toString() };
    }

    juce::MemoryBlock state() { return qorbtest::stateOf (processor); }

    // Successive calls with the same generator continue its sequence, so a second call gives other
    // values than the first while a fixed seed keeps the run repeatable.
    void randomiseParameters (juce::Random& rng)
    {
        // The notifying setter is what tells the parameter tree, a listener, of the new value;
        // with plain setValue a later save could miss it.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (rng.nextFloat());
    }
};

TEST_F (ProcessorTest, IdentityAndHostAnswers)
{
    EXPECT_EQ (processor.getName(), "QORB");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // JUCE's array size is an int, hence the cast. The count is held to the expected table, so
    // adding or removing a parameter means changing that table too.
    EXPECT_EQ (processor.getParameters().size(), (int) std::size (expectedParameters));
    EXPECT_EQ (processor.presetName.toString(), "INIT");
    EXPECT_TRUE (processor.firstEditorOpen.load());
    EXPECT_EQ (processor.gearModule.getName(), "Morvek Distortion");
    EXPECT_EQ (processor.gearModule.getDisplayName(), "Morvek Distortion");
    EXPECT_EQ (processor.gearModule.getProductName(), "MORVEK DISTORTION");
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST_F (ProcessorTest, OnlyMatchingMonoOrStereoLayoutsAreAccepted)
{
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Mono and stereo pass only when both sides match. Matching alone is not enough: 5.1 to 5.1
    // and disabled to disabled are equal pairs and still refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        // One bus goes on each side even when its set is disabled, so the bus count stays the same
        // in all cases and the answer depends on the channel sets alone.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST_F (ProcessorTest, StateRoundTripRestoresEveryParameterAndThePresetName)
{
    juce::Random rng (42);
    randomiseParameters (rng);
    // The preset name can be a whole file path, and must come back as the same string, spaces and
    // slashes included.
    processor.presetName = "/home/user/7rq2/UserData/QORB/User Presets/Grit.preset";
    const auto saved = snapshot();
    const auto blob = state();

    // The blob is the parameter tree itself, carrying the preset path.
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    EXPECT_EQ (tree.getType().toString(), "QORB");
    EXPECT_EQ (tree.getProperty ("filename").toString(), saved.second);

    // Parameters and name are moved away from what was saved; otherwise a load that did nothing
    // would pass.
    randomiseParameters (rng);
    processor.presetName = "something else";
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto restored = snapshot();
    EXPECT_EQ (restored.second, saved.second);
    // An assertion rather than an expectation, because the loop below indexes both vectors by the
    // saved size.
    ASSERT_EQ (restored.first.size(), saved.first.size());
    for (size_t i = 0; i < saved.first.size(); ++i)
        EXPECT_FLOAT_EQ (restored.first[i], saved.first[i]) << "parameter " << i;

    EXPECT_EQ (state(), blob) << "restoring and saving again must give the same bytes";
}

// A host saves from a thread of its own. The name and release go on the saved copy: set on the
// live tree, they would run its listeners (the editor's among them) on that thread, outside the
// tree's own lock.
TEST_F (ProcessorTest, SavingTheStateFromTheHostsThreadLeavesTheLiveTreeAlone)
{
    // Counts property changes on the root node only. A listener on a value tree also hears of
    // changes in its children, where parameter values live, so the comparison with the root
    // filters those out. The count is atomic because the callback runs on whichever thread made
    // the change.
    struct RootChanges : juce::ValueTree::Listener
    {
        juce::ValueTree root;
        std::atomic<int> count { 0 };
        juce::String names;
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            if (tree == root)
            {
                ++count;
                names << property.toString() << " ";
            }
        }
    };
    // Taken by reference because JUCE keeps listeners per ValueTree object: a copy would share the
    // data, but the listener would be registered on the copy.
    auto& live = processor.gearModule.getParameterManager()->treeState.state;
    RootChanges changes;
    changes.root = live;
    live.addListener (&changes);

    // Two names in turn show that each save carries the current name and not one kept from the
    // first save.
    for (const auto* name : { "/home/user/7rq2/UserData/QORB/User Presets/Grit.preset", "Another" })
    {
        processor.setPresetName (name); // as the editor names it
        juce::MemoryBlock saved;
        // Joined at once, so the saved block is complete before it is read here. The point is
        // which thread does the saving, not a race between two.
        std::thread host ([&] { processor.getStateInformation (saved); });
        host.join();

        const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        EXPECT_EQ (tree.getProperty ("filename").toString(), name);
        EXPECT_EQ (tree.getProperty ("version").toString(), JucePlugin_VersionString);
    }
    // The processor belongs to the fixture and outlives this local listener, so the tree would
    // keep a dangling pointer if it were not removed.
    live.removeListener (&changes);
    EXPECT_EQ (changes.count.load(), 0) << "set on the live tree: " << changes.names;
    EXPECT_FALSE (live.hasProperty ("version"));
}

TEST_F (ProcessorTest, StateWithoutFilenameEmptiesThePresetName)
{
    // A name is set first so that an empty result can only come from the load, not from the name
    // having been blank or left alone.
    processor.presetName = "Some Preset";
    const auto saved = state();
    auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    tree.removeProperty ("filename", nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    processor.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_EQ (processor.presetName.toString(), "");
}

TEST_F (ProcessorTest, BadBlobsChangeNothing)
{
    juce::Random rng (7);
    // The good blob holds one set of random values and the processor is then given another, so a
    // damaged copy that was even partly applied would show up against the snapshot.
    randomiseParameters (rng);
    processor.presetName = "kept";
    const auto good = state();
    randomiseParameters (rng);
    processor.presetName = "kept";
    const auto before = snapshot();

    auto bytes = [] (std::initializer_list<int> list) {
        juce::MemoryBlock b;
        // Appends one byte per int, the first in memory, which is the low byte on a little-endian
        // machine.
        for (auto v : list)
            b.append (&v, 1);
        return b;
    };
    auto foreign = [] {
        juce::ValueTree other ("OTHER");
        other.setProperty ("filename", "x", nullptr);
        juce::MemoryOutputStream out;
        other.writeToStream (out);
        return out.getMemoryBlock();
    };

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    cases.push_back ({ "empty", {} });
    // The cuts fall inside the type name (1 byte), right after its terminating zero (5 bytes, the
    // four letters and the zero), in the body, and one byte short of the end.
    for (size_t cut : { (size_t) 1, (size_t) 5, good.getSize() / 3, good.getSize() / 2, good.getSize() - 1 })
        cases.push_back ({ "truncated to " + std::to_string (cut), juce::MemoryBlock (good.getData(), cut) });
    cases.push_back ({ "foreign tree", foreign() });
    // Our root with no parameter in it (alone, or with children that name none of ours): the
    // framework would reset every parameter to its default.
    auto withoutParameters = [] (bool withStrangers) {
        juce::ValueTree tree ("QORB");
        tree.setProperty ("filename", "/a/b.preset", nullptr);
        if (withStrangers)
            for (const auto* id : { "", "nothing", "BASSDRIVE" })
            {
                // These children have the shape of real parameter entries, so only their ids set
                // them apart; BASSDRIVE differs from a real id in case alone.
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", id, nullptr);
                child.setProperty ("value", 1.0, nullptr);
                tree.appendChild (child, nullptr);
            }
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };
    cases.push_back ({ "our root, no parameters", withoutParameters (false) });
    cases.push_back ({ "our root, none of our parameters", withoutParameters (true) });
    // Type "QORB", then a property count of 2^30: must not be trusted.
    cases.push_back ({ "huge property count", bytes ({ 'Q', 'O', 'R', 'B', 0, 4, 0, 0, 0, 0x40 }) });
    // After the type name, 0 means no properties, then 4 says four count bytes follow, low byte
    // first: ff ff ff 7f is 2147483647 children, with no data behind them.
    cases.push_back ({ "huge child count", bytes ({ 'Q', 'O', 'R', 'B', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }) });
    // The top bit of a count's size byte is its sign and the rest its length, so 0x81 then 1 reads
    // as minus one property.
    cases.push_back ({ "negative count", bytes ({ 'Q', 'O', 'R', 'B', 0, 0x81, 1 }) });
    for (int i = 0; i < 20; ++i)
    {
        // The upper end of a JUCE range is excluded, so the sizes run from 1 to 599 bytes.
        juce::MemoryBlock noise ((size_t) rng.nextInt ({ 1, 600 }));
        rng.fillBitsRandomly (noise.getData(), noise.getSize());
        cases.push_back ({ "random " + std::to_string (i), noise });
    }
    {
        // A real blob with random bytes flipped somewhere past the type name.
        auto damaged = good;
        // Positions start at 5 to leave the type name and its zero intact, so the damage gets past
        // a check of the name. The mask is 1 to 254, never 0, so each hit changes its byte.
        for (int i = 0; i < 8; ++i)
            static_cast<char*> (damaged.getData())[rng.nextInt ({ 5, (int) damaged.getSize() })] ^= (char) rng.nextInt ({ 1, 255 });
        // Flipped bytes may only alter a value and leave a well-formed stream, which may rightly
        // load; the case counts only when the checker finds the stream incomplete.
        if (! isCompleteValueTreeStream (damaged.getData(), damaged.getSize()))
            cases.push_back ({ "damaged", damaged });
    }

    // The processor is not reset between cases, because each must leave it as it was. One blob
    // that gets through can therefore fail the cases after it as well.
    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (snapshot(), before);
    }
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (snapshot(), before);
}

TEST (StateBlobCheck, AcceptsWhatTheFrameworkWritesAndRejectsIncompleteData)
{
    // The properties cover text, floating point, boolean, 64-bit integer and a mixed array, and a
    // child adds nesting, so the checker has to step over each of these encodings.
    juce::ValueTree tree ("QORB");
    tree.setProperty ("filename", "/a/b.preset", nullptr);
    tree.setProperty ("number", 3.5, nullptr);
    tree.setProperty ("flag", true, nullptr);
    tree.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("list", juce::Array<juce::var> { 1, "two", 3.0 }, nullptr);
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "bassdrive", nullptr);
    child.setProperty ("value", 42.0, nullptr);
    tree.appendChild (child, nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    EXPECT_TRUE (isCompleteValueTreeStream (out.getData(), out.getDataSize()));
    // Tries every shorter prefix, from no bytes to all but the last, so no element may be treated
    // as optional at the end of the data.
    for (size_t cut = 0; cut < out.getDataSize(); ++cut)
        EXPECT_FALSE (isCompleteValueTreeStream (out.getData(), cut)) << "cut at " << cut;

    // Nesting far beyond any state is refused instead of recursing without bound.
    juce::MemoryOutputStream deep; // grows geometrically, unlike appending to a MemoryBlock
    for (int i = 0; i < 100000; ++i)
        deep.write ("T\0\0\1", 4);
    EXPECT_FALSE (isCompleteValueTreeStream (deep.getData(), deep.getDataSize()));

    // Counts whose magnitude does not fit an int are refused without overflowing (the sign
    // bit of the size byte asks to negate the largest magnitude here).
    for (const auto* bytes : { "QORB\0\x84\0\0\0\x80", "QORB\0\x04\0\0\0\x80", "QORB\0\x84\xff\xff\xff\xff" })
        EXPECT_FALSE (isCompleteValueTreeStream (bytes, 10));
}

TEST_F (ProcessorTest, BypassDelaysByTheReportedLatency)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    juce::Random rng (3);
    auto makeBlock = [&] {
        // Noise between -1 and 1 does not repeat as a tone does, so output shifted by even one
        // sample would not match.
        juce::AudioBuffer<float> b (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                b.setSample (ch, i, rng.nextFloat() * 2.0f - 1.0f);
        return b;
    };

    juce::MidiBuffer midi;
    // Processing overwrites its buffer, so an untouched copy is kept. With zero latency the bypass
    // must be bit for bit the input, hence the byte comparison.
    auto input = makeBlock();
    auto buffer = input;
    processor.processBlockBypassed (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), 256 * sizeof (float)));

    // The module reports latency through its callback; bypass must then keep the same delay.
    for (int latency : { 1, 37, 300 })
    {
        // One sample is the shortest delay, 37 fits within a 256-sample block, and 300 is longer
        // than a block, so samples must be held over from one call to the next.
        SCOPED_TRACE (latency);
        // Calling the callback directly takes the module's place, so any latency can be tried
        // without finding settings that cause it.
        processor.gearModule.latencyCallback ((float) latency);
        EXPECT_EQ (processor.getLatencySamples(), latency);
        processor.prepareToPlay (48000.0, 256); // clears the delay memory; the module reports 0 again
        processor.gearModule.latencyCallback ((float) latency);

        std::vector<std::vector<float>> in (2), out (2);
        // Four blocks of 256 make 1024 samples per channel, joined end to end so that the
        // comparison also covers the block boundaries.
        for (int block = 0; block < 4; ++block)
        {
            auto b = makeBlock();
            // The input is recorded before the call, which replaces the block's contents with the
            // delayed signal.
            for (int ch = 0; ch < 2; ++ch)
                in[(size_t) ch].insert (in[(size_t) ch].end(), b.getReadPointer (ch), b.getReadPointer (ch) + 256);
            processor.processBlockBypassed (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), b.getReadPointer (ch), b.getReadPointer (ch) + 256);
        }

        // With a latency of 300, samples 0 to 299 must be silent and sample 300, the 45th of the
        // second block, must equal input sample 0.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_FLOAT_EQ (out[(size_t) ch][i], i < (size_t) latency ? 0.0f : in[(size_t) ch][i - (size_t) latency])
                    << "channel " << ch << " sample " << i;
    }
}

TEST_F (ProcessorTest, EditorOpensAtBaseSize)
{
    // A home of its own: the editor keeps its size in the user's settings file.
    const qorbtest::ScopedHome home;
    // Stops here if the temporary home is missing, before an editor is opened that might use
    // another settings file.
    ASSERT_TRUE (home.folder.isDirectory());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 834);
    EXPECT_EQ (editor->getHeight(), 612);
    // JUCE expects the processor to be told before its editor is deleted, since it keeps a pointer
    // to the active one; the unique pointer does not do this by itself.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}
} // namespace

namespace
{
TEST_F (ProcessorTest, NonFiniteValuesInAStateFallBackToDefaults)
{
    // The tree stores real values while the setter takes 0 to 1, hence the conversion. This is set
    // before saving so that the blob carries it.
    param ("mode2")->setValueNotifyingHost (param ("mode2")->convertTo0to1 (5.0f));
    auto tree = juce::ValueTree::readFromData (state().getData(), state().getSize());
    // The child returned is a handle to the same node, so setting its property edits the tree that
    // is written out below.
    tree.getChildWithProperty ("id", "bassdrive").setProperty ("value", std::nan (""), nullptr);
    tree.getChildWithProperty ("id", "input").setProperty ("value", std::numeric_limits<double>::infinity(), nullptr);
    tree.getChildWithProperty ("id", "treblemix").setProperty ("value", 25.0, nullptr);
    // The name is damaged as well: a number that is not finite stands where text belongs, and must
    // load as an empty name.
    tree.setProperty ("filename", std::nan (""), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    processor.setStateInformation (out.getData(), (int) out.getDataSize());
    // Both sides are normalised values, so they can be compared directly. Only the two damaged
    // parameters fall back.
    EXPECT_EQ (param ("bassdrive")->getValue(), param ("bassdrive")->getDefaultValue());
    EXPECT_EQ (param ("input")->getValue(), param ("input")->getDefaultValue());
    // The finite value 25 in the same blob is still applied and mode2 keeps its 5, so one bad
    // number neither rejects the state nor resets its neighbours.
    EXPECT_FLOAT_EQ (param ("treblemix")->convertFrom0to1 (param ("treblemix")->getValue()), 25.0f);
    EXPECT_FLOAT_EQ (param ("mode2")->convertFrom0to1 (param ("mode2")->getValue()), 5.0f);
    EXPECT_EQ (processor.presetName.toString(), "");
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}
} // namespace
