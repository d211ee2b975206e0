/*
 * Lists preset files in a menu, steps through them and saves new ones. createPresetMenu() fills
 * the menu and presetFiles in one pass over the folders, so the arrows walk the files in menu
 * order; opening the menu and both arrows call it first, and it returns early while the folder
 * stamps of the last build still hold. Reading and writing a preset is left to the loadPreset and
 * writePreset callbacks. Menus, the file chooser and the question box answer later, so the lambdas
 * that use the loader hold weak references to it.
 */
#include "Presets.h"

juce::File getUserFolder()
{
    return juce::File ("~/7rq2/UserData/" + juce::String ("QORB") + "/");
}

// Every call tries to create the folder, and so does getFactoryPresetFolder() through it, but only
// down to this level: "Presets" itself may be absent.
juce::String getPluginFolder()
{
    const auto folder = "~/7rq2/PluginData/" + juce::String ("QORB") + "/";
    juce::File (folder).createDirectory();
    return folder;
}

juce::File getFactoryPresetFolder()
{
    return juce::File (getPluginFolder() + "Presets/");
}

juce::File getUserPresetFolder()
{
    return juce::File (getUserFolder().getFullPathName() + "/User Presets/");
}

juce::File findSystemPresetFolder (const juce::File& binary)
{
    // The module (or program) sits a few folders below the prefix it was installed under:
    // <prefix>/lib/vst3/QORB.vst3/Contents/x86_64-linux/QORB.so (five folders up),
    // <prefix>/lib/lv2/QORB.lv2/libQORB.so, <prefix>/bin/qorb.
    auto folder = binary.getParentDirectory();
    // Counting the module's own folder as 0, the VST3 path reaches the prefix at 5, hence the
    // inclusive bound, and bin/qorb reaches it at 1. The root folder itself is never tested.
    for (int up = 0; up <= 5 && ! folder.isRoot(); ++up, folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile ("share/qorb/Presets");
        if (candidate.isDirectory())
            return candidate;
    }
    return {};
}

juce::File getSystemPresetFolder()
{
    // For a plug-in this location is the shared library, not the host program, so the search
    // starts inside the plug-in's own install.
    return findSystemPresetFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

//==============================================================================
void NextButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void NextButton::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void NextButton::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void NextButton::paint (juce::Graphics& g)
{
    if (isHovered)
    {
        const auto b = getLocalBounds().toFloat();
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (b.getX() + 4.0f, b.getY() + 4.0f, juce::jmax (0.0f, b.getWidth() - 8.0f),
                                juce::jmax (0.0f, b.getHeight() - 8.0f), 3.0f);
        g.setColour (juce::Colour (0xffae4b46));
    }
    else
    {
        g.setColour (juce::Colours::white);
    }
    drawTriangle (g, pointsLeft);
}

void NextButton::drawTriangle (juce::Graphics& g, bool left)
{
    // In a button 30 pixels square the arrow spans 10 to 20 both ways, with its tip at (10, 15)
    // when it points left and at (20, 15) when it points right.
    const auto b = getLocalBounds().toFloat();
    const juce::Rectangle<float> r (b.getX() + 10.0f, b.getY() + 10.0f, juce::jmax (0.0f, b.getWidth() - 20.0f),
                                    juce::jmax (0.0f, b.getHeight() - 20.0f));
    juce::Path triangle;
    if (left)
        triangle.addTriangle (r.getX(), r.getY() + r.getHeight() / 2.0f, r.getRight(), r.getY(), r.getRight(), r.getBottom());
    else
        triangle.addTriangle (r.getRight(), (float) (getLocalBounds().getY() + getHeight() / 2), r.getX(), r.getY(), r.getX(), r.getBottom());
    g.fillPath (triangle);
}

//==============================================================================
PresetLoader::PresetLoader()
{
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    nextButton.pointsLeft = false;
    previousButton.onClick = [this] { stepPrevious(); };
    nextButton.onClick = [this] { stepNext(); };
}

PresetLoader::~PresetLoader() = default;

namespace
{
// How deep preset sub-folders are followed; links may nest them without end.
constexpr int maximumFolderDepth = 8;

bool operator== (const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Wall clock time, because it is compared with the modification times of folders.
timespec now()
{
    timespec t {};
    clock_gettime (CLOCK_REALTIME, &t);
    return t;
}
} // namespace

void PresetLoader::createPresetMenu()
{
    if (menuIsBuilt && ! foldersChanged())
        return;

    presetMenu.clear();
    presetFiles.clear();
    builtFrom.clear();
    // Taken before any folder is read, so that a change made during the reading counts as recent
    // in foldersChanged().
    builtAt = now();

    // The user's factory folder first; the presets installed for everyone when it holds none.
    addFolder (presetMenu, getFactoryPresetFolder(), true, 0);
    // The empty or missing factory folder keeps its stamp, so a preset put there later triggers a
    // rebuild and takes the place of the system ones.
    if (presetFiles.isEmpty() && systemPresetFolder != juce::File())
        addFolder (presetMenu, systemPresetFolder, true, 0);
    presetMenu.addSeparator();
    addFolder (presetMenu, getUserPresetFolder(), false, 0);

    juce::WeakReference<PresetLoader> weakThis (this);
    presetMenu.addSeparator();
    presetMenu.addItem ("Save Preset As ...", [weakThis]
    {
        if (weakThis != nullptr)
            weakThis->savePreset();
    });
    presetMenu.addSeparator();
    presetMenu.addItem ("Open Preset Folder ...", []
    {
        auto folder = getUserPresetFolder();
        folder.createDirectory();
        folder.startAsProcess();
    });

    menuIsBuilt = true;
}

bool PresetLoader::foldersChanged() const
{
    // A folder's time changes when a file in it is added, removed or renamed. A change within
    // the file system's time resolution of the build may not show in it: a folder changed
    // about then is read again.
    for (const auto& stamp : builtFrom)
    {
        struct stat info {};
        const auto exists = stat (stamp.folder.getFullPathName().toRawUTF8(), &info) == 0;
        // Inode 0 stands for a top folder that was missing, so its appearing is the change. For
        // the others, with a build at second 1000, a folder modified at 999 is read again (999 + 1
        // >= 1000) and one modified at 998 is not; once a build happens at 1005, say, the first
        // one settles too.
        if (stamp.inode == 0 ? exists
                             : ! exists || info.st_ino != stamp.inode || info.st_dev != stamp.device
                                   || ! (info.st_mtim == stamp.modified) || info.st_mtim.tv_sec + 1 >= builtAt.tv_sec)
            return true;
    }
    return false;
}

// Adds a folder's presets to the menu, after its sub-folders. A top folder writes straight into
// the given menu; a deeper one collects its items in a local menu first. A folder reachable by two
// paths shows only where it is met first, because the stamps of the whole build are compared.
void PresetLoader::addFolder (juce::PopupMenu& menu, const juce::File& folder, bool topLevel, int depth)
{
    // Each real folder is read once: a link back up ("." or a parent) would otherwise make the
    // menu endless.
    struct stat info {};
    if (depth > maximumFolderDepth)
        return;
    if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
    {
        if (depth == 0) // a top folder made later shows then
            builtFrom.push_back ({ folder, 0, 0, {} });
        return;
    }
    for (const auto& stamp : builtFrom)
        if (stamp.device == info.st_dev && stamp.inode == info.st_ino)
            return;
    builtFrom.push_back ({ folder, info.st_dev, info.st_ino, info.st_mtim });

    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::noCycles);
    // The directory listing comes in no fixed order; sorting settles both the menu and the order
    // the arrows step in.
    children.sort();

    juce::PopupMenu local;
    auto& target = topLevel ? menu : local;

    for (auto& child : children)
        if (child.isDirectory())
            addFolder (target, child, false, depth + 1);

    juce::WeakReference<PresetLoader> weakThis (this);
    for (auto& child : children)
    {
        if (child.getFileExtension() != ".preset")
            continue;
        presetFiles.add (child);
        // The item keeps its own copy of the file, so it does not depend on presetFiles, which a
        // rebuild clears.
        target.addItem (child.getFileNameWithoutExtension(), [weakThis, child]
        {
            if (weakThis != nullptr && weakThis->loadPreset)
                weakThis->loadPreset (child);
        });
    }

    // Attached last, since the parent takes a copy of the menu as it stands. A folder without
    // presets gets no entry but keeps its stamp, so a file added there later is noticed.
    if (! topLevel && local.getNumItems() > 0)
        menu.addSubMenu (folder.getFileNameWithoutExtension(), local, true);
}

int PresetLoader::indexOfCurrent() const
{
    if (const auto exact = presetFiles.indexOf (currentFile); exact >= 0)
        return exact;
    // A preset's stored name is where it was written, which may be another install's folder (the
    // package's system folder, a tarball's home, another machine's): one listed here under the
    // same folder and name is the same preset.
    const auto place = [] (const juce::File& f) { return f.getParentDirectory().getFileName() + "/" + f.getFileName(); };
    // For example, a current file /usr/share/qorb/Presets/Bass/Sub.preset matches one listed from
    // the home folder, as both give "Bass/Sub.preset". The first match in menu order is taken.
    const auto wanted = place (currentFile);
    for (int i = 0; i < presetFiles.size(); ++i)
        if (place (presetFiles.getReference (i)) == wanted)
            return i;
    return -1;
}

void PresetLoader::stepNext()
{
    createPresetMenu();
    const auto n = presetFiles.size();
    // With 12 presets, index 11 goes to 12 and wraps to 0; a current preset that is not listed
    // (-1) leads to 0. With none listed the callback gets an empty File.
    auto j = indexOfCurrent() + 1;
    if (j == n)
        j = 0;
    if (loadPreset)
        loadPreset (juce::isPositiveAndBelow (j, n) ? presetFiles[j] : juce::File());
}

void PresetLoader::stepPrevious()
{
    createPresetMenu();
    const auto n = presetFiles.size();
    const auto i = indexOfCurrent();
    // The first preset (0) and an unlisted one (-1) both lead to the last, 11 of 12 presets; index
    // 5 gives 4. With no presets this is -1, and the callback gets an empty File.
    const auto j = (i < 1 ? n : i) - 1;
    if (loadPreset)
        loadPreset (juce::isPositiveAndBelow (j, n) ? presetFiles[j] : juce::File());
}

void PresetLoader::savePreset()
{
    if (! writePreset)
        return;

    // Asynchronous: a modal loop inside a plug-in window stalls or crashes many hosts. The
    // chooser does not ask about overwriting: it would ask about the name as typed, before
    // ".preset" is added.
    auto folder = getUserPresetFolder();
    folder.createDirectory();
    // The chooser has to outlive this call, since the dialog answers later, so a member holds it.
    chooser = std::make_unique<juce::FileChooser> ("Save Preset", folder, "*.preset", true, false, nullptr);

    juce::WeakReference<PresetLoader> weakThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [weakThis] (const juce::FileChooser& fc)
                          {
                              if (weakThis == nullptr)
                                  return;
                              const auto result = fc.getResult();
                              // Cancelling gives an empty File.
                              if (result != juce::File())
                                  weakThis->saveChosenFile (result);
                          });
}

void PresetLoader::saveChosenFile (const juce::File& chosen)
{
    // The menu only lists ".preset" files: any other name ("My Sound", "Lead v1.2") gets the
    // extension, before the file is looked at, so the question below is about the file written.
    const auto file = chosen.getFileName().endsWith (".preset") ? chosen : chosen.getSiblingFile (chosen.getFileName() + ".preset");

    juce::WeakReference<PresetLoader> weakThis (this);
    // May run long after this call, from the question box, so it carries its own copy of the file.
    auto write = [weakThis, file]
    {
        if (weakThis == nullptr)
            return;
        if (weakThis->writePreset)
            weakThis->writePreset (file);
        // Forces the rebuild instead of relying on folder times, so presetFiles is read anew
        // straight after the write.
        weakThis->menuIsBuilt = false;
        weakThis->createPresetMenu();
    };

    if (! file.exists())
    {
        write();
        return;
    }

    if (askToReplace)
    {
        askToReplace (file, write);
        return;
    }

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                      .withTitle ("Replace Preset?")
                                      .withMessage ("\"" + file.getFileNameWithoutExtension() + "\" already exists in\n"
                                                    + file.getParentDirectory().getFullPathName() + ".\nReplace it?")
                                      .withButton ("Replace")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [write] (int button)
                                  {
                                      // "Replace", the first button, reports 1; "Cancel" reports
                                      // 0, and nothing is written.
                                      if (button == 1)
                                          write();
                                  });
}

// Moving onto an arrow, which is a child component, ends the hover here, so the name and an arrow
// are not highlighted together.
void PresetLoader::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void PresetLoader::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void PresetLoader::mouseDown (const juce::MouseEvent&)
{
    createPresetMenu();
    presetMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()));
    repaint();
}

void PresetLoader::resized()
{
    const auto h = getHeight();
    previousButton.setBounds (0, 0, h, h);
    nextButton.setBounds (getWidth() - h, 0, h, h);
}

void PresetLoader::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    if (isHovered)
    {
        // At 292 x 30 the arrows leave the space from 30 to 262, and the highlight fills x 32 to
        // 260 and y 4 to 26 of it.
        const auto left = previousButton.getRight(), gap = nextButton.getX() - left;
        g.fillRoundedRectangle ((float) (juce::jmin (left, nextButton.getX()) + 2), (float) (previousButton.getY() + 4),
                                (float) juce::jmax (gap - 4, 0), (float) juce::jmax (previousButton.getHeight() - 8, 0), 2.5f);
        g.setColour (juce::Colour (0xffae4b46));
    }
    g.setFont (14.0f);
    g.drawText (displayedName, getLocalBounds(), juce::Justification::centred, true);
}
