#include "Presets.h"

juce::File getUserFolder()
{
    return juce::File ("~/7rq2/UserData/" + juce::String ("QORB") + "/");
}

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

void PresetLoader::createPresetMenu()
{
    if (menuIsBuilt)
        return;

    presetMenu.clear();
    presetFiles.clear();

    auto factory = getFactoryPresetFolder();
    auto user = getUserPresetFolder();
    getPresetsRecursive (presetMenu, factory, true);
    presetMenu.addSeparator();
    getPresetsRecursive (presetMenu, user, false);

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

void PresetLoader::getPresetsRecursive (juce::PopupMenu& menu, juce::File& folder, bool topLevel)
{
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::noCycles);
    children.sort();

    juce::PopupMenu local;
    auto& target = topLevel ? menu : local;

    for (auto& child : children)
        if (child.isDirectory())
            getPresetsRecursive (target, child, false);

    juce::WeakReference<PresetLoader> weakThis (this);
    for (auto& child : children)
    {
        if (child.getFileExtension() != ".preset")
            continue;
        presetFiles.add (child);
        target.addItem (child.getFileNameWithoutExtension(), [weakThis, child]
        {
            if (weakThis != nullptr && weakThis->loadPreset)
                weakThis->loadPreset (child);
        });
    }

    if (! topLevel && local.getNumItems() > 0)
        menu.addSubMenu (folder.getFileNameWithoutExtension(), local, true);
}

void PresetLoader::stepNext()
{
    createPresetMenu();
    const auto n = presetFiles.size();
    auto j = presetFiles.indexOf (currentFile) + 1;
    if (j == n)
        j = 0;
    if (loadPreset)
        loadPreset (juce::isPositiveAndBelow (j, n) ? presetFiles[j] : juce::File());
}

void PresetLoader::stepPrevious()
{
    createPresetMenu();
    const auto n = presetFiles.size();
    const auto i = presetFiles.indexOf (currentFile);
    const auto j = (i < 1 ? n : i) - 1;
    if (loadPreset)
        loadPreset (juce::isPositiveAndBelow (j, n) ? presetFiles[j] : juce::File());
}

void PresetLoader::savePreset()
{
    if (! writePreset)
        return;

    // Asynchronous: a modal loop inside a plug-in window stalls or crashes many hosts.
    auto folder = getUserPresetFolder();
    folder.createDirectory();
    chooser = std::make_unique<juce::FileChooser> ("Save Preset", folder, "*.preset", true, false, nullptr);

    juce::WeakReference<PresetLoader> weakThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [weakThis] (const juce::FileChooser& fc)
                          {
                              if (weakThis == nullptr)
                                  return;
                              const auto result = fc.getResult();
                              if (result != juce::File())
                                  weakThis->saveChosenFile (result);
                          });
}

void PresetLoader::saveChosenFile (const juce::File& chosen)
{
    // The menu only lists ".preset" files: a name typed without it would be saved out of sight.
    const auto file = chosen.hasFileExtension ("") ? chosen.withFileExtension (".preset") : chosen;
    if (writePreset)
        writePreset (file);
    menuIsBuilt = false;
    createPresetMenu();
}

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
        const auto left = previousButton.getRight(), gap = nextButton.getX() - left;
        g.fillRoundedRectangle ((float) (juce::jmin (left, nextButton.getX()) + 2), (float) (previousButton.getY() + 4),
                                (float) juce::jmax (gap - 4, 0), (float) juce::jmax (previousButton.getHeight() - 8, 0), 2.5f);
        g.setColour (juce::Colour (0xffae4b46));
    }
    g.setFont (14.0f);
    g.drawText (displayedName, getLocalBounds(), juce::Justification::centred, true);
}
