// qorb-curves: draws, for the manual, what each saturation mode does, computed with the product's
// own shaper: its transfer curve at three drive settings (each scaled to its own peak, its level
// change written beside it), or for the limiters their answer to a tone burst and for the
// digital modes a close-up of their steps; and the harmonics it adds to a 1 kHz sine. One PNG
// per mode, and modes.md: the manual's measured tables of every mode. Run: qorb-curves OUT_FOLDER
#include <cmath>
#include <cstdio>

#include <FontData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/QORBSaturation.h"
#include "dsp/SaturationModes.h"
#include "plugin/EmbeddedDocuments.h"
#include "../../lib/Usage.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int hardCurve = 2; // "Hard": the drive knob acts linearly, so its three settings differ most
const float drives[] = { 0.0f, 0.5f, 1.0f };
const juce::Colour driveColours[] = { juce::Colour (0xff7fb3d5), juce::Colour (0xffe8c268), juce::Colour (0xffae4b46) };
const juce::Colour ink (0xff2b2f33), grid (0xffdfe2e6), faint (0xff6b737b);

juce::Typeface::Ptr typeface;
juce::Font font (float height) { return juce::Font (typeface).withHeight (height); }

QORBSaturation shaperFor (int mode, float drive)
{
    QORBSaturation s;
    s.reset ((float) rate);
    s.setMode (mode);
    s.setCurve (hardCurve);
    s.setDriveAmount (drive);
    s.setMix (1.0f);
    s.setBandOn (true);
    s.skipRamps();
    return s;
}

/** One cycle of a full-scale 400 Hz sine through the shaper once it has settled: output against
    input. High enough that the DC blockers barely turn the curve into a loop; modes with more
    memory (the limiters' envelopes) show it as they play. */
std::vector<juce::Point<float>> transferCurve (int mode, float drive)
{
    auto s = shaperFor (mode, drive);
    constexpr int period = (int) (rate / 400.0);
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < period * 200; ++i)
    {
        const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / period);
        const auto y = s.process (x);
        if (i >= period * 199)
            points.push_back ({ x, y });
    }
    return points;
}

/** RMS level change, in dB, of a full-scale 400 Hz sine through the mode once settled. */
float levelChange (int mode, float drive)
{
    auto s = shaperFor (mode, drive);
    constexpr int period = (int) (rate / 400.0);
    double in = 0.0, out = 0.0;
    for (int i = 0; i < period * 200; ++i)
    {
        const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / period);
        const auto y = s.process (x);
        if (i >= period * 100)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }
    return (float) (10.0 * std::log10 (juce::jmax (1.0e-24, out / in)));
}

/** A slow sine of 0.1 through the mode: the steps a digital mode rounds small signals to. */
std::vector<juce::Point<float>> closeUp (int mode, float drive)
{
    auto s = shaperFor (mode, drive);
    constexpr int period = (int) (rate / 100.0);
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < period * 60; ++i)
    {
        const auto x = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / period);
        const auto y = s.process (x);
        if (i >= period * 59)
            points.push_back ({ x, y });
    }
    return points;
}

/** A limiter's answer to a tone burst: a 1 kHz sine at -20 dBFS, 0 dBFS from 100 ms to 250 ms,
    then -20 dBFS again; the input's and the output's peak level per millisecond (dBFS), and
    how long the output takes to come within 0.5 dB of where it settles after each step. */
struct Burst
{
    std::vector<float> input, output;
    float attackMs = 0.0f, releaseMs = 0.0f;
};

Burst toneBurst (int mode, float drive)
{
    auto s = shaperFor (mode, drive);
    constexpr int perMs = (int) (rate / 1000.0), lengthMs = 500, upMs = 100, downMs = 250;
    for (int i = 0; i < perMs * 500; ++i) // settled on the quiet tone
        s.process (0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 48.0));
    Burst b;
    for (int ms = 0; ms < lengthMs; ++ms)
    {
        const auto amplitude = ms >= upMs && ms < downMs ? 1.0f : 0.1f;
        float peakIn = 0.0f, peakOut = 0.0f;
        for (int i = 0; i < perMs; ++i)
        {
            const auto n = ms * perMs + i;
            const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * n / 48.0);
            peakIn = juce::jmax (peakIn, std::abs (x));
            peakOut = juce::jmax (peakOut, std::abs (s.process (x)));
        }
        b.input.push_back (juce::Decibels::gainToDecibels (peakIn, -120.0f));
        b.output.push_back (juce::Decibels::gainToDecibels (peakOut, -120.0f));
    }
    const auto settle = [&b] (int from, int to)
    {
        const auto final = b.output[(size_t) to - 1];
        int last = from;
        for (int ms = from; ms < to; ++ms)
            if (std::abs (b.output[(size_t) ms] - final) > 0.5f)
                last = ms + 1;
        return (float) (last - from);
    };
    b.attackMs = settle (upMs, downMs);
    b.releaseMs = settle (downMs, lengthMs);
    return b;
}

/** Levels of the first harmonics of a 1 kHz sine at -6 dBFS, relative to the fundamental (dB).
    With 48 samples a cycle, whatever folds back from above half the sample rate lands on a
    harmonic too. */
std::vector<float> harmonics (int mode, float drive, int count)
{
    auto s = shaperFor (mode, drive);
    constexpr int period = 48, cycles = 200;
    std::vector<float> out ((size_t) period * cycles);
    for (int i = 0; i < period * 100; ++i) // settle
        s.process (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / period));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = s.process (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) i / period));

    std::vector<double> amplitude;
    for (int h = 1; h <= count; ++h)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * h * (double) i / period;
            re += out[i] * std::cos (phase);
            im += out[i] * std::sin (phase);
        }
        amplitude.push_back (std::sqrt (re * re + im * im));
    }
    std::vector<float> levels;
    for (const auto a : amplitude)
        levels.push_back ((float) juce::jmax (-120.0, 20.0 * std::log10 (juce::jmax (1.0e-12, a / amplitude[0]))));
    return levels;
}

/** The mean an asymmetric, zero-mean bass line (55 Hz and its octave) leaves at the output, in
    dBFS, at full drive once settled. */
float dcOffset (int mode)
{
    auto s = shaperFor (mode, 1.0f);
    const auto w = 2.0 * juce::MathConstants<double>::pi * 55.0 / rate;
    double sum = 0.0;
    const int length = (int) rate * 2;
    for (int i = 0; i < length; ++i)
    {
        const auto x = (float) (0.5 * std::sin (w * i) + 0.25 * std::cos (2.0 * w * i));
        const auto y = s.process (x);
        if (i >= length / 2)
            sum += y;
    }
    return juce::Decibels::gainToDecibels ((float) std::abs (sum / (length / 2)), -200.0f);
}

juce::String decibels (float value, int decimals = 1)
{
    if (value <= -100.0f)
        return "< -100";
    const auto rounded = decimals == 0 ? juce::String (juce::roundToInt (value)) : juce::String (value, decimals);
    return (rounded.getDoubleValue() > 0.0 ? "+" : "") + rounded;
}

/** The manual's tables of the modes, measured here: markdown, the same bytes on every run. */
juce::String measuredTables (const juce::StringArray& names)
{
    juce::String text;
    text << "Measured by `qorb-curves` on one band (Hardness at Hard, 48 kHz, no oversampling).\n\n"
         << "**Harmonics** of a 1 kHz sine at -6 dBFS, against what is left of the sine's own frequency (dB; a "
         << "folding or rectifying mode can all but cancel it, and its harmonics then read far above 0 dB):\n\n"
         << "| mode | drive 25 %: 2nd | 3rd | 4th | 5th | drive 75 %: 2nd | 3rd | 4th | 5th |\n"
         << "|---|---|---|---|---|---|---|---|---|\n";
    for (int mode = 0; mode < names.size(); ++mode)
    {
        text << "| " << names[mode];
        for (const auto drive : { 0.25f, 0.75f })
        {
            const auto levels = harmonics (mode, drive, 5);
            for (size_t h = 1; h < 5; ++h)
                text << " | " << decibels (levels[h], 0);
        }
        text << " |\n";
    }
    text << "\n**Level and offset.** The RMS level change of a full-scale 400 Hz sine at drive 0, 50 and 100 %; "
         << "the offset (mean) an asymmetric bass line (55 Hz with its octave, zero mean) keeps at full drive; and for "
         << "the limiters, how long their output takes to settle within 0.5 dB after the tone burst of their pictures "
         << "steps up (attack) and down (release), at drive 0 %:\n\n"
         << "| mode | level, drive 0 % | 50 % | 100 % | offset (dBFS) | attack | release |\n"
         << "|---|---|---|---|---|---|---|\n";
    for (int mode = 0; mode < names.size(); ++mode)
    {
        text << "| " << names[mode];
        for (const auto drive : drives)
            text << " | " << decibels (levelChange (mode, drive)) << " dB";
        text << " | " << decibels (dcOffset (mode), 0);
        if (qorbmodes::familyOf (mode) == qorbmodes::Family::envelopeLimiter)
        {
            const auto burst = toneBurst (mode, 0.0f);
            text << " | " << juce::roundToInt (burst.attackMs) << " ms | " << juce::roundToInt (burst.releaseMs) << " ms ";
        }
        else
        {
            text << " | | ";
        }
        text << "|\n";
    }
    return text;
}

void drawTicks (juce::Graphics& g, juce::Rectangle<float> plot, float low, float high, float step, bool vertical, const juce::String& unit = {})
{
    g.setFont (font (13.0f));
    for (auto v = low; v <= high + step * 0.01f; v += step)
    {
        const auto t = (v - low) / (high - low);
        const auto decimals = step < 0.1f - 1.0e-4f ? 2 : std::abs (step - std::round (step)) > 1.0e-3f ? 1 : 0;
        const auto label = juce::String (std::abs (v) < step * 1.0e-3f ? 0.0f : v, decimals) + unit;
        g.setColour (grid);
        if (vertical)
        {
            const auto y = plot.getBottom() - t * plot.getHeight();
            g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
            g.setColour (faint);
            g.drawText (label, juce::Rectangle<float> (plot.getX() - 52.0f, y - 8.0f, 46.0f, 16.0f), juce::Justification::centredRight);
        }
        else
        {
            const auto x = plot.getX() + t * plot.getWidth();
            g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
            g.setColour (faint);
            g.drawText (label, juce::Rectangle<float> (x - 30.0f, plot.getBottom() + 6.0f, 60.0f, 16.0f), juce::Justification::centred);
        }
    }
}

void drawAxisTitles (juce::Graphics& g, juce::Rectangle<float> plot, const juce::String& title, const juce::String& xTitle, const juce::String& yTitle)
{
    g.setColour (ink);
    g.setFont (font (17.0f));
    g.drawText (title, plot.withY (plot.getY() - 34.0f).withHeight (22.0f), juce::Justification::centredLeft);
    g.setFont (font (14.0f));
    g.drawText (xTitle, juce::Rectangle<float> (plot.getX(), plot.getBottom() + 26.0f, plot.getWidth(), 18.0f), juce::Justification::centred);
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, plot.getX() - 66.0f, plot.getCentreY()));
    g.drawText (yTitle, juce::Rectangle<float> (plot.getX() - 66.0f - plot.getHeight() / 2.0f, plot.getCentreY() - 9.0f, plot.getHeight(), 18.0f),
                juce::Justification::centred);
}

juce::Image drawMode (int mode, const juce::String& name)
{
    constexpr int scale = 2; // drawn at twice the size, for sharp text on high-density screens
    juce::Image image (juce::Image::RGB, 1100 * scale, 440 * scale, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    g.fillAll (juce::Colours::white);

    g.setColour (ink);
    g.setFont (font (22.0f));
    g.drawText ("Mode " + juce::String (mode + 1) + ": " + name, juce::Rectangle<float> (24.0f, 14.0f, 700.0f, 30.0f),
                juce::Justification::centredLeft);

    const auto family = qorbmodes::familyOf (mode);
    const juce::Rectangle<float> curvePlot (100.0f, 90.0f, 380.0f, 280.0f);
    const auto strokeCurve = [&g, &curvePlot] (const std::vector<juce::Point<float>>& points, juce::Range<float> xs, juce::Range<float> ys,
                                               juce::Colour colour)
    {
        juce::Path path;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto& p = points[i];
            const juce::Point<float> at (curvePlot.getX() + (p.x - xs.getStart()) / xs.getLength() * curvePlot.getWidth(),
                                         curvePlot.getBottom() - (ys.clipValue (p.y) - ys.getStart()) / ys.getLength() * curvePlot.getHeight());
            i == 0 ? path.startNewSubPath (at) : path.lineTo (at);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    const auto legend = [&g] (size_t row, juce::Colour colour, const juce::String& text)
    {
        const auto y = 92.0f + (float) row * 22.0f;
        g.setColour (colour);
        g.fillRoundedRectangle (juce::Rectangle<float> (500.0f, y + 5.0f, 22.0f, 6.0f), 2.0f);
        g.setColour (ink);
        g.setFont (font (14.0f));
        g.drawText (text, juce::Rectangle<float> (528.0f, y - 2.0f, 170.0f, 20.0f), juce::Justification::centredLeft);
    };
    juce::String notes = "Power: Hard\n48 kHz, no oversampling";

    if (family == qorbmodes::Family::envelopeLimiter)
    {
        // A static curve cannot show a limiter: its gain follows the level over time.
        const auto burst = toneBurst (mode, 0.0f);
        const auto length = (float) burst.input.size();
        std::vector<juce::Point<float>> in, out;
        for (size_t ms = 0; ms < burst.input.size(); ++ms)
        {
            in.push_back ({ (float) ms, burst.input[ms] });
            out.push_back ({ (float) ms, burst.output[ms] });
        }
        drawTicks (g, curvePlot, 0.0f, length, 100.0f, false, " ms");
        drawTicks (g, curvePlot, -40.0f, 10.0f, 10.0f, true, " dB");
        drawAxisTitles (g, curvePlot, "Tone burst (1 kHz, -20 / 0 / -20 dBFS)", "time", "peak level (dBFS)");
        strokeCurve (in, { 0.0f, length }, { -40.0f, 10.0f }, faint.withAlpha (0.7f));
        strokeCurve (out, { 0.0f, length }, { -40.0f, 10.0f }, driveColours[1]);
        legend (0, faint.withAlpha (0.7f), "input");
        legend (1, driveColours[1], "output, drive 0 %");
        notes = "settles within 0.5 dB:\nattack " + juce::String (juce::roundToInt (burst.attackMs)) + " ms, release "
                + juce::String (juce::roundToInt (burst.releaseMs)) + " ms\n" + notes;
    }
    else
    {
        const auto steps = family == qorbmodes::Family::quantiser;
        const auto xs = steps ? juce::Range<float> (-0.1f, 0.1f) : juce::Range<float> (-1.0f, 1.0f);
        // Each curve scaled to its own peak: the shape, which a mode's output trim would otherwise
        // hide; the level each drive gives is written beside it.
        for (size_t c = 0; c < std::size (drives); ++c)
        {
            auto points = steps ? closeUp (mode, drives[c]) : transferCurve (mode, drives[c]);
            float peak = 0.0f;
            for (const auto& p : points)
                peak = juce::jmax (peak, std::abs (p.y));
            if (! steps && peak > 0.0f)
                for (auto& p : points)
                    p.y /= peak;
            strokeCurve (points, xs, steps ? xs : juce::Range<float> (-1.0f, 1.0f), driveColours[c]);
            const auto change = levelChange (mode, drives[c]);
            legend (c, driveColours[c], "drive " + juce::String (juce::roundToInt (drives[c] * 100.0f)) + " %: "
                                            + (change >= 0.0f ? "+" : "") + juce::String (change, 1) + " dB");
        }
        drawTicks (g, curvePlot, xs.getStart(), xs.getEnd(), xs.getLength() / 4.0f, false);
        drawTicks (g, curvePlot, xs.getStart(), xs.getEnd(), xs.getLength() / 4.0f, true);
        drawAxisTitles (g, curvePlot, steps ? "Close-up: a 100 Hz sine of 0.1" : "Transfer curve (400 Hz, full scale)", "input",
                        steps ? "output" : "output, scaled to its peak");
        notes = "beside each drive: its level\nchange (RMS, full-scale\n400 Hz sine)\n" + notes;
    }
    g.setColour (ink.withAlpha (0.6f));
    g.drawRect (curvePlot, 1.0f);
    g.setColour (faint);
    g.setFont (font (12.0f));
    g.drawFittedText (notes, juce::Rectangle<int> (500, 164, 190, 80), juce::Justification::topLeft, 5);

    // Harmonics.
    constexpr int count = 15;
    const auto levels = harmonics (mode, 0.5f, count);
    const juce::Rectangle<float> barPlot (720.0f, 90.0f, 350.0f, 280.0f);
    // Harmonics louder than the fundamental (a folding or rectifying mode) stay inside the plot.
    auto top = 0.0f;
    for (const auto level : levels)
        top = juce::jmax (top, std::ceil (level / 20.0f) * 20.0f);
    const auto bottom = top - 100.0f;
    drawTicks (g, barPlot, bottom, top, 20.0f, true, " dB");
    drawAxisTitles (g, barPlot, "Harmonics of 1 kHz at -6 dBFS (drive 50 %)", "harmonic", "level against the fundamental");
    const auto slot = barPlot.getWidth() / count;
    g.setFont (font (12.0f));
    for (int h = 0; h < count; ++h)
    {
        const auto height = juce::jlimit (0.0f, 1.0f, (levels[(size_t) h] - bottom) / 100.0f) * barPlot.getHeight();
        const juce::Rectangle<float> bar (barPlot.getX() + slot * (float) h + slot * 0.2f, barPlot.getBottom() - height, slot * 0.6f, height);
        g.setColour (h == 0 ? faint : driveColours[1].darker (0.2f));
        g.fillRect (bar);
        g.setColour (faint);
        g.drawText (juce::String (h + 1), juce::Rectangle<float> (barPlot.getX() + slot * (float) h, barPlot.getBottom() + 6.0f, slot, 16.0f),
                    juce::Justification::centred);
    }
    g.setColour (ink.withAlpha (0.6f));
    g.drawRect (barPlot, 1.0f);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usage = "usage: qorb-curves OUT_FOLDER\nDraws a picture of every mode into OUT_FOLDER.\n";
    if (const auto status = qorbtools::checkArguments (argc, argv, usage); status >= 0)
        return status;
    if (argc != 2)
    {
        std::fputs (usage, stderr);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI init;
    typeface = juce::Typeface::createSystemTypefaceFor (fontData::MontserratMedium_ttf, fontData::MontserratMedium_ttfSize);

    // The names hosts show, from the parameter document.
    juce::StringArray names;
    if (const auto document = juce::parseXML (juce::String (pluginParameterXML)))
        if (const auto* mode = document->getChildByAttribute ("id", "mode1"))
            names = juce::StringArray::fromTokens (mode->getStringAttribute ("labels"), ";", "");
    if (names.size() != qorbmodes::count)
    {
        std::fprintf (stderr, "qorb-curves: the parameter document names %d modes\n", names.size());
        return 1;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    for (int mode = 0; mode < names.size(); ++mode)
    {
        const auto file = folder.getChildFile (juce::String (mode + 1).paddedLeft ('0', 2) + "-"
                                               + names[mode].toLowerCase().replaceCharacter (' ', '-') + ".png");
        juce::MemoryOutputStream png;
        if (! juce::PNGImageFormat().writeImageToStream (drawMode (mode, names[mode]), png) || ! file.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::fprintf (stderr, "qorb-curves: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%s\n", file.getFullPathName().toRawUTF8());
    }

    // The manual's measured tables, to be copied between its markers as they are.
    const auto tables = folder.getChildFile ("modes.md");
    if (! tables.replaceWithText (measuredTables (names), false, false, "\n"))
    {
        std::fprintf (stderr, "qorb-curves: cannot write %s\n", tables.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s\n", tables.getFullPathName().toRawUTF8());
    return 0;
}
