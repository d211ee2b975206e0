/*
 * Checks how an XML parameter document becomes host parameters, and how those parameters then
 * behave. Tests hand a document to a stub that owns a bare processor and a ParameterManager, then
 * compare three views of the result: the processor's parameter list, the manager's parallel ID,
 * label, type and default lists, and the value tree state. Later tests drive the parameters
 * through setValueNotifyingHost or automation slots and watch listeners, the dirty callback and
 * raw values. Others cover the gear module's pass-through defaults, the XML check and the texts
 * hosts show and read. Host-side values are normalised to 0..1, so comparisons in real units go
 * through convertFrom0to1 or convertTo0to1.
 */
#include <gtest/gtest.h>

#include "../support/ParameterTable.h"
#include "modules/GearProcessor.h"
#include "modules/ParameterManager.h"
#include "modules/XmlCheck.h"
#include "plugin/EmbeddedDocuments.h"

namespace
{
// A bare processor for a manager to attach its parameters to.
struct HostStub : ModellingDSP::ProcessorBase
{
};

// Records callbacks in arrival order; ids and values grow together, so one index finds both halves
// of a call. The values arrive in the parameter's own units, not normalised. Nothing is locked, so
// the parameters must be changed on the thread that later reads the arrays.
struct CountingListener : juce::AudioProcessorValueTreeState::Listener
{
    void parameterChanged (const juce::String& id, float value) override
    {
        ids.add (id);
        values.add (value);
    }
    juce::StringArray ids;
    juce::Array<float> values;
};

// Keeps a processor and its manager together. Members are built in declaration order, so host must
// stay above manager: the manager's constructor attaches parameters to it. Destruction runs in
// reverse, so the host outlives the manager.
struct Manager
{
    explicit Manager (const juce::String& document) : manager (host, "QORB", document) {}
    HostStub host;
    IronvaleGUI::ParameterManager manager;
};

// Walks the host's list and the expected table side by side, so a reordered parameter fails as
// surely as a changed one. Hosts may address parameters by index, which makes the order part of
// the contract.
TEST (ParameterSet, HostSeesTheDocumentedParametersInOrder)
{
    Manager m { juce::String (pluginParameterXML) };
    const auto& params = m.host.getParameters();
    // Must stop the test on a mismatch, because the loop below uses the host's count to index the
    // expected table.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));
    EXPECT_EQ (m.manager.treeState.state.getType().toString(), "QORB");

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        // The host list holds plain AudioProcessorParameter pointers; the ID and range are only
        // reachable through the ranged subclass.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr, e.isInt);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.maximum);
        // getDefaultValue is normalised, so it is converted before comparing. The next line does
        // the same for the current value, showing that a new parameter starts at its default.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), e.defaultValue);
        if (! e.isInt)
        {
            EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, 0.01f);
        }

        // The manager's lists can share the host's index here because each entry in this document
        // makes a host parameter. With a type such as bool in the document the two orders drift
        // apart, and lookups must go by ID.
        EXPECT_EQ (m.manager.parameterIDs[i], e.id);
        EXPECT_EQ (m.manager.parameterLabels[i], e.name);
        EXPECT_EQ (m.manager.parameterTypes[i], e.isInt ? "int" : "float");
        EXPECT_DOUBLE_EQ (m.manager.defaultValues[i], (double) e.defaultValue);
    }
}

TEST (ParameterSet, GainParametersAreCentredOnZeroDecibels)
{
    Manager m { juce::String (pluginParameterXML) };
    for (auto id : { "input", "output" })
    {
        const auto& range = m.manager.treeState.getParameter (id)->getNormalisableRange();
        // The skew puts the centre value at 0.5, using log(0.5) / log((centre - start) / (end -
        // start)). For -64..24 centred on 0 that is log(0.5) / log(64 / 88), about 2.1766.
        // Changing either end or the centre changes this number, and with it the position of
        // values in host automation.
        EXPECT_NEAR (range.skew, 2.1766f, 1e-3f);
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), -64.0f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 24.0f);
    }
}

// One document mixes absent, fractional, unreadable and overflowing attributes, so it also shows
// that a refused entry does not stop the ones after it from loading.
TEST (ParameterSet, MissingAttributesTakeTheDocumentedDefaults)
{
    Manager m { "<P>"
                "<parameter id=\"plain\"/>"
                "<parameter id=\"steps\" type=\"int\" max=\"5.9\" default=\"2.7\" interval=\"3\" centre=\"1\"/>"
                "<parameter id=\"skewed\" min=\"-10\" max=\"10\" centre=\"5\"/>"
                "<other id=\"skipped\"/>"
                "<parameter id=\"flag\" type=\"bool\" label=\"Not a host parameter\"/>"
                "<parameter id=\"junk\" min=\"abc\" max=\".5\" default=\"x\"/>"
                "<parameter id=\"huge\" min=\"0\" max=\"1e7813460140\"/>"
                "</P>" };

    // Two elements leave no trace: the one not named parameter, and the one whose maximum
    // overflows. The bool entry is listed by the manager although the host never sees it, hence
    // five IDs here against four host parameters below.
    EXPECT_EQ (m.manager.parameterIDs, juce::StringArray ({ "plain", "steps", "skewed", "flag", "junk" }));
    EXPECT_EQ (m.manager.parameterTypes, juce::StringArray ({ "float", "int", "float", "bool", "float" }));
    ASSERT_EQ (m.host.getParameters().size(), 4); // "bool" makes no host parameter

    auto* plain = m.manager.treeState.getParameter ("plain");
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (plain), nullptr);
    EXPECT_EQ (plain->getName (100), "");
    EXPECT_FLOAT_EQ (plain->getNormalisableRange().start, 0.0f);
    EXPECT_FLOAT_EQ (plain->getNormalisableRange().end, 1.0f);
    EXPECT_FLOAT_EQ (plain->getNormalisableRange().interval, 0.01f);
    EXPECT_FLOAT_EQ (plain->getNormalisableRange().skew, 1.0f);
    EXPECT_FLOAT_EQ (plain->convertFrom0to1 (plain->getDefaultValue()), 0.0f);

    auto* steps = dynamic_cast<juce::AudioParameterInt*> (m.manager.treeState.getParameter ("steps"));
    ASSERT_NE (steps, nullptr);
    EXPECT_EQ (steps->getRange().getStart(), 0);
    EXPECT_EQ (steps->getRange().getEnd(), 5); // truncated toward zero
    // The default 2.7 is cut to 2. It also shows that interval 3 has no hold on an int parameter,
    // as steps of 3 from 0 would allow only 0 and 3.
    EXPECT_EQ (steps->get(), 2);

    auto* skewed = m.manager.treeState.getParameter ("skewed");
    // Without the centre attribute, half way along -10..10 would be 0; the skew moves it to 5. The
    // tolerance equals one 0.01 step, since the converted value may be snapped.
    EXPECT_NEAR (skewed->convertFrom0to1 (0.5f), 5.0f, 0.01f);

    auto* junk = m.manager.treeState.getParameter ("junk");
    // Text that is not a number reads as 0, while a number without a leading digit is still
    // understood, so abc and .5 give the range 0..0.5.
    EXPECT_FLOAT_EQ (junk->getNormalisableRange().start, 0.0f);
    EXPECT_FLOAT_EQ (junk->getNormalisableRange().end, 0.5f);
}

// Feeds the number reader values at both limits of floating point. The refused wide range has
// finite ends, but its width of 6e38 exceeds the largest float, about 3.4e38, so normalising with
// it would produce infinities.
TEST (ParameterSet, ExtremeNumbersAreReadSoundly)
{
    Manager m { "<P>"
                "<parameter id=\"tiny\" min=\"0\" max=\"1\" default=\"1e-400\"/>"
                "<parameter id=\"tinyDigits\" min=\"-1\" max=\"1\" default=\"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001\"/>"
                "<parameter id=\"wide\" min=\"-3e38\" max=\"3e38\" default=\"0\"/>"
                "<parameter id=\"fine\" min=\"0\" max=\"10\" default=\"3\" interval=\"1e-45\"/>"
                "<parameter id=\"big\" min=\"0\" max=\"1e400\"/>"
                "</P>" };
    // An underflowing default is zero; a range wider than a float can hold is refused, like one
    // whose end overflows; a step finer than float precision makes the range continuous.
    EXPECT_EQ (m.manager.parameterIDs, juce::StringArray ({ "tiny", "tinyDigits", "fine" }));
    for (auto* p : m.host.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Also covers the fine parameter: snapping 3 to steps of 1e-45 would divide to about 3e45,
        // which overflows a float and would spoil the default.
        EXPECT_TRUE (std::isfinite (ranged->convertFrom0to1 (ranged->getDefaultValue()))) << ranged->getParameterID();
    }
    auto* tiny = m.manager.treeState.getParameter ("tiny");
    // An exact comparison on purpose: a tiny non-zero remainder would not do.
    EXPECT_EQ (tiny->convertFrom0to1 (tiny->getDefaultValue()), 0.0f);
    auto* fine = m.manager.treeState.getParameter ("fine");
    EXPECT_NEAR (fine->convertFrom0to1 (fine->getDefaultValue()), 3.0f, 1e-5f);
    // On the range 0..10, 0.42 must come back as 4.2, which shows that writes work on the
    // continuous range as well as the default does.
    fine->setValueNotifyingHost (0.42f);
    EXPECT_NEAR (fine->convertFrom0to1 (fine->getValue()), 4.2f, 1e-5f);
}

// The document breaks off inside an attribute. Construction must still finish and leave both the
// host and the manager empty rather than half filled.
TEST (ParameterSet, UnparsableDocumentGivesNoParameters)
{
    Manager m { "<Parameters><parameter id=" };
    EXPECT_TRUE (m.host.getParameters().isEmpty());
    EXPECT_TRUE (m.manager.parameterIDs.isEmpty());
}

TEST (ParameterSet, ListenersHearEveryParameterOnTheChangingThread)
{
    Manager m { juce::String (pluginParameterXML) };
    CountingListener listener;
    // Registers the one listener for the whole parameter set, so the test need not name IDs.
    m.manager.addListeners (&listener);

    // Sends each parameter to the end farther from where it stands, so every write is a real
    // change; writing back an equal value could pass without a callback.
    for (auto* p : m.host.getParameters())
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);

    // Equality of the lists proves one call per parameter, in document order. No message loop runs
    // between the writes and this line, so the calls must have been made synchronously inside
    // setValueNotifyingHost.
    EXPECT_EQ (listener.ids, m.manager.parameterIDs);
    // bassdrive started in the lower half and went to 1.0, reported as 100 in its own units; power
    // started on and went to 0.
    EXPECT_FLOAT_EQ (listener.values[m.manager.parameterIDs.indexOf ("bassdrive")], 100.0f);
    EXPECT_FLOAT_EQ (listener.values[m.manager.parameterIDs.indexOf ("power")], 0.0f);
}

// The dirty callback needs both onDirty and owner to be set. Changes made before that, such as
// while a plugin is being set up, go unreported.
TEST (ParameterSet, DirtManagerStaysSilentUntilArmed)
{
    Manager m { juce::String (pluginParameterXML) };
    CountingListener listener;
    m.manager.addListeners (&listener);
    int calls = 0;
    m.manager.dirtManager.onDirty = [&] { ++calls; };
    m.manager.treeState.getParameter ("bassdrive")->setValueNotifyingHost (0.3f);
    EXPECT_EQ (calls, 0); // callback set but no owner

    m.manager.dirtManager.owner = &m;
    // A value different from the earlier 0.3, so this is a change again. Only a lower bound is
    // checked, since one change may be reported more than once.
    m.manager.treeState.getParameter ("bassdrive")->setValueNotifyingHost (0.6f);
    EXPECT_GE (calls, 1);
}

// Each parameter ID has at most one entry, so assigning again moves it to the new slot, while one
// slot may drive several parameters. An ID without an entry reports slot 0.
TEST (AutomationSlots, AssignReplaceAndPerform)
{
    Manager m { juce::String (pluginParameterXML) };
    auto& pm = m.manager;

    EXPECT_EQ (pm.getAutomation ("bassdrive"), 0);
    pm.setAutomationParameter ({ "bassdrive", 3 });
    EXPECT_EQ (pm.getAutomation ("bassdrive"), 3);
    pm.setAutomationParameter ({ "bassdrive", 5 });
    EXPECT_EQ (pm.getAutomation ("bassdrive"), 5);
    EXPECT_EQ (pm.automationParameters.size(), 1);

    // Four distinct IDs end up with entries: two on slot 3, one on slot 4 and one on slot 0.
    // bassdrive is moved back from 5 to 3 and adds none.
    pm.setAutomationParameter ({ "bassdrive", 3 });
    pm.setAutomationParameter ({ "trebledrive", 3 });
    pm.setAutomationParameter ({ "bassmix", 4 });
    pm.setAutomationParameter ({ "lowmiddrive", 0 });
    EXPECT_EQ (pm.automationParameters.size(), 4); // slot 0 keeps its entry

    // The value is normalised, so 0.5 on a 0..100 drive gives 50. The parameters on slots 4 and 0
    // must keep their values of 100 and 0.
    pm.performAutomation (3, 0.5f);
    auto value = [&] (const char* id) { return pm.treeState.getRawParameterValue (id)->load(); };
    EXPECT_FLOAT_EQ (value ("bassdrive"), 50.0f);
    EXPECT_FLOAT_EQ (value ("trebledrive"), 50.0f);
    EXPECT_FLOAT_EQ (value ("bassmix"), 100.0f);
    EXPECT_FLOAT_EQ (value ("lowmiddrive"), 0.0f);
}

// A module with default settings must pass audio through bit for bit, hence the exact comparisons,
// and answer its queries with neutral values.
TEST (GearModule, DefaultsAreNeutral)
{
    GearProcessor gear;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear(); // a new buffer's memory is uninitialised
    // Even samples go to the left channel and odd ones to the right, so the channels differ and a
    // swap or mix between them would show.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (i % 2, i, (float) i / 64.0f);
    juce::AudioBuffer<float> original (buffer);

    // The block only refers to the buffer's memory, so the replacing context writes the result
    // into buffer, while original is a separate copy.
    juce::dsp::AudioBlock<float> block (buffer);
    gear.prepareToPlay (juce::dsp::ProcessSpec { 48000.0, 64, 2 });
    gear.process (juce::dsp::ProcessContextReplacing<float> (block));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    EXPECT_EQ (gear.getVU (0), 0.0f);
    EXPECT_EQ (gear.getVU (1), 0.0f);
    EXPECT_EQ (gear.getParameterManager(), nullptr);
    EXPECT_TRUE (gear.getModuleSettings().isEmpty());
    EXPECT_EQ (gear.getProductName(), "");
    EXPECT_EQ (gear.getDisplayName(), "Gain");
    EXPECT_EQ (gear.getGUI(), "");
    EXPECT_EQ (gear.getInternalComponent (0), nullptr);

    EXPECT_EQ (gear.tempo, 120);
    gear.setTempo (90);
    EXPECT_EQ (gear.tempo, 90);
}
} // namespace

// The check is stricter than XML itself: doctypes and processing instructions inside the root are
// turned down too, because it guards a particular parser. When adding a case, set the flag to what
// the manager may load, not to what the standard permits.
TEST (ParameterSet, MalformedDocumentsAreRefusedBeforeParsing)
{
    struct Case { const char* text; bool wellFormed; };
    const Case cases[] = {
        { "<P/>", true },
        { "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- c --><P a='1' b=\"&amp;&#38;\"><q/>text<![CDATA[<x>]]><!----></P>\n", true },
        { "<P><?pi?>text</P>", false },                   // the parser loops on this
        { "", false },
        { "<P>", false },                                  // unclosed
        { "<P></Q>", false },                              // mismatched
        { "<P/><Q/>", false },                             // two roots
        { "<P a=1/>", false },                             // unquoted attribute
        { "<P a=\"1\"b=\"2\"/>", false },                  // attributes run together
        { "<P a=\"x<y\"/>", false },
        { "<P>&broken</P>", false },
        { "<!DOCTYPE P><P/>", false },
        { "<P>\x01</P>", false },
        { "<P><!-- never closed </P>", false },
        // Once sent the framework's parser into an endless loop.
        { "<P><parametcr id=\"aid=\"ontreble\" label=\"On Treble\"/>\n<par?meter id=\"sba<?xml version=\"1.0\"?>ss\" "
          "label=\"\n<Parameters>\n    <pSolo Bass\" ar", false },
    };
    // fromUTF8 is needed since the second case starts with a byte order mark, which is not ASCII.
    for (const auto& c : cases)
        EXPECT_EQ (IronvaleGUI::isWellFormedXml (juce::String::fromUTF8 (c.text)), c.wellFormed) << c.text;

    juce::String deep;
    for (int i = 0; i < 65; ++i)
        deep << "<a>";
    for (int i = 0; i < 65; ++i)
        deep << "</a>";
    EXPECT_FALSE (IronvaleGUI::isWellFormedXml (deep));
    // Strips the outermost tag pair, three characters in front and four behind, leaving 64 levels.
    // Together with the line above this pins the nesting limit: 64 passes and 65 does not.
    EXPECT_TRUE (IronvaleGUI::isWellFormedXml (deep.substring (3, deep.length() - 4)));
    EXPECT_TRUE (IronvaleGUI::isWellFormedXml (juce::String (pluginParameterXML)));

    // Processing instructions without a target, or whose end overlaps their start, stalled it too.
    EXPECT_FALSE (IronvaleGUI::isWellFormedXml ("<P><?>r m><?>r min=\"0\"/></P>"));
    EXPECT_FALSE (IronvaleGUI::isWellFormedXml ("<?xml?><P/><?>"));
    EXPECT_TRUE (IronvaleGUI::isWellFormedXml ("<?xml version=\"1.0\"?><P/><?pi x?>"));
}

// Hosts draw a stepped lane, a switch or a list only for parameters that say they are discrete;
// the normalised values must stay those of the plain whole-number parameters older projects hold.
TEST (ParameterSet, WholeNumberParametersReachHostsAsSteppedWithTheirTexts)
{
    Manager m { juce::String (pluginParameterXML) };
    int discreteCount = 0;
    for (const auto& e : expectedParameters)
    {
        SCOPED_TRACE (e.id);
        auto* p = m.manager.treeState.getParameter (e.id);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->isDiscrete(), e.isInt);
        if (! e.isInt)
            continue;
        ++discreteCount;

        // Both ends count, so a range of 0..2 has three steps and 0..1 has two; only the latter
        // may call itself boolean.
        const auto steps = (int) (e.maximum - e.minimum) + 1;
        EXPECT_EQ (p->getNumSteps(), steps);
        EXPECT_EQ (p->isBoolean(), steps == 2);
        for (int v = (int) e.minimum; v <= (int) e.maximum; ++v)
        {
            // Plain linear spacing: in 0..2 the value 1 sits at 0.5. Any other mapping would move
            // the settings stored in existing projects.
            const auto normalised = ((float) v - e.minimum) / (e.maximum - e.minimum);
            const auto text = expectedValueText (e.id, v);
            EXPECT_FLOAT_EQ (p->convertTo0to1 ((float) v), normalised);
            EXPECT_EQ (p->getText (normalised, 64), juce::String (text));
            // The text reads back, and so does the bare number older hosts may have stored.
            EXPECT_FLOAT_EQ (p->getValueForText (juce::String (text)), normalised);
            EXPECT_FLOAT_EQ (p->getValueForText (juce::String (v)), normalised);
        }
        // In-between values a host stored snap to the nearest step.
        EXPECT_EQ (p->getText (0.65f / (e.maximum - e.minimum), 64), juce::String (expectedValueText (e.id, 1)));
    }
    // Fixes how many parameters took the stepped branch, so the checks above cannot pass by being
    // skipped.
    EXPECT_EQ (discreteCount, 20);
}

// The names are separated by semicolons, one for each whole number from min to max. If their count
// does not match, the parameter falls back to digits for all its values instead of naming some of
// them.
TEST (ParameterSet, ValueNamesCountOnlyWhenEveryValueHasOne)
{
    struct Case
    {
        const char* labels;
        const char* textOfOne;
    };
    const Case cases[] = {
        { "Low;Mid;High", "Mid" },
        { "Low;Mid", "1" },        // too few
        { "Low;Mid;High;Max", "1" }, // too many
        { "", "1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.labels);
        Manager m { juce::String ("<P><parameter id=\"x\" type=\"int\" min=\"0\" max=\"2\" labels=\"") + c.labels
                    + "\"/></P>" };
        auto* p = m.manager.treeState.getParameter ("x");
        ASSERT_NE (p, nullptr);
        // On 0..2 the normalised 0.5 is the value 1, so the second name is expected, or the digit
        // when the names are ignored. The stepping checked below holds either way.
        EXPECT_EQ (p->getText (0.5f, 64), c.textOfOne);
        EXPECT_TRUE (p->isDiscrete());
        EXPECT_EQ (p->getNumSteps(), 3);
    }
}

// What hosts show and read for every kind of value: gains in dB, drives and mixes in %,
// crossovers as the frequency the engine uses, switches and the hardness by name.
TEST (ParameterSet, EveryParameterShowsAndReadsTextAProducerCanRead)
{
    Manager m { juce::String (pluginParameterXML) };
    // The crossover texts follow 20 * 2^(10 * value) Hz: 0.25 gives about 113 Hz, 0.75 about 3620
    // Hz and 0.95 about 14482 Hz, shown as 14.5 kHz. From 1000 Hz up the text switches to kHz with
    // three significant digits in these rows.
    const struct
    {
        const char* id;
        float value; // in the parameter's own units
        const char* text;
    } shown[] = {
        { "input", -17.45f, "-17.5 dB" }, { "output", 0.0f, "0.0 dB" },   { "bassdrive", 65.0f, "65.0 %" },
        { "treblemix", 100.0f, "100.0 %" }, { "crossover1", 0.25f, "113 Hz" }, { "crossover3", 0.75f, "3.62 kHz" },
        { "crossover2", 0.95f, "14.5 kHz" }, { "hardness", 0.0f, "Soft" },   { "hardness", 2.0f, "Hard" },
        { "agc", 0.0f, "Off" },            { "power", 1.0f, "On" },       { "sbass", 1.0f, "On" },
        { "mtreble", 0.0f, "Off" },        { "os", 4.0f, "16x" },         { "mode2", 9.0f, "Dirty Tube" },
    };
    for (const auto& s : shown)
    {
        auto* p = m.manager.treeState.getParameter (s.id);
        ASSERT_NE (p, nullptr) << s.id;
        EXPECT_EQ (p->getText (p->convertTo0to1 (s.value), 64), s.text) << s.id << " " << s.value;
    }

    // Units and spaces are optional when typing. For the crossover rows that carry a unit the 0.0
    // is only a filler: the loop works out the expected frequency from the text instead. A bare
    // number such as 0.5 is taken as the parameter's own value.
    const struct
    {
        const char* id;
        const char* text;
        float value;
    } read[] = {
        { "output", "-6 dB", -6.0f }, { "output", "-6", -6.0f },         { "bassmix", "50%", 50.0f },
        { "bassmix", "50 %", 50.0f },  { "crossover1", "200Hz", 0.0f },  { "crossover1", "3.6 kHz", 0.0f },
        { "crossover2", "3.6k", 0.0f }, { "crossover2", "0.5", 0.5f },   { "hardness", "Medium", 1.0f },
        { "agc", "Off", 0.0f },        { "streble", "On", 1.0f },        { "os", "4x", 2.0f },
    };
    for (const auto& r : read)
    {
        auto* p = m.manager.treeState.getParameter (r.id);
        const auto value = p->convertFrom0to1 (p->getValueForText (r.text));
        const juce::String text (r.text);
        if (text.endsWithIgnoreCase ("hz") || text.endsWithIgnoreCase ("k"))
        {
            // Read as the engine's frequency, on the parameter's steps.
            const auto hz = text.getDoubleValue() * (text.containsIgnoreCase ("k") ? 1000.0 : 1.0);
            // The tolerance comes from the 0.01 step: neighbouring values differ by a factor of
            // 2^0.1, so rounding to the nearest is off by up to 2^0.05, about 3.5 %. 200 Hz, for
            // instance, lands on 0.33, which is about 197 Hz.
            EXPECT_NEAR (20.0 * std::pow (2.0, 10.0 * value), hz, hz * 0.04) << r.id << " " << r.text;
        }
        else
            EXPECT_NEAR (value, r.value, 1.0e-4f) << r.id << " " << r.text;
    }
}
