// Where the command-line tools write: a device or a FIFO named as the output is written into and
// stays what it is; anything else that is not a regular file is refused before any work.
#include <gtest/gtest.h>

#include "support/ToolFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
// Runs three command-line tools against one short input clip, with a different kind of node at the
// output path in each test, then checks the exit status, the tool's message and the node itself.
// SetUp writes the clip, tools() supplies a command builder for each tool, and runIntoFifo drains
// a pipe while a tool fills it. The tests count the entries in the folder to catch leftovers, so
// the clip is the one entry expected besides the nodes a test makes. A loop over the tools must
// therefore clear its own output before the next pass.
struct ToolOutput : ToolFixture
{
    juce::File input;

    void SetUp() override
    {
        ToolFixture::SetUp();
        // A short stereo clip, odd in length, for both renderers.
        input = folder.getChildFile ("in.wav");
        // At 24 bits this is 4801 frames x 2 channels x 3 bytes = 28806 bytes of samples. An odd
        // length cannot divide into even-sized blocks, so the last block a renderer handles is a
        // partial one. The second channel has twice the frequency of the first, so swapped or
        // merged channels would change the output.
        juce::AudioBuffer<float> audio (2, 4801);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.4f * (float) std::sin (0.03 * i * (ch + 1)));
        std::unique_ptr<juce::OutputStream> stream (input.createOutputStream().release());
        // The writer takes over the stream only if it is created. Until then the unique_ptr still
        // owns it, so a failed creation frees it here.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream from this point, and keeping both owners would delete it
        // twice. The writer is destroyed when SetUp returns, which completes the WAV header before
        // a tool opens the clip.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    struct Tool
    {
        const char* name;
        std::function<juce::StringArray (const juce::File& input, const juce::File& output)> command;
        // Chooses how the FIFO test compares: byte for byte when true, by the decoded picture's
        // size when false.
        bool deterministic; // the same bytes on every run
    };

    static std::vector<Tool> tools()
    {
        return {
            { "qorb-render", [] (const juce::File& in, const juce::File& out) {
                 return juce::StringArray { QORB_RENDER_TOOL, "--plugin", QORB_VST3_BUNDLE, "--quiet", "--bits", "24",
                                            in.getFullPathName(), out.getFullPathName() };
             }, true },
            { "qorb-lv2-render", [] (const juce::File& in, const juce::File& out) {
                 return juce::StringArray { QORB_LV2_TOOL, "--bundle", QORB_LV2_BUNDLE, in.getFullPathName(), out.getFullPathName() };
             }, true },
            { "qorb-screenshot", [] (const juce::File&, const juce::File& out) {
                 // The FIFO test expects a picture of exactly 417 by 306, so the two places must
                 // change together.
                 return juce::StringArray { QORB_SCREENSHOT_TOOL, "--seconds", "0.2", "--size", "417x306", out.getFullPathName() };
             }, false },
        };
    }

    /** Runs the tool into a FIFO while another thread reads it; what came through the pipe. */
    juce::MemoryBlock runIntoFifo (const Tool& tool, Result& result)
    {
        const auto fifo = folder.getChildFile ("pipe");
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        // Opened without waiting for a writer, so a tool that replaced the FIFO cannot leave the
        // reader waiting for ever.
        const auto fd = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE (fd, 0);
        // Set by the test thread and polled by the reader, hence atomic. The received bytes need
        // no lock because they are looked at only after the join.
        std::atomic<bool> toolDone { false };
        juce::MemoryOutputStream received;
        // The reader has to run alongside the tool: a pipe holds a limited amount, and a tool with
        // more to write would block until somebody reads.
        std::thread reader ([&] {
            char buffer[65536];
            auto quietSince = juce::Time::getMillisecondCounter();
            for (;;)
            {
                pollfd p { fd, POLLIN, 0 };
                poll (&p, 1, 50);
                // A read from a FIFO without a writer returns 0 even before the first writer has
                // come. Reading only when poll reports something keeps that from passing for the
                // end of the data; a 50 ms timeout gives -1 and the loop goes on.
                const auto n = (p.revents & (POLLIN | POLLHUP)) != 0 ? read (fd, buffer, sizeof (buffer)) : -1;
                if (n > 0)
                    received.write (buffer, (size_t) n);
                else if (n == 0) // the writer closed its end
                    return;
                // The clock is pushed forward while the tool runs, so a slow tool is never cut
                // off. The 2 seconds count from its end and matter when no end of file arrives, as
                // when the FIFO was never opened.
                if (! toolDone)
                    quietSince = juce::Time::getMillisecondCounter();
                else if (juce::Time::getMillisecondCounter() - quietSince > 2000)
                    return;
            }
        });
        result = runTool (tool.command (input, fifo));
        // Must come before the join, or a reader that sees no writer would loop for ever.
        toolDone = true;
        reader.join();
        close (fd);
        struct stat info {};
        EXPECT_EQ (stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO was replaced";
        // Frees the path for the next tool's mkfifo and brings the folder back to the clip alone.
        fifo.deleteFile();
        return received.getMemoryBlock();
    }
};

TEST_F (ToolOutput, AFifoIsWrittenIntoWithWhatAFileWouldHold)
{
    for (const auto& tool : tools())
    {
        SCOPED_TRACE (tool.name);
        const auto file = folder.getChildFile ("out.file");
        auto result = runTool (tool.command (input, file));
        // Fatal, because without this run there are no reference bytes to compare the pipe with.
        ASSERT_EQ (result.exitCode, 0u) << result.output;
        juce::MemoryBlock expected;
        ASSERT_TRUE (file.loadFileAsData (expected));
        file.deleteFile();

        const auto received = runIntoFifo (tool, result);
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        if (tool.deterministic)
        {
            EXPECT_TRUE (received == expected) << received.getSize() << " bytes through the pipe, " << expected.getSize() << " in a file";
        }
        else
        {
            // The stream refers to the received block without copying it, so the block must
            // outlive it. Data that is no PNG decodes to a null image of width 0 and fails the
            // size checks.
            juce::MemoryInputStream picture (received, false);
            const auto image = juce::PNGImageFormat().decodeImage (picture);
            EXPECT_EQ (image.getWidth(), 417);
            EXPECT_EQ (image.getHeight(), 306);
        }
        // Nothing was left beside the FIFO.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST_F (ToolOutput, ACharacterDeviceStaysADevice)
{
    // A private copy of the null device: the real /dev/null is never used as a test subject.
    const auto device = folder.getChildFile ("null");
    if (mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        GTEST_SKIP() << "device nodes can only be made by the superuser";
    for (const auto& tool : tools())
    {
        SCOPED_TRACE (tool.name);
        const auto result = runTool (tool.command (input, device));
        if (result.output.contains ("Permission denied")) // a file system mounted without devices
            GTEST_SKIP() << result.output;
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        struct stat info {};
        ASSERT_EQ (stat (device.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISCHR (info.st_mode)) << "the device was replaced";
        // The mode alone would also fit another character device; the device number shows it is
        // still the same one.
        EXPECT_EQ (info.st_rdev, makedev (1, 3));
        // The clip and the device node: no temporary file was left beside them.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
}

TEST_F (ToolOutput, OtherNodesThatAreNotFilesAreRefusedWithOneLine)
{
    const auto directory = folder.getChildFile ("a folder");
    directory.createDirectory();

    const auto socketFile = folder.getChildFile ("socket");
    const auto socketFd = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto socketPath = socketFile.getFullPathName().toStdString();
    // Strictly less, which leaves room for the terminating null that strcpy adds.
    ASSERT_LT (socketPath.size(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's node in the folder.
    ASSERT_EQ (bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    struct Node { juce::File file; const char* expected; };
    std::vector<Node> nodes { { directory, "it is a directory" }, { socketFile, "it is a socket" } };
    const auto block = folder.getChildFile ("block");
    // Making a block device needs privileges. Without them the directory and the socket are still
    // tested, so this case is left out instead of skipping the whole test.
    if (mknod (block.getFullPathName().toRawUTF8(), S_IFBLK | 0600, makedev (7, 200)) == 0)
        nodes.push_back ({ block, "it is a block device" });

    for (const auto& tool : tools())
        for (const auto& node : nodes)
        {
            SCOPED_TRACE (juce::String (tool.name) + " into " + node.file.getFileName());
            struct stat before {};
            ASSERT_EQ (stat (node.file.getFullPathName().toRawUTF8(), &before), 0);
            const auto result = runTool (tool.command (input, node.file));
            EXPECT_EQ (result.exitCode, 2u) << result.output;
            EXPECT_TRUE (result.output.contains (node.expected)) << result.output;
            // Trimming removes the final line break, so one still found means a second line; -1 is
            // "not found".
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
            struct stat after {};
            ASSERT_EQ (stat (node.file.getFullPathName().toRawUTF8(), &after), 0);
            EXPECT_EQ (after.st_mode, before.st_mode);
            // The same inode shows that the node was not deleted and made again as one of the same
            // kind.
            EXPECT_EQ (after.st_ino, before.st_ino);
        }
    close (socketFd);
}

// Under a file-size limit the write fails part-way: the tool says so and leaves nothing behind.
TEST_F (ToolOutput, AFileSizeLimitLeavesNoPartialFile)
{
    for (const auto& tool : tools())
    {
        SCOPED_TRACE (tool.name);
        const auto out = folder.getChildFile ("out.file");
        // 8 KB: far short of any of the outputs. The limit's signal keeps its default action.
        const auto result = runWithFileSizeLimit (tool.command (input, out), 16, false);
        EXPECT_NE (result.exitCode, 0u) << result.output;
        EXPECT_TRUE (result.output.contains ("failed")) << result.output;
        // Only the clip may remain: a truncated output or a temporary file would raise the count.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "something was left behind";
    }
}
} // namespace
