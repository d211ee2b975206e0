#include "PluginEditor.h"

#include <FontData.h>
#include <LogoData.h>

#include <cmath>
#include <sys/stat.h>

#include "EmbeddedDocuments.h"
#include "StateBlob.h"

namespace
{
const juce::Colour productColour (0xffae4b46);

juce::RangedAudioParameter* findParameter (TollvikAudioProcessor& p, const juce::String& id)
{
    return p.gearModule.getParameterManager()->treeState.getParameter (id);
}

/** The settings file's tree, or none when the file is not a small, complete value tree. The
    framework's reader trusts the counts it reads: a damaged file of a few bytes kept it busy
    for minutes every time the editor opened. */
juce::ValueTree readSettings (const juce::File& file)
{
    constexpr juce::int64 maximumBytes = 4096; // two numbers are stored: anything larger is damage
    struct stat info {};
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > maximumBytes)
        return {};
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.isEmpty() || ! isCompleteValueTreeStream (data.getData(), data.getSize()))
        return {};
    return juce::ValueTree::readFromData (data.getData(), data.getSize());
}

/** A stored width or height; 0 (the default size) for anything that is not a plausible number. */
int storedDimension (const juce::var& value)
{
    const auto number = (double) value;
    return (value.isInt() || value.isInt64() || value.isDouble()) && std::isfinite (number) && std::abs (number) < 1.0e6
               ? (int) number
               : 0;
}
} // namespace

TollvikAudioProcessorEditor::MySharedLnF::MySharedLnF()
    : typeface (juce::Typeface::createSystemTypefaceFor (fontData::MontserratMedium_ttf, fontData::MontserratMedium_ttfSize))
{
}

TollvikAudioProcessorEditor::MySharedLnF::~MySharedLnF()
{
    // Nothing may keep drawing with the theme once the last editor has gone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &theme)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TollvikAudioProcessorEditor::ChildWindow::ChildWindow()
    : juce::DocumentWindow ("Window", juce::Colours::blue.withBrightness (0.1f).withSaturation (0.1f),
                            juce::DocumentWindow::closeButton, false)
{
}

void TollvikAudioProcessorEditor::ChildWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

juce::File TollvikAudioProcessorEditor::getSettingsFile()
{
    // Named ".ini" by the design, but it holds the framework's binary value-tree stream, not text.
    return juce::File (getUserFolder().getFullPathName() + "/pluginsettings.ini");
}

TollvikAudioProcessorEditor::TollvikAudioProcessorEditor (TollvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      pluginProcessor (p),
      holder (juce::String (pluginGUIXML), *p.gearModule.getParameterManager())
{
    logo = juce::ImageCache::getFromMemory (rq2::logo7rq2_png, rq2::logo7rq2_pngSize);

    int storedWidth = 0, storedHeight = 0;
    {
        auto settings = getSettingsFile();
        settings.create();
        const auto tree = readSettings (settings);
        if (tree.isValid() && tree.getType() == juce::Identifier ("settings"))
        {
            storedWidth = storedDimension (tree.getProperty ("width", 0));
            storedHeight = storedDimension (tree.getProperty ("height", 0));
        }
    }

    juce::File (getUserFolder().getFullPathName() + "/User Presets/").createDirectory();
    juce::File (getPluginFolder() + "Presets/").createDirectory();

    juce::LookAndFeel::setDefaultLookAndFeel (&sharedLookAndFeel->theme);
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (sharedLookAndFeel->typeface);

    const auto initial = holder.componentManager.getInitialSize (juce::String (pluginGUIXML));
    const auto w0 = initial.x, h0 = initial.y + header.headerHeight;
    addAndMakeVisible (content);
    content.setBounds (0, 0, w0, h0);

    setSize (storedWidth <= 0 ? w0 : storedWidth, storedHeight <= 0 ? h0 : storedHeight);
    setResizable (true, true);
    // Setting the limits clamps a stored size that lies outside them.
    setResizeLimits ((int) (w0 * 0.25), (int) (h0 * 0.25), (int) ((float) w0 * 8.0f), (int) ((float) h0 * 8.0f));
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) ((float) w0 / (float) h0));

    content.addChildComponent (holder);
    content.addChildComponent (header);
    content.addChildComponent (childWindow);

    holder.init (&popupManager);
    extraComponents();
    addTooltips();
    if (pluginProcessor.firstEditorOpen.exchange (false))
    {
        holder.setAlpha (0.0f);
        header.setAlpha (0.0f);
        holder.setVisible (true);
        header.setVisible (true);
        auto& animator = juce::Desktop::getInstance().getAnimator();
        animator.animateComponent (&holder, holder.getBounds(), 1.0f, 1000, false, 1.0, 1.0);
        animator.animateComponent (&header, header.getBounds(), 1.0f, 1000, false, 0.3, 1.0);
        popupManager.setVisible (true);
    }
    else
    {
        holder.setVisible (true);
        header.setVisible (true);
    }

    // The displays follow the screen's refresh, about 30 times a second (every other refresh of
    // a 60 Hz screen): the window's peer wakes the message thread for each refresh anyway,
    // so a timer of our own would only add wake-ups, and what an update repaints goes out in
    // the same pass. The 4 ms short of a thirtieth keep a refresh that comes a little early
    // from being skipped.
    displayRefresh = juce::VBlankAttachment (this, [this]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastDisplayUpdate < 1000.0 / 30.0 - 4.0)
            return;
        lastDisplayUpdate = now;
        updateDisplays();
    });

    header.showWindow = [this] (juce::Component* c) { showInChildWindow (c); };
    childWindow.onClose = [this] { childWindow.setVisible (false); };
    header.burgerMenu.refreshSettings = [this]
    {
        header.burgerMenu.moduleSettings = pluginProcessor.gearModule.getModuleSettings();
    };
    header.burgerMenu.resetSize = [this] { setSize (content.getWidth(), content.getHeight()); };
    header.presetLoader.loadPreset = [this] (juce::File file) { loadPresetFile (file); };
    header.presetLoader.writePreset = [this] (juce::File file) { writePresetFile (file); };

    CrossOverSlider* handles[] = { &crossoverSlider1, &crossoverSlider2, &crossoverSlider3 };
    for (int i = 0; i < 3; ++i)
        handles[i]->onDrag = [this, i]
        {
            CrossOverSlider* all[] = { &crossoverSlider1, &crossoverSlider2, &crossoverSlider3 };
            applyCrossoverSpacing (all, i);
        };

    presetName.referTo (pluginProcessor.presetName);
    presetName.addListener (this);
    const auto name = presetName.toString();
    if (name != "INIT")
    {
        header.presetLoader.displayedName = juce::File (name).getFileNameWithoutExtension();
        header.presetLoader.currentFile = juce::File (name);
    }

    popupManager.bubbleColour = productColour;
    popupManager.opacity = 1.0f;
    resized();
}

TollvikAudioProcessorEditor::~TollvikAudioProcessorEditor()
{
    juce::PopupMenu::dismissAllActiveMenus();
    presetName.removeListener (this);

    // Components may still be fading when the host closes the window.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (&holder, false);
    animator.cancelAnimation (&header, false);

    juce::ValueTree tree ("settings");
    tree.setProperty ("width", getWidth(), nullptr);
    tree.setProperty ("height", getHeight(), nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    getSettingsFile().replaceWithData (stream.getData(), stream.getDataSize());

    // The spectrum display belongs to the processor and outlives this window; with the window
    // gone, nothing is analysed for it.
    pluginProcessor.analyser.setShown (false);
    pluginProcessor.analyserComponent.gridDrawnBehind = false;
    holder.removeChildComponent (&pluginProcessor.analyserComponent);
    childWindow.clearContentComponent();
}

void TollvikAudioProcessorEditor::extraComponents()
{
    auto& display = pluginProcessor.analyserComponent;
    holder.addAndMakeVisible (display);
    display.setBounds (32, 0, 769, 264);
    // The output is analysed only while a window shows it.
    pluginProcessor.analyser.setShown (true);
    // The spectrum's grid never moves: it goes into the panel's cached backdrop, drawn once.
    holder.paintOnBackground = [&display] (juce::Graphics& g, float physicalScale)
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (display.getPosition());
        display.paintGrid (g, physicalScale);
    };
    display.gridDrawnBehind = true;

    holder.addAndMakeVisible (crossoverSlider1);
    crossoverSlider1.setBounds (32, 0, 769, 264);

    menuButton.setImage ("QORBMenuButton.png", "NONE");
    holder.addAndMakeVisible (menuButton);
    menuButton.setBounds (7, 270, 44, 48);
    menuButton.hitArea = { 0, 0, 44, 48 };
    menuButton.onClick = [this]
    {
        createOversamplingMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton));
    };

    holder.addAndMakeVisible (crossoverSlider2);
    crossoverSlider2.setBounds (32, 0, 769, 264);
    holder.addAndMakeVisible (crossoverSlider3);
    crossoverSlider3.setBounds (32, 0, 769, 264);

    const char* ids[] = { "crossover1", "crossover2", "crossover3" };
    CrossOverSlider* handles[] = { &crossoverSlider1, &crossoverSlider2, &crossoverSlider3 };
    for (int i = 0; i < 3; ++i)
    {
        auto* handle = handles[i];
        handle->popup = &popupManager;
        if (auto* parameter = findParameter (pluginProcessor, ids[i]))
            handle->attachToParameter (*parameter, ids[i], nullptr);
        juce::Component::SafePointer<CrossOverSlider> safeHandle (handle);
        handle->popupPlacement = [safeHandle] (juce::Rectangle<int> proposed)
        {
            if (safeHandle == nullptr)
                return proposed;
            // As wide as its text needs ("3.62 kHz"), never narrower than before.
            return juce::Rectangle<int> ((int) ((float) safeHandle->getHandleX() + 5.0f), safeHandle->getHeight() - 28,
                                         juce::jmax (50, proposed.getWidth()), 28);
        };
    }
}

void TollvikAudioProcessorEditor::addTooltips()
{
    // What a widget does and where it stands, in the words and units hosts show.
    const auto valueOf = [this] (const char* id)
    {
        auto* parameter = findParameter (pluginProcessor, id);
        return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
    };

    const char* bands[] = { "Bass", "Low Mid", "High Mid", "Treble" };
    for (int band = 0; band < 4; ++band)
    {
        if (auto* selector = holder.findWidget ("mode" + juce::String (band + 1)))
        {
            const auto id = "mode" + juce::String (band + 1);
            const juce::String bandName (bands[band]);
            tooltips.add (*selector, [this, id, bandName]
            {
                auto* parameter = findParameter (pluginProcessor, id);
                const auto mode = parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String();
                return bandName + " mode: " + mode + ", " + EditorTooltips::modeCharacter (mode);
            });
        }
    }

    for (auto* c : holder.components)
    {
        if (c == nullptr)
            continue;
        const auto id = c->getComponentID();
        auto* parameter = findParameter (pluginProcessor, id);
        // Faders and the band switches; power and ACG get a sentence of their own below.
        const auto plain = dynamic_cast<IronvaleGUI::Widgets::Knob*> (c) != nullptr
                           || (dynamic_cast<IronvaleGUI::Widgets::Toggle*> (c) != nullptr && id != "power" && id != "agc");
        if (plain && parameter != nullptr)
            tooltips.add (*c, [parameter] { return parameter->getName (64) + ": " + parameter->getCurrentValueAsText(); });
    }

    const std::pair<const char*, const char*> switches[] = {
        { "power", "Power: %s. The whole effect in or out, with a short crossfade" },
        { "agc", "ACG: %s. Automatic gain compensation keeps the output level near the input level" },
        { "hardness", "Hardness: %s. How hard the drive faders push the bands (Soft, Medium or Hard)" },
    };
    for (const auto& [id, text] : switches)
        if (auto* widget = holder.findWidget (id))
            tooltips.add (*widget, [valueOf, id = id, text = juce::String (text)] { return text.replace ("%s", valueOf (id)); });

    auto& module = pluginProcessor.gearModule;
    const auto levelText = [] (float level)
    {
        return level > 0.0f ? juce::String (juce::Decibels::gainToDecibels (level), 1) + " dBFS" : juce::String ("-inf dBFS");
    };
    if (auto* meter = holder.findWidget ("inmeter"))
        tooltips.add (*meter, [&module, levelText] { return "Input level: " + levelText (module.inputLevel.load()); });
    if (auto* meter = holder.findWidget ("outmeter"))
        tooltips.add (*meter, [&module, levelText] { return "Output level: " + levelText (module.outputLevel.load()); });

    // The button shows no choice of its own: its tip names it.
    tooltips.add (menuButton, [valueOf] { return "Oversampling: " + valueOf ("os") + ". Click to choose"; });
}

juce::PopupMenu TollvikAudioProcessorEditor::createOversamplingMenu()
{
    auto* os = findParameter (pluginProcessor, "os");
    const auto current = os != nullptr ? juce::roundToInt (os->convertFrom0to1 (os->getValue())) : 0;

    juce::Component::SafePointer<TollvikAudioProcessorEditor> safeThis (this);
    const auto choose = [safeThis] (int v)
    {
        return [safeThis, v]
        {
            if (safeThis == nullptr)
                return;
            if (auto* parameter = findParameter (safeThis->pluginProcessor, "os"))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) v));
        };
    };

    juce::PopupMenu menu;
    menu.addSectionHeader ("Oversampling");
    menu.addItem ("Off", true, current == 0, choose (0));
    menu.addSeparator();
    menu.addItem ("2x Oversampling", true, current == 1, choose (1));
    menu.addItem ("4x Oversampling", true, current == 2, choose (2));
    menu.addItem ("8x Oversampling", true, current == 3, choose (3));
    return menu;
}

void TollvikAudioProcessorEditor::showInChildWindow (juce::Component* c)
{
    if (c == nullptr)
        return;
    childWindow.setName (c->getName());
    const auto b = content.getLocalBounds();
    childWindow.setBounds (b.getX() + b.getWidth() / 2 - c->getWidth() / 2, b.getY() + b.getHeight() / 2 - c->getHeight() / 2,
                           c->getWidth(), c->getHeight());
    childWindow.setContentNonOwned (c, false);
    childWindow.setVisible (true);
    childWindow.toFront (false);
}

void TollvikAudioProcessorEditor::loadPresetFile (const juce::File& file)
{
    juce::MemoryBlock data;
    if (file != juce::File() && file.loadFileAsData (data) && data.getSize() > 0 && data.getSize() < (size_t) std::numeric_limits<int>::max())
        pluginProcessor.setStateInformation (data.getData(), (int) data.getSize());
    header.presetLoader.currentFile = file;
}

bool TollvikAudioProcessorEditor::writePresetFile (const juce::File& file)
{
    const auto previous = pluginProcessor.presetName.toString();
    pluginProcessor.setPresetName (file.getFullPathName());
    juce::MemoryBlock data;
    pluginProcessor.getStateInformation (data);

    if (file.getParentDirectory().createDirectory() && file.replaceWithData (data.getData(), data.getSize()))
        return true;

    // Nothing was written: keep the name that was shown, and say so.
    pluginProcessor.setPresetName (previous);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Preset Not Saved",
                                            "The preset could not be written to\n" + file.getFullPathName(), "OK", this);
    return false;
}

void TollvikAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Once the panel has faded in it covers the loading screen: only the margins of a window
    // of another shape show this colour, and the logo need not be drawn under every repaint.
    // Whatever the panel's opaque picture covers whole (its edge pixels may be covered in part)
    // is not filled first.
    if (holder.isVisible() && holder.getAlpha() >= 1.0f && header.getAlpha() >= 1.0f)
    {
        g.excludeClipRegion (getLocalArea (&holder, holder.getLocalBounds()).reduced (1));
        g.fillAll (productColour);
        return;
    }
    g.fillAll (productColour);
    const auto b = getLocalBounds();
    const auto cx = b.getX() + b.getWidth() / 2 - 100, cy = b.getY() + b.getHeight() / 2 - 100;
    g.drawImageWithin (logo, cx, cy, 200, 200, juce::RectanglePlacement::onlyReduceInSize);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawText ("Loading " + juce::String ("QORB") + " ...", juce::Rectangle<float> (0.0f, (float) cy + 40.0f, (float) getWidth(), 120.0f),
                juce::Justification::centredBottom, true);
}

void TollvikAudioProcessorEditor::resized()
{
    header.setBounds (0, 0, content.getWidth(), juce::jmax (header.headerHeight, 0));
    holder.setTopLeftPosition (0, header.headerHeight);
    content.setTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                              .getTransformToFit (content.getLocalBounds().toFloat(), getLocalBounds().toFloat()));
}

void TollvikAudioProcessorEditor::updateDisplays()
{
    auto& module = pluginProcessor.gearModule;
    for (auto* meter : holder.meters)
    {
        // Only a meter whose picture changes is redrawn: a steady level costs nothing.
        const auto before = meter->getFrameRectangle();
        meter->level.exchange (module.getVU (meter->number));
        if (meter->getFrameRectangle() != before)
            meter->repaint();
    }

    auto& analyser = pluginProcessor.analyser;
    auto changed = false;
    const auto update = [&changed] (float& field, float value)
    {
        changed = changed || field != value;
        field = value;
    };
    CrossOverSlider* handles[] = { &crossoverSlider1, &crossoverSlider2, &crossoverSlider3 };
    for (int i = 0; i < 3; ++i)
        update (analyser.crossoverPositions[i], (float) handles[i]->getHandleX());

    for (int b = 0; b < 4; ++b)
    {
        update (analyser.bandDriveLevels[b], juce::jlimit (0.0f, 1.0f, module.engine.bandDriveCopy[b].load (std::memory_order_relaxed) / 30.0f));
        update (analyser.bandMixLevels[b], module.engine.bandMixCopy[b].load (std::memory_order_relaxed));
    }

    // The spectrum is redrawn when there is a new one or its tints moved: in silence, or
    // between two analysis frames, nothing changed.
    const auto frames = analyser.framesAnalysed.load();
    if (changed || frames != lastSpectrumFrame)
    {
        lastSpectrumFrame = frames;
        pluginProcessor.analyserComponent.refresh (changed);
    }
}

void TollvikAudioProcessorEditor::valueChanged (juce::Value& value)
{
    if (! value.refersToSameSourceAs (pluginProcessor.presetName))
        return;
    header.presetLoader.displayedName = juce::File (value.toString()).getFileNameWithoutExtension();
    juce::Component::SafePointer<TollvikAudioProcessorEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, copy = value.getValue()]
    {
        juce::ignoreUnused (copy);
        if (safeThis != nullptr)
            safeThis->header.presetLoader.repaint();
    });
}
