/*
 * Turns the layout document into live widgets. Each recognised element is dispatched by tag name
 * to a create method, which reads the attributes, configures a widget and hands it to append,
 * where the widget and its layout rectangle enter two parallel arrays. The background is the
 * exception: it only fills the manager's image, name and size and the caller's rectangle. When
 * images are skipped their names are still recorded. Numbers pass through bounded conversions, so
 * odd text in the document cannot produce unusable geometry.
 */
#include "ComponentManager.h"

#include <cmath>

#include "Resources.h"
#include "modules/XmlCheck.h"

namespace IronvaleGUI
{
namespace
{
// The fallback applies only when the attribute is absent; an attribute that is present but empty
// yields an empty string.
juce::String text (const juce::XmlElement& e, const char* name, const char* fallback = "")
{
    return e.getStringAttribute (name, fallback);
}

int integer (const juce::XmlElement& e, const char* name, const char* fallback)
{
    return ComponentManager::toLayoutInt (text (e, name, fallback));
}

// Keeps the fraction, unlike integer(), and turns infinities and NaN into 0.
float number (const juce::XmlElement& e, const char* name, const char* fallback)
{
    const auto value = readDocumentNumber (text (e, name, fallback));
    return std::isfinite (value) ? value : 0.0f;
}

// Only the exact lower-case text "true" counts, so "True", "1" and an empty fallback all read as
// false.
bool flag (const juce::XmlElement& e, const char* name, const char* fallback)
{
    return text (e, name, fallback) == "true";
}

juce::Rectangle<int> hitRectangle (const juce::XmlElement& e)
{
    // Each size falls back twice: without w2 the widget's own w is used, and without that 10, so
    // w="40" alone gives a hit width of 40. The toRawUTF8 pointers belong to temporary strings
    // that live until this return expression ends; keeping one in a variable would leave it
    // dangling.
    return { integer (e, "x2", "0."), integer (e, "y2", "0."),
             integer (e, "w2", text (e, "w", "10").toRawUTF8()), integer (e, "h2", text (e, "h", "10").toRawUTF8()) };
}

std::shared_ptr<const juce::XmlElement> parseLayout (const juce::String& layoutXml)
{
    // The framework's parser is only given text that is well-formed and shallow; every editor
    // reads the same document, parsed once.
    return parseWellFormedXml (layoutXml);
}
} // namespace

int ComponentManager::toLayoutInt (const juce::String& t)
{
    constexpr auto limit = 1.0e6f;
    // Not the framework's reader: its exponent overflows (undefined) on text like "0e00…184467…".
    const auto value = readDocumentNumber (t);
    // Infinities go to the matching limit. NaN fails both comparisons and becomes 0.
    if (! std::isfinite (value))
        return value > 0.0f ? (int) limit : value < 0.0f ? -(int) limit : 0;
    // The clamp has to come before the cast, since converting a float outside the int range is
    // undefined. "12.9" gives 12, "-3.7" gives -3 and "50000000" gives 1000000.
    return (int) juce::jlimit (-limit, limit, value);
}

ComponentManager::ComponentManager (juce::String path) : imagePath (std::move (path)) {}

juce::Point<int> ComponentManager::getInitialSize (juce::String layoutXml)
{
    const auto root = parseLayout (layoutXml);
    if (root == nullptr)
        return {};

    // createComponents accepts a background at any position, but only the first child counts here,
    // so a document that starts with a knob reports (0, 0).
    const auto* first = root->getFirstChildElement();
    if (first == nullptr || ! first->hasTagName ("background"))
        return {};

    return { integer (*first, "w", "10"), integer (*first, "h", "10") };
}

void ComponentManager::createComponents (juce::String layoutXml, Components& components, Bounds& bounds,
                                         juce::Rectangle<int>& backgroundBounds, Widgets::PopupManager* popup, bool skipImages)
{
    // Old content is dropped before parsing, so a document that fails to parse leaves both arrays
    // empty rather than half replaced.
    backgroundImage = {};
    bounds.clearQuick();
    bounds.minimiseStorageOverheads();
    // Widgets are destroyed one at a time from the back, so the ones still listed are alive while
    // each destructor runs.
    while (! components.isEmpty())
        components.removeLast();
    components.clear();

    const auto root = parseLayout (layoutXml);
    if (root == nullptr)
        return;

    for (auto* child : root->getChildIterator())
    {
        // The comparison is case sensitive. An unknown tag adds neither a widget nor a rectangle,
        // so the indices of the two arrays stay matched.
        const auto& tag = child->getTagName();
        if (tag == "knob")
            createKnob (*child, components, bounds, popup, skipImages);
        else if (tag == "vectorknob")
            createVectorKnob (*child, components, bounds, popup, skipImages);
        else if (tag == "vu")
            createVU (*child, components, bounds, skipImages);
        else if (tag == "background")
            createBackground (*child, components, backgroundBounds, skipImages);
        else if (tag == "toggle")
            createToggle (*child, components, bounds, skipImages);
        else if (tag == "combo")
            createComboBox (*child, components, bounds);
        else if (tag == "comboCustom")
            createComboBoxCustom (*child, components, bounds);
        else if (tag == "hotspot")
            createHotspot (*child, components, bounds, skipImages);
        else if (tag == "switch3")
            createSwitch3 (*child, components, bounds, skipImages);
    }
}

// Takes ownership of the widget through the OwnedArray. Both adds belong together, because callers
// pair a widget with its rectangle by index.
void ComponentManager::append (juce::Component* widget, const juce::XmlElement& e, Components& components, Bounds& bounds)
{
    bounds.add ({ integer (e, "x", "10"), integer (e, "y", "10"), integer (e, "w", "10"), integer (e, "h", "10") });
    components.add (widget);
}

// Common setup for the picture knob and the vector knob. Several options are written only when the
// document asks for a change, so an absent attribute keeps the widget's own default.
void ComponentManager::setUpKnob (Widgets::Knob& knob, const juce::XmlElement& e, Widgets::PopupManager* popup, bool skipImages)
{
    knob.reverse = flag (e, "reverse", "");
    knob.unitText = text (e, "text");
    knob.fat = flag (e, "fat", "false");
    knob.stepped = flag (e, "stepped", "false");
    knob.setComponentID (text (e, "id"));
    knob.frames = integer (e, "frames", "60");
    if (! skipImages)
        knob.setImage (text (e, "image"), imagePath);
    knob.imageName = text (e, "image");
    if (flag (e, "tempo", ""))
        knob.tempoSync = true;
    if (text (e, "orientation") == "horizontal")
        knob.setSliderStyle (juce::Slider::LinearHorizontal);
    // Only the exact text "false" switches the offset off; it lengthens the frame range by one in
    // Knob::getFrameIndex.
    if (text (e, "wantsOffset") == "false")
        knob.wantsOffset = false;
    if (popup != nullptr)
        knob.popup = popup;
}

void ComponentManager::createKnob (const juce::XmlElement& e, Components& components, Bounds& bounds,
                                   Widgets::PopupManager* popup, bool skipImages)
{
    auto knob = std::make_unique<Widgets::Knob>();
    // The hit rectangle is stored either way, but Knob::hitTest consults it only when this flag is
    // set.
    knob->hasHitTest = flag (e, "hasHitTest", "false");
    knob->hitArea = hitRectangle (e);
    setUpKnob (*knob, e, popup, skipImages);
    append (knob.release(), e, components, bounds);
}

void ComponentManager::createVectorKnob (const juce::XmlElement& e, Components& components, Bounds& bounds,
                                         Widgets::PopupManager* popup, bool skipImages)
{
    auto knob = std::make_unique<Widgets::VectorKnob>();
    setUpKnob (*knob, e, popup, skipImages);
    append (knob.release(), e, components, bounds);
}

void ComponentManager::createVU (const juce::XmlElement& e, Components& components, Bounds& bounds, bool skipImages)
{
    auto meter = std::make_unique<Widgets::VUMeter>();
    // The meter and its children let clicks through to whatever lies beneath them.
    meter->setInterceptsMouseClicks (false, false);
    meter->fat = flag (e, "fat", "false");
    meter->fix = flag (e, "fix", "false");
    meter->number = integer (e, "number", "0");
    meter->setComponentID (text (e, "id"));
    meter->frames = integer (e, "frames", "60");
    if (! skipImages)
        meter->setImage (text (e, "image"), imagePath);
    meter->imageName = text (e, "image");
    if (text (e, "wantsOffset") == "false")
        meter->wantsOffset = false;
    append (meter.release(), e, components, bounds);
}

void ComponentManager::createToggle (const juce::XmlElement& e, Components& components, Bounds& bounds, bool skipImages)
{
    auto toggle = std::make_unique<Widgets::Toggle>();
    toggle->hitArea = hitRectangle (e);
    toggle->setComponentID (text (e, "id"));
    if (! skipImages)
        toggle->setImage (text (e, "image"), imagePath);
    toggle->imageName = text (e, "image");
    // Toggles with the same positive number under one parent form a group in which switching one
    // on switches the others off. Zero, the default, means no group, and negative numbers are
    // ignored too.
    const auto radio = Widgets::parseLayoutInt (text (e, "radio", "0"));
    if (radio > 0)
        toggle->setRadioGroupId (radio, juce::sendNotification);
    append (toggle.release(), e, components, bounds);
}

void ComponentManager::createHotspot (const juce::XmlElement& e, Components& components, Bounds& bounds, bool skipImages)
{
    auto hotspot = std::make_unique<Widgets::HotSpot>();
    hotspot->hitArea = hitRectangle (e);
    hotspot->setComponentID (text (e, "id"));
    if (! skipImages)
        hotspot->setImage (text (e, "image"), imagePath);
    hotspot->imageName = text (e, "image");
    // The hotspot keeps its layout size as floats: a width of 40.5 stays 40.5 here, while the
    // rectangle made in append gets 40.
    hotspot->layoutWidth = number (e, "w", "10");
    hotspot->layoutHeight = number (e, "h", "10");
    const auto spec = text (e, "hotspots");
    if (spec.isNotEmpty())
        hotspot->addHotspots (spec);
    append (hotspot.release(), e, components, bounds);
}

void ComponentManager::createSwitch3 (const juce::XmlElement& e, Components& components, Bounds& bounds, bool skipImages)
{
    auto toggle = std::make_unique<Widgets::Switch3>();
    toggle->unitText = text (e, "text");
    toggle->setComponentID (text (e, "id"));
    toggle->hitArea = hitRectangle (e);
    // This is also the number of positions, because Switch3::mouseUp wraps to 0 after frames - 1.
    toggle->frames = integer (e, "frames", "3");
    if (! skipImages)
        toggle->setImage (text (e, "image"), imagePath);
    toggle->imageName = text (e, "image");
    append (toggle.release(), e, components, bounds);
}

void ComponentManager::createComboBox (const juce::XmlElement& e, Components& components, Bounds& bounds)
{
    auto combo = std::make_unique<Widgets::ComboBoxButtons>();
    combo->setComponentID (text (e, "id"));
    combo->addItems (text (e, "items"));
    append (combo.release(), e, components, bounds);
}

void ComponentManager::createComboBoxCustom (const juce::XmlElement& e, Components& components, Bounds& bounds)
{
    auto combo = std::make_unique<Widgets::ComboBoxButtonsCustom>();
    combo->setComponentID (text (e, "id"));
    // The text is hexadecimal with alpha first. A six-digit value such as "#FF8000" therefore
    // reads as alpha 0 and gives an invisible colour.
    const auto colour = juce::Colour::fromString (text (e, "colour", "#FFFFFFFF"));
    combo->textColour = colour;
    for (auto* arrow : { &combo->nextButton, &combo->previousButton })
    {
        arrow->tintColour = colour;
        arrow->tintEnabled = true;
    }
    combo->addItems (text (e, "items"));
    append (combo.release(), e, components, bounds);
}

// Adds nothing to the component array, so the background has no entry in the widget bounds. If a
// document has several backgrounds, the last one sets the name, rectangle and layout size.
void ComponentManager::createBackground (const juce::XmlElement& e, Components&, juce::Rectangle<int>& backgroundBounds, bool skipImages)
{
    const auto image = text (e, "image");
    if (! skipImages)
        backgroundImage = Resources::fetchImage (image, imagePath);
    backgroundImageName = image;
    const auto w = integer (e, "w", "10"), h = integer (e, "h", "10");
    // The position defaults to 0 here, not to the 10 that append uses for widgets.
    backgroundBounds = { integer (e, "x", "0"), integer (e, "y", "0"), w, h };
    layoutSize = { w, h };
}
} // namespace IronvaleGUI
