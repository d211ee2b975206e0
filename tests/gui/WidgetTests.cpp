// The widgets driven as a user drives them: mouse input through the window, parameters of a
// live processor behind them.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui/IronvaleGUIv2.h"
#include "gui/Resources.h"
#include "support/ModeNames.h"
#include "support/PanelFixture.h"

using namespace IronvaleGUI::Widgets;

namespace
{
// Searches submenus too, so an entry such as "Automation 5" is found below its parent. The first
// exact text match wins, and null means that no such entry exists. The pointer refers to an item
// inside the menu passed in, so it must not be used once that menu is reassigned or destroyed.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// Lists the top level only: the iterator is not told to recurse, so a submenu contributes just its
// own title. Separators become "-", which keeps their place in the list comparable.
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    return texts;
}

// The picture is cleared to transparent, because the frame tests read only its size and never its
// pixels.
juce::Image filmstrip (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}
} // namespace

//==============================================================================
TEST (Widgets, FilmstripFrameSelection)
{
    struct Case
    {
        const char* name;
        int pictureW, pictureH, frames;
        bool stepped, wantsOffset, fat, reverse;
        double min, max, value;
        juce::Rectangle<int> source;
    };
    // The plain fader cases have frames 18360 / 60 = 306 pixels high. Full travel gives 17748 /
    // 306 = frame 58 and half travel frame 29, while reverse swaps the two ends. The stepped strip
    // of 5 reaches index 2 at half travel, from 0.5 * 4 with the offset and from 2.5 rounded to
    // even without it. A fat picture is filled column by column: in a grid of 10 by 10, index 23
    // is column 2, row 3, hence x 200 and y 300.
    const Case cases[] = {
        { "fader at minimum", 80, 18360, 60, false, true, false, false, 0, 100, 0, { 0, 0, 80, 306 } },
        { "fader at half travel", 80, 18360, 60, false, true, false, false, 0, 100, 50, { 0, 8874, 80, 306 } },
        { "fader at maximum", 80, 18360, 60, false, true, false, false, 0, 100, 100, { 0, 17748, 80, 306 } },
        { "reversed fader at minimum", 80, 18360, 60, false, true, false, true, 0, 100, 0, { 0, 17748, 80, 306 } },
        { "reversed fader at maximum", 80, 18360, 60, false, true, false, true, 0, 100, 100, { 0, 0, 80, 306 } },
        { "stepped 5 frames at half", 50, 500, 5, true, true, false, false, 0, 1, 0.5, { 0, 200, 50, 100 } },
        { "stepped 5 frames, no offset, half to even", 50, 500, 5, true, false, false, false, 0, 1, 0.5, { 0, 200, 50, 100 } },
        { "fat grid, index 23", 1000, 1000, 100, true, true, true, false, 0, 99, 23, { 200, 300, 100, 100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new knob for each case keeps the flags of one case from carrying over into the next.
        Knob knob;
        knob.filmstrip = filmstrip (c.pictureW, c.pictureH);
        knob.frames = c.frames;
        knob.stepped = c.stepped;
        knob.wantsOffset = c.wantsOffset;
        knob.fat = c.fat;
        knob.reverse = c.reverse;
        // The range has to be set before the value, because a slider holds its value to the
        // current range: 100 would be cut down by the narrower default range.
        knob.setRange (c.min, c.max);
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (knob.getFrameRectangle(), c.source);
    }

    struct MeterCase { float level; int frames; bool wantsOffset, fat, fix; int w, h; juce::Rectangle<int> source; };
    // A plain strip here has frames 15000 / 30 = 500 pixels high, and the level is spread over
    // indices 0 to 29, so full level starts at 29 * 500 = 14500. The fat picture holds 10 columns
    // of 4 frames, each 40 x 100 and counted down the columns: index 14 is 3 * 4 + 2, hence column
    // 3, row 2.
    const MeterCase meters[] = {
        { 0.0f, 30, true, false, false, 70, 15000, { 0, 0, 70, 500 } },
        { 0.5f, 30, true, false, false, 70, 15000, { 0, 7000, 70, 500 } }, // 14.5 rounds to even
        { 1.0f, 30, true, false, false, 70, 15000, { 0, 14500, 70, 500 } },
        { 7.0f, 30, true, false, false, 70, 15000, { 0, 14500, 70, 500 } }, // held to the strip
        { 0.5f, 40, true, true, false, 400, 400, { 200, 0, 40, 100 } },     // fat: 19.5 -> index 20 -> column 5, row 0
        { 0.35f, 40, true, true, false, 400, 400, { 120, 200, 40, 100 } },  // fat: 13.65 -> index 14 -> column 3, row 2

        { 1.0f, 5, true, false, true, 10, 50, { 0, 30, 10, 10 } },          // fixed short strip: last = 3
    };
    for (const auto& m : meters)
    {
        VUMeter meter;
        meter.image = filmstrip (m.w, m.h);
        meter.frames = m.frames;
        meter.wantsOffset = m.wantsOffset;
        meter.fat = m.fat;
        meter.fix = m.fix;
        meter.level = m.level;
        EXPECT_EQ (meter.getFrameRectangle(), m.source) << m.level << " " << m.frames;
    }
}

// A meter at the display's own scale blits frames it drew once at its size: each must show the
// pixels the frame drawn in place shows, the first time and from then on, wherever it sits.
TEST (Widgets, MeterFramesFromTheirPicturesMatchFramesDrawnInPlace)
{
    juce::Component parent;
    parent.setSize (120, 300);
    VUMeter meter;
    meter.setImage ("QORBMeter.png", "");
    // Without a picture, both renderings could show the bare backdrop and agree without testing
    // anything, so the test stops here.
    ASSERT_TRUE (meter.image.isValid());
    meter.frames = 30;
    parent.addAndMakeVisible (meter);
    meter.setBounds (5, 8, 35, 250);

    // An opaque backdrop lets translucent meter pixels blend in both renderings, so a difference
    // in blending counts as well as one in position.
    const auto backdrop = [] (juce::Graphics& g) { g.fillAll (juce::Colour (0xff2b2e31)); };
    // The level 0.37 comes twice at each scale, so the second pass can use a frame that was drawn
    // before. Going from scale 1 to 2 with the same meter also shows whether a picture kept for
    // the old size is wrongly used again.
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto level : { 0.0f, 0.37f, 0.81f, 1.0f, 0.37f })
        {
            meter.level = level;
            const auto w = juce::roundToInt (120 * scale), h = juce::roundToInt (300 * scale);
            juce::Image viaMeter (juce::Image::RGB, w, h, true), inPlace (juce::Image::RGB, w, h, true);
            {
                // Each Graphics lives in its own scope, so drawing has ended before the pixels are
                // compared.
                juce::Graphics g (viaMeter);
                g.addTransform (juce::AffineTransform::scale (scale));
                backdrop (g);
                // A component paints relative to its own top left corner. Since paint is called
                // directly here, the origin must be moved by hand; at scale 2 the position (5, 8)
                // lands on pixel (10, 16).
                g.setOrigin (meter.getPosition());
                meter.paint (g);
            }
            {
                juce::Graphics g (inPlace);
                g.addTransform (juce::AffineTransform::scale (scale));
                backdrop (g);
                g.setOrigin (meter.getPosition());
                // This is the reference: the same frame rectangle drawn straight from the
                // filmstrip at the meter's size.
                IronvaleGUI::Resources::drawFrame (g, meter.image, meter.getFrameRectangle(), meter.getWidth(), meter.getHeight());
            }
            // Differences are counted and checked once, so a mismatch gives one message per scale
            // and level instead of one per pixel.
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing += viaMeter.getPixelAt (x, y) != inPlace.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "scale " << scale << ", level " << level;
        }
}

TEST (Widgets, APictureDrawnAroundTheClipMatchesTheWholePictureDrawn)
{
    // A picture of 300 x 200 units at each scale, with no two neighbouring pixels alike, so
    // that a part landing a pixel off shows.
    struct Case { float scale; juce::Point<int> origin; };
    // The origins cover whole and fractional pixel positions. At scale 2, (7, 3) becomes (14, 6),
    // but at 1.5 it becomes (10.5, 4.5) and at 1.3 it becomes (9.1, 3.9), where rounding the parts
    // differently from the whole would show.
    const Case cases[] = { { 1.0f, { 0, 0 } }, { 1.0f, { 7, 3 } }, { 2.0f, { 7, 3 } }, { 0.5f, { 8, 4 } }, { 1.5f, { 7, 3 } }, { 1.3f, { 7, 3 } } };
    for (const auto& c : cases)
    {
        const auto pw = juce::roundToInt (300 * c.scale), ph = juce::roundToInt (200 * c.scale);
        // The picture need not be cleared, because the loops below write every pixel. Their alpha
        // runs from 128 to 255, so each pixel leaves a visible trace, and most of them blend with
        // what lies beneath.
        juce::Image picture (juce::Image::ARGB, pw, ph, false);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 13), (juce::uint8) (x + y), (juce::uint8) (128 + (x * 3 + y) % 128)));

        const auto w = juce::roundToInt (320 * c.scale), h = juce::roundToInt (220 * c.scale);
        const auto render = [&] (bool whole)
        {
            juce::Image out (juce::Image::ARGB, w, h, true);
            juce::Graphics g (out);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.setOrigin (c.origin);
            // Three separate pieces leave gaps inside the bounds of the clip, so treating the clip
            // as one rectangle would not do. The last piece is a sliver 3 units wide that ends one
            // unit above the picture's lower edge. All are in layout units, relative to the origin
            // set above.
            juce::RectangleList<int> clip ({ 10, 20, 40, 30 });
            clip.add ({ 200, 5, 90, 12 });
            clip.add ({ 120, 150, 3, 49 });
            g.reduceClipRegion (clip);
            // The fill reaches only the clipped area, and the rest of the image stays transparent.
            // Anything drawn outside the clip therefore differs from the reference.
            g.fillAll (juce::Colours::darkgrey);
            // These factors undo the scale of the context: at 1.5 the picture is 450 pixels wide
            // and ux is 300 / 450, so one picture pixel covers one pixel of the output.
            const auto ux = 300.0f / (float) pw, uy = 200.0f / (float) ph;
            if (whole)
                g.drawImageTransformed (picture, juce::AffineTransform::scale (ux, uy));
            else
                IronvaleGUI::Resources::drawPicture (g, picture, ux, uy);
            return out;
        };
        const auto expected = render (true), actual = render (false);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += expected.getPixelAt (x, y) != actual.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "scale " << c.scale << ", origin " << c.origin.toString();
    }
}

TEST (Widgets, ColouredBoundsHoldEveryPixelThatIsNotFullyClear)
{
    // Drawing is spared outside these bounds, so a pixel left out would be a pixel lost. Each
    // case is a 40 x 30 picture and the part of it at (2, 2, 30, 20), which shares its pixels.
    struct Case { std::vector<std::pair<juce::Point<int>, juce::uint32>> pixels; juce::Rectangle<int> whole, part; };
    // The part covers x 2 to 31 and y 2 to 21, and its bounds are counted from its own corner. In
    // the fourth case the pixels (5, 20) and (31, 3) span 27 x 18 from (5, 3), which the part sees
    // from (3, 1). In the last case x 0 falls outside the part, so only (20, 12) remains, at (18,
    // 10). An empty rectangle means that no pixel has any bit set.
    const Case cases[] = {
        { {}, {}, {} },
        { { { { 0, 0 }, 0x01000000 } }, { 0, 0, 1, 1 }, {} },                         // alpha alone
        { { { { 39, 29 }, 0x00000001 } }, { 39, 29, 1, 1 }, {} },                      // the last pixel, blue alone
        { { { { 5, 20 }, 0x80102030 }, { { 31, 3 }, 0xff000000 } }, { 5, 3, 27, 18 }, { 3, 1, 27, 18 } },
        { { { { 0, 12 }, 0x00010000 }, { { 20, 12 }, 0x00000100 } }, { 0, 12, 21, 1 }, { 18, 10, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        juce::Image picture (juce::Image::ARGB, 40, 30, true);
        {
            // The pixel access is closed at the end of this scope, before the bounds are read from
            // the same picture.
            const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            // The raw words are written directly because setting a Colour premultiplies it: a
            // colour with zero alpha would be stored as zero, and the cases with only a colour
            // channel set would test nothing.
            for (const auto& [at, value] : c.pixels)
                *reinterpret_cast<juce::uint32*> (pixels.getPixelPointer (at.x, at.y)) = value;
        }
        EXPECT_EQ (IronvaleGUI::Resources::colouredBounds (picture), c.whole) << c.whole.toString();
        // The clipped image keeps the row stride of the whole picture, so a scan that took its
        // rows to be packed at the part's width would read the wrong pixels.
        EXPECT_EQ (IronvaleGUI::Resources::colouredBounds (picture.getClippedImage ({ 2, 2, 30, 20 })), c.part) << c.whole.toString();
    }
}

TEST (Widgets, PopupPlacement)
{
    // The size of the parent sets the limits that the bubble is held to, so the expected
    // rectangles below depend on 834 x 578.
    juce::Component panel;
    panel.setSize (834, 578);
    PopupManager popup;
    panel.addChildComponent (popup);

    struct Case { juce::Rectangle<int> target; bool centred; juce::Rectangle<int> bubble; int side; };
    // The bubble is 54 x 35, centred under its target: the first has its centre at x 58, so the
    // left edge is 58 - 27 = 31 and the top is 344 + 153 = 497. Near the sides it is held 6 pixels
    // inside the panel, at x 6 or 834 - 54 - 6 = 774, and near the bottom 4 pixels inside, at y
    // 578 - 35 - 4 = 539. The side is 1 when held at the left and 2 at the right, unless the
    // caller asks for centred.
    const Case cases[] = {
        { { 38, 344, 40, 153 }, false, { 31, 497, 54, 35 }, 0 },
        { { -5, 17, 40, 153 }, false, { 6, 170, 54, 35 }, 1 },
        { { -5, 17, 40, 153 }, true, { 6, 170, 54, 35 }, 0 },
        { { 799, 17, 40, 153 }, false, { 774, 170, 54, 35 }, 2 },
        { { 100, 400, 40, 160 }, false, { 93, 539, 54, 35 }, 0 }, // would stick out at the bottom
    };
    for (const auto& c : cases)
    {
        popup.bind (c.target, c.centred);
        EXPECT_EQ (popup.getBounds(), c.bubble) << c.target.toString();
        EXPECT_EQ (popup.side, c.side);
        EXPECT_TRUE (popup.isVisible());
    }
    // The loop ended on a bubble with side 0, so the left-hand target is bound again before its
    // arrow is checked. The tip is in the bubble's own coordinates.
    popup.bind ({ -5, 17, 40, 153 }, false);
    EXPECT_EQ (popup.getArrowTip(), juce::Point<float> (12.0f, 0.0f));
}

//==============================================================================
class PanelTest : public ::testing::Test, public PanelFixture
{
};

TEST_F (PanelTest, TogglesFlipOnClickAndIgnoreRightClicks)
{
    // The switch starts on and shows the second frame, 102 pixels down the strip; off is the frame
    // at the top.
    auto& agc = widget<Toggle> ("agc");
    EXPECT_TRUE (agc.getToggleState());
    EXPECT_EQ (agc.getFrameRectangle(), juce::Rectangle<int> (0, 102, 154, 102));

    // No pump is needed before the parameter is read: a click reaches it at once. Only changes in
    // the other direction, from parameter to widget, wait for the message thread.
    mouse->click (agc, { 30, 20 });
    EXPECT_EQ (value ("agc"), 0.0f);
    EXPECT_EQ (agc.getFrameRectangle(), juce::Rectangle<int> (0, 0, 154, 102));

    mouse->rightClick (agc, { 30, 20 });
    EXPECT_EQ (value ("agc"), 0.0f);

    mouse->click (widget<Toggle> ("sbass"), { 10, 10 });
    EXPECT_EQ (value ("sbass"), 1.0f);
}

TEST_F (PanelTest, HardnessZonesSetTheirIndexAndGapsPassThrough)
{
    auto& hardness = widget<HotSpot> ("hardness");
    EXPECT_EQ (hardness.zones.size(), 3);

    struct Case { int x; float expected; };
    // The last case ends on index 1 on purpose of the checks that follow: a click in the gap and a
    // right click must both leave that value in place. Neither neighbour, 0 nor 2, could then be
    // mistaken for it.
    for (const auto& c : { Case { 40, 0.0f }, Case { 120, 1.0f }, Case { 200, 2.0f }, Case { 100, 1.0f } })
    {
        mouse->click (hardness, { c.x, 25 });
        EXPECT_EQ (value ("hardness"), c.expected) << c.x;
        EXPECT_EQ (hardness.selected, (int) c.expected);
    }

    // Between the first two zones (x 72..73) and above them nothing is hit: the panel gets it.
    EXPECT_FALSE (hardness.hitTest (73, 25));
    EXPECT_FALSE (hardness.hitTest (120, 5));
    // The widget's corner is at (298, 266) in the holder, so this asks who gets the mouse at the
    // gap. The holder itself must answer, not the widget lying over that point.
    EXPECT_EQ (holder.getComponentAt (juce::Point<int> (298 + 73, 266 + 25)), &holder);
    mouse->click (hardness, { 73, 25 });
    EXPECT_EQ (value ("hardness"), 1.0f);

    // At twice the layout size the zones scale with it.
    hardness.setSize (478, 94);
    // Halved, these points are x 74, just past the first gap, x 161.5, still inside the middle
    // zone, and x 165, beyond it.
    EXPECT_TRUE (hardness.hitTest (148, 30));
    EXPECT_TRUE (hardness.hitTest (323, 30));
    EXPECT_FALSE (hardness.hitTest (330, 30));
    // The layout size is restored because the click below uses layout coordinates.
    hardness.setSize (239, 47);

    mouse->rightClick (hardness, { 40, 25 });
    EXPECT_EQ (value ("hardness"), 1.0f);
}

TEST_F (PanelTest, HostChangesReachWidgetsOnTheMessageThreadOnly)
{
    auto& hardness = widget<HotSpot> ("hardness");
    auto& power = widget<Toggle> ("power");
    auto& mode = widget<ComboBoxButtons> ("mode3");
    auto& fader = widget<Knob> ("trebledrive");

    // An audio thread delivers automation: the widgets must not be touched from it.
    std::thread audio ([&]
    {
        set ("hardness", 2.0f);
        set ("power", 0.0f);
        set ("mode3", 9.0f);
        set ("trebledrive", 75.0f);
    });
    // Joining first means that every change has been delivered while this thread has not yet
    // handled any message. The old states checked next therefore show that nothing was written
    // from the audio thread.
    audio.join();
    EXPECT_EQ (hardness.selected, 0);
    EXPECT_TRUE (power.getToggleState());
    EXPECT_EQ (mode.getSelectedId(), 1);

    // Only now can the pending updates run, and all four widgets must catch up.
    MouseDriver::pump (100);
    EXPECT_EQ (hardness.selected, 2);
    // The frames are 94 pixels high, twice the widget's layout height of 47, so the third choice
    // starts at 188.
    EXPECT_EQ (hardness.getFrameRectangle().getY(), 2 * 94);
    EXPECT_FALSE (power.getToggleState());
    // Item ids are the mode index plus one, because a combo box uses id 0 for no selection: mode 9
    // has id 10.
    EXPECT_EQ (mode.getSelectedId(), 10);
    EXPECT_NEAR (fader.getValue(), 75.0, 1e-6);
}

TEST_F (PanelTest, ModeSelectorArrowsWrapAndHeadersAreNotItems)
{
    auto& mode = widget<ComboBoxButtons> ("mode1");
    // A wrong count must stop the test, since the loop indexes both lists up to this number.
    ASSERT_EQ (mode.getNumItems(), qorbmodes::count);
    for (int m = 0; m < qorbmodes::count; ++m)
        EXPECT_EQ (mode.items[m], expectedModeNames[m]);

    int headers = 0;
    // Headers carry id 0, so they are neither counted by getNumItems nor selectable, and the ids
    // of the modes run on without gaps across the sections.
    for (juce::PopupMenu::MenuItemIterator it (*mode.getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader)
        {
            ++headers;
            EXPECT_EQ (it.getItem().itemID, 0);
        }
    EXPECT_EQ (headers, 3);

    constexpr auto last = (float) (qorbmodes::count - 1);
    set ("mode1", last);
    // The box has to show the last mode before the arrow is pressed, so the update is let through
    // first.
    MouseDriver::pump();
    auto centreOf = [] (juce::Component& c) { return c.getLocalBounds().getCentre(); };
    mouse->click (mode.nextButton, centreOf (mode.nextButton));
    EXPECT_EQ (value ("mode1"), 0.0f);
    MouseDriver::pump();
    EXPECT_EQ (mode.getSelectedId(), 1);
    // The meaning of the shown text is checked after a paint into a throwaway image, with no
    // window needed on screen.
    juce::Image canvas (juce::Image::ARGB, mode.getWidth(), mode.getHeight(), true);
    juce::Graphics g (canvas);
    mode.paint (g);
    EXPECT_EQ (mode.displayText, "QORB A");

    mouse->click (mode.previousButton, centreOf (mode.previousButton));
    EXPECT_EQ (value ("mode1"), last);
    // Two presses follow each other without a pump, and the second must still step on from the
    // value the first one set.
    mouse->click (mode.previousButton, centreOf (mode.previousButton));
    EXPECT_EQ (value ("mode1"), last - 1.0f);
}

TEST_F (PanelTest, AutomationSlotMenuRecordsTheSlot)
{
    auto& mode = widget<ComboBoxButtons> ("mode2");
    auto menu = mode.createAutomationMenu();
    // Only the top level is compared, which holds a single entry; the numbered slots lie in its
    // submenu and are found by the recursive search.
    EXPECT_EQ (itemTexts (menu), juce::StringArray ("Automation"));
    EXPECT_EQ (findItem (menu, "Remove Automation"), nullptr);
    const auto* five = findItem (menu, "Automation 5");
    ASSERT_NE (five, nullptr);
    EXPECT_FALSE (five->isTicked);
    // Calling the action directly does what choosing the entry would do, without opening a menu.
    five->action();

    EXPECT_EQ (mode.automationSlot, 5);
    EXPECT_EQ (manager.getAutomation ("mode2"), 5);

    // The menu is built anew because ticks and the remove entry reflect the slot at the time of
    // building. Assigning it also ends the life of the item that five points to, so the entry is
    // looked up again.
    menu = mode.createAutomationMenu();
    ASSERT_NE (findItem (menu, "Automation 5"), nullptr);
    EXPECT_TRUE (findItem (menu, "Automation 5")->isTicked);
    ASSERT_NE (findItem (menu, "Remove Automation"), nullptr);
    findItem (menu, "Remove Automation")->action();
    EXPECT_EQ (manager.getAutomation ("mode2"), 0);

    // A right click opens it; a left click on the box opens the list, and neither changes the mode.
    mouse->rightClick (mode, { 90, 13 });
    // The call returns true only if a menu was open, which proves that the right click opened one.
    // It also clears the menu away before anything else is clicked.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (value ("mode2"), 0.0f);
}

TEST_F (PanelTest, FaderDragChangesTheParameterAndThePopupShowsItsText)
{
    auto& fader = widget<Knob> ("bassdrive");
    mouse->move (fader, { 20, 76 });
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.text, parameter ("bassdrive").getCurrentValueAsText());

    // Automation of another fader leaves the bubble of the hovered one alone.
    set ("treblemix", 37.0f);
    MouseDriver::pump();
    EXPECT_EQ (popup.text, parameter ("bassdrive").getCurrentValueAsText());

    mouse->press (fader, { 20, 76 });
    // Ten moves of 6 pixels take the mouse up from 76 to 16. Only a lower bound is checked
    // afterwards, so the test does not depend on the exact drag sensitivity.
    for (int y = 70; y >= 16; y -= 6)
        mouse->drag (fader, { 20, y });
    MouseDriver::pump();
    const auto dragged = value ("bassdrive");
    EXPECT_GT (dragged, 10.0f);
    EXPECT_EQ (popup.text, parameter ("bassdrive").getCurrentValueAsText());
    EXPECT_EQ (popup.getBounds().getCentreX(), fader.getBounds().getCentreX());
    mouse->release (fader, { 20, 16 });
    mouse->leave();
    EXPECT_FALSE (popup.isVisible());

    // A right press opens the menu and never starts a drag.
    mouse->press (fader, { 20, 76 }, juce::ModifierKeys::rightButtonModifier);
    // The mouse moves down here, which would lower the value if a drag had begun; the value kept
    // from the first drag shows that it did not.
    mouse->drag (fader, { 20, 140 }, juce::ModifierKeys::rightButtonModifier);
    mouse->release (fader, { 20, 140 });
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    MouseDriver::pump();
    EXPECT_EQ (value ("bassdrive"), dragged);

    // Double-click returns to the default; so does the menu's "Set To Default".
    mouse->doubleClick (fader, { 20, 76 });
    MouseDriver::pump();
    EXPECT_EQ (value ("bassdrive"), 0.0f);

    // A value away from the default is needed first, or the menu entry would have nothing to
    // change.
    set ("bassdrive", 40.0f);
    MouseDriver::pump();
    auto menu = fader.createContextMenu();
    ASSERT_NE (findItem (menu, "Set To Default"), nullptr);
    findItem (menu, "Set To Default")->action();
    MouseDriver::pump();
    EXPECT_EQ (value ("bassdrive"), 0.0f);

    // The typed value field commits what the parameter reads from the text.
    fader.createContextMenu();
    EXPECT_EQ (fader.valueLabel.getText(), parameter ("bassdrive").getCurrentValueAsText());
    // The synchronous notification runs the label's listeners within this call, as committing
    // typed text would.
    fader.valueLabel.setText ("62.5", juce::sendNotificationSync);
    MouseDriver::pump();
    EXPECT_NEAR (value ("bassdrive"), 62.5f, 1e-4f);

    // The wheel moves it as the framework's slider does.
    mouse->wheel (fader, { 20, 76 }, 0.5f);
    MouseDriver::pump();
    EXPECT_GT (value ("bassdrive"), 62.5f);
}

TEST_F (PanelTest, KnobWithAnAutomationSlotShowsNoPopup)
{
    // The slot is recorded before the knob is attached, and the knob must hold it as soon as
    // attaching returns.
    manager.setAutomationParameter ({ "treblemix", 3 });
    auto& fader = widget<Knob> ("treblemix");
    fader.attachToParameter (parameter ("treblemix"), "treblemix", &manager);
    EXPECT_EQ (fader.automationSlot, 3);
    mouse->move (fader, { 20, 76 });
    EXPECT_TRUE (popup.getBounds().isEmpty()); // never placed
    EXPECT_EQ (popup.text, "");
}

TEST (Widgets, TempoNamesAndSwitchSteps)
{
    juce::Component panel;
    panel.setSize (200, 200);
    // Declared before the knob, the popup is destroyed after it, so the pointer the knob holds
    // stays valid for the knob's whole life.
    PopupManager popup;
    Knob knob;
    panel.addChildComponent (popup);
    panel.addAndMakeVisible (knob);
    knob.setBounds (10, 10, 40, 40);
    knob.popup = &popup;
    knob.tempoSync = true;
    knob.setRange (0, 30, 1);
    knob.setValue (4);
    // The overlay sets the popup's text from the stepped value. Step 4 has a tempo name, and the
    // spaces in it are part of the match; step 20 has none, so the text must become empty instead
    // of keeping the earlier name.
    knob.paintOverlay();
    EXPECT_EQ (popup.text, " 1/2 * ");
    knob.setValue (20);
    knob.paintOverlay();
    EXPECT_EQ (popup.text, "");

    // A three-position switch cycles on release and ignores the right button.
    Switch3 sw;
    juce::Component window;
    window.setSize (100, 100);
    window.addAndMakeVisible (sw);
    sw.setBounds (0, 0, 50, 50);
    sw.hitArea = { 0, 0, 50, 50 };
    sw.setRange (0, 2, 1);
    sw.setValue (1);
    MouseDriver mouse (window);
    // From 1 the first click gives 2, and the second wraps round to 0.
    mouse.click (sw, { 10, 10 });
    MouseDriver::pump();
    EXPECT_EQ (sw.getValue(), 2.0);
    mouse.click (sw, { 10, 10 });
    MouseDriver::pump();
    EXPECT_EQ (sw.getValue(), 0.0);
    mouse.press (sw, { 10, 10 }, juce::ModifierKeys::rightButtonModifier);
    // The menu must be open after the press alone. It is closed before the release, which must not
    // step the switch.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    mouse.release (sw, { 10, 10 });
    MouseDriver::pump();
    EXPECT_EQ (sw.getValue(), 0.0);
}

TEST (Theme, ComboListsWrapIntoColumnsAndWindowButtons)
{
    rq2::Theme7rq2 theme;
    juce::Label label;
    // The wrap begins between 11 and 12 entries, so both sides of that limit are tried along with
    // a longer list.
    for (const auto& c : { std::pair { 20, 2 }, std::pair { 12, 2 }, std::pair { 11, 1 } })
    {
        juce::ComboBox box;
        for (int i = 1; i <= c.first; ++i)
            box.addItem ("item " + juce::String (i), i);
        EXPECT_EQ (theme.getOptionsForComboBoxPopupMenu (box, label).getMinimumNumColumns(), c.second) << c.first;
    }

    for (const auto& c : { std::pair { (int) juce::DocumentWindow::closeButton, "close" },
                           std::pair { (int) juce::DocumentWindow::minimiseButton, "minimise" },
                           std::pair { (int) juce::DocumentWindow::maximiseButton, "maximise" } })
    {
        // The theme hands over a newly created button, which the caller has to delete; the
        // unique_ptr takes care of that even if a check fails.
        std::unique_ptr<juce::Button> button (theme.createDocumentWindowButton (c.first));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), c.second);
    }
    // The value 8 is none of the three window button types, so no button may be created for it.
    EXPECT_EQ (std::unique_ptr<juce::Button> (theme.createDocumentWindowButton (8)), nullptr);
    EXPECT_EQ (theme.findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xffae4b46));
    EXPECT_EQ (theme.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::menuText), juce::Colour (0xff2a2a2a));
}
