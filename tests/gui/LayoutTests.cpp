// The layout reader: the embedded document, the document rules and hostile documents.
#include <gtest/gtest.h>

#include "dsp/SaturationModes.h"
#include "gui/IronvaleGUIv2.h"
#include "plugin/EmbeddedDocuments.h"

using namespace IronvaleGUI;
using namespace IronvaleGUI::Widgets;

namespace
{
// One document built, with its results kept for checking. Entry i of components and entry i of
// bounds describe the same widget. The manager is declared first, so it is destroyed last, after
// the widgets it made.
struct Built
{
    ComponentManager manager { "NONE" };
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> bounds;
    juce::Rectangle<int> background;

    // Builds at once, so the members can be checked as soon as the object exists. The popup is not
    // owned here: the caller must keep it alive as long as the widgets that point to it.
    explicit Built (const juce::String& xml, PopupManager* popup = nullptr, bool skipImages = false)
    {
        manager.createComponents (xml, components, bounds, background, popup, skipImages);
    }

    // Null when the index is out of range or the widget is of another type. Loops over mixed
    // widgets test the result; checks with a fixed index dereference it directly, so that index
    // must match the document's order.
    template <typename T>
    T* at (int i) { return dynamic_cast<T*> (components[i]); }
};

// A dynamic_cast also succeeds for a base class, so the first match decides: a class placed after
// its own base would be reported as that base. A null component fails each cast and gives "?".
juce::String kindOf (juce::Component* c)
{
    // Most derived first.
    if (dynamic_cast<Switch3*> (c)) return "switch3";
    if (dynamic_cast<VectorKnob*> (c)) return "vectorknob";
    if (dynamic_cast<Knob*> (c)) return "knob";
    if (dynamic_cast<VUMeter*> (c)) return "vu";
    if (dynamic_cast<Toggle*> (c)) return "toggle";
    if (dynamic_cast<HotSpot*> (c)) return "hotspot";
    if (dynamic_cast<ComboBoxButtons*> (c)) return "combo";
    if (dynamic_cast<ComboBoxButtonsCustom*> (c)) return "comboCustom";
    return "?";
}

// XML allows a single root element, so sibling widgets need this wrapper. Other tests use a root
// named C, and the reader takes that as well.
juce::String doc (const juce::String& children)
{
    return "<Components>" + children + "</Components>";
}
} // namespace

// The rows stand in document order, since their position is the index used for components and
// bounds alike. Moving a widget in the document means moving its row, and also the fixed indices
// below the loop (0, 10, 11 and 25).
TEST (Layout, EmbeddedDocumentBuildsEveryWidgetInDocumentOrder)
{
    struct Row { const char* id; const char* kind; int x, y, w, h; };
    const Row rows[] = {
        { "hardness", "hotspot", 298, 266, 239, 47 },   { "power", "toggle", 781, 269, 50, 51 },
        { "lowmiddrive", "knob", 245, 344, 40, 153 },   { "bassdrive", "knob", 38, 344, 40, 153 },
        { "bassmix", "knob", 134, 344, 40, 153 },       { "lowmidmix", "knob", 341, 344, 40, 153 },
        { "highmiddrive", "knob", 453, 344, 40, 153 },  { "highmidmix", "knob", 549, 344, 40, 153 },
        { "trebledrive", "knob", 660, 344, 40, 153 },   { "treblemix", "knob", 756, 344, 40, 153 },
        { "inmeter", "vu", 4, 7, 35, 250 },             { "outmeter", "vu", 807, 7, 35, 250 },
        { "agc", "toggle", 713, 269, 77, 51 },          { "onbass", "toggle", 169, 539, 33, 28 },
        { "onhighmids", "toggle", 583, 539, 33, 28 },   { "ontreble", "toggle", 790, 539, 33, 28 },
        { "sbass", "toggle", 10, 535, 32, 47 },         { "slowmids", "toggle", 217, 535, 32, 47 },
        { "shighmids", "toggle", 424, 535, 32, 47 },    { "streble", "toggle", 630, 535, 32, 47 },
        { "mbass", "toggle", 34, 535, 32, 47 },         { "mlowmids", "toggle", 241, 535, 32, 47 },
        { "mhighmids", "toggle", 448, 535, 32, 47 },    { "mtreble", "toggle", 655, 535, 32, 47 },
        { "onlowmids", "toggle", 376, 539, 33, 28 },    { "mode1", "combo", 17, 505, 179, 26 },
        { "mode2", "combo", 222, 505, 179, 26 },        { "mode3", "combo", 430, 505, 179, 26 },
        { "mode4", "combo", 636, 505, 179, 26 },        { "input", "knob", -5, 17, 40, 153 },
        { "output", "knob", 799, 17, 40, 153 },
    };

    // Declared before the build so that it outlives the knobs, which keep a pointer to it.
    PopupManager popup;
    Built b (juce::String (pluginGUIXML), &popup);
    // An assertion, not an expectation: the loop below dereferences 31 components, so a wrong
    // count has to end the test here.
    ASSERT_EQ (b.components.size(), 31);
    ASSERT_EQ (b.bounds.size(), 31);
    for (int i = 0; i < 31; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (b.components[i]->getComponentID(), rows[i].id);
        EXPECT_EQ (kindOf (b.components[i]), rows[i].kind);
        EXPECT_EQ (b.bounds[i], juce::Rectangle<int> (rows[i].x, rows[i].y, rows[i].w, rows[i].h));
        if (auto* knob = b.at<Knob> (i))
        {
            EXPECT_EQ (knob->frames, 60);
            EXPECT_TRUE (knob->wantsOffset);
            EXPECT_FALSE (knob->stepped || knob->reverse || knob->fat || knob->tempoSync || knob->hasHitTest);
            EXPECT_EQ (knob->filmstrip.getWidth(), 80);
            // 60 frames of 306 pixels, stacked vertically. 306 is twice the row height of 153 and
            // 80 is twice the width of 40, so the strip holds double the layout's resolution.
            EXPECT_EQ (knob->filmstrip.getHeight(), 18360);
            EXPECT_EQ (knob->popup.get(), &popup);
        }
        if (auto* toggle = b.at<Toggle> (i))
        {
            // The hit area is in the toggle's own coordinates, so it starts at 0, 0 wherever the
            // toggle sits.
            EXPECT_EQ (toggle->hitArea, juce::Rectangle<int> (0, 0, rows[i].w, rows[i].h));
        }
    }

    EXPECT_EQ (b.background, juce::Rectangle<int> (0, 0, 834, 578));
    EXPECT_EQ (b.manager.layoutSize, juce::Point<int> (834, 578));
    // Twice the layout width of 834, the same doubling as in the knob strips.
    EXPECT_EQ (b.manager.backgroundImage.getWidth(), 1668);
    EXPECT_EQ (b.manager.getInitialSize (juce::String (pluginGUIXML)), juce::Point<int> (834, 578));

    EXPECT_EQ (b.at<VUMeter> (10)->number, 0);
    EXPECT_EQ (b.at<VUMeter> (11)->number, 1);
    EXPECT_EQ (b.at<VUMeter> (11)->frames, 30);
    // Both start as true, so the check below can pass only if the call cleared them.
    bool clicks = true, childClicks = true;
    b.at<VUMeter> (11)->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks); // meters let the mouse through
    EXPECT_EQ (b.at<HotSpot> (0)->zones.size(), 3);
    // Ties the document's item list to the mode count: a mode added on one side alone fails here.
    EXPECT_EQ (b.at<ComboBoxButtons> (25)->getNumItems(), qorbmodes::count);
}

TEST (Layout, DocumentRules)
{
    // Truncation toward zero, the two flag spellings, defaults and hit rectangles.
    Built b (doc (R"(<background w="100.9" h="50"/>
                     <toggle id="t" x="-5.5" y="781.5" w="40" h="30" w2="20"/>
                     <knob id="k" wantsOffset="False" frames="12.9"/>
                     <knob id="k2" wantsOffset="false" stepped="TRUE" fat="true"/>
                     <switch3 id="s"/>
                     <vu id="v" wantsOffset="false" fix="true" number="1.9"/>
                     <unknown id="u"/>
                     <comboCustom id="c" items="a;*b" colour="#FF102030"/>)"));
    // Eight elements give six widgets: the background and the unknown element take no index, so
    // the combo after the unknown one is number 5.
    ASSERT_EQ (b.components.size(), 6);
    // -5.5 becomes -5, where rounding down would give -6.
    EXPECT_EQ (b.bounds[0], juce::Rectangle<int> (-5, 781, 40, 30));
    // w2 narrows the clickable width to 20 of the 40 drawn; the height stays 30.
    EXPECT_EQ (b.at<Toggle> (0)->hitArea, juce::Rectangle<int> (0, 0, 20, 30));
    EXPECT_TRUE (b.at<Toggle> (0)->hitTest (19, 5));
    // The right edge is exclusive: 19 is the last column that hits.
    EXPECT_FALSE (b.at<Toggle> (0)->hitTest (20, 5));
    // This knob states no geometry, so x, y, w and h each fall back to 10.
    EXPECT_EQ (b.bounds[1], juce::Rectangle<int> (10, 10, 10, 10));
    EXPECT_TRUE (b.at<Knob> (1)->wantsOffset); // only the exact word "false" clears it
    EXPECT_EQ (b.at<Knob> (1)->frames, 12);
    EXPECT_FALSE (b.at<Knob> (2)->wantsOffset);
    // "TRUE" does not count as set, while the lower-case "true" on fat does.
    EXPECT_FALSE (b.at<Knob> (2)->stepped);
    EXPECT_TRUE (b.at<Knob> (2)->fat);
    EXPECT_EQ (b.at<Switch3> (3)->frames, 3);
    EXPECT_EQ (b.at<VUMeter> (4)->number, 1);
    EXPECT_FALSE (b.at<VUMeter> (4)->wantsOffset);
    EXPECT_TRUE (b.at<VUMeter> (4)->fix);
    EXPECT_EQ (b.at<ComboBoxButtonsCustom> (5)->getNumItems(), 2); // "*" is no header here
    EXPECT_EQ (b.at<ComboBoxButtonsCustom> (5)->textColour, juce::Colour (0xff102030));
    EXPECT_EQ (b.manager.layoutSize, juce::Point<int> (100, 50));

    struct SizeCase { const char* text; int w, h; };
    const SizeCase sizes[] = {
        { "<C><background w=\"834.0\" h=\"578.9\"/></C>", 834, 578 },
        { "<C><toggle/><background w=\"834\" h=\"578\"/></C>", 0, 0 }, // not the first child
        { "<C><knob/></C>", 0, 0 },                                    // no background
        { "<C/>", 0, 0 },
        { "<C><background w=\"834\"", 0, 0 },                         // does not parse
        { "not xml at all", 0, 0 },
        { "<C><background/></C>", 10, 10 },
    };
    // One manager answers for the whole table, so a size found for one text must not leak into the
    // next: 834 by 578 is followed by 0 by 0.
    ComponentManager m ("NONE");
    for (const auto& c : sizes)
        EXPECT_EQ (m.getInitialSize (c.text), juce::Point<int> (c.w, c.h)) << c.text;

    // A background that is not the first child still sets the layout size when building.
    Built late ("<C><toggle/><background w=\"200\" h=\"100\"/></C>");
    EXPECT_EQ (late.components.size(), 1);
    EXPECT_EQ (late.manager.layoutSize, juce::Point<int> (200, 100));
    Built none ("<C><toggle/></C>");
    EXPECT_EQ (none.manager.layoutSize, juce::Point<int> (0, 0));
}

TEST (Layout, RebuildingReplacesAndUnparsableTextBuildsNothing)
{
    ComponentManager m ("NONE");
    juce::OwnedArray<juce::Component> components;
    juce::Array<juce::Rectangle<int>> bounds;
    juce::Rectangle<int> background;

    m.createComponents (pluginGUIXML, components, bounds, background, nullptr, true);
    ASSERT_EQ (components.size(), 31);
    EXPECT_FALSE (m.backgroundImage.isValid()); // skipImages
    EXPECT_EQ (m.backgroundImageName, "QORBBG.png");

    // A SafePointer turns null when its component is deleted, which shows below that rebuilding
    // destroys the old widgets and does not merely drop them from the array.
    juce::Component::SafePointer<juce::Component> first (components[0]);
    m.createComponents (doc ("<knob id=\"only\"/>"), components, bounds, background, nullptr, true);
    ASSERT_EQ (components.size(), 1);
    EXPECT_EQ (components[0]->getComponentID(), "only");
    EXPECT_EQ (first.getComponent(), nullptr);

    // The knob is never closed, so the text does not parse. The widget from the previous build
    // must go all the same.
    m.createComponents ("<Components><knob id=\"x\"></Components>", components, bounds, background, nullptr, true);
    EXPECT_EQ (components.size(), 0);
    EXPECT_EQ (bounds.size(), 0);
    EXPECT_EQ (m.layoutSize, juce::Point<int> (834, 578)); // kept from the first build
}

TEST (Layout, HostileDocumentsBuildWhatTheyCanAndDrawSafely)
{
    const char* documents[] = {
        R"(<C><knob frames="0" w="40" h="40" image="QORBFader.png"/><knob frames="-7" image="QORBFader.png"/></C>)",
        R"(<C><knob frames="3" fat="true" image="QORBFader.png"/><knob frames="1e30" image="QORBMeter.png"/></C>)",
        R"(<C><vu frames="0" image="QORBMeter.png"/><vu frames="5" image="QORBMeter.png"/><vu frames="-3" fix="true" image="QORBMeter.png"/></C>)",
        R"(<C><hotspot w="0" h="0" hotspots="1,2;;3" image="QORBSoftMediumHard.png"/><hotspot hotspots=";;;;" w="-5"/></C>)",
        R"(<C><hotspot w="239" hotspots="99999999999999999999,-99999999999999999999,1e40,7" image="QORBSoftMediumHard.png"/></C>)",
        R"(<C><toggle x="1e38" y="-1e38" w="1e30" h="nan" image="QORBAGC.png"/><toggle w="-10" h="-10"/></C>)",
        R"(<C><switch3 frames="0" image="QORBAGC.png"/><switch3 frames="-1"/><vectorknob w="0" h="0"/></C>)",
        R"(<C><combo items=""/><combo items=";;*;*"/><comboCustom colour="zz" items=";"/></C>)",
        R"(<C><background w="-834" h="1e9" image="nothing.png"/><toggle image="nothing.png"/></C>)",
        // The framework's own number reader overflows its exponent on this one (a fuzz finding).
        R"(<C><background w="000000000000000000000e0000000000000000000000018446744073709551614" h="50"/><knob x="1e400" y="-1e400" w="1e-400"/></C>)",
    };
    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        // Images are loaded here, so odd frame counts meet real strips when painted.
        Built b (text);
        EXPECT_EQ (b.components.size(), b.bounds.size());
        for (int i = 0; i < b.components.size(); ++i)
        {
            auto* c = b.components[i];
            // The range check on these bounds widens to 64 bits first, because the sum of two
            // large ints could itself overflow.
            const auto r = b.bounds[i];
            // Every number is held to a range no geometry overflows in.
            EXPECT_LE (std::abs ((juce::int64) r.getX()) + std::abs ((juce::int64) r.getWidth()), 2000000);
            // The size is clamped to the canvas, as the range check still lets through widths far
            // beyond it: -10 would become 0 and 5000 would become 300.
            c->setBounds (r.getX(), r.getY(), juce::jlimit (0, 300, r.getWidth()), juce::jlimit (0, 300, r.getHeight()));
            juce::Image canvas (juce::Image::ARGB, 300, 300, true);
            juce::Graphics g (canvas);
            c->paintEntireComponent (g, false);
            // The result is ignored: the call only has to return, even for a widget of zero size.
            c->hitTest (5, 5);
        }
    }
}
