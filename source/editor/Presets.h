#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <juce_gui_basics/juce_gui_basics.h>

/** "~/7rq2/UserData/QORB": editor settings and user presets. Not created here. */
juce::File getUserFolder();
/** "~/7rq2/PluginData/QORB/", "~" not yet expanded; creates the folder. */
juce::String getPluginFolder();
/** The folder the factory presets live in. */
juce::File getFactoryPresetFolder();
/** The folder the user presets live in. */
juce::File getUserPresetFolder();
/** The factory presets installed for every user beside the product ("<prefix>/share/qorb/Presets"
    for a module or program under <prefix>); read-only. None when the product was not installed so. */
juce::File getSystemPresetFolder();
/** The same for a module or program at `binary`. */
juce::File findSystemPresetFolder (const juce::File& binary);

/** A triangle arrow that acts on the press. */
class NextButton : public juce::Component
{
public:
    NextButton() = default;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void drawTriangle (juce::Graphics& g, bool pointsLeft);

    bool pointsLeft = true;
    bool isHovered = false;
    std::function<void()> onClick;
};

/** The preset selector: the current name between two arrows, a menu of factory and user
    presets with save and folder commands. */
class PresetLoader : public juce::Component
{
public:
    PresetLoader();
    ~PresetLoader() override;

    /** Builds the menu from the preset folders, again whenever they changed since. */
    void createPresetMenu();
    void savePreset();
    void stepNext();
    void stepPrevious();
    /** Writes to the chosen file, with ".preset" added when the name does not end in it; an
        existing file is replaced only once `askToReplace` confirms. Then refreshes the menu. */
    void saveChosenFile (const juce::File& chosen);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (juce::File)> loadPreset;
    std::function<void (juce::File)> writePreset;
    /** Asks whether an existing preset file may be replaced and calls `replace` if so; by
        default an asynchronous question box over this component. */
    std::function<void (const juce::File& existing, std::function<void()> replace)> askToReplace;
    /** Listed (never written) when the user's factory folder holds no presets. */
    juce::File systemPresetFolder = getSystemPresetFolder();
    bool isHovered = false;
    NextButton previousButton, nextButton;
    juce::PopupMenu presetMenu;
    juce::Array<juce::File> presetFiles;
    juce::String displayedName { "INIT" };
    juce::File currentFile;
    bool menuIsBuilt = false;

private:
    /** A folder the menu was built from, as it was then. */
    struct FolderStamp
    {
        juce::File folder;
        dev_t device;
        ino_t inode;
        timespec modified;
    };

    void addFolder (juce::PopupMenu& menu, const juce::File& folder, bool topLevel, int depth);
    /** Where the current preset stands among the listed ones; -1 when it is none of them. */
    int indexOfCurrent() const;
    bool foldersChanged() const;

    std::unique_ptr<juce::FileChooser> chooser;
    std::vector<FolderStamp> builtFrom;
    timespec builtAt {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetLoader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLoader)
};
