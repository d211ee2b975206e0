// The editor as a host and a producer use it: opening, sizing, menus, presets, the crossover
// handles and the panel's value texts.
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/PluginEditor.h"
#include "support/MouseDriver.h"
#include "support/RealtimeCounter.h"
#include "support/SavedState.h"
#include "support/ScopedHome.h"

namespace
{
/** An advanced setting as a module describes one; the other fields keep their defaults. */
ModuleSettings setting (juce::Value value, juce::String name, juce::String type, juce::StringArray options = {})
{
    ModuleSettings s;
    s.value.referTo (value);
    s.name = name;
    s.type = type;
    s.options = options;
    return s;
}

const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** The menu as text: "-" separators, "[name]" sub-menus with their items indented. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add (indent + "-");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "[" + item.text + "]");
            lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + item.text + (item.isTicked ? " *" : ""));
    }
    return lines;
}

void writeSettings (int width, int height)
{
    juce::ValueTree tree ("settings");
    tree.setProperty ("width", width, nullptr);
    tree.setProperty ("height", height, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    auto file = TollvikAudioProcessorEditor::getSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
}

using qorbtest::stateOf;

class EditorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        close();
    }

    TollvikAudioProcessorEditor& open()
    {
        editor.reset (dynamic_cast<TollvikAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        return *editor;
    }

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    float value (const juce::String& id)
    {
        auto* p = processor.gearModule.getParameterManager()->treeState.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void set (const juce::String& id, float v)
    {
        auto* p = processor.gearModule.getParameterManager()->treeState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    qorbtest::ScopedHome home;
    TollvikAudioProcessor processor;
    std::unique_ptr<TollvikAudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorTest, OpensAtTheStoredSizeWithinTheLimits)
{
    struct Case { const char* name; int storedW, storedH; bool foreign; int w, h; };
    const Case cases[] = {
        { "no settings file", -1, -1, false, 834, 612 },
        { "stored size", 1000, 734, false, 1000, 734 },
        { "zero width", 0, 500, false, 834, 500 },
        { "zero width, short", 0, 272, false, 834, 272 },
        { "foreign bytes", 0, 0, true, 834, 612 },
        { "too large", 100000, 100000, false, 6672, 4896 },
        { "too small", 10, 10, false, 208, 153 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = TollvikAudioProcessorEditor::getSettingsFile();
        file.deleteFile();
        if (c.foreign)
            file.replaceWithText ("width=1000\nheight=734\n");
        else if (c.storedW >= 0)
            writeSettings (c.storedW, c.storedH);

        auto& e = open();
        EXPECT_EQ (e.getWidth(), c.w);
        EXPECT_EQ (e.getHeight(), c.h);
        EXPECT_TRUE (getUserFolder().getChildFile ("User Presets").isDirectory());
        close();
        EXPECT_TRUE (file.existsAsFile());
    }

    // Closing stores the size; the next editor opens at it, and any resize keeps the ratio.
    auto& e = open();
    e.setSize (1000, 734);
    close();
    EXPECT_EQ (open().getWidth(), 1000);
    editor->setBoundsConstrained ({ 0, 0, 2000, 900 });
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 834.0 / 612.0, 0.01);
    editor->setBoundsConstrained ({ 0, 0, 20000, 20000 });
    EXPECT_LE (editor->getWidth(), 6672);

    auto menu = editor->header.burgerMenu.createMenu();
    ASSERT_NE (findItem (menu, "Reset Size"), nullptr);
    findItem (menu, "Reset Size")->action();
    EXPECT_EQ (editor->getWidth(), 834);
    EXPECT_EQ (editor->getHeight(), 612);
}

// A damaged settings file is read as no settings at all: the editor opens at once, at the default
// size. (Read on trust, 14 bytes claiming two billion entries kept the editor busy for minutes.)
TEST_F (EditorTest, DamagedSettingsFilesOpenAtTheDefaultSizeAtOnce)
{
    const auto file = TollvikAudioProcessorEditor::getSettingsFile();
    const auto bytes = [] (const char* data, size_t size) { return juce::MemoryBlock (data, size); };
    const auto settingsWith = [] (const juce::var& width) {
        juce::ValueTree tree ("settings");
        tree.setProperty ("width", width, nullptr);
        tree.setProperty ("height", 700, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    };
    auto valid = settingsWith (1000);
    juce::MemoryBlock noise (300);
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());

    // node: 0 a file, 1 a folder, 2 a FIFO. A width alone that is no number falls back to the
    // default width, as a zero width does; the stored height stays.
    struct Case { const char* what; juce::MemoryBlock content; int node, height; };
    const Case cases[] = {
        { "a count of two billion", bytes ("settings\0\x04\xff\xff\xff\x7f", 14), 0, 612 },
        { "a truncated file", juce::MemoryBlock (valid.getData(), valid.getSize() - 3), 0, 612 },
        { "random bytes", noise, 0, 612 },
        { "a megabyte of zeros", juce::MemoryBlock (1 << 20, true), 0, 612 },
        { "a width that is not a number", settingsWith (std::nan ("")), 0, 700 },
        { "a width beyond any integer", settingsWith (1.0e300), 0, 700 },
        { "a width that is text", settingsWith ("wide"), 0, 700 },
        { "a folder", {}, 1, 612 },
        { "a FIFO", {}, 2, 612 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        if (c.node == 0)
            ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));
        else if (c.node == 1)
            ASSERT_TRUE (file.createDirectory());
        else
            ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

        // Not a measurement: a bound far beyond the few milliseconds an opening takes, that a
        // parse on trust (or a read of a FIFO nobody writes) cannot meet.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto& e = open();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0);
        EXPECT_EQ (e.getWidth(), 834);
        EXPECT_EQ (e.getHeight(), c.height);
        close();
    }
    file.deleteRecursively();
}

TEST_F (EditorTest, FadesInOnlyTheFirstTime)
{
    auto& first = open();
    EXPECT_EQ (first.holder.getAlpha(), 0.0f);
    EXPECT_FALSE (processor.firstEditorOpen.load());
    MouseDriver::pump (1300);
    EXPECT_EQ (first.holder.getAlpha(), 1.0f);
    EXPECT_EQ (first.header.getAlpha(), 1.0f);
    close();

    auto& second = open();
    EXPECT_EQ (second.holder.getAlpha(), 1.0f);
    EXPECT_TRUE (second.holder.isVisible());
}

TEST_F (EditorTest, BindsEveryWidgetAndListsTheMeters)
{
    auto& e = open();
    ASSERT_EQ (e.holder.meters.size(), 2);
    EXPECT_EQ (e.holder.meters[0]->number, 0);
    EXPECT_EQ (e.holder.meters[1]->number, 1);
    int bound = 0;
    for (auto* c : e.holder.components)
    {
        if (auto* k = dynamic_cast<IronvaleGUI::Widgets::Knob*> (c))
            bound += k->attachment != nullptr;
        else if (auto* t = dynamic_cast<IronvaleGUI::Widgets::Toggle*> (c))
            bound += t->attachment != nullptr;
        else if (auto* h = dynamic_cast<IronvaleGUI::Widgets::HotSpot*> (c))
            bound += h->attachment != nullptr;
        else if (auto* b = dynamic_cast<IronvaleGUI::Widgets::ComboBoxButtons*> (c))
            bound += b->attachment != nullptr;
    }
    EXPECT_EQ (bound, 29); // every widget but the two meters
    EXPECT_EQ (e.crossoverSlider2.getValue(), 0.5);

    // An update hands meters, handle positions and band tints over.
    e.updateDisplays();
    EXPECT_EQ (processor.analyser.crossoverPositions[0], (float) (int) (749.0f * 0.25f + 10.0f));
    EXPECT_EQ (processor.analyser.bandMixLevels[2], 1.0f);
}

TEST_F (EditorTest, OnTheDesktopTheDisplaysFollowTheScreensRefreshAboutThirtyTimesASecond)
{
    auto& e = open();
    auto& meter = *e.holder.meters[0];
    // Each update takes the meter's level from the processor, overwriting a mark left in it.
    meter.level = -1.0f;
    MouseDriver::pump (200);
    EXPECT_EQ (meter.level.load(), -1.0f) << "a window that is not shown spends nothing";

    MouseDriver onDesktop (e);
    MouseDriver::pump (300); // the first paint of the whole window
    int updates = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    // A second at least; longer where the sanitizers' builds paint slowly.
    while (elapsed() < 1000.0 || (updates < 5 && elapsed() < 10000.0))
    {
        meter.level = -1.0f;
        MouseDriver::pump (2);
        updates += meter.level.load() != -1.0f;
    }
    const auto seconds = elapsed() / 1000.0;
    EXPECT_GE (updates, 5);
    EXPECT_LE (updates / seconds, 36.0) << "not at every refresh of the screen";
}

TEST (PanelText, DisplayTextsByUnit)
{
    struct Case { const char* unit; float value; const char* text; };
    const Case cases[] = {
        { "db", -3.0f, "-3.0 dB" },   { "hz", 999.5f, "999.5 Hz" },    { "hz", 1000.0f, "1.0 Khz" },
        { "hz", 12500.0f, "12.5 Khz" }, { "%", 50.0f, "50.0%" },       { "ms", 20.0f, "20.0 ms" },
        { "dB", 1.0f, "1.0 dB" },     { "Hz", 2000.0f, "2000.0 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginGUIHolder::getTextForDisplay (c.unit, c.value), c.text) << c.unit << " " << c.value;
}

TEST_F (EditorTest, OversamplingMenuTicksAndSetsTheChoice)
{
    auto& e = open();
    set ("os", 2.0f);
    EXPECT_EQ (describe (e.createOversamplingMenu()),
               juce::StringArray ({ "Oversampling", "Off", "-", "2x Oversampling", "4x Oversampling *", "8x Oversampling" }));
    findItem (e.createOversamplingMenu(), "Off")->action();
    EXPECT_EQ (value ("os"), 0.0f);
    findItem (e.createOversamplingMenu(), "8x Oversampling")->action();
    EXPECT_EQ (value ("os"), 3.0f);

    // The button opens it.
    MouseDriver mouse (e);
    mouse.click (e.menuButton, { 20, 20 });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (EditorTest, HeaderMenuAboutAndAdvancedSettings)
{
    auto& e = open();
    auto& burger = e.header.burgerMenu;
    EXPECT_EQ (describe (burger.createMenu()), juce::StringArray ({ "QORB", "About ...", "Reset Size", "-" }));

    findItem (burger.createMenu(), "About ...")->action();
    EXPECT_TRUE (e.childWindow.isVisible());
    EXPECT_EQ (e.childWindow.getName(), "About QORB");
    MouseDriver::pump (100);
    EXPECT_TRUE (burger.aboutBox.headerText.contains (juce::String ("QORB\nv") + QORB_VERSION));
    // The licence the product is under, not a claim it cannot make.
    EXPECT_TRUE (burger.aboutBox.headerText.contains ("GNU General Public License, version 3"));
    EXPECT_FALSE (burger.aboutBox.headerText.contains ("All rights reserved"));
    ASSERT_NE (burger.aboutBox.textEditor, nullptr);
    const auto text = burger.aboutBox.textEditor->getText();
    EXPECT_TRUE (text.contains ("JUCE"));
    EXPECT_TRUE (text.contains ("VST 3 SDK"));
    EXPECT_TRUE (text.contains ("SIL OPEN FONT LICENSE"));
    EXPECT_TRUE (text.contains ("GNU GENERAL PUBLIC LICENSE"));
    EXPECT_FALSE (text.containsIgnoreCase ("r8brain"));
    EXPECT_EQ (burger.aboutBox.okButton.getBounds().getWidth(), 92);
    burger.aboutBox.okButton.triggerClick();
    MouseDriver::pump();
    EXPECT_FALSE (e.childWindow.isVisible());

    // A module with settings gets the entry, and the panel opens titled as it is.
    juce::Value level (0.5), choice (0.0);
    burger.refreshSettings = [&]
    {
        auto slider = setting (level, "Level", "Slider");
        auto option = setting (choice, "Mode", "Option", { "A", "B" });
        burger.moduleSettings = { slider, option };
    };
    auto menu = burger.createMenu();
    ASSERT_NE (findItem (menu, "Advanced Settings ..."), nullptr);
    findItem (menu, "Advanced Settings ...")->action();
    EXPECT_EQ (e.childWindow.getName(), "Advanced Parameters");
    EXPECT_EQ (burger.advancedPanel.items.size(), 2);
}

TEST (AdvancedPanel, RowsByKind)
{
    ParameterListComponent panel;
    panel.setSize (550, 330);
    panel.setModule ({});
    EXPECT_EQ (panel.content.getHeight(), 40);

    juce::Value a (0.5), b (0.5), c;
    auto slider = setting (a, "Drive", "Slider");
    slider.maximum = 2.0;
    auto option = setting (b, "Side", "Option", { "Left", "Right" });
    auto label = setting (c, "Note", "Label");
    auto lower = setting (c, "ignored", "slider");
    panel.setModule ({ slider, option, label, lower });
    ASSERT_EQ (panel.items.size(), 3);
    EXPECT_EQ (panel.items[0]->getY(), 2);
    EXPECT_EQ (panel.items[2]->getY(), 82);
    EXPECT_EQ (panel.content.getHeight(), 160);

    auto* dual = dynamic_cast<ParameterListComponentChoiceDual*> (panel.items[1]);
    ASSERT_NE (dual, nullptr);
    EXPECT_FALSE (dual->firstChoice.getToggleState() || dual->secondChoice.getToggleState());
    dual->secondChoice.triggerClick();
    MouseDriver::pump();
    EXPECT_EQ ((double) b.getValue(), 1.0);

    auto* row = dynamic_cast<ParameterListComponentSlider*> (panel.items[0]);
    ASSERT_NE (row, nullptr);
    row->slider.setValue (1.5);
    EXPECT_EQ ((double) a.getValue(), 1.5);

    panel.setSize (150, 330);
    EXPECT_EQ (row->slider.getWidth(), 0);
}

TEST_F (EditorTest, PresetMenuOrderAndStepping)
{
    auto factory = getFactoryPresetFolder(), user = getUserPresetFolder();
    auto preset = [&] (juce::File folder, const char* name, float drive)
    {
        set ("bassdrive", drive);
        processor.presetName = folder.getChildFile (name).getFullPathName();
        folder.getChildFile (name).getParentDirectory().createDirectory();
        const auto data = stateOf (processor);
        folder.getChildFile (name).replaceWithData (data.getData(), data.getSize());
    };
    preset (factory, "A.preset", 1.0f);
    preset (factory, "b.preset", 2.0f);
    preset (factory, "Sub/C.preset", 3.0f);
    preset (factory, "Lead.PRESET", 9.0f);      // wrong case: not listed
    preset (factory, "Empty/readme.txt", 9.0f); // a folder without presets: no sub-menu
    preset (user, "X.preset", 4.0f);
    preset (user, ".x.preset", 5.0f);           // hidden files are listed
    processor.presetName = "INIT";

    auto& e = open();
    auto& loader = e.header.presetLoader;
    loader.createPresetMenu();
    EXPECT_EQ (describe (loader.presetMenu),
               juce::StringArray ({ "[Sub]", "  C", "A", "b", "-", "[User Presets]", "  .x", "  X", "-",
                                    "Save Preset As ...", "-", "Open Preset Folder ..." }));

    // The arrows step in menu order and wrap; loading follows the preset's contents.
    struct Step { bool next; const char* file; float drive; };
    const Step steps[] = {
        { true, "Sub/C.preset", 3.0f }, { true, "A.preset", 1.0f }, { true, "b.preset", 2.0f },
        { true, ".x.preset", 5.0f },   { true, "X.preset", 4.0f }, { true, "Sub/C.preset", 3.0f },
        { false, "X.preset", 4.0f },   { false, ".x.preset", 5.0f },
    };
    for (const auto& s : steps)
    {
        (s.next ? loader.nextButton : loader.previousButton).onClick();
        EXPECT_TRUE (loader.currentFile.getFullPathName().endsWith (s.file)) << s.file;
        EXPECT_EQ (value ("bassdrive"), s.drive) << s.file;
    }
    MouseDriver::pump();
    EXPECT_EQ (loader.displayedName, ".x");
}

// A factory preset's stored name is where it was written: the package's system folder, or a
// home of another install. Reopened, the editor's arrows step on from the same preset as it is
// listed here, wherever that name points.
TEST_F (EditorTest, SteppingKeepsItsPlaceWhateverInstallTheStoredNameNames)
{
    const auto factory = getFactoryPresetFolder();
    for (const auto* name : { "Drums/A.preset", "Drums/B.preset", "Drums/C.preset", "Keys/D.preset" })
    {
        factory.getChildFile (name).getParentDirectory().createDirectory();
        factory.getChildFile (name).replaceWithData (stateOf (processor).getData(), stateOf (processor).getSize());
    }
    for (const auto* stored : { "/usr/share/qorb/Presets/Drums/B.preset", "/home/someone/7rq2/PluginData/QORB/Presets/Drums/B.preset" })
    {
        SCOPED_TRACE (stored);
        processor.presetName = stored;
        auto& loader = open().header.presetLoader;
        loader.nextButton.onClick();
        EXPECT_EQ (loader.currentFile, factory.getChildFile ("Drums/C.preset"));
        close();
        processor.presetName = stored;
        auto& again = open().header.presetLoader;
        again.previousButton.onClick();
        EXPECT_EQ (again.currentFile, factory.getChildFile ("Drums/A.preset"));
        close();
    }
}

TEST_F (EditorTest, NoPresetsAnywhere)
{
    auto& loader = open().header.presetLoader;
    loader.createPresetMenu();
    EXPECT_EQ (describe (loader.presetMenu), juce::StringArray ({ "Save Preset As ...", "-", "Open Preset Folder ..." }));
    const auto before = stateOf (processor);
    loader.nextButton.onClick();
    loader.previousButton.onClick();
    EXPECT_EQ (stateOf (processor), before);
}

TEST_F (EditorTest, SavingAddsTheExtensionAndAFailedSaveIsReported)
{
    auto& e = open();
    auto& loader = e.header.presetLoader;
    loader.createPresetMenu();
    set ("mode2", 7.0f);

    loader.saveChosenFile (getUserPresetFolder().getChildFile ("My Sound"));
    const auto saved = getUserPresetFolder().getChildFile ("My Sound.preset");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_NE (findItem (loader.presetMenu, "My Sound"), nullptr);
    EXPECT_EQ (processor.presetName.toString(), saved.getFullPathName());
    MouseDriver::pump();
    EXPECT_EQ (loader.displayedName, "My Sound");

    // A name with an extension of its own is kept as chosen.
    loader.saveChosenFile (getUserPresetFolder().getChildFile ("Other.preset"));
    EXPECT_TRUE (getUserPresetFolder().getChildFile ("Other.preset").existsAsFile());

    // A file that cannot be written: the name stays, and the user is told.
    auto blocker = home.folder.getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    EXPECT_FALSE (e.writePresetFile (blocker.getChildFile ("Lost.preset")));
    EXPECT_EQ (processor.presetName.toString(), getUserPresetFolder().getChildFile ("Other.preset").getFullPathName());
    bool alertShown = false;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            alertShown = alert->getName() == "Preset Not Saved";
            alert->exitModalState (0);
        }
    EXPECT_TRUE (alertShown);
    MouseDriver::pump();
}

// The name as typed is not the file written: ".preset" is added first, and the question about
// replacing is asked of the file that would be replaced.
TEST_F (EditorTest, SavingAsksBeforeReplacingTheFileItWrites)
{
    auto& loader = open().header.presetLoader;
    const auto folder = getUserPresetFolder();
    folder.createDirectory();
    auto existing = folder.getChildFile ("My Sound.preset");
    existing.replaceWithText ("old");
    existing.setReadOnly (true);

    juce::File asked;
    bool answer = false;
    loader.askToReplace = [&] (const juce::File& file, std::function<void()> replace) {
        asked = file;
        if (answer)
            replace();
    };

    struct Case { const char* typed; bool confirm; const char* written; bool wasAsked; };
    const Case cases[] = {
        { "My Sound", false, "My Sound.preset", true },        // declined: the old file stays
        { "My Sound", true, "My Sound.preset", true },         // confirmed: replaced
        { "Lead v1.2", false, "Lead v1.2.preset", false },     // a dot in the name is no extension
        { "Lead v1.2.preset", false, "Lead v1.2.preset", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        asked = juce::File();
        answer = c.confirm;
        const auto target = folder.getChildFile (c.written);
        const auto before = target.loadFileAsString();
        loader.saveChosenFile (folder.getChildFile (c.typed));

        EXPECT_EQ (asked, c.wasAsked ? target : juce::File());
        const auto replaced = ! c.wasAsked || c.confirm;
        EXPECT_EQ (target.loadFileAsString() != before, replaced);
        if (replaced)
        {
            EXPECT_EQ (processor.presetName.toString(), target.getFullPathName());
        }
        EXPECT_FALSE (folder.getChildFile (c.typed).existsAsFile() && ! juce::String (c.typed).endsWith (".preset"));
    }
    loader.createPresetMenu();
    EXPECT_NE (findItem (loader.presetMenu, "Lead v1.2"), nullptr);
    EXPECT_NE (findItem (loader.presetMenu, "My Sound"), nullptr);
}

TEST_F (EditorTest, PresetFoldersAreReadOnceEachAndFollowedWhenTheyChange)
{
    const auto user = getUserPresetFolder();
    user.getChildFile ("Drums").createDirectory();
    const auto write = [] (const juce::File& file) { file.replaceWithText ("not read until chosen"); };
    write (user.getChildFile ("Drums/Kick.preset"));
    // Links back to the folder itself and to its parent, which would nest the menu for ever.
    ASSERT_TRUE (user.createSymbolicLink (user.getChildFile ("again"), true));
    ASSERT_TRUE (user.createSymbolicLink (user.getChildFile ("Drums/up"), true));
    ASSERT_TRUE (user.getChildFile (".").createSymbolicLink (user.getChildFile ("here"), true));

    auto& loader = open().header.presetLoader;
    const juce::StringArray tail { "-", "Save Preset As ...", "-", "Open Preset Folder ..." };
    auto expected = juce::StringArray ({ "[User Presets]", "  [Drums]", "    Kick" });
    expected.addArray (tail);
    loader.createPresetMenu();
    EXPECT_EQ (describe (loader.presetMenu).joinIntoString ("|"), expected.joinIntoString ("|"));

    // Added, removed and new folders show the next time the menu opens.
    write (user.getChildFile ("Snare.preset"));
    user.getChildFile ("Bass").createDirectory();
    write (user.getChildFile ("Bass/Sub.preset"));
    user.getChildFile ("Drums/Kick.preset").deleteFile();
    write (getFactoryPresetFolder().getChildFile ("Factory.preset"));
    loader.createPresetMenu();
    expected = juce::StringArray ({ "Factory", "-", "[User Presets]", "  [Bass]", "    Sub", "  Snare" });
    expected.addArray (tail);
    EXPECT_EQ (describe (loader.presetMenu).joinIntoString ("|"), expected.joinIntoString ("|"));
}

// Installed for every user, the factory presets live in a system folder: the menu lists them
// while the user's own factory folder holds none, and never writes there.
TEST_F (EditorTest, SystemFactoryPresetsStandInForAnEmptyUserFactoryFolder)
{
    const auto system = home.folder.getChildFile ("usr/share/qorb/Presets");
    system.getChildFile ("Drums").createDirectory();
    system.getChildFile ("Drums/Room.preset").replaceWithText ("x");
    system.getChildFile ("Warm.preset").replaceWithText ("x");
    const auto factory = getFactoryPresetFolder();

    struct Case { const char* what; std::function<void()> arrange; juce::StringArray expected; };
    const Case cases[] = {
        { "the user's folder holds factory presets", [&] { factory.createDirectory(); factory.getChildFile ("Mine.preset").replaceWithText ("x"); },
          { "Mine" } },
        { "the user's folder holds none", [&] { factory.createDirectory(); factory.getChildFile ("notes.txt").replaceWithText ("x"); },
          { "[Drums]", "  Room", "Warm" } },
        { "the user's folder is missing", [] {}, { "[Drums]", "  Room", "Warm" } },
        { "the user's folder is no folder", [&] { factory.replaceWithText ("x"); }, { "[Drums]", "  Room", "Warm" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        factory.deleteRecursively();
        c.arrange();
        auto& loader = open().header.presetLoader;
        loader.systemPresetFolder = system;
        loader.createPresetMenu();
        auto expected = c.expected;
        expected.addArray ({ "-", "Save Preset As ...", "-", "Open Preset Folder ..." });
        EXPECT_EQ (describe (loader.presetMenu).joinIntoString ("|"), expected.joinIntoString ("|"));
        close();
    }
}

TEST_F (EditorTest, ForeignOrTruncatedPresetsChangeNothing)
{
    auto& e = open();
    set ("bassdrive", 33.0f);
    const auto good = stateOf (processor);
    const auto before = stateOf (processor);

    auto truncated = home.folder.getChildFile ("truncated.preset");
    truncated.replaceWithData (good.getData(), good.getSize() / 2);
    auto foreign = home.folder.getChildFile ("foreign.preset");
    foreign.replaceWithText ("<QORB value=\"1\"/>");
    juce::ValueTree other ("OTHER");
    other.setProperty ("filename", "/elsewhere/Other.preset", nullptr);
    juce::MemoryOutputStream otherBytes;
    other.writeToStream (otherBytes);
    auto otherType = home.folder.getChildFile ("other.preset");
    otherType.replaceWithData (otherBytes.getData(), otherBytes.getDataSize());

    for (const auto& file : { truncated, foreign, otherType, home.folder.getChildFile ("missing.preset") })
    {
        e.loadPresetFile (file);
        EXPECT_EQ (stateOf (processor), before) << file.getFileName();
        EXPECT_EQ (e.header.presetLoader.currentFile, file);
    }
}

TEST_F (EditorTest, HostStateRestoreUpdatesTheShownName)
{
    auto& e = open();
    e.header.presetLoader.currentFile = juce::File ("/presets/Mine.preset");
    juce::ValueTree state = processor.gearModule.getParameterManager()->treeState.copyState();
    state.setProperty ("filename", "/somewhere/Restored Sound.preset", nullptr);
    juce::MemoryOutputStream out;
    state.writeToStream (out);

    std::thread host ([&] { processor.setStateInformation (out.getData(), (int) out.getDataSize()); });
    host.join();
    MouseDriver::pump (100);
    EXPECT_EQ (e.header.presetLoader.displayedName, "Restored Sound");
    EXPECT_EQ (e.header.presetLoader.currentFile, juce::File ("/presets/Mine.preset"));
}

// A host restoring states on its own thread while the editor shows the name: the name reaches
// the editor on the message thread, and nothing is read and written at once (thread sanitizer).
TEST_F (EditorTest, StatesRestoredOnAHostThreadWhileTheEditorShowsTheName)
{
    auto& e = open();
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int round = 0; round < 200 && ! done; ++round)
        {
            auto state = processor.gearModule.getParameterManager()->treeState.copyState();
            state.setProperty ("filename", "/presets/Take " + juce::String (round) + ".preset", nullptr);
            juce::MemoryOutputStream out;
            state.writeToStream (out);
            processor.setStateInformation (out.getData(), (int) out.getDataSize());
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
        }
        done = true;
    });
    while (! done)
    {
        MouseDriver::pump (5);
        e.updateDisplays();
        juce::Image canvas (juce::Image::RGB, 300, 40, true);
        juce::Graphics g (canvas);
        e.header.presetLoader.paintEntireComponent (g, false);
    }
    host.join();
    MouseDriver::pump (100);
    EXPECT_EQ (e.header.presetLoader.displayedName, "Take 199");
    EXPECT_EQ (processor.getPresetNameForState(), "/presets/Take 199.preset");
}

TEST_F (EditorTest, CrossoverHandlesKeepTheirSpacing)
{
    auto& e = open();
    MouseDriver mouse (e);
    auto& h1 = e.crossoverSlider1;
    auto& h2 = e.crossoverSlider2;
    auto& h3 = e.crossoverSlider3;

    // Grab zone of a handle at 0.25: x 175 to 218, y 28 to 235.
    EXPECT_EQ (h1.getHandleX(), 197);
    EXPECT_TRUE (h1.hitTest (175, 28) && h1.hitTest (218, 234));
    EXPECT_FALSE (h1.hitTest (174, 100) || h1.hitTest (219, 100) || h1.hitTest (197, 27) || h1.hitTest (197, 236));
    EXPECT_EQ (e.holder.getComponentAt (juce::Point<int> (32 + 197, 10)), &processor.analyserComponent);

    auto dragTo = [&] (CrossOverSlider& h, int x)
    {
        mouse.press (h, { h.getHandleX(), 130 });
        for (int step = 1; step <= 8; ++step)
            mouse.drag (h, { h.getHandleX() + (x - h.getHandleX()) * step / 8, 130 });
        mouse.release (h, { x, 130 });
        MouseDriver::pump();
    };

    dragTo (h1, 5);
    EXPECT_NEAR (value ("crossover1"), 0.1f, 1e-6f);
    dragTo (h1, 500);
    EXPECT_NEAR (value ("crossover1"), value ("crossover2") - 0.1f, 1e-6f);
    dragTo (h3, 765);
    EXPECT_NEAR (value ("crossover3"), 0.9f, 1e-6f);

    // Host automation is not corrected; a double-click returns to the default.
    set ("crossover1", 0.8f);
    MouseDriver::pump();
    EXPECT_NEAR (value ("crossover1"), 0.8f, 1e-6f);
    mouse.doubleClick (h2, { h2.getHandleX(), 130 });
    MouseDriver::pump();
    EXPECT_EQ (value ("crossover2"), 0.5f);

    // The bubble sits on the handle's line in the bottom 28 pixels.
    mouse.move (h3, { h3.getHandleX(), 130 });
    const auto textWidth = (int) (juce::Font (14.0f).getStringWidthFloat (e.popupManager.text) + 30.0f);
    EXPECT_EQ (e.popupManager.getBounds(), juce::Rectangle<int> (h3.getHandleX() + 5, 264 - 28, juce::jmax (50, textWidth), 28));
    EXPECT_GT (textWidth, 50); // "10.2 kHz" would not fit the old fixed width
    EXPECT_EQ (e.popupManager.text, processor.gearModule.getParameterManager()->treeState.getParameter ("crossover3")->getCurrentValueAsText());
    EXPECT_EQ (e.popupManager.text, "10.2 kHz"); // the frequency at 0.9, as hosts show it
}

TEST_F (EditorTest, OpenAndCloseWhileAudioAndAutomationRun)
{
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random rng (3);
        while (! done)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
            realtime::ScopedArm arm;
            processor.processBlock (buffer, midi);
        }
    });
    std::thread automation ([&]
    {
        juce::Random rng (5);
        const char* ids[] = { "bassdrive", "mode2", "hardness", "crossover2", "agc", "output" };
        while (! done)
        {
            auto* p = processor.gearModule.getParameterManager()->treeState.getParameter (ids[rng.nextInt (6)]);
            p->setValueNotifyingHost (rng.nextFloat());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    realtime::resetCounts();
    for (int round = 0; round < 200; ++round)
    {
        auto& e = open();
        e.setSize (834 + round % 5 * 100, 612 + round % 5 * 73);
        MouseDriver::pump (round % 20 == 0 ? 40 : 2);
        e.updateDisplays();
        close();
    }
    done = true;
    audio.join();
    automation.join();

    if (realtime::available())
    {
        const auto c = realtime::counts();
        EXPECT_EQ (c.allocations, 0u);
        EXPECT_EQ (c.frees, 0u);
        EXPECT_EQ (c.locks, 0u);
    }
}

// The output is analysed for a window that shows it, not for nobody: no frame while no editor
// is open, frames while one is, none again once it has closed.
TEST_F (EditorTest, TheSpectrumIsAnalysedOnlyWhileAnEditorShowsIt)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random rng (8);
    // The analysis thread takes what was queued: given time, or until `frames` are done.
    const auto play = [&] (int blocks, int frames) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, rng.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
        }
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        while (processor.analyser.framesAnalysed.load() < frames && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return processor.analyser.framesAnalysed.load();
    };

    // 60 blocks are 30720 samples: 13 frames, well inside the queue's second.
    EXPECT_EQ (play (60, 0), 0) << "analysed with no window open";
    open();
    const auto whileOpen = play (60, 13);
    EXPECT_GE (whileOpen, 8);
    close();
    EXPECT_LE (play (60, 0), whileOpen + 2) << "analysed after the window closed";
}

// Hovering a widget tells what it does and where it stands, in the texts hosts show; the
// oversampling button, which shows no choice of its own, names it.
TEST_F (EditorTest, TooltipsNameWhatAWidgetDoesAndWhereItStands)
{
    auto& e = open();
    set ("mode2", 9.0f);
    set ("os", 2.0f);
    set ("hardness", 0.0f);
    set ("agc", 0.0f);
    set ("bassdrive", 42.0f);
    set ("output", -3.0f);
    set ("sbass", 1.0f);
    MouseDriver::pump (100);

    struct Case { juce::Component* widget; const char* expected; };
    const Case cases[] = {
        { e.holder.findWidget ("mode2"), "Low Mid mode: Dirty Tube, the tube curve with a smaller negative half" },
        { e.holder.findWidget ("mode4"), "Treble mode: " },
        { e.holder.findWidget ("hardness"), "Hardness: Soft. How hard the drive faders push" },
        { e.holder.findWidget ("agc"), "ACG: Off. Automatic gain compensation" },
        { e.holder.findWidget ("power"), "Power: On. The whole effect in or out" },
        { e.holder.findWidget ("bassdrive"), "Bass Drive: 42" },
        { e.holder.findWidget ("output"), "Output: -3.0 dB" },
        { e.holder.findWidget ("sbass"), "Solo Bass: On" },
        { &e.menuButton, "Oversampling: 4x. Click to choose" },
    };
    for (const auto& [widget, expected] : cases)
    {
        ASSERT_NE (widget, nullptr) << expected;
        EXPECT_TRUE (e.tooltips.getTipFor (*widget).startsWith (expected)) << e.tooltips.getTipFor (*widget);
    }

    // Every mode the selectors offer has its line.
    auto* mode = processor.gearModule.getParameterManager()->treeState.getParameter ("mode1");
    for (int i = 0; i < mode->getNumSteps(); ++i)
    {
        const auto name = mode->getText (mode->convertTo0to1 ((float) i), 64);
        EXPECT_TRUE (EditorTooltips::modeCharacter (name).isNotEmpty()) << name;
    }

    // The texts follow the values.
    set ("os", 0.0f);
    MouseDriver::pump (50);
    e.tooltips.getTipFor (e.header); // the pointer moved on
    EXPECT_TRUE (e.tooltips.getTipFor (e.menuButton).startsWith ("Oversampling: Off.")) << e.tooltips.getTipFor (e.menuButton);

    // The meters let the mouse through to the panel: found by where the pointer rests, they
    // give the level in dB.
    MouseDriver mouse (e);
    auto* meter = e.holder.findWidget ("inmeter");
    ASSERT_NE (meter, nullptr);
    mouse.move (*meter, meter->getLocalBounds().getCentre());
    EXPECT_EQ (e.tooltips.getTipFor (e.holder), "Input level: -inf dBFS");
    // A live level is held while the tip waits to appear (a changing text would keep it back).
    ASSERT_FALSE (e.tooltips.isVisible());
    processor.gearModule.inputLevel = 0.5f;
    EXPECT_EQ (e.tooltips.getTipFor (e.holder), "Input level: -inf dBFS");

    // Resting on a selector, the tip appears after its delay.
    auto* selector = e.holder.findWidget ("mode1");
    mouse.move (*selector, selector->getLocalBounds().getCentre());
    for (int i = 0; i < 30 && ! e.tooltips.isVisible(); ++i)
        MouseDriver::pump (100);
    EXPECT_TRUE (e.tooltips.isVisible());
    mouse.leave();
}

namespace
{
/** Notes each tip the tooltip window shows, as the window lays it out, and which of them did not
    say what `current` said at that moment. */
struct TipRecorder : juce::LookAndFeel_V4
{
    std::function<juce::String()> current;
    juce::StringArray shown, stale;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> at, juce::Rectangle<int> area) override
    {
        shown.add (text);
        if (current != nullptr && text != current())
            stale.add ("\"" + text + "\" while the fader stood at \"" + current() + "\"");
        return juce::LookAndFeel_V4::getTooltipBounds (text, at, area);
    }
};
} // namespace

// A fader's tip says where the fader stands whenever it shows, however the value moved: dragged
// while its tip was up, turned with the wheel while the tip waited to appear, or changed while
// the pointer was elsewhere. Never the value from before, not even for a moment before it
// corrects itself.
TEST_F (EditorTest, AFadersTipAlwaysShowsWhereTheFaderStands)
{
    auto& e = open();
    TipRecorder recorder;
    e.tooltips.setLookAndFeel (&recorder);
    MouseDriver mouse (e);
    auto* fader = e.holder.findWidget ("bassdrive");
    ASSERT_NE (fader, nullptr);
    auto* parameter = processor.gearModule.getParameterManager()->treeState.getParameter ("bassdrive");
    const auto faderText = [parameter] { return "Bass Drive: " + parameter->getCurrentValueAsText(); };
    recorder.current = faderText;
    const auto centre = fader->getLocalBounds().getCentre();
    // The tip once it has appeared and stayed a while.
    const auto tipShown = [&] {
        for (int i = 0; i < 40 && ! e.tooltips.isVisible(); ++i)
            MouseDriver::pump (100);
        MouseDriver::pump (400);
        return e.tooltips.isVisible() ? recorder.shown.strings.getLast() : juce::String ("(no tip)");
    };

    struct Case
    {
        const char* what;
        bool tipFirst; // the tip is up before the value moves
        std::function<juce::Point<int>()> move; // where the pointer comes to rest after
    };
    const Case cases[] = {
        { "dragged up", true, [&] {
             // As a hand drags: the button held for a while, the message loop running.
             mouse.press (*fader, centre);
             for (int dy = 6; dy <= 60; dy += 6)
             {
                 mouse.drag (*fader, centre.translated (0, -dy));
                 MouseDriver::pump (30);
             }
             mouse.release (*fader, centre.translated (0, -60));
             return centre.translated (1, -60);
         } },
        { "turned with the wheel", false, [&] {
             mouse.wheel (*fader, centre, 0.5f);
             return centre.translated (1, 0);
         } },
        { "moved by the host while the pointer was away", true, [&] {
             mouse.leave();
             MouseDriver::pump (600);
             set ("bassdrive", 72.0f);
             MouseDriver::pump (100);
             return centre;
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set ("bassdrive", 40.0f);
        // Away long enough that the tip waits its delay again (a tip just hidden comes back at once).
        mouse.leave();
        MouseDriver::pump (1000);
        recorder.shown.clear();
        recorder.stale.clear();
        mouse.move (*fader, centre);
        if (c.tipFirst)
            ASSERT_EQ (tipShown(), "Bass Drive: 40.0 %");
        else
        {
            MouseDriver::pump (200);
            ASSERT_FALSE (e.tooltips.isVisible());
        }

        const auto rest = c.move();
        mouse.move (*fader, rest);
        ASSERT_NE (value ("bassdrive"), 40.0f) << "the fader did not move";
        EXPECT_EQ (tipShown(), faderText());
        EXPECT_TRUE (recorder.stale.isEmpty()) << "the tip showed " << recorder.stale.joinIntoString (", ");
    }
    mouse.leave();
    e.tooltips.setLookAndFeel (nullptr);
}
