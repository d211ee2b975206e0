/*
 * Checks the embedded resources against independent evidence: the lookup table against the files
 * in the source tree, the pictures against expected sizes and brightness, the two XML documents
 * against the compiled texts, and the calibration noise against the full recording and the tool
 * that generates it. Most tests loop over a table of expected values and use SCOPED_TRACE to name
 * the entry that failed. The picture tests cut a filmstrip apart with frameOf and reduce a frame
 * to one number with light, so frames can be compared by brightness. No test leaves state for
 * another, so they run in any order.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>
#include <TestData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "gui/Resources.h"
#include "plugin/EmbeddedDocuments.h"

namespace
{
// Comes from a macro the build has to define as a string. The files below it are read while the
// test runs, so the source tree must still be there.
const juce::File sourceDir (QORB_SOURCE_DIR);

TEST (ResourceTable, HoldsTheThirteenResourcesInOrder)
{
    // The order matters: entry i is compared with entry i of the generated list.
    const char* names[] = { "QORBAGC_png", "QORBBG_png", "QORBFader_png", "QORBMButton_png", "QORBMenuButton_png",
                            "QORBMeter_png", "QORBOnButton_png", "QORBPowerButton_png", "QORBSButton_png",
                            "QORBSoftMediumHard_png", "pink_wav", "GUI_xml", "Parameters_xml" };
    // An assertion rather than an expectation, because the loop would index past the end of a
    // shorter list.
    ASSERT_EQ (BinaryData::namedResourceListSize, 13);

    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_STREQ (BinaryData::namedResourceList[i], names[i]);
        // Turns a resource name back into its file name, "QORBBG_png" into "QORBBG.png". Every
        // underscore is replaced, so this holds only while no file name contains one itself.
        auto fileName = juce::String (names[i]).replace ("_", ".");
        EXPECT_EQ (juce::String (BinaryData::originalFilenames[i]), fileName);
        EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename (names[i])), fileName);

        // The embedded bytes are the committed file's bytes.
        int size = -1;
        // The size comes back through the reference; the block compared below needs it, as the
        // bytes carry no length of their own.
        const auto* data = BinaryData::getNamedResource (names[i], size);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (sourceDir.getChildFile ("resources").getChildFile (fileName).loadFileAsData (onDisk));
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (juce::MemoryBlock (data, (size_t) size), onDisk);
    }
}

TEST (ResourceTable, LookupsByResourceNameAndFileName)
{
    int size = -1;
    EXPECT_NE (BinaryData::getNamedResource ("pink_wav", size), nullptr);
    EXPECT_EQ (size, 1504);
    EXPECT_EQ (BinaryData::pink_wavSize, 1504);

    // A file name, an empty name, a name without its suffix and one in the wrong case: the lookup
    // accepts nothing but the exact resource name.
    for (const char* unknown : { "pink.wav", "", "QORBBG", "qorbbg_png" })
    {
        // Set to -1 again each time, so that the 0 expected below proves the failed lookup wrote
        // the size.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (unknown, size), nullptr) << unknown;
        EXPECT_EQ (size, 0) << unknown;
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (unknown), nullptr) << unknown;
    }
    size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    // This type is given the file name with its dot, where getNamedResource wants the underscore.
    // Comparing pointers shows that it refers to the embedded array and not to a copy.
    const IronvaleGUI::Resources::BinaryRawData pink ("pink.wav");
    EXPECT_EQ (pink.data, BinaryData::pink_wav);
    EXPECT_EQ (pink.size, 1504);
    const IronvaleGUI::Resources::BinaryRawData missing ("PINK.wav");
    EXPECT_EQ (missing.data, nullptr);
    EXPECT_EQ (missing.size, 0);
}

TEST (ResourceTable, FetchImageMatchesExactFileNamesOnly)
{
    using IronvaleGUI::Resources::fetchImage;
    const auto fader = fetchImage ("QORBFader.png", "NONE");
    ASSERT_TRUE (fader.isValid());
    EXPECT_EQ (fader.getWidth(), 80);
    // 60 frames of 306 pixels each, stacked from top to bottom.
    EXPECT_EQ (fader.getHeight(), 18360);

    EXPECT_FALSE (fetchImage ("qorbfader.png", "NONE").isValid());
    // This resource exists but is no picture, so finding the name is not enough for a valid image.
    EXPECT_FALSE (fetchImage ("pink.wav", "NONE").isValid());
    EXPECT_FALSE (fetchImage ("Missing.png", "NONE").isValid());

    // A folder prefix is only stripped from names with an at sign, and only with an image path.
    EXPECT_TRUE (fetchImage ("/skins/user@host/QORBBG.png", "NONE").isValid());
    EXPECT_EQ (fetchImage ("/skins/user@host/QORBBG.png", "NONE").getWidth(), 1668);
    // This line and the next each lack one of the two conditions: here the image path is empty,
    // there the name has no at sign.
    EXPECT_FALSE (fetchImage ("/skins/user@host/QORBBG.png", "").isValid());
    EXPECT_FALSE (fetchImage ("/skins/user/QORBBG.png", "NONE").isValid());
}

// Pixel sizes, colour types and frame layouts that the widgets rely on.
struct Picture
{
    const char* file;
    // Size of the whole strip in pixels, not of one frame. The height must be a multiple of
    // frames: 204 with 2 frames gives 102 each.
    int width, height, frames;
    // True when the PNG itself is stored with an alpha channel, which is read from its header and
    // not from the decoded image.
    bool alpha;
};

const Picture pictures[] = {
    { "QORBAGC.png", 154, 204, 2, true },        { "QORBBG.png", 1668, 1156, 1, false },
    { "QORBFader.png", 80, 18360, 60, true },    { "QORBMButton.png", 64, 188, 2, true },
    { "QORBMenuButton.png", 84, 184, 2, true },  { "QORBMeter.png", 70, 15000, 30, true },
    { "QORBOnButton.png", 66, 112, 2, true },    { "QORBPowerButton.png", 100, 204, 2, true },
    { "QORBSButton.png", 64, 188, 2, true },     { "QORBSoftMediumHard.png", 478, 282, 3, true },
};

// Cuts one frame out of a vertical strip. For the meter, 15000 / 30 gives 500 rows, so frame 29
// starts at row 14500. The result refers to the strip's pixels without copying them, and index
// must stay below frames.
juce::Image frameOf (const juce::Image& strip, int frames, int index)
{
    const auto h = strip.getHeight() / frames;
    return strip.getClippedImage ({ 0, index * h, strip.getWidth(), h });
}

// Sum of luminance times opacity: how much visible light a frame carries.
double light (const juce::Image& image)
{
    double sum = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            // The colour comes back without its opacity multiplied in, so the next line weighs it:
            // a white pixel at half opacity adds about 0.5.
            const auto c = data.getPixelColour (x, y);
            sum += c.getPerceivedBrightness() * c.getFloatAlpha();
        }
    // Dividing by the pixel count makes this a mean between 0 and 1, so areas of different size
    // can be compared, as the hardness zones 130 and 176 pixels wide are. The image must not be
    // empty.
    return sum / (data.width * data.height);
}

TEST (Artwork, PicturesHaveTheirSizesColourTypesAndFrames)
{
    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.file);
        const auto image = IronvaleGUI::Resources::fetchImage (p.file, "NONE");
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        // frameOf divides in whole numbers; with a remainder, the frames would drift away from
        // their true rows.
        EXPECT_EQ (image.getHeight() % p.frames, 0);

        // The PNG header says RGB (type 2) or RGBA (type 6).
        int size = 0;
        // The temporary string lives until the whole expression ends, so its raw pointer stays
        // valid during the lookup.
        const auto* bytes = reinterpret_cast<const unsigned char*> (
            BinaryData::getNamedResource (juce::String (p.file).replace (".", "_").toRawUTF8(), size));
        // Guards the read of byte 25; a failed lookup reports size 0 and stops here as well.
        ASSERT_GT (size, 26);
        // The colour type follows 8 signature bytes, 4 of chunk length, 4 of chunk type, 4 of
        // width, 4 of height and 1 of bit depth, which puts it at offset 25.
        EXPECT_EQ (bytes[25], p.alpha ? 6 : 2);

        // Every frame of a filmstrip shows something different from its neighbour.
        for (int f = 1; f < p.frames; ++f)
            EXPECT_NE (light (frameOf (image, p.frames, f)), light (frameOf (image, p.frames, f - 1))) << "frame " << f;
    }
}

TEST (Artwork, OnStatesAndMetersLightUp)
{
    for (auto file : { "QORBAGC.png", "QORBMButton.png", "QORBSButton.png", "QORBOnButton.png", "QORBPowerButton.png",
                       "QORBMenuButton.png" })
    {
        const auto image = IronvaleGUI::Resources::fetchImage (file, "NONE");
        // Frame 0 is the off state and frame 1 the on state, which must be more than 30 percent
        // brighter.
        EXPECT_GT (light (frameOf (image, 2, 1)), 1.3 * light (frameOf (image, 2, 0))) << file;
    }

    // Neighbours may be equal here, but the test above demands that they differ, so between them
    // the two tests require each meter frame to be brighter than the one before.
    const auto meter = IronvaleGUI::Resources::fetchImage ("QORBMeter.png", "NONE");
    for (int f = 1; f < 30; ++f)
        EXPECT_GE (light (frameOf (meter, 30, f)), light (frameOf (meter, 30, f - 1))) << "meter frame " << f;
    EXPECT_GT (light (frameOf (meter, 30, 29)), 3.0 * light (frameOf (meter, 30, 0)));

    // The selected zone of the hardness selector is the lit one.
    const auto hardness = IronvaleGUI::Resources::fetchImage ("QORBSoftMediumHard.png", "NONE");
    // Left, top, width and height within one frame, which is 282 / 3 = 94 rows high. Zone f is the
    // one that frame f shows as selected.
    const juce::Rectangle<int> zones[] = { { 14, 27, 130, 56 }, { 148, 27, 176, 56 }, { 332, 27, 130, 56 } };
    for (int f = 0; f < 3; ++f)
        for (int z = 0; z < 3; ++z)
            if (z != f)
            {
                EXPECT_GT (light (frameOf (hardness, 3, f).getClippedImage (zones[f])),
                           2.0 * light (frameOf (hardness, 3, f).getClippedImage (zones[z])))
                    << "frame " << f << " zone " << z;
            }
}

// Decodes the whole resource as UTF-8. The raw string wrapper and the CR LF line ends are still in
// the result; the caller strips them.
juce::String unwrap (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return juce::String::fromUTF8 (data, size);
}

TEST (Documents, ResourceCopiesAreTheCompiledTextsInARawStringWrapper)
{
    for (auto [resource, compiled] : { std::pair<const char*, const char*> { "GUI_xml", pluginGUIXML },
                                       { "Parameters_xml", pluginParameterXML } })
    {
        SCOPED_TRACE (resource);
        const auto text = unwrap (resource);
        EXPECT_TRUE (text.startsWith ("R\"=====("));
        EXPECT_TRUE (text.endsWith (")=====\"\r\n"));
        EXPECT_EQ (text.removeCharacters ("\r").length() + text.retainCharacters ("\r").length(), text.length());
        // With each CR LF pair removed, a line feed that is left over must have stood without its
        // carriage return.
        EXPECT_EQ (text.replace ("\r\n", "").containsChar ('\n'), false) << "every line ends in CR LF";

        // Reduces the resource to what the compiled constant holds. Cutting at the last closing
        // delimiter also drops the CR LF behind it, and the remaining line ends become plain line
        // feeds as in the compiled text.
        const auto inner = text.fromFirstOccurrenceOf ("R\"=====(", false, false)
                               .upToLastOccurrenceOf (")=====\"", false, false)
                               .replace ("\r\n", "\n");
        EXPECT_EQ (inner, juce::String (compiled));
    }
    EXPECT_TRUE (juce::String (pluginGUIXML).startsWith ("\n\n\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST (Documents, LayoutDescribesThePanel)
{
    const auto xml = juce::parseXML (juce::String (pluginGUIXML));
    // parseXML returns null for malformed text, and everything below dereferences the result.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Components");
    EXPECT_EQ (xml->getNumChildElements(), 32);

    auto* background = xml->getFirstChildElement();
    EXPECT_EQ (background->getTagName(), "background");
    // The layout is half the pixel size of QORBBG.png: 1668 / 2 = 834 and 1156 / 2 = 578.
    EXPECT_EQ (background->getStringAttribute ("w").getFloatValue(), 834.0f);
    EXPECT_EQ (background->getStringAttribute ("h").getFloatValue(), 578.0f);

    std::map<juce::String, int> kinds;
    juce::StringArray ids;
    for (auto* e : xml->getChildIterator())
    {
        ++kinds[e->getTagName()];
        ids.add (e->getStringAttribute ("id"));
        // An element without this attribute yields an empty string and is skipped.
        const auto image = e->getStringAttribute ("image");
        if (image.isNotEmpty())
        {
            EXPECT_TRUE (IronvaleGUI::Resources::fetchImage (image, "NONE").isValid()) << image;
        }
    }
    // These five counts add up to 31, and the background makes 32, the number of children expected
    // above. An element of another kind would therefore break one of the counts.
    EXPECT_EQ (kinds["knob"], 10);
    EXPECT_EQ (kinds["vu"], 2);
    EXPECT_EQ (kinds["toggle"], 14);
    EXPECT_EQ (kinds["hotspot"], 1);
    EXPECT_EQ (kinds["combo"], 4);

    // Every control names a parameter of the parameter document.
    const auto params = juce::parseXML (juce::String (pluginParameterXML));
    juce::StringArray paramIds;
    for (auto* p : params->getChildWithTagNameIterator ("parameter"))
        paramIds.add (p->getStringAttribute ("id"));
    // The three ids left out have no counterpart among the parameters. Any other id must be found,
    // including the empty one that a missing attribute would give.
    for (const auto& id : ids)
        if (id != "FXPanel" && id != "inmeter" && id != "outmeter")
        {
            EXPECT_TRUE (paramIds.contains (id)) << id;
        }
}

// The plug-ins embed the opening of the calibration recording, the 256 samples a calibration pass
// plays, in the recording's own format; the tests keep the whole recording.
TEST (CalibrationNoise, FormatAndLevelOfTheEmbeddedOpeningAndTheRecording)
{
    struct Case { const char* name; const void* data; int size; juce::int64 frames; };
    const Case cases[] = { { "embedded", BinaryData::pink_wav, BinaryData::pink_wavSize, 256 },
                           { "recording", TestData::pink_recording_wav, TestData::pink_recording_wavSize, 749700 } };
    // Filled one entry per pass and compared after the loop, so both files must have been read by
    // then.
    std::vector<float> openings[2];
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& [name, data, size, frames] = cases[c];
        SCOPED_TRACE (name);
        juce::WavAudioFormat wav;
        // The stream reads the array in place, without a copy. The reader takes ownership of the
        // stream, and the final true has it deleted if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_TRUE (reader->metadataValues.containsKey (juce::WavAudioFormat::bwavDescription));

        juce::AudioBuffer<float> head (1, 256);
        // The file is mono, so only the left channel is requested.
        reader->read (&head, 0, 256, 0, true, false);
        EXPECT_NEAR (head.getRMSLevel (0, 0, 256), 0.165f, 0.002f);
        EXPECT_NEAR (head.getMagnitude (0, 0, 256), 0.48f, 0.012f);
        openings[c].assign (head.getReadPointer (0), head.getReadPointer (0) + 256);

        // The chunks before the audio: format, broadcast extension, padding, then the data.
        const auto* b = static_cast<const char*> (data);
        // Each offset is the previous one plus an 8-byte chunk header and the chunk's body: 12 + 8
        // + 16 = 36, then 36 + 8 + 602 = 646, then 646 + 8 + 74 = 728. Audio starts at 736, and
        // 256 samples of 3 bytes bring the embedded file to 1504 bytes.
        EXPECT_EQ (juce::String (b + 12, 4), "fmt ");
        EXPECT_EQ (juce::String (b + 36, 4), "bext");
        EXPECT_EQ (juce::String (b + 646, 4), "PAD ");
        EXPECT_EQ (juce::String (b + 728, 4), "data");
    }
    EXPECT_EQ (openings[0], openings[1]); // the same samples the recording opens with
}

TEST (CalibrationNoise, GeneratorReproducesTheCommittedFiles)
{
    struct Case { juce::StringArray options; const void* data; int size; };
    // With no options the tool must write the whole recording; with --frames 256 it must write the
    // short file, header included.
    const Case cases[] = { { { "--frames", "256" }, BinaryData::pink_wav, BinaryData::pink_wavSize },
                           { {}, TestData::pink_recording_wav, TestData::pink_recording_wavSize } };
    for (const auto& [options, data, size] : cases)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        const auto out = juce::File::createTempFile (".wav");
        // The arguments go over as a list, so a path with spaces needs no quoting. The output path
        // comes last, after the options.
        juce::StringArray args { QORB_PINK_TOOL };
        args.addArray (options);
        args.add (out.getFullPathName());
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (args));
        // Waits up to a minute; the exit code and the file mean something only once the tool has
        // ended.
        tool.waitForProcessToFinish (60000);
        EXPECT_EQ (tool.getExitCode(), 0u);

        juce::MemoryBlock generated;
        ASSERT_TRUE (out.loadFileAsData (generated));
        // The bytes are in memory by now, so the file can go before the comparison and a mismatch
        // leaves nothing behind.
        out.deleteFile();
        // Compared inside EXPECT_TRUE so that a failure prints a size instead of the blocks; the
        // recording alone holds 749700 x 3 bytes of audio.
        EXPECT_TRUE (generated == juce::MemoryBlock (data, (size_t) size)) << generated.getSize() << " bytes";
    }
}
} // namespace
