// Draws the panel artwork into resources/: every picture at twice its layout size, filmstrips
// stacked vertically with frame 0 on top. Run: qorb-artwork RESOURCE_DIR; with --icon OUT.png it
// draws the installed application's icon instead.
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "../../lib/Usage.h"

namespace
{
// Paints the pictures entirely in code with JUCE's Graphics and saves them as PNG files. Low-level
// helpers draw text, wells, slots, caps and buttons in layout units; the picture functions combine
// them, and filmstrip repeats a drawing once per control state. The background and the fader strip
// share the travel constants, so a cap lines up with the slot and scale painted behind it. main
// must load the typeface before the first drawing, as the text helper reads it from a global. The
// preview comes last because it reads the saved pictures back from disk.
const juce::Colour accent (0xffae4b46);
const juce::Colour panelTop (0xff1e2125);
const juce::Colour panelBottom (0xff141619);
const juce::Colour well (0xff0a0b0d);
const juce::Colour text (0xffd9dcdf);
const juce::Colour caption (0xff8b929a);
const juce::Colour edge (0xff2c3036);

// Null until main has loaded the font file. It is a global so that the drawing functions needn't
// pass it along.
juce::Typeface::Ptr typeface;

// Falls back to JUCE's default font while no typeface is set, so drawing still works then, but
// with different letter shapes and widths.
juce::Font font (float height)
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
}

void drawTracked (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, float height,
                  float tracking, juce::Justification j = juce::Justification::centred)
{
    auto f = font (height);
    f.setExtraKerningFactor (tracking);
    g.setFont (f);
    g.drawText (s, r, j, false);
}

// An inset well: dark fill, shadowed top edge, faint highlight at the bottom.
void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    // The fill, the shadow and the outline are layered in this order. The shadow fades to nothing
    // 6 units below the top edge, so the same full-size fill can be used for it without darkening
    // the rest. On return g is left with the faint outline colour, and callers have to set their
    // own before drawing more.
    g.setColour (well);
    g.fillRoundedRectangle (r, corner);
    juce::ColourGradient shade (juce::Colours::black.withAlpha (0.55f), r.getX(), r.getY(),
                                juce::Colours::transparentBlack, r.getX(), r.getY() + 6.0f, false);
    g.setGradientFill (shade);
    g.fillRoundedRectangle (r, corner);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (r.expanded (0.5f), corner, 0.8f);
}

// Writes one picture as PNG and ends the whole program with exit code 1 if that fails, so callers
// needn't check a result. It doesn't create dir.
void save (const juce::Image& image, const juce::File& dir, const juce::String& name)
{
    auto file = dir.getChildFile (name);
    // A FileOutputStream on an existing file starts at its end, so without this the new picture
    // would be appended after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
    std::printf ("%s %dx%d\n", name.toRawUTF8(), image.getWidth(), image.getHeight());
}

// A filmstrip of `frames` pictures of w x h layout units, drawn at twice that size.
template <typename Draw>
juce::Image filmstrip (int w, int h, int frames, Draw&& draw)
{
    // The image starts out fully transparent, and what a frame leaves unpainted stays so. The
    // fader strip, 40 x 153 units with 60 frames, becomes 80 x 18360 pixels.
    juce::Image image (juce::Image::ARGB, w * 2, h * 2 * frames, true);
    juce::Graphics g (image);
    for (int f = 0; f < frames; ++f)
    {
        // Restores the transform and clip after each frame. Without it the scale and offset of one
        // frame would be added on top of the last.
        juce::Graphics::ScopedSaveState state (g);
        // Scales first and then moves by whole pixels, so draw can use the same layout coordinates
        // in every frame. Frame 3 of the fader strip starts at pixel row 3 * 153 * 2 = 918.
        g.addTransform (juce::AffineTransform::scale (2.0f).translated (0.0f, (float) (f * h * 2)));
        // Set after the transform, so it is in layout units. It keeps shadows and glows from
        // spilling into the neighbouring frame, where they would show up as part of another state.
        g.reduceClipRegion (0, 0, w, h);
        draw (g, f);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
const char* bandNames[] = { "BASS", "LOW MID", "HIGH MID", "TREBLE" };
// Left edges of the 40-unit-wide fader pictures, one per band; the slot's centre lies 20 units
// further right. The preview repeats these positions in its own table, so a move here needs the
// same move there.
const float driveX[] = { 38.0f, 245.5f, 453.5f, 660.0f };
const float mixX[] = { 134.0f, 341.5f, 549.5f, 756.0f };
const float comboX[] = { 17.0f, 222.0f, 430.0f, 636.0f };
constexpr float faderY = 344.0f;
// Shared by the slot, its scale and the cap. Changing them in one place only would make the cap
// point at the wrong mark. The cap covers 127 units between its lowest and highest position.
constexpr float travelTop = 13.0f, travelBottom = 140.0f; // cap centre, fader units

// x and y are the top left corner of the fader picture that will lie over the slot, not of the
// slot itself. The slot runs 4 units past both ends of the cap centre's travel.
void drawFaderSlot (juce::Graphics& g, float x, float y, bool scale)
{
    const auto cx = x + 20.0f;
    drawWell (g, { cx - 3.0f, y + travelTop - 4.0f, 6.0f, travelBottom - travelTop + 8.0f }, 3.0f);

    if (! scale)
        return;

    // Eleven ticks from the bottom up, with longer and brighter ones at 0, 5 and 10. For y = 344,
    // tick 5 lies at 344 + 140 - 63.5 = 420.5. The 0.4 taken off centres the 0.8-unit line on that
    // height.
    for (int i = 0; i <= 10; ++i)
    {
        const auto ty = y + travelBottom - (travelBottom - travelTop) * (float) i / 10.0f;
        const auto major = i % 5 == 0;
        g.setColour (caption.withAlpha (major ? 0.7f : 0.35f));
        g.fillRect (juce::Rectangle<float> (cx + 9.0f, ty - 0.4f, major ? 8.0f : 5.0f, 0.8f));
    }
}

// Paints everything that doesn't move, at 834 x 578 layout units. Later steps lie on top of
// earlier ones, so the base gradient and brushing come first. The spectrum well starts at y = -6,
// which puts its top corners and its whole 6-unit shadow outside the picture, so the window seems
// to run off the upper edge.
juce::Image background()
{
    juce::Image image (juce::Image::RGB, 1668, 1156, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    g.setGradientFill (juce::ColourGradient (panelTop, 0, 0, panelBottom, 0, 578, false));
    g.fillRect (0, 0, 834, 578);

    // Fine horizontal brushing for a machined look.
    juce::Random rng (7);
    // One faint line every 1.5 units, 386 in all, with an opacity between 0.008 and 0.02. The
    // generator has a fixed seed, so each run paints the same pattern and the picture doesn't
    // change without a reason.
    for (float y = 0.0f; y < 578.0f; y += 1.5f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.008f + 0.012f * rng.nextFloat()));
        g.fillRect (0.0f, y, 834.0f, 0.5f);
    }

    // Spectrum window, meters and their captions.
    drawWell (g, { 32.0f, -6.0f, 769.0f, 270.0f }, 6.0f);
    // Lightens the bottom 32 units of the spectrum window, from y = 232 to 264, as trimming takes
    // 232 off the top.
    g.setColour (juce::Colours::white.withAlpha (0.025f));
    g.fillRect (juce::Rectangle<float> (32.0f, 0.0f, 769.0f, 264.0f).withTrimmedTop (232.0f));
    drawWell (g, { 4.5f, 7.5f, 27.0f, 250.0f }, 4.0f);
    drawWell (g, { 807.5f, 7.5f, 26.5f, 250.0f }, 4.0f);
    // Needed after the wells, because drawWell leaves its own outline colour set.
    g.setColour (caption);
    drawTracked (g, "IN", { 0.0f, 258.0f, 36.0f, 9.0f }, 7.5f, 0.15f);
    drawTracked (g, "OUT", { 801.0f, 258.0f, 33.0f, 9.0f }, 7.5f, 0.15f);

    // Brand strip between the spectrum and the bands.
    g.setColour (text);
    drawTracked (g, "QORB", { 52.0f, 271.0f, 120.0f, 26.0f }, 25.0f, 0.22f, juce::Justification::centredLeft);
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (53.0f, 299.0f, 30.0f, 2.0f));
    g.setColour (caption);
    drawTracked (g, "MULTIBAND SATURATION", { 88.0f, 295.0f, 200.0f, 9.0f }, 7.5f, 0.28f,
                 juce::Justification::centredLeft);
    drawTracked (g, "POWER", { 781.0f, 308.0f, 50.0f, 9.0f }, 6.5f, 0.2f);

    // Band panels.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (juce::Rectangle<float> (0.0f, 318.0f, 834.0f, 1.0f));
    // The light line directly under the dark one makes the edge look like a groove across the full
    // width.
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (juce::Rectangle<float> (0.0f, 319.0f, 834.0f, 1.0f));

    for (int b = 0; b < 4; ++b)
    {
        // Each panel hangs on the combo box position: it starts 8 units left of it, so band 0
        // covers x = 9 to 210 around a combo well at 17 to 196.
        const auto left = comboX[b] - 11.0f;
        const juce::Rectangle<float> panel (left + 3.0f, 323.0f, 201.0f, 252.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff22262b), 0, panel.getY(),
                                                 juce::Colour (0xff181b1f), 0, panel.getBottom(), false));
        g.fillRoundedRectangle (panel, 6.0f);
        g.setColour (edge);
        g.drawRoundedRectangle (panel, 6.0f, 0.8f);

        // Midway between the centres of the two faders. The 40 adds half a picture width for each,
        // so band 0 gives (38 + 134 + 40) / 2 = 106.
        const auto centre = (driveX[b] + mixX[b] + 40.0f) * 0.5f;
        g.setColour (text);
        drawTracked (g, bandNames[b], { centre - 60.0f, 325.0f, 120.0f, 11.0f }, 9.5f, 0.25f);
        g.setColour (accent);
        g.fillRect (juce::Rectangle<float> (centre - 9.0f, 337.5f, 18.0f, 1.2f));

        // The first pair spells out its type because the loop takes the type of the whole list
        // from it; a bare pair of braces alone could not tell the compiler.
        for (auto [x, label] : { std::pair<float, const char*> { driveX[b], "DRIVE" }, { mixX[b], "MIX" } })
        {
            g.setColour (caption);
            drawTracked (g, label, { x - 10.0f, 341.0f, 60.0f, 8.0f }, 6.5f, 0.25f);
            drawFaderSlot (g, x, faderY, true);
        }

        g.setColour (caption.withAlpha (0.8f));
        for (auto [v, label] : { std::pair<float, const char*> { 1.0f, "100" }, { 0.5f, "50" }, { 0.0f, "0" } })
        {
            // The same formula as the ticks in drawFaderSlot, so "50" lands at 420.5 beside the
            // middle tick. The major ticks end 37 units right of x and the labels begin at 38.
            const auto ty = faderY + travelBottom - (travelBottom - travelTop) * v;
            drawTracked (g, label, { driveX[b] + 38.0f, ty - 4.0f, 22.0f, 8.0f }, 6.5f, 0.05f);
        }

        drawWell (g, { comboX[b], 505.0f, 179.0f, 26.0f }, 4.0f);
        g.setColour (caption.withAlpha (0.7f));
        // A single string whose inner spaces set the gap between the two words, so the size or
        // tracking can't be changed without shifting them under their buttons.
        drawTracked (g, "SOLO   MUTE", { comboX[b] - 7.0f, 566.0f, 64.0f, 8.0f }, 5.5f, 0.15f);
        drawTracked (g, "ON", { comboX[b] + 145.0f, 567.0f, 40.0f, 8.0f }, 5.5f, 0.15f);
    }

    // Input and output fader slots ride beside their meters.
    drawFaderSlot (g, -5.0f, 17.0f, false);
    // x = 799 puts the slot's centre at 819, left of the output meter's segments. These slots have
    // no scale.
    drawFaderSlot (g, 799.0f, 17.0f, false);
    return image;
}

// ---------------------------------------------------------------------------------------------
void drawFaderCap (juce::Graphics& g, int frame)
{
    // Frame 0 puts the cap at the bottom and frame 59 at the top, so the divisor has to stay one
    // less than the frame count main passes to filmstrip. Frame 30 gives about 0.508 and a centre
    // near 75.4.
    const auto value = (float) frame / 59.0f;
    const auto cy = travelBottom - (travelBottom - travelTop) * value;
    const juce::Rectangle<float> cap (9.0f, cy - 8.0f, 22.0f, 16.0f);

    // The shadow is drawn first and offset downwards. At the lowest position it ends at 151, still
    // inside the 153-unit frame, so the clip doesn't cut it.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (cap.translated (0.0f, 2.0f).expanded (1.0f), 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a6068), 0, cap.getY(),
                                             juce::Colour (0xff2a2e33), 0, cap.getBottom(), false));
    g.fillRoundedRectangle (cap, 2.5f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawRoundedRectangle (cap.reduced (0.4f), 2.5f, 0.6f);

    // Grip lines above and below the middle, leaving room for the coloured pointer line at cy,
    // which is what the scale is read against.
    for (float dy : { -4.5f, -2.5f, 2.5f, 4.5f })
    {
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (cap.getX() + 4.0f, cy + dy, cap.getWidth() - 8.0f, 0.6f));
    }
    g.setColour (accent.brighter (0.25f));
    g.fillRect (juce::Rectangle<float> (cap.getX() + 2.0f, cy - 0.7f, cap.getWidth() - 4.0f, 1.4f));
}

void drawMeter (juce::Graphics& g, int frame)
{
    // One segment per frame above silence, so every level shows as its own step.
    constexpr int segments = 29;
    // Frame 0 lights nothing and frame 29 lights all 29 segments, which is why the strip needs one
    // frame more than there are segments.
    const auto lit = frame;
    const float top = 9.0f, bottom = 247.0f, x = 20.0f, w = 6.0f;
    const auto pitch = (bottom - top) / (float) segments;

    for (int s = 0; s < segments; ++s)
    {
        // Segment 0 is at the bottom, and each one is 238 / 29, about 8.2 units, above the last.
        const auto y = bottom - (float) (s + 1) * pitch;
        // Runs from 0 to 1 over the segments and picks the colour by position, not by the current
        // reading: segments 0 to 20 are teal, 21 to 25 amber and 26 to 28 the accent colour.
        const auto level = (float) s / (float) (segments - 1);
        const auto colour = level > 0.9f ? accent.brighter (0.4f)
                                         : level > 0.72f ? juce::Colour (0xffd9a441)
                                                         : juce::Colour (0xff5fc4c4);
        const juce::Rectangle<float> led (x, y + 1.0f, w, pitch - 2.0f);
        // A lit segment gets a wider, half-transparent glow before its solid colour is set; an
        // unlit one keeps a faint tint so the full scale stays visible. Both branches leave the
        // colour that the shared fill below them uses.
        if (s < lit)
        {
            g.setColour (colour.withAlpha (0.35f));
            g.fillRoundedRectangle (led.expanded (1.2f), 1.5f);
            g.setColour (colour);
        }
        else
        {
            g.setColour (colour.withAlpha (0.10f));
        }
        g.fillRoundedRectangle (led, 1.0f);
    }
}

void drawPowerIcon (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour colour, float thickness)
{
    juce::Path arc;
    // JUCE measures these angles clockwise from the top, so 35 to 325 degrees leaves a 70-degree
    // gap there for the upright stroke.
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, juce::degreesToRadians (35.0f), juce::degreesToRadians (325.0f), true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (c.x, c.y - r * 1.25f, c.x, c.y - r * 0.25f, thickness);
}

// Draws the disc shared by the power and band buttons, without a symbol. The glow of the lit state
// reaches 2.75 units outside r, so a picture needs at least that margin or the clip cuts it.
void drawRoundButton (juce::Graphics& g, juce::Rectangle<float> r, bool on)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (r.translated (0.0f, 1.5f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (on ? 0xff3a2a2a : 0xff34383e), 0, r.getY(),
                                             juce::Colour (0xff1a1c20), 0, r.getBottom(), false));
    g.fillEllipse (r);
    g.setColour (on ? accent.brighter (0.3f) : juce::Colour (0xff454a51));
    g.drawEllipse (r.reduced (0.8f), on ? 1.8f : 1.0f);
    if (on)
    {
        g.setColour (accent.withAlpha (0.25f));
        g.drawEllipse (r.expanded (1.5f), 2.5f);
    }
}

void drawKeyButton (juce::Graphics& g, juce::Rectangle<float> r, bool on, juce::Colour onColour,
                    const juce::String& label, float textHeight)
{
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), 4.0f);
    // Each branch has to end with its gradient as the current fill, because the key body is filled
    // once after both. The glow goes first so that the body covers its inner part.
    if (on)
    {
        g.setColour (onColour.withAlpha (0.35f));
        g.fillRoundedRectangle (r.expanded (1.5f), 5.0f);
        g.setGradientFill (juce::ColourGradient (onColour.brighter (0.3f), 0, r.getY(),
                                                 onColour.darker (0.3f), 0, r.getBottom(), false));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff363a40), 0, r.getY(),
                                                 juce::Colour (0xff202327), 0, r.getBottom(), false));
    }
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (on ? 0.35f : 0.1f));
    g.drawRoundedRectangle (r.reduced (0.4f), 4.0f, 0.7f);
    g.setColour (on ? juce::Colours::white : caption);
    drawTracked (g, label, r, textHeight, 0.1f);
}

juce::Image powerButton()
{
    // Frame 0 is off and frame 1 is on, as in the other two-state buttons. The symbol sits 1 unit
    // low because its stroke reaches 1.25 r above the centre and the arc only r below; for r = 7
    // that is 8.75 against 7.
    return filmstrip (50, 51, 2, [] (juce::Graphics& g, int f) {
        const juce::Rectangle<float> r (9.0f, 6.0f, 32.0f, 32.0f);
        drawRoundButton (g, r, f == 1);
        drawPowerIcon (g, r.getCentre().translated (0.0f, 1.0f), 7.0f, f == 1 ? juce::Colours::white : caption, 1.8f);
    });
}

juce::Image onButton()
{
    return filmstrip (33, 28, 2, [] (juce::Graphics& g, int f) {
        const juce::Rectangle<float> r (8.0f, 3.0f, 17.0f, 17.0f);
        drawRoundButton (g, r, f == 1);
        drawPowerIcon (g, r.getCentre().translated (0.0f, 0.5f), 3.8f,
                       f == 1 ? juce::Colour (0xff8fe6e6) : caption.withAlpha (0.8f), 1.2f);
    });
}

juce::Image agcButton()
{
    return filmstrip (77, 51, 2, [] (juce::Graphics& g, int f) {
        const juce::Rectangle<float> r (6.0f, 9.0f, 65.0f, 26.0f);
        // The key comes before the small lamp, which would otherwise be covered by it. The caption
        // below is the same in both frames.
        drawKeyButton (g, r, f == 1, accent, "ACG", 11.0f);
        g.setColour (juce::Colour (f == 1 ? 0xffffd7c8 : 0xff3a3e44));
        g.fillEllipse (r.getX() + 7.0f, r.getCentreY() - 2.0f, 4.0f, 4.0f);
        g.setColour (caption);
        drawTracked (g, "AUTO GAIN", { 0.0f, 39.0f, 77.0f, 9.0f }, 6.5f, 0.2f);
    });
}

// One drawing for the solo and mute keys, which differ only in their letter and lit colour.
juce::Image letterButton (const juce::String& letter, juce::Colour onColour)
{
    return filmstrip (32, 47, 2, [letter, onColour] (juce::Graphics& g, int f) {
        drawKeyButton (g, { 5.0f, 6.0f, 21.0f, 21.0f }, f == 1, onColour, letter, 10.0f);
    });
}

juce::Image menuButton()
{
    return filmstrip (42, 46, 2, [] (juce::Graphics& g, int f) {
        const juce::Rectangle<float> r (6.0f, 8.0f, 30.0f, 30.0f);
        // The second frame adds a pale backdrop and brightens the bars; the bars stay in the same
        // place, so switching frames doesn't make them jump.
        if (f == 1)
        {
            g.setColour (juce::Colours::white.withAlpha (0.18f));
            g.fillRoundedRectangle (r, 5.0f);
        }
        g.setColour (juce::Colours::white.withAlpha (f == 1 ? 1.0f : 0.85f));
        // Bars centred on y = 17, 23 and 29; the 1.1 taken off is half their height.
        for (int i = -1; i <= 1; ++i)
            g.fillRoundedRectangle (juce::Rectangle<float> (r.getX() + 7.0f, r.getCentreY() + (float) i * 6.0f - 1.1f,
                                                            16.0f, 2.2f), 1.1f);
    });
}

juce::Image hardnessSelector()
{
    // Zones match the hot spots of the layout (picture pixels / 2).
    const juce::Rectangle<float> zones[] = { { 7.0f, 13.5f, 65.0f, 28.0f }, { 74.0f, 13.5f, 88.0f, 28.0f },
                                             { 166.0f, 13.5f, 65.0f, 28.0f } };
    const char* labels[] = { "SOFT", "MEDIUM", "HARD" };

    // The frame number is the index of the lit zone, so the order of zones, labels and frames must
    // agree. Capturing the local arrays by reference works because filmstrip calls the drawing
    // before it returns.
    return filmstrip (239, 47, 3, [&] (juce::Graphics& g, int f) {
        g.setColour (caption);
        drawTracked (g, "HARDNESS", { 0.0f, 1.0f, 239.0f, 10.0f }, 7.0f, 0.3f);
        drawWell (g, { 5.0f, 12.0f, 228.0f, 31.0f }, 5.0f);
        for (int z = 0; z < 3; ++z)
        {
            // Shrunk by 1.5 on each side so that the lit key keeps a dark rim inside the well.
            const auto r = zones[z].reduced (1.5f);
            const auto on = z == f;
            if (on)
            {
                g.setGradientFill (juce::ColourGradient (accent.brighter (0.25f), 0, r.getY(),
                                                         accent.darker (0.35f), 0, r.getBottom(), false));
                g.fillRoundedRectangle (r, 3.5f);
                g.setColour (juce::Colours::white.withAlpha (0.3f));
                g.drawRoundedRectangle (r.reduced (0.4f), 3.5f, 0.7f);
            }
            g.setColour (on ? juce::Colours::white : caption);
            drawTracked (g, labels[z], r, 9.0f, 0.2f);
        }
    });
}

juce::Image logo()
{
    // Drawn straight in pixels, with no doubling transform, so the coordinates here are not layout
    // units.
    juce::Image image (juce::Image::ARGB, 128, 128, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> r (6.0f, 6.0f, 116.0f, 116.0f);
    g.setColour (accent);
    g.fillEllipse (r);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawEllipse (r.reduced (6.0f), 2.0f);
    g.setColour (juce::Colours::white);
    drawTracked (g, "7RQ2", r, 30.0f, 0.05f);
    return image;
}
// The application icon of the installed product: an orb split in four bands on the product colour.
juce::Image appIcon()
{
    // All measures here are pixels of the finished 256 x 256 icon.
    constexpr float size = 256.0f;
    juce::Image image (juce::Image::ARGB, (int) size, (int) size, true);
    juce::Graphics g (image);
    const juce::Rectangle<float> tile (8.0f, 8.0f, size - 16.0f, size - 16.0f);
    g.setGradientFill (juce::ColourGradient (accent.brighter (0.25f), 0.0f, tile.getY(), accent.darker (0.35f), 0.0f, tile.getBottom(), false));
    g.fillRoundedRectangle (tile, 44.0f);

    // Four bands across the orb, brightest at the top.
    const auto orb = juce::Rectangle<float> (0.0f, 0.0f, 136.0f, 136.0f).withCentre ({ size / 2.0f, 112.0f });
    juce::Path circle;
    circle.addEllipse (orb);
    {
        // Limits the clip to this block. If the circle stayed as the clip, the ring and the name
        // below, which lie outside it, would not appear.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (circle);
        for (int band = 0; band < 4; ++band)
        {
            g.setColour (juce::Colours::white.withAlpha (0.95f - 0.2f * (float) band));
            // Each band is 136 / 4 = 34 high but filled for 31, which leaves a 3-pixel gap.
            // Opacity falls from 0.95 to 0.35 down the orb.
            g.fillRect (orb.withHeight (orb.getHeight() / 4.0f - 3.0f).translated (0.0f, (float) band * orb.getHeight() / 4.0f));
        }
    }
    g.setColour (juce::Colours::white);
    g.drawEllipse (orb.expanded (7.0f), 5.0f);
    drawTracked (g, "QORB", { tile.getX(), 190.0f, tile.getWidth(), 44.0f }, 40.0f, 0.12f);
    return image;
}

// A mock-up of the panel from the written pictures, with a few controls moved and lit,
// so the artwork can be judged as a whole.
juce::Image preview (const juce::File& dir)
{
    auto load = [&] (const char* name) { return juce::ImageFileFormat::loadFrom (dir.getChildFile (name)); };
    // Converted to ARGB in memory and then painted on directly; the background file itself isn't
    // changed.
    auto panel = load ("QORBBG.png").convertedToFormat (juce::Image::ARGB);
    juce::Graphics g (panel);

    // Copies one frame of a strip at its own size. Positions are layout units, doubled to pixels.
    // They are multiples of 0.5, so the cast to int loses nothing: 4.5 becomes 9. The frames
    // argument must equal the count the strip was made with, or the slice height is wrong.
    auto place = [&] (const juce::Image& strip, int frames, int frame, float x, float y) {
        const auto fh = strip.getHeight() / frames;
        g.drawImage (strip, (int) (x * 2), (int) (y * 2), strip.getWidth(), fh, 0, frame * fh, strip.getWidth(), fh);
    };

    const auto fader = load ("QORBFader.png"), meter = load ("QORBMeter.png");
    // Each row holds x, y and frame number, with frame 59 being a fader at the top.
    const float faders[][3] = { { 245.5f, 344, 20 }, { 38, 344, 35 }, { 134, 344.5f, 59 }, { 341.5f, 344, 59 },
                                { 453.5f, 344, 10 }, { 549.5f, 344, 45 }, { 660, 344, 0 }, { 756, 344, 59 },
                                { -5, 17, 42 }, { 799, 17, 42 } };
    // Frame 21 lights just the teal segments and frame 26 adds all the amber ones, so the two
    // meters show different ranges.
    place (meter, 30, 21, 4.5f, 7.5f);
    place (meter, 30, 26, 807.5f, 7.5f);
    for (auto& f : faders)
        place (fader, 60, (int) f[2], f[0], f[1]);

    place (load ("QORBSoftMediumHard.png"), 3, 1, 298, 266);
    place (load ("QORBPowerButton.png"), 2, 1, 781.5f, 269);
    place (load ("QORBAGC.png"), 2, 1, 713, 269);
    const auto on = load ("QORBOnButton.png"), solo = load ("QORBSButton.png"), mute = load ("QORBMButton.png");
    const float onX[] = { 169, 376.5f, 583.5f, 790.5f }, soloX[] = { 10, 217, 424, 630.5f }, muteX[] = { 34.5f, 241.5f, 448.5f, 655 };
    // Band 2 is switched off, band 1 soloed and band 3 muted, so both states of each button can be
    // seen side by side.
    for (int b = 0; b < 4; ++b)
    {
        place (on, 2, b == 2 ? 0 : 1, onX[b], 539);
        place (solo, 2, b == 1 ? 1 : 0, soloX[b], 535.5f);
        place (mute, 2, b == 3 ? 1 : 0, muteX[b], 535.5f);
    }
    return panel;
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-artwork RESOURCE_DIR [--preview OUT.png | --icon OUT.png]\n";
    // Passes on the two option names this program accepts. A result of zero or more is the exit
    // code, and a negative one continues.
    if (const auto status = qorbtools::checkArguments (argc, argv, usage, { "--preview", "--icon" }); status >= 0)
        return status;
    // Left empty unless there are exactly three arguments after the program name's slot, so
    // argv[2] is read only when it exists.
    const auto option = argc == 4 ? juce::String (argv[2]) : juce::String();
    if (argc != 2 && ! (argc == 4 && (option == "--preview" || option == "--icon")))
    {
        std::fputs (usage, stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    juce::MemoryBlock fontData;
    // Checked before any picture is saved, so a missing font ends the run without touching
    // existing artwork. The icon needs it too, which is why RESOURCE_DIR is required even with
    // --icon.
    if (! dir.getChildFile ("fonts/MontserratMedium.ttf").loadFileAsData (fontData))
    {
        std::fprintf (stderr, "missing fonts/MontserratMedium.ttf in %s\n", argv[1]);
        return 1;
    }
    // Must come before the first drawing call; text drawn earlier would use the fallback font.
    typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

    // Returns before the panel pictures, so asking for the icon doesn't rewrite them.
    if (option == "--icon")
    {
        const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
        save (appIcon(), out.getParentDirectory(), out.getFileName());
        return 0;
    }

    save (agcButton(), dir, "QORBAGC.png");
    save (background(), dir, "QORBBG.png");
    // The 60 frames belong with the 59 in drawFaderCap and the 60 in the preview; change them
    // together.
    save (filmstrip (40, 153, 60, [] (juce::Graphics& g, int f) { drawFaderCap (g, f); }), dir, "QORBFader.png");
    save (letterButton ("M", accent), dir, "QORBMButton.png");
    save (menuButton(), dir, "QORBMenuButton.png");
    // 30 frames are the 29 segments plus the dark state.
    save (filmstrip (35, 250, 30, [] (juce::Graphics& g, int f) { drawMeter (g, f); }), dir, "QORBMeter.png");
    save (onButton(), dir, "QORBOnButton.png");
    save (powerButton(), dir, "QORBPowerButton.png");
    save (letterButton ("S", juce::Colour (0xffd9a441)), dir, "QORBSButton.png");
    save (hardnessSelector(), dir, "QORBSoftMediumHard.png");
    save (logo(), dir, "logo7rq2.png");

    // Only --preview can get here with four arguments, as --icon has already returned. It has to
    // follow the saves above, since the preview loads those files.
    if (argc == 4)
    {
        const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
        save (preview (dir), out.getParentDirectory(), out.getFileName());
    }
    return 0;
}
