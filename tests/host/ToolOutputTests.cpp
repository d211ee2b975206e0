// Where the command-line tools write: a device or a FIFO named as the output is written into and
// stays what it is; anything else that is not a regular file is refused before any work; the
// input is never the output, under any name; an existing output keeps its mode and its links;
// the output's name chooses its format.
#include <gtest/gtest.h>

#include "AudioFile.h"
#include "support/Bundles.h"
#include "support/TestAudio.h"
#include "support/ToolFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <map>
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
struct ToolOutput : ToolFixture
{
    juce::File input;

    void SetUp() override
    {
        ToolFixture::SetUp();
        // A short stereo clip, odd in length, for both renderers.
        input = folder.getChildFile ("in.wav");
        ASSERT_TRUE (qorbtest::writeAudio (input, qorbtest::program (2, 4801, { 0.4f, 0.03 }), 48000.0, 24));
    }

    struct Tool
    {
        const char* name;
        std::function<juce::StringArray (const juce::File& input, const juce::File& output)> command;
        bool deterministic; // the same bytes on every run
        const char* outputName = "out.wav";
    };

    static std::vector<Tool> tools()
    {
        return {
            { "qorb-render", [] (const juce::File& in, const juce::File& out) {
                 return juce::StringArray { QORB_RENDER_TOOL, "--plugin", qorbtest::vst3Bundle().getFullPathName(), "--quiet", "--bits", "24",
                                            in.getFullPathName(), out.getFullPathName() };
             }, true },
            { "qorb-lv2-render", [] (const juce::File& in, const juce::File& out) {
                 return juce::StringArray { QORB_LV2_TOOL, "--bundle", qorbtest::lv2Bundle().getFullPathName(), in.getFullPathName(), out.getFullPathName() };
             }, true },
            { "qorb-screenshot", [] (const juce::File&, const juce::File& out) {
                 return juce::StringArray { QORB_SCREENSHOT_TOOL, "--seconds", "0.2", "--size", "417x306", out.getFullPathName() };
             }, false, "out.png" },
        };
    }

    /** The two renderers, each with its bundle and `options` before the files. */
    struct Renderer
    {
        const char* name;
        std::function<juce::StringArray (const juce::StringArray& options, const juce::String& input, const juce::String& output)> command;
    };

    static std::vector<Renderer> renderers()
    {
        return {
            { "qorb-render", [] (const juce::StringArray& options, const juce::String& in, const juce::String& out) {
                 juce::StringArray args { QORB_RENDER_TOOL, "--plugin", qorbtest::vst3Bundle().getFullPathName() };
                 args.addArray (options);
                 args.addArray ({ in, out });
                 return args;
             } },
            { "qorb-lv2-render", [] (const juce::StringArray& options, const juce::String& in, const juce::String& out) {
                 juce::StringArray args { QORB_LV2_TOOL, "--bundle", qorbtest::lv2Bundle().getFullPathName() };
                 args.addArray (options);
                 args.addArray ({ in, out });
                 return args;
             } },
        };
    }

    static struct stat statOf (const juce::File& file, bool followLinks = true)
    {
        struct stat info {};
        const auto path = file.getFullPathName().toRawUTF8();
        EXPECT_EQ (followLinks ? stat (path, &info) : lstat (path, &info), 0) << path;
        return info;
    }

    /** What our reader makes of a file: its facts and its samples; no frames when unreadable. */
    static qorbtools::AudioFileInfo decode (const juce::File& file, std::vector<std::vector<float>>& samples)
    {
        qorbtools::AudioFileInfo info;
        std::string error;
        EXPECT_TRUE (qorbtools::AudioFileReader::readAll (file.getFullPathName().toStdString(), info, samples, error))
            << file.getFileName() << ": " << error;
        return info;
    }

    /** Runs the tool into a FIFO while another thread reads it; what came through the pipe. */
    juce::MemoryBlock runIntoFifo (const Tool& tool, Result& result, const char* name = "pipe")
    {
        const auto fifo = folder.getChildFile (name);
        EXPECT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        // Opened without waiting for a writer, so a tool that replaced the FIFO cannot leave the
        // reader waiting for ever.
        const auto fd = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE (fd, 0);
        std::atomic<bool> toolDone { false };
        juce::MemoryOutputStream received;
        std::thread reader ([&] {
            char buffer[65536];
            auto quietSince = juce::Time::getMillisecondCounter();
            for (;;)
            {
                pollfd p { fd, POLLIN, 0 };
                poll (&p, 1, 50);
                const auto n = (p.revents & (POLLIN | POLLHUP)) != 0 ? read (fd, buffer, sizeof (buffer)) : -1;
                if (n > 0)
                    received.write (buffer, (size_t) n);
                else if (n == 0) // the writer closed its end
                    return;
                if (! toolDone)
                    quietSince = juce::Time::getMillisecondCounter();
                else if (juce::Time::getMillisecondCounter() - quietSince > 2000)
                    return;
            }
        });
        result = runTool (tool.command (input, fifo));
        toolDone = true;
        reader.join();
        close (fd);
        struct stat info {};
        EXPECT_EQ (stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO was replaced";
        fifo.deleteFile();
        return received.getMemoryBlock();
    }
};

TEST_F (ToolOutput, AFifoIsWrittenIntoWithWhatAFileWouldHold)
{
    for (const auto& tool : tools())
    {
        SCOPED_TRACE (tool.name);
        const auto file = folder.getChildFile (tool.outputName);
        auto result = runTool (tool.command (input, file));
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
        const auto out = folder.getChildFile (tool.outputName);
        // 8 KB: far short of any of the outputs. The limit's signal keeps its default action.
        const auto result = runWithFileSizeLimit (tool.command (input, out), 16, false);
        EXPECT_NE (result.exitCode, 0u) << result.output;
        EXPECT_TRUE (result.output.contains ("failed")) << result.output;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "something was left behind";
    }
}
} // namespace

namespace
{
// The input named as the output, however it is reached, is refused before any work: the render
// would otherwise replace the file it reads, or quietly cut a link.
TEST_F (ToolOutput, TheInputIsNeverTheOutputUnderAnyName)
{
    const auto hard = folder.getChildFile ("hard.wav"), symbolic = folder.getChildFile ("symbolic.wav");
    ASSERT_EQ (link (input.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (input.createSymbolicLink (symbolic, true));
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    const auto inode = statOf (input).st_ino;

    struct Case { const char* what; juce::String output; };
    const Case cases[] = {
        { "the same name", input.getFullPathName() },
        { "another spelling", folder.getFullPathName() + "/./in.wav" },
        { "a hard link", hard.getFullPathName() },
        { "a symbolic link", symbolic.getFullPathName() },
    };
    for (const auto& renderer : renderers())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (renderer.name) + " into " + c.what);
            const auto result = runTool (renderer.command ({}, input.getFullPathName(), c.output));
            EXPECT_EQ (result.exitCode, 2u) << result.output;
            EXPECT_TRUE (result.output.contains ("OUTPUT is the INPUT file")) << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;

            juce::MemoryBlock now;
            ASSERT_TRUE (input.loadFileAsData (now));
            EXPECT_TRUE (now == original) << "the input was overwritten";
            EXPECT_EQ (statOf (input).st_ino, inode) << "the input was replaced";
            EXPECT_EQ (statOf (hard).st_ino, inode) << "the hard link was cut";
            EXPECT_TRUE (S_ISLNK (statOf (symbolic, false).st_mode)) << "the symbolic link was replaced";
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3) << "something was left behind";
        }
}

// Rendering over an earlier result keeps what the user made of that file: its mode (a private
// 0600 stays private), and a link named as the output stays a link, its file getting the render.
TEST_F (ToolOutput, AnExistingOutputKeepsItsModeAndItsLinks)
{
    const auto out = folder.getChildFile ("out.wav");
    const auto target = folder.getChildFile ("elsewhere/take.wav");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (target.createSymbolicLink (link, true));

    for (const auto& renderer : renderers())
    {
        for (const auto mode : std::initializer_list<mode_t> { 0600, 0640, 0664 })
        {
            SCOPED_TRACE (juce::String (renderer.name) + " over a file of mode " + juce::String::formatted ("%o", (unsigned) mode));
            ASSERT_TRUE (out.replaceWithText ("an earlier take"));
            ASSERT_EQ (chmod (out.getFullPathName().toRawUTF8(), mode), 0);
            const auto result = runTool (renderer.command ({}, input.getFullPathName(), out.getFullPathName()));
            ASSERT_EQ (result.exitCode, 0u) << result.output;
            EXPECT_EQ (statOf (out).st_mode & 07777, mode);
            std::vector<std::vector<float>> samples;
            EXPECT_EQ (decode (out, samples).frames, 4801);
        }

        SCOPED_TRACE (juce::String (renderer.name) + " through a link");
        ASSERT_TRUE (target.replaceWithText ("an earlier take"));
        ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
        const auto result = runTool (renderer.command ({}, input.getFullPathName(), link.getFullPathName()));
        ASSERT_EQ (result.exitCode, 0u) << result.output;
        EXPECT_TRUE (S_ISLNK (statOf (link, false).st_mode)) << "the link was replaced by a file";
        EXPECT_EQ (link.getLinkedTarget(), target);
        EXPECT_EQ (statOf (target).st_mode & 07777, 0600u);
        std::vector<std::vector<float>> samples;
        EXPECT_EQ (decode (target, samples).frames, 4801);
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

// The name says what the file is: each format holds the same render, bit for bit at its depth,
// also when it goes through a pipe; a name of a format neither renderer writes is refused.
TEST_F (ToolOutput, TheOutputsNameChoosesItsFormat)
{
    struct Case { const char* name; const char* format; int bits; bool isFloat; };
    const Case cases[] = {
        { "out.wav", "WAV", 24, false },   { "out.flac", "FLAC", 24, false },   { "out.aif", "AIFF", 24, false },
        { "OUT.AIFF", "AIFF", 24, false }, { "out16.wav", "WAV", 16, false },   { "out.Flac", "FLAC", 16, false },
        { "float.wav", "WAV", 32, true },  { "float.aif", "AIFF", 32, true },
    };
    for (const auto& renderer : renderers())
    {
        std::map<int, std::vector<std::vector<float>>> asWav; // by depth: what the WAV file holds
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (renderer.name) + " into " + c.name);
            const auto out = folder.getChildFile (c.name);
            const auto result = runTool (renderer.command ({ "--bits", juce::String (c.bits) }, input.getFullPathName(), out.getFullPathName()));
            ASSERT_EQ (result.exitCode, 0u) << result.output;
            std::vector<std::vector<float>> samples;
            const auto info = decode (out, samples);
            EXPECT_EQ (info.format, c.format);
            EXPECT_EQ (info.bitsPerSample, c.bits);
            EXPECT_EQ (info.isFloat, c.isFloat);
            EXPECT_EQ (info.channels, 2);
            EXPECT_EQ (info.sampleRate, 48000.0);
            EXPECT_EQ (info.frames, 4801);
            if (juce::String (c.format) == "WAV")
                asWav[c.bits] = samples;
            else
                EXPECT_TRUE (samples == asWav[c.bits]) << "not what the WAV file of the same depth holds";
            out.deleteFile();
        }

        // Through a pipe, FLAC cannot go back to complete its stream information: what comes
        // through still decodes to the same audio.
        SCOPED_TRACE (juce::String (renderer.name) + " into a pipe named .flac");
        const Tool piped { renderer.name, [&] (const juce::File& in, const juce::File& pipe) {
                              return renderer.command ({ "--bits", "24" }, in.getFullPathName(), pipe.getFullPathName());
                          }, true };
        Result result;
        const auto received = runIntoFifo (piped, result, "pipe.flac");
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        const auto copy = folder.getChildFile ("received.flac");
        ASSERT_TRUE (copy.replaceWithData (received.getData(), received.getSize()));
        std::vector<std::vector<float>> samples;
        EXPECT_EQ (decode (copy, samples).format, "FLAC");
        EXPECT_TRUE (samples == asWav[24]);
        copy.deleteFile();
    }
}

TEST_F (ToolOutput, NamesOfFormatsNotWrittenAndDepthsAFormatCannotHoldAreRefused)
{
    struct Case { juce::StringArray options; const char* name; const char* expected; };
    const Case cases[] = {
        { {}, "out.mp3", "'.mp3' is not a format this tool writes" },
        { {}, "out.ogg", "'.ogg' is not a format this tool writes" },
        { {}, "out.wav.part", "'.part' is not a format this tool writes" },
        { { "--bits", "32" }, "out.flac", "FLAC holds 16- or 24-bit samples, not float" },
    };
    for (const auto& renderer : renderers())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (renderer.name) + " into " + c.name);
            const auto result = runTool (renderer.command (c.options, input.getFullPathName(), folder.getChildFile (c.name).getFullPathName()));
            EXPECT_EQ (result.exitCode, 2u) << result.output;
            EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "something was written";
        }
}

// "/dev/stdout" with the output redirected to a file names the shell's descriptor: both
// renderers write the render through it, as into a pipe, with nothing else on it (the summary
// goes to the error stream), and the link stays. A private link to the same place stands in for
// /dev/stdout, which a renderer that renamed its file over the link would break for every
// program on the machine.
TEST_F (ToolOutput, AnOutputNamingTheShellsDescriptorIsWrittenThroughIt)
{
    const auto link = folder.getChildFile ("stdout");
    ASSERT_EQ (symlink ("/proc/self/fd/1", link.getFullPathName().toRawUTF8()), 0);
    const auto file = folder.getChildFile ("out.wav"), captured = folder.getChildFile ("captured.wav");
    for (const auto& renderer : renderers())
    {
        SCOPED_TRACE (renderer.name);
        auto result = runTool (renderer.command ({ "--bits", "24" }, input.getFullPathName(), file.getFullPathName()));
        ASSERT_EQ (result.exitCode, 0u) << result.output;
        juce::MemoryBlock expected;
        ASSERT_TRUE (file.loadFileAsData (expected));

        juce::StringArray shell { "/bin/sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\" 2>/dev/null", "sh", captured.getFullPathName() };
        shell.addArray (renderer.command ({ "--bits", "24" }, input.getFullPathName(), link.getFullPathName()));
        result = runTool (shell);
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        juce::MemoryBlock received;
        ASSERT_TRUE (captured.loadFileAsData (received));
        EXPECT_TRUE (received == expected) << received.getSize() << " bytes through the descriptor, " << expected.getSize() << " in a file";
        EXPECT_TRUE (S_ISLNK (statOf (link, false).st_mode)) << "the link was replaced";
        EXPECT_EQ (link.getLinkedTarget().getFullPathName(), "/proc/self/fd/1");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4) << "something was left behind";
    }
}
} // namespace
