/*
 * Draws the strip above the panel and opens what its menu offers. A press on the menu button
 * builds a fresh menu; choosing About or the advanced settings sizes a component the button owns
 * and passes its address to a showWindow callback, which the header forwards to its own. Whoever
 * sets that callback shows the component but must not delete it. Menu choices and posted messages
 * arrive later than the call that set them up, so their lambdas hold weak references and do
 * nothing once the target is gone.
 */
#include "PluginHeader.h"

#include <LicenceData.h>
#include <LogoData.h>

namespace
{
// Presets.cpp writes the same value out for its hover states, so a change of colour has to be made
// in both.
const juce::Colour productColour (0xffae4b46);

juce::String licenceText (const char* data, int size)
{
    return juce::String::fromUTF8 (data, size);
}

// The permission notice of LV2 itself and of serd, sord, sratom and lilv, which the
// plug-in formats carry (the LV2 client, and the framework's LV2 hosting in the shared library).
const char* const iscNotice =
    "ISC License\n\n"
    "Permission to use, copy, modify, and/or distribute this software for any purpose with or without fee is "
    "hereby granted, provided that the above copyright notice and this permission notice appear in all copies.\n\n"
    "THIS SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE "
    "INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR "
    "ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, "
    "DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN "
    "CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.";
} // namespace

AboutBox::AboutBox()
{
    setName ("About " + juce::String ("QORB"));
    // QORB is built on the GPL edition of its framework: it is under the same licence, whose text
    // closes the acknowledgements.
    headerText = "\n%PLUGIN_NAME%\nv%VERSION%\n\nCopyright 2026 7RQ2. Licensed under the GNU General Public License, version 3.\n";
    acknowledgementText = juce::String ("This Project Uses\n\n")
                        + "JUCE 7\nGNU General Public License, version 3\nCopyright (c) Raw Material Software Limited\n\n"
                        + "VST 3 SDK\nGNU General Public License, version 3\nCopyright (c) Steinberg Media Technologies GmbH\n\n"
                        + "Montserrat Medium typeface\nSIL Open Font License, version 1.1\n\n"
                        + "LV2, serd, sord, sratom and lilv\nISC License\n"
                          "Copyright 2006-2012 Steve Harris, David Robillard (LV2; based on LADSPA, Copyright 2000-2002 "
                          "Richard W.E. Furse, Paul Barton-Davis, Stefan Westerfeld)\n"
                          "Copyright 2011-2021 David Robillard (serd, sord, sratom, lilv)\n\n\n"
                        + licenceText (licenceData::OFL_txt, licenceData::OFL_txtSize) + "\n\n"
                        + iscNotice + "\n\n"
                        + licenceText (licenceData::LICENSE, licenceData::LICENSESize);
}

AboutBox::~AboutBox() = default;

void AboutBox::setup()
{
    if (isSetUp)
        return;

    textEditor = std::make_unique<juce::TextEditor>();
    addAndMakeVisible (*textEditor);
    addAndMakeVisible (okButton);
    isSetUp = true;
    // Lays out the new editor and button here, because the setSize that follows in showAbout()
    // leads to a layout only when the size differs from the current one.
    resized();

    okButton.onClick = [this]
    {
        // Hides the component the box was put into, not the box itself, so the box is still
        // visible inside it at the next showing.
        if (auto* parent = getParentComponent())
            parent->setVisible (false);
    };

    juce::Component::SafePointer<AboutBox> safeThis (this);
    // The long text goes in on a later message, after setup() has returned. The box may be deleted
    // before that message arrives, hence the safe pointer.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis == nullptr)
            return;
        auto& box = *safeThis;
        box.textEditor->setMultiLine (true, true);
        box.textEditor->setReadOnly (true);
        box.textEditor->setText (box.acknowledgementText, true);
        box.textEditor->moveCaretToTop (false);
        box.headerText = box.headerText.replace ("%VERSION%", JucePlugin_VersionString).replace ("%PLUGIN_NAME%", "QORB");
        box.repaint();
    });
}

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setFont (14.0f);
    g.setColour (juce::Colours::black);
    const auto top = textArea().getY();
    g.drawFittedText (headerText, { 0, juce::jmin (0, top), getWidth(), juce::jmax (top, 0) }, juce::Justification::centred, 10, 0.0f);
}

juce::Rectangle<int> AboutBox::textArea() const
{
    // At 550 x 330, 32 pixels go to the button row and 165 to the header, which leaves 133; the 4
    // pixel margin then gives y 169, width 542 and height 125. Painting and layout both start from
    // this, so a change here moves header, text and button together.
    auto r = getLocalBounds();
    r.removeFromBottom (32);
    r.removeFromTop (getHeight() / 2);
    return r.reduced (4);
}

void AboutBox::resized()
{
    if (textEditor != nullptr)
        textEditor->setBounds (textArea());
    const auto bottom = textArea().getBottom();
    // With the text ending at 294 of 330, the button is 92 x 28 at x 454, y 298, which leaves 4
    // pixels to the right and bottom edges.
    okButton.setBounds (getWidth() - 96, bottom + 4, 92, juce::jmax (getHeight() - bottom - 8, 0));
}

//==============================================================================
BurgerMenu::BurgerMenu()
{
    loadPath();
}

BurgerMenu::~BurgerMenu() = default;

void BurgerMenu::loadPath()
{
    // Three bars with rounded ends in a 32 x 32 design box.
    iconPath.clear();
    // The bars cover x 2 to 30 and y 6 to 26, so the path's own bounds are 28 x 20; resized() fits
    // those bounds, not the design box.
    for (const auto y : { 6.0f, 14.0f, 22.0f })
        iconPath.addRoundedRectangle (2.0f, y, 28.0f, 4.0f, 2.0f);
    iconPath.setUsingNonZeroWinding (true);
}

void BurgerMenu::resized()
{
    const auto b = getLocalBounds().toFloat();
    // Starts from the design path each time, so repeated resizing never compounds the scale. A 32
    // x 32 button leaves 18 x 18, which the 28 x 20 path fills as about 18 x 12.9 with its
    // proportions kept.
    scaledIconPath = iconPath;
    const juce::Rectangle<float> area (b.getX() + 7.0f, b.getY() + 7.0f, juce::jmax (b.getWidth() - 14.0f, 0.0f),
                                       juce::jmax (b.getHeight() - 14.0f, 0.0f));
    if (! area.isEmpty())
        scaledIconPath.applyTransform (iconPath.getTransformToScaleToFit (area, true));
}

void BurgerMenu::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    if (isHovered)
    {
        const auto b = getLocalBounds().toFloat();
        g.fillRoundedRectangle (b.getX() + 5.0f, b.getY() + 5.0f, juce::jmax (0.0f, b.getWidth() - 10.0f),
                                juce::jmax (0.0f, b.getHeight() - 10.0f), 2.5f);
        g.setColour (productColour);
    }
    g.fillPath (scaledIconPath);
}

void BurgerMenu::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void BurgerMenu::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void BurgerMenu::showAbout()
{
    aboutBox.setup();
    aboutBox.setSize (550, 330);
    if (showWindow)
        showWindow (&aboutBox);
}

void BurgerMenu::showAdvanced()
{
    advancedPanel.setSize (550, 330);
    // Hands over the list as it was refreshed when the menu was built; the item exists only when
    // that list was not empty.
    advancedPanel.setModule (moduleSettings);
    if (showWindow)
        showWindow (&advancedPanel);
}

juce::PopupMenu BurgerMenu::createMenu()
{
    juce::WeakReference<BurgerMenu> weakThis (this);
    juce::PopupMenu menu;
    menu.addSectionHeader ("QORB");
    menu.addItem ("About ...", [weakThis]
    {
        if (weakThis != nullptr)
            weakThis->showAbout();
    });
    menu.addItem ("Reset Size", [weakThis]
    {
        if (weakThis != nullptr && weakThis->resetSize)
            weakThis->resetSize();
    });
    menu.addSeparator();

    // The callback can refill moduleSettings, so it runs before the list is tested. It runs on
    // every opening, which lets the item come and go with the settings there are.
    if (refreshSettings)
    {
        refreshSettings();
        if (! moduleSettings.isEmpty())
            menu.addItem ("Advanced Settings ...", [weakThis]
            {
                if (weakThis != nullptr)
                    weakThis->showAdvanced();
            });
    }
    return menu;
}

void BurgerMenu::mouseDown (const juce::MouseEvent&)
{
    const auto width = menuTarget != nullptr ? menuTarget->getWidth() : 100;
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (menuTarget).withMinimumWidth (width));
    repaint();
}

//==============================================================================
PluginHeader::PluginHeader()
{
    logo = juce::ImageCache::getFromMemory (rq2::logo7rq2_png, rq2::logo7rq2_pngSize);
    addAndMakeVisible (presetLoader);
    addAndMakeVisible (burgerMenu);
    // Added last, so it lies in front of the menu button; presses reach the button only because
    // the anchor refuses every hit test.
    addAndMakeVisible (placer);
    burgerMenu.menuTarget = &placer;
    burgerMenu.showWindow = [this] (juce::Component* c)
    {
        if (showWindow)
            showWindow (c);
    };
}

PluginHeader::~PluginHeader() = default;

void PluginHeader::paint (juce::Graphics& g)
{
    g.fillAll (productColour);
    const auto b = getLocalBounds();
    g.drawImageWithin (logo, b.getX() - 8, b.getY() + 5, juce::jmax (3 * b.getHeight(), 0), juce::jmax (b.getHeight() - 10, 0),
                       juce::RectanglePlacement::onlyReduceInSize);
}

void PluginHeader::resized()
{
    const auto b = getLocalBounds();
    const auto w = b.getWidth(), h = b.getHeight();
    // 146 is half of 292, which centres the selector: in a strip 900 wide it runs from 304 to 596.
    // With a height of 34 the menu button is 32 square at x 863, ending 5 pixels short of the
    // right edge.
    presetLoader.setBounds (b.getX() + w / 2 - 146, b.getY() + 2, 292, juce::jmax (h - 4, 0));
    burgerMenu.setBounds (w - h - 3, b.getY() + 1, h > 2 ? h - 2 : 0, juce::jmax (h - 2, 0));
    placer.setBounds (w - 200, b.getY(), 200, h);
}
