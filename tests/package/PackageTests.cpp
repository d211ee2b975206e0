// The release packages as a user meets them: the Debian package unpacked into a folder of its own
// and the tarball installed into an empty home, each loaded, run and removed again.
#include <gtest/gtest.h>

#include "PluginHost.h"
#include "editor/Presets.h"
#include "support/TestAudio.h"
#include "support/ToolFixture.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The folder and the version both come in as compile definitions, so a build only tests packages
// it can name itself. The folder must be an absolute path, as juce::File expects.
const juce::File packages (QORB_PACKAGE_DIR);
const juce::String version (QORB_VERSION);

// Both file names are built from the version, so a package left over from another version is not
// picked up by mistake; SetUp then fails with the path it looked for.
juce::File debianPackage() { return packages.getChildFile ("qorb_" + version + "_amd64.deb"); }
juce::File tarball() { return packages.getChildFile ("QORB-" + version + "-linux-x86_64.tar.gz"); }

/** What readelf says a binary needs, one soname each. */
juce::StringArray neededLibraries (const juce::File& binary)
{
    juce::ChildProcess readelf;
    // The argument array starts readelf without a shell, so a path with spaces stays one argument.
    // A failure gives an empty list, which the caller catches by insisting on libc.so.6.
    if (! readelf.start (juce::StringArray { "readelf", "-d", binary.getFullPathName() }))
        return {};
    juce::StringArray needed;
    // A dependency line ends like "(NEEDED) Shared library: [libc.so.6]"; the text between the
    // brackets is kept, here libc.so.6. Other entries of the dynamic section, such as the module's
    // own soname, are skipped.
    for (const auto& line : juce::StringArray::fromLines (readelf.readAllProcessOutput()))
        if (line.contains ("(NEEDED)"))
            needed.add (line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false));
    return needed;
}

struct Packages : ToolFixture
{
    void SetUp() override
    {
        ToolFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a missing package shows up
        // as one clear message and not as a string of failed unpackings.
        ASSERT_TRUE (debianPackage().existsAsFile()) << debianPackage().getFullPathName();
        ASSERT_TRUE (tarball().existsAsFile()) << tarball().getFullPathName();
    }

    /** The Debian package's files, unpacked as dpkg would place them, below a folder of the test's. */
    juce::File unpackDebian()
    {
        const auto root = folder.getChildFile ("root");
        // The -x option only extracts files: it runs no maintainer scripts, checks no dependencies
        // and needs no root rights. ASSERT_ macros need a void function, so a failed unpacking is
        // recorded with EXPECT_ and the caller still gets the folder.
        const auto result = runTool ({ "dpkg-deb", "-x", debianPackage().getFullPathName(), root.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0u) << result.output;
        return root;
    }

    juce::File clip()
    {
        const auto wav = folder.getChildFile ("clip.wav");
        EXPECT_TRUE (qorbtest::writeAudio (wav, qorbtest::program (2, 24000, { 0.5f, 0.02 }), 48000.0, 16));
        return wav;
    }
};

// Checks the unpacked tree without running any of its programs: the files in place, the preset
// bank in its three formats, then the version, licences and control fields.
TEST_F (Packages, TheDebianPackageHoldsEverythingInTheSystemFolders)
{
    const auto root = unpackDebian();
    const char* const expected[] = {
        "usr/lib/vst3/QORB.vst3/Contents/x86_64-linux/QORB.so",
        "usr/lib/lv2/QORB.lv2/libQORB.so", "usr/lib/lv2/QORB.lv2/manifest.ttl", "usr/lib/lv2/QORB.lv2/dsp.ttl",
        "usr/bin/qorb", "usr/bin/qorb-render", "usr/bin/qorb-lv2-render",
        "usr/share/applications/qorb.desktop", "usr/share/icons/hicolor/256x256/apps/qorb.png",
        "usr/share/doc/qorb/copyright", "usr/share/doc/qorb/changelog.gz", "usr/share/doc/qorb/MANUAL.md",
        "usr/share/doc/qorb/pictures/editor.png", "usr/share/man/man1/qorb-render.1.gz",
        "usr/share/qorb/Presets/Drums/Drum Smash.preset",
        // The same bank where hosts' preset browsers look.
        "usr/lib/lv2/QORB.lv2/presets.ttl", "usr/share/vst3/presets/7RQ2/QORB/Drums/Drum Smash.vstpreset",
    };
    for (const auto* path : expected)
        EXPECT_TRUE (root.getChildFile (path).existsAsFile()) << path;

    const auto presets = root.getChildFile ("usr/share/qorb/Presets").findChildFiles (juce::File::findFiles, true, "*.preset");
    // A lower bound lets the bank grow without touching this test. The VST3 and LV2 counts below
    // must equal this number exactly, so a preset added in one format but not converted to the
    // others fails.
    EXPECT_GE (presets.size(), 30);
    const auto vst3Presets = root.getChildFile ("usr/share/vst3/presets/7RQ2/QORB").findChildFiles (juce::File::findFiles, true, "*.vstpreset");
    EXPECT_EQ (vst3Presets.size(), presets.size());
    const auto lv2Manifest = root.getChildFile ("usr/lib/lv2/QORB.lv2/manifest.ttl").loadFileAsString();
    // Every preset listed once in the bundle's manifest, as lilv reads it.
    int listedPresets = 0;
    // The whole trimmed line has to match, and each match adds one. A change in how the manifest
    // is laid out would therefore make the count fall short even with all presets present.
    for (const auto& line : juce::StringArray::fromLines (lv2Manifest))
        listedPresets += line.trim() == "a pset:Preset ;" ? 1 : 0;
    EXPECT_EQ (listedPresets, presets.size());
    EXPECT_FALSE (lv2Manifest.contains ("\"Default\"")); // the empty program preset is gone
    EXPECT_FALSE (root.getChildFile ("usr/install.sh").exists()); // the tarball's installer only

    // One version everywhere: the manual pages and the changelog's newest entry carry the project's.
    for (const auto* page : { "qorb", "qorb-render", "qorb-lv2-render" })
    {
        // Manual pages are installed compressed, so zcat supplies the text. Only the first line is
        // examined, where the page's title header carries the quoted name and version.
        const auto text = runTool ({ "zcat", root.getChildFile ("usr/share/man/man1/" + juce::String (page) + ".1.gz").getFullPathName() }).output;
        EXPECT_TRUE (text.upToFirstOccurrenceOf ("\n", false, false).contains ("\"QORB " + version + "\"")) << page;
    }
    const auto changelog = runTool ({ "zcat", root.getChildFile ("usr/share/doc/qorb/changelog.gz").getFullPathName() }).output;
    // Changelog entries run from newest to oldest, so the file has to begin with the current
    // version. A failure prints just the first 80 characters, enough to show which entry is on
    // top.
    EXPECT_TRUE (changelog.startsWith ("qorb (" + version + ")")) << changelog.substring (0, 80);

    // Every licence the binaries carry is in the copyright file.
    const auto copyright = root.getChildFile ("usr/share/doc/qorb/copyright").loadFileAsString();
    for (const auto* licence : { "License: GPL-3", "License: ISC", "License: OFL-1.1" })
        EXPECT_TRUE (copyright.contains (licence)) << licence;

    // Dependencies computed from the binaries, and a description a package manager shows.
    const auto control = runTool ({ "dpkg-deb", "-f", debianPackage().getFullPathName() }).output;
    // Each entry is a fragment searched for anywhere in the control data. "libc6 (>= " asks for a
    // C library dependency with a minimum version, without pinning which one, so a newer build
    // system does not break the test.
    for (const auto* field : { "Package: qorb", "Section: sound", "Maintainer: 7RQ2", "Depends: ", "libc6 (>= ", "Description: " })
        EXPECT_TRUE (control.contains (field)) << field << "\n" << control;
}

// Each binary of the package finds the factory presets installed beside it for every user.
TEST_F (Packages, EveryBinaryOfThePackageFindsItsFactoryPresets)
{
    const auto root = unpackDebian();
    const auto presets = root.getChildFile ("usr/share/qorb/Presets");
    ASSERT_TRUE (presets.isDirectory());
    for (const auto* binary : { "usr/lib/vst3/QORB.vst3/Contents/x86_64-linux/QORB.so", "usr/lib/lv2/QORB.lv2/libQORB.so", "usr/bin/qorb" })
    {
        ASSERT_TRUE (root.getChildFile (binary).existsAsFile()) << binary;
        // The lookup is handed the binary's path and nothing is loaded, so the answer has to be
        // worked out from where that binary lies. The expected folder is inside the unpacked root,
        // not the real /usr. Comparing juce::File objects compares paths only, hence the separate
        // checks that folder and binary exist.
        EXPECT_EQ (findSystemPresetFolder (root.getChildFile (binary)), presets) << binary;
    }
}

// Loads both plug-in bundles in this process and passes one block through each, then runs the two
// command-line renderers as separate processes on a short clip.
TEST_F (Packages, ThePlugInsFromThePackageLoadAndItsRendererRunsWithNoEnvironment)
{
    const auto root = unpackDebian();
    for (const auto* bundle : { "usr/lib/vst3/QORB.vst3", "usr/lib/lv2/QORB.lv2" })
    {
        SCOPED_TRACE (bundle);
        juce::String error;
        juce::PluginDescription description;
        auto plugin = qorbhost::loadPlugin (root.getChildFile (bundle), 48000.0, 512, error, &description);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (description.name, "QORB");
        plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, 0.5f), block.setSample (1, i, -0.5f);
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
        EXPECT_GT (block.getMagnitude (0, 512), 0.0f);
        plugin->releaseResources();
        // The instance is destroyed before the messages are pumped, so whatever its closing left
        // on the message queue is handled before the next bundle loads.
        plugin.reset();
        qorbhost::pumpMessages (50);
    }

    const auto in = clip(), out = folder.getChildFile ("out.wav");
    const auto vst3 = root.getChildFile ("usr/lib/vst3/QORB.vst3").getFullPathName();

    // Named no plug-in and given an empty home, the renderer finds the one installed beside it.
    {
        const auto home = folder.getChildFile ("empty-home");
        ASSERT_TRUE (home.createDirectory());
        // With env -i the program sees HOME and nothing else, so no variable of the tester's can
        // point it to a plug-in. PATH is gone too, which is why the renderer is named by its full
        // path.
        const auto found = runTool ({ "env", "-i", "HOME=" + home.getFullPathName(), root.getChildFile ("usr/bin/qorb-render").getFullPathName(),
                                      in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (found.exitCode, 0u) << found.output;
        // The exit code alone could hide a copy found in some system folder; the printed path
        // proves that the one from this package was used.
        EXPECT_TRUE (found.output.contains ("Plug-in: " + vst3)) << found.output;
    }
    // This run has not even a HOME, so the plug-in and the preset are both named outright. It
    // writes over the out.wav of the run before.
    const auto result = runTool ({ "env", "-i", root.getChildFile ("usr/bin/qorb-render").getFullPathName(), "--plugin", vst3,
                                   "--preset", root.getChildFile ("usr/share/qorb/Presets/Mix Bus/Warm Glue.preset").getFullPathName(),
                                   in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    // The same 24000 samples that clip() wrote must come out: the plug-in's latency may neither
    // lengthen nor shorten the rendered file.
    EXPECT_EQ (readWav (out).getNumSamples(), 24000);

    const auto lv2 = runTool ({ "env", "-i", root.getChildFile ("usr/bin/qorb-lv2-render").getFullPathName(), "--bundle",
                                root.getChildFile ("usr/lib/lv2/QORB.lv2").getFullPathName(), in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (lv2.exitCode, 0u) << lv2.output;
}

// The modules load into other people's processes on other distributions: they may ask for the C
// and C++ runtimes and the libraries every Linux desktop has, never a codec or image library; and
// they come stripped and small.
TEST_F (Packages, ThePlugInModulesNeedOnlyLibrariesEveryDistributionHas)
{
    // Names are compared with their version suffix, so a library that moves to a new soname counts
    // as a different one. Adding an entry here widens what a user's system must already have.
    const std::set<juce::String> allowed { "libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6", "ld-linux-x86-64.so.2",
                                           "libfreetype.so.6", "libfontconfig.so.1", "libz.so.1", "libpng16.so.16",
                                           "libexpat.so.1", "libasound.so.2", "libX11.so.6", "libXext.so.6",
                                           "libXrandr.so.2", "libXinerama.so.1", "libXcursor.so.1", "libdl.so.2",
                                           "libpthread.so.0", "librt.so.1" };
    const auto root = unpackDebian();
    for (const auto* module : { "usr/lib/vst3/QORB.vst3/Contents/x86_64-linux/QORB.so", "usr/lib/lv2/QORB.lv2/libQORB.so" })
    {
        SCOPED_TRACE (module);
        const auto needed = neededLibraries (root.getChildFile (module));
        // What a user downloads and every host maps: the stripped module stays small.
        EXPECT_LE (root.getChildFile (module).getSize(), 8'000'000);
        // The loop below would pass on an empty list. Requiring the C library first proves that
        // readelf ran and that its output was understood.
        EXPECT_TRUE (needed.contains ("libc.so.6")) << needed.joinIntoString (" ");
        for (const auto& library : needed)
            EXPECT_TRUE (allowed.count (library) == 1) << library << " is not on every distribution";
    }
}

// Follows one user through the whole life of the tarball: install, load, install again, uninstall.
// The home must end with the same paths it began with.
TEST_F (Packages, TheTarballInstallsForOneUserAndUninstallsWithoutATrace)
{
    const auto unpacked = folder.getChildFile ("unpacked");
    unpacked.createDirectory();
    auto result = runTool ({ "tar", "-xzf", tarball().getFullPathName(), "-C", unpacked.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    const auto top = unpacked.getChildFile ("QORB-" + version + "-linux-x86_64");
    ASSERT_TRUE (top.getChildFile ("install.sh").existsAsFile());

    // A home that already holds presets of the user's own and a folder the installer also uses.
    const auto home = folder.getChildFile ("home");
    // One preset lies in the user's own folder, the other among the factory presets, where the
    // installer also writes. The uninstaller must therefore remove its files one by one and not
    // whole folders.
    const auto own = home.getChildFile ("7rq2/UserData/QORB/User Presets/Mine.preset");
    own.getParentDirectory().createDirectory();
    own.replaceWithText ("mine");
    const auto ownFactory = home.getChildFile ("7rq2/PluginData/QORB/Presets/Drums/My Kit.preset");
    ownFactory.getParentDirectory().createDirectory();
    ownFactory.replaceWithText ("mine too");
    // This empty folder is in the list taken next, so the uninstaller has to leave it although its
    // own programs were the only things in it.
    home.getChildFile (".local/bin").createDirectory();
    const auto before = home.findChildFiles (juce::File::findFilesAndDirectories, true);

    const auto inHome = [&] (const juce::String& script) {
        // The scripts see this home and the system tools and no other variable, so they cannot
        // pick up settings from the tester's session.
        return runTool ({ "env", "-i", "HOME=" + home.getFullPathName(), "PATH=/usr/bin:/bin", "sh", top.getChildFile (script).getFullPathName() });
    };
    result = inHome ("install.sh");
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    for (const auto* path : { ".vst3/QORB.vst3/Contents/x86_64-linux/QORB.so", ".lv2/QORB.lv2/libQORB.so", ".lv2/QORB.lv2/manifest.ttl",
                              ".local/bin/qorb", ".local/bin/qorb-render", ".local/bin/qorb-lv2-render",
                              ".local/share/applications/qorb.desktop", "7rq2/PluginData/QORB/Presets/Drums/Drum Smash.preset",
                              ".vst3/presets/7RQ2/QORB/Drums/Drum Smash.vstpreset", ".lv2/QORB.lv2/presets.ttl" })
        EXPECT_TRUE (home.getChildFile (path).existsAsFile()) << path;

    // What it installed works from there.
    juce::String error;
    auto plugin = qorbhost::loadPlugin (home.getChildFile (".lv2/QORB.lv2"), 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    // The instance has to go before the uninstaller runs, since its module is one of the files
    // about to be removed.
    plugin.reset();
    qorbhost::pumpMessages (50);

    // Installing again over itself, then removing: exactly the home as it was.
    EXPECT_EQ (inHome ("install.sh").exitCode, 0u);
    result = inHome ("uninstall.sh");
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    auto after = home.findChildFiles (juce::File::findFilesAndDirectories, true);
    auto expected = before;
    // The order in which a folder is listed is not fixed, so both lists are sorted before the
    // comparison. They hold paths only, which is why the contents of the user's two files are
    // checked separately.
    after.sort();
    expected.sort();
    EXPECT_EQ (after, expected);
    EXPECT_EQ (own.loadFileAsString(), "mine");
    EXPECT_EQ (ownFactory.loadFileAsString(), "mine too");
}

/** The tarball unpacked, and homes of the kinds users have, each run through its installer. */
struct TarballInstaller : Packages
{
    // The unpacked release, filled by SetUp. A test may delete it, as the one for the installed
    // uninstaller does.
    juce::File top;

    void SetUp() override
    {
        Packages::SetUp();
        const auto unpacked = folder.getChildFile ("unpacked");
        unpacked.createDirectory();
        const auto result = runTool ({ "tar", "-xzf", tarball().getFullPathName(), "-C", unpacked.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0u) << result.output;
        top = unpacked.getChildFile ("QORB-" + version + "-linux-x86_64");
        ASSERT_TRUE (top.getChildFile ("install.sh").existsAsFile());
    }

    // The script is a parameter of its own so that the copy installed in the home can be run as
    // well as those in the unpacked folder.
    Result inHome (const juce::File& home, const juce::File& script) const
    {
        return runTool ({ "env", "-i", "HOME=" + home.getFullPathName(), "PATH=/usr/bin:/bin", "sh", script.getFullPathName() });
    }

    /** Everything below a folder, links not followed: kind, mode, path, link target, and each file's content. */
    static juce::String snapshot (const juce::File& root)
    {
        return runTool ({ "sh", "-c", "cd \"$0\" && find . -printf '%y %m %p %l\\n' | sort && find . -type f -exec sha256sum {} + | sort",
                          root.getFullPathName() }).output;
    }

    static void write (const juce::File& home, const char* path, const juce::String& text)
    {
        const auto file = home.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
    }

    /** A home as users have it: an older QORB in both plug-in folders (with files this release
        does not have), a program and presets of the user's own, a factory preset the user
        changed, and no ~/.local/share yet. */
    static void arrangeLivedInHome (const juce::File& home)
    {
        write (home, ".lv2/QORB.lv2/manifest.ttl", "older");
        write (home, ".lv2/QORB.lv2/older-only.ttl", "older");
        write (home, ".vst3/QORB.vst3/Contents/x86_64-linux/QORB.so", "older build");
        write (home, ".local/bin/mine", "#!/bin/sh\n");
        home.getChildFile (".local/bin/mine").setExecutePermission (true);
        write (home, "7rq2/PluginData/QORB/Presets/Drums/Drum Smash.preset", "my changes");
        write (home, "7rq2/UserData/QORB/User Presets/Mine.preset", "mine");
    }

    /** How a script's run ended, as a shell sees it. */
    struct Ending
    {
        int exitCode = -1; // when it exited
        int signal = 0;    // when a signal ended it
        juce::String output;
    };

    /** Runs `sh script` as a terminal runs a command: with HOME (spelled as given), PATH and
        `variables` only, from `directory`, in a process group of its own (the group a terminal
        signals). `during` may act on it while it runs; a run going on after two minutes is
        killed and says so. */
    Ending runScript (const juce::String& homeValue, const juce::File& script, const juce::StringArray& variables = {},
                      const std::function<void (pid_t)>& during = {}, const juce::File& directory = {}) const
    {
        std::vector<std::string> environment { "HOME=" + homeValue.toStdString(), "PATH=/usr/bin:/bin" };
        for (const auto& variable : variables)
            environment.push_back (variable.toStdString());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);
        std::string shell = "sh", path = script.getFullPathName().toStdString();
        std::vector<char*> argv { shell.data(), path.data(), nullptr };
        const auto log = folder.getChildFile ("script-output").getFullPathName().toStdString();
        const auto where = directory == juce::File() ? folder.getFullPathName().toStdString() : directory.getFullPathName().toStdString();

        const pid_t pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            setpgid (0, 0);
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
                sigaction (s, &standard, nullptr);
            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);
            const int out = open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in = open ("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || dup2 (in, 0) < 0 || dup2 (out, 1) < 0 || dup2 (out, 2) < 0 || chdir (where.c_str()) != 0)
                _exit (126);
            execve ("/bin/sh", argv.data(), envp.data());
            _exit (127);
        }
        if (pid < 0)
            return { -1, 0, "could not start " + script.getFullPathName() };
        setpgid (pid, pid);
        if (during)
            during (pid);
        int status = 0;
        bool killed = false, lost = false;
        for (int waited = 0;; waited += 5)
        {
            const auto reaped = waitpid (pid, &status, WNOHANG);
            if (reaped == pid)
                break;
            if (reaped < 0 && errno != EINTR)
            {
                lost = true;
                break;
            }
            if (waited > 120000 && ! killed)
            {
                kill (-pid, SIGKILL);
                killed = true;
            }
            usleep (5000);
        }
        Ending ending;
        ending.output = juce::File (log).loadFileAsString();
        if (lost)
            ending.output << "\n(its end could not be learnt)";
        else if (killed)
            ending.output << "\n(still running after two minutes: killed)";
        else if (WIFEXITED (status))
            ending.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            ending.signal = WTERMSIG (status);
        return ending;
    }

    /** A `during` for runScript: once `ready` holds (or the script has ended), `signal` goes to
        the script's process group (as a terminal sends it) or to the shell alone. */
    static std::function<void (pid_t)> signalWhen (std::function<bool()> ready, int signal, bool toGroup)
    {
        return [=] (pid_t pid) {
            siginfo_t info {};
            for (int i = 0; i < 60000 && ! ready(); ++i)
            {
                info.si_pid = 0;
                if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    return;
                usleep (1000);
            }
            kill (toGroup ? -pid : pid, signal);
        };
    }
};

TEST_F (TarballInstaller, HomesOfEveryKindEndExactlyAsTheyWere)
{
    const auto elsewhere = folder.getChildFile ("my-own-build");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("libQORB.so").replaceWithText ("my build"));
    const auto shared = folder.getChildFile ("shared-plugins");
    ASSERT_TRUE (shared.getChildFile ("Other.lv2").createDirectory());
    ASSERT_TRUE (shared.getChildFile ("Other.lv2/manifest.ttl").replaceWithText ("another plug-in"));
    struct Case
    {
        const char* what;
        const char* homeName;
        std::function<void (const juce::File&)> arrange;
        bool installs;
    };
    const Case cases[] = {
        { "a bundle folder that links to the user's own build", "home", [&] (const juce::File& home) {
              home.getChildFile (".lv2").createDirectory();
              elsewhere.createSymbolicLink (home.getChildFile (".lv2/QORB.lv2"), false);
          }, true },
        { "an older copy with files this release does not have", "home", [] (const juce::File& home) {
              home.getChildFile (".lv2/QORB.lv2/presets.ttl").create();
              home.getChildFile (".lv2/QORB.lv2/presets.ttl").replaceWithText ("old");
              home.getChildFile (".vst3/QORB.vst3/Contents/moduleinfo.json").create();
          }, true },
        { "~/.lv2 that links to a shared plug-in folder", "home", [&] (const juce::File& home) {
              shared.createSymbolicLink (home.getChildFile (".lv2"), false);
          }, true },
        { "a home with a space, | and &", "a home | with & in it", [] (const juce::File&) {}, true },
        { "~/.vst3 that is a file", "home", [] (const juce::File& home) { home.getChildFile (".vst3").replaceWithText ("x"); }, false },
        { "a file where a folder goes, found part-way", "home", [] (const juce::File& home) {
              home.getChildFile (".local/share/man").create();
          }, false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Numbered, not named: a name starting with "~" would be taken for the real home.
        const auto home = folder.getChildFile ("homes").getChildFile (juce::String (++index)).getChildFile (c.homeName);
        ASSERT_TRUE (home.isAChildOf (folder));
        ASSERT_TRUE (home.createDirectory());
        c.arrange (home);
        const auto before = snapshot (home), buildBefore = snapshot (elsewhere), sharedBefore = snapshot (shared);

        auto result = inHome (home, top.getChildFile ("install.sh"));
        EXPECT_EQ (result.exitCode == 0, c.installs) << result.output;
        EXPECT_EQ (snapshot (shared), sharedBefore) << result.output; // nothing written through a link
        if (c.installs)
        {
            EXPECT_TRUE (home.getChildFile (".vst3/QORB.vst3/Contents/x86_64-linux/QORB.so").existsAsFile());
            // Never a half-bundle: nothing of an older copy mixed with the new one's files.
            EXPECT_NE (home.getChildFile (".lv2/QORB.lv2/presets.ttl").loadFileAsString(), "old");
            EXPECT_FALSE (home.getChildFile (".vst3/QORB.vst3/Contents/moduleinfo.json").exists());
            // The menu entry names the program in quotes, as desktop entries need for such a path.
            const auto entry = home.getChildFile (".local/share/applications/qorb.desktop").loadFileAsString();
            EXPECT_TRUE (entry.contains ("\nExec=\"" + home.getFullPathName() + "/.local/bin/qorb\"\n")) << entry;
            result = inHome (home, top.getChildFile ("uninstall.sh"));
            EXPECT_EQ (result.exitCode, 0u) << result.output;
        }
        EXPECT_EQ (snapshot (home), before);
        EXPECT_EQ (snapshot (elsewhere), buildBefore);
        EXPECT_EQ (snapshot (shared), sharedBefore);
    }
}

// A factory preset the user changed in place survives a new install and the uninstall; the
// installed uninstaller works once the unpacked folder is gone.
TEST_F (TarballInstaller, ChangedPresetsAreKeptAndTheInstalledUninstallerRemovesTheRest)
{
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto before = snapshot (home);
    ASSERT_EQ (inHome (home, top.getChildFile ("install.sh")).exitCode, 0u);
    const auto preset = home.getChildFile ("7rq2/PluginData/QORB/Presets/Drums/Drum Smash.preset");
    ASSERT_TRUE (preset.existsAsFile());
    ASSERT_TRUE (preset.replaceWithText ("my changes"));

    auto result = inHome (home, top.getChildFile ("install.sh"));
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    // The second install must leave the edited file alone, say so, and put the release's own
    // version beside it with "(new)" in the name.
    EXPECT_TRUE (result.output.contains ("Kept " + preset.getFullPathName())) << result.output;
    EXPECT_EQ (preset.loadFileAsString(), "my changes");
    EXPECT_TRUE (preset.getSiblingFile ("Drum Smash (new).preset").existsAsFile());

    const auto installed = home.getChildFile (".local/share/qorb/uninstall.sh");
    ASSERT_TRUE (installed.existsAsFile());
    // With the unpacked release gone, the installed script cannot lean on any file list or helper
    // that was only there.
    ASSERT_TRUE (top.deleteRecursively());
    result = inHome (home, installed);
    EXPECT_EQ (result.exitCode, 0u) << result.output;
    EXPECT_EQ (preset.loadFileAsString(), "my changes");
    preset.deleteFile();
    // Climbs from Drums up to the home and deletes each folder on the way. A folder that still
    // holds something is not deleted, so a leftover such as the "(new)" preset would show in the
    // last snapshot.
    for (auto f = preset.getParentDirectory(); f != home; f = f.getParentDirectory())
        f.deleteFile(); // the folders the kept preset held, left for it
    EXPECT_EQ (snapshot (home), before);
}

// Stopped after any of its steps, the home ends exactly as it was, the older bundles back in
// their places: killed as a power cut would stop it (no handler runs), once the installer has
// been run again and then the uninstaller; sent TERM, at once, by its own handler. The stop comes
// from a hook only tests set.
TEST_F (TarballInstaller, StoppedAfterAnyStepTheHomeEndsAsItWas)
{
    struct Stop
    {
        const char* signalName;
        int signal;
        bool thenInstallAndUninstall;
        juce::StringArray different;
        juce::String firstDifference;
    };
    Stop stops[] = { { "KILL", SIGKILL, true, {}, {} }, { "TERM", SIGTERM, false, {}, {} } };
    const auto home = folder.getChildFile ("home");
    juce::String before;
    int steps = 0;
    for (bool finished = false; ! finished && steps < 1000;)
    {
        const auto step = juce::String (++steps);
        for (auto& stop : stops)
        {
            ASSERT_TRUE (! home.exists() || home.deleteRecursively());
            ASSERT_TRUE (home.createDirectory());
            arrangeLivedInHome (home);
            if (before.isEmpty())
                before = snapshot (home);

            const auto stopped = runScript (home.getFullPathName(), top.getChildFile ("install.sh"),
                                            { "QORB_INSTALL_STOP_AFTER=" + step, "QORB_INSTALL_STOP_SIGNAL=" + juce::String (stop.signalName) });
            if (stopped.exitCode == 0)
            {
                finished = true; // the installer has fewer steps: it ran to the end
                break;
            }
            ASSERT_EQ (stopped.signal, stop.signal) << "step " << step << ": " << stopped.output;
            if (stop.thenInstallAndUninstall)
            {
                const auto again = runScript (home.getFullPathName(), top.getChildFile ("install.sh"));
                EXPECT_EQ (again.exitCode, 0) << "step " << step << ": " << again.output;
                const auto removed = runScript (home.getFullPathName(), home.getChildFile (".local/share/qorb/uninstall.sh"));
                EXPECT_EQ (removed.exitCode, 0) << "step " << step << ": " << removed.output;
            }
            const auto after = snapshot (home);
            if (after != before)
            {
                stop.different.add (step);
                if (stop.firstDifference.isEmpty())
                    stop.firstDifference = "after step " + step + ":\n" + after;
            }
            EXPECT_EQ (home.getChildFile (".lv2/QORB.lv2/older-only.ttl").loadFileAsString(), "older") << stop.signalName << ", step " << step;
        }
    }
    EXPECT_GT (steps, 15); // the hook works, and there are steps enough to stop between
    for (const auto& stop : stops)
        EXPECT_TRUE (stop.different.isEmpty()) << stop.signalName << ": " << stop.different.size() << " of " << steps - 1
                                               << " stops left the home different (steps " << stop.different.joinIntoString (", ")
                                               << ")\nbefore:\n" << before << "\n" << stop.firstDifference;
}

// The uninstaller stopped after any of its steps (killed, or Ctrl-C, a closed terminal, TERM),
// then run again, finishes the job: the home ends as it was, the older bundles back whole,
// though some of their files hold exactly what this release wrote (a later run must not take
// them for its own). Only a kill after the list itself is gone can leave anything: the list's
// own folders, empty. The stop comes from a hook only tests set.
TEST_F (TarballInstaller, UninstallerStoppedAfterAnyStepFinishesWhenRunAgain)
{
    struct Stop
    {
        const char* signalName;
        int signal;
    };
    const Stop stops[] = { { "KILL", SIGKILL }, { "INT", SIGINT }, { "TERM", SIGTERM }, { "HUP", SIGHUP } };
    const auto home = folder.getChildFile ("home");
    const auto record = home.getChildFile (".local/share/qorb");
    int steps = 0;
    for (bool finished = false; ! finished && steps < 100;)
    {
        const auto step = juce::String (++steps);
        for (const auto& stop : stops)
        {
            SCOPED_TRACE (juce::String (stop.signalName) + " after step " + step);
            ASSERT_TRUE (! home.exists() || home.deleteRecursively());
            ASSERT_TRUE (home.createDirectory());
            arrangeLivedInHome (home);
            for (const auto* unchanged : { "dsp.ttl", "ui.ttl" }) // an older release's, as this one writes them
                ASSERT_TRUE (top.getChildFile ("lib/lv2/QORB.lv2").getChildFile (unchanged).copyFileTo (home.getChildFile (".lv2/QORB.lv2").getChildFile (unchanged)));
            const auto before = snapshot (home);
            const auto installed = runScript (home.getFullPathName(), top.getChildFile ("install.sh"));
            ASSERT_EQ (installed.exitCode, 0) << installed.output;

            const auto uninstaller = record.getChildFile ("uninstall.sh");
            const auto stopped = runScript (home.getFullPathName(), uninstaller,
                                            { "QORB_UNINSTALL_STOP_AFTER=" + step, "QORB_UNINSTALL_STOP_SIGNAL=" + juce::String (stop.signalName) });
            if (stopped.exitCode == 0 && stop.signal == SIGKILL)
            {
                finished = true; // the uninstaller has fewer steps: it ran to the end
                break;
            }
            // A signal other than a kill may be held off near the end, and the run completes.
            if (stopped.exitCode != 0)
            {
                EXPECT_EQ (stopped.signal, stop.signal) << stopped.output;
            }

            if (record.getChildFile ("installed-files").existsAsFile())
            {
                // Run again: the installed uninstaller if it is still there, else the release's.
                const auto again = runScript (home.getFullPathName(), uninstaller.existsAsFile() ? uninstaller : top.getChildFile ("uninstall.sh"));
                EXPECT_EQ (again.exitCode, 0) << again.output;
            }
            else if (stop.signal == SIGKILL)
            {
                for (auto f = record; f != home && f.isDirectory() && f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
                     f = f.getParentDirectory())
                    ASSERT_TRUE (f.deleteFile());
            }
            EXPECT_EQ (snapshot (home), before);
            EXPECT_EQ (home.getChildFile (".lv2/QORB.lv2/older-only.ttl").loadFileAsString(), "older");
        }
    }
    EXPECT_GT (steps, 5); // the hook works, and there are steps enough to stop between
}

// Ctrl-C, a closed terminal or a plain kill, arriving while the installer works: it takes back
// at once what it did, then ends by that signal, and the home is exactly as it was.
TEST_F (TarballInstaller, InterruptedBySignalsTheInstallerTakesBackWhatItDid)
{
    const auto home = folder.getChildFile ("home");
    const auto list = home.getChildFile (".local/share/qorb/installed-files");
    struct Point
    {
        const char* what;
        std::function<bool()> reached;
    };
    const Point points[] = {
        { "as soon as the folder for its list exists", [=] { return list.getParentDirectory().isDirectory(); } },
        { "while the VST3 module is copied", [=] { return home.getChildFile (".vst3/QORB.vst3/Contents/x86_64-linux/QORB.so").getSize() > 100; } },
        { "among the factory presets", [=] { return home.getChildFile ("7rq2/PluginData/QORB/Presets/Mix Bus/Warm Glue.preset").exists(); } },
    };
    struct Interruption
    {
        const char* what;
        int signal;
        bool toGroup;
    };
    const Interruption interruptions[] = {
        { "Ctrl-C (INT to the terminal's group)", SIGINT, true },
        { "a closed terminal (HUP to the group)", SIGHUP, true },
        { "kill (TERM to the shell alone)", SIGTERM, false },
    };
    for (const auto& point : points)
        for (const auto& interruption : interruptions)
        {
            SCOPED_TRACE (juce::String (interruption.what) + ", " + point.what);
            ASSERT_TRUE (! home.exists() || home.deleteRecursively());
            ASSERT_TRUE (home.createDirectory());
            arrangeLivedInHome (home);
            const auto before = snapshot (home);

            const auto ending = runScript (home.getFullPathName(), top.getChildFile ("install.sh"), {},
                                           signalWhen (point.reached, interruption.signal, interruption.toGroup));
            EXPECT_EQ (ending.signal, interruption.signal) << "exit " << ending.exitCode << ": " << ending.output;
            EXPECT_EQ (snapshot (home), before) << ending.output;
        }
}

// After an install over an older bundle the user makes ~/.lv2 a link to a shared plug-in folder
// and moves the factory presets into a synced folder, linked back (one of their folders emptied
// there). The uninstaller moves and deletes nothing through those links: the older bundle stays
// where it was kept and it says so, the list stays, and once the links are gone it finishes.
TEST_F (TarballInstaller, TheUninstallerNeverMovesOrDeletesThroughALink)
{
    const auto home = folder.getChildFile ("home"), shared = folder.getChildFile ("shared-plugins"), synced = folder.getChildFile ("synced");
    ASSERT_TRUE (home.createDirectory());
    write (home, ".lv2/QORB.lv2/manifest.ttl", "older");
    write (home, ".lv2/QORB.lv2/older-only.ttl", "older");
    write (home, "7rq2/UserData/QORB/User Presets/Mine.preset", "mine");
    write (shared, "Other.lv2/manifest.ttl", "another plug-in");
    ASSERT_TRUE (synced.createDirectory());
    const auto before = snapshot (home);
    auto ending = runScript (home.getFullPathName(), top.getChildFile ("install.sh"));
    ASSERT_EQ (ending.exitCode, 0) << ending.output;

    const auto lv2 = home.getChildFile (".lv2"), presets = home.getChildFile ("7rq2/PluginData/QORB/Presets");
    ASSERT_TRUE (lv2.deleteRecursively());
    ASSERT_TRUE (shared.createSymbolicLink (lv2, false));
    ASSERT_TRUE (presets.moveFileTo (synced.getChildFile ("Presets")));
    ASSERT_TRUE (synced.getChildFile ("Presets").createSymbolicLink (presets, false));
    for (const auto& preset : synced.getChildFile ("Presets/Bass").findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (preset.deleteFile());
    const auto sharedBefore = snapshot (shared), syncedBefore = snapshot (synced);

    const auto uninstaller = home.getChildFile (".local/share/qorb/uninstall.sh");
    ending = runScript (home.getFullPathName(), uninstaller);
    EXPECT_EQ (ending.exitCode, 1) << ending.output;
    EXPECT_EQ (snapshot (shared), sharedBefore) << ending.output;
    EXPECT_EQ (snapshot (synced), syncedBefore) << ending.output;
    const auto kept = home.getChildFile (".local/share/qorb/replaced").findChildFiles (juce::File::findDirectories, false, "QORB.lv2.*");
    ASSERT_EQ (kept.size(), 1) << ending.output;
    EXPECT_EQ (kept[0].getChildFile ("older-only.ttl").loadFileAsString(), "older");
    EXPECT_TRUE (ending.output.contains (kept[0].getFullPathName())) << ending.output;
    EXPECT_TRUE (uninstaller.existsAsFile());
    // An install now would bury what is kept under a second one: it refuses, touching nothing.
    ending = runScript (home.getFullPathName(), top.getChildFile ("install.sh"));
    EXPECT_NE (ending.exitCode, 0) << ending.output;
    EXPECT_TRUE (ending.output.contains ("nothing was installed")) << ending.output;
    EXPECT_EQ (snapshot (shared), sharedBefore) << ending.output;
    EXPECT_EQ (snapshot (synced), syncedBefore) << ending.output;
    EXPECT_TRUE (kept[0].getChildFile ("older-only.ttl").existsAsFile());

    // The links taken away again, the presets moved back: a second run finishes the job.
    ASSERT_TRUE (lv2.deleteFile() && lv2.createDirectory());
    ASSERT_TRUE (presets.deleteFile());
    ASSERT_TRUE (synced.getChildFile ("Presets").moveFileTo (presets));
    ending = runScript (home.getFullPathName(), uninstaller);
    EXPECT_EQ (ending.exitCode, 0) << ending.output;
    EXPECT_EQ (snapshot (home), before) << ending.output;
}

// HOME spelled oddly: with a line break (refused with a clear message before anything is
// touched), with a trailing slash below a linked folder, relative, a link itself, with '//' and
// '/./'. Each installs and uninstalls to exactly the home it was, nothing written beside it; a
// list written by the first releases ("f" lines, HOME as it was spelled) uninstalls too.
TEST_F (TarballInstaller, OddlySpelledHomesAreMadePlainOrRefused)
{
    struct Case
    {
        const char* what;
        const char* real;  // the home's folder, below the case's own
        const char* given; // HOME as the environment spells it, below the case's folder unless relative
        bool relative;
        const char* refusal; // what the refusal names, when HOME is refused
        std::function<void (const juce::File& root)> arrange;
        bool firstRelease = false; // installed by the first releases, with their list
    };
    const auto linkTo = [] (const char* target, const char* link) {
        return [=] (const juce::File& root) {
            ASSERT_TRUE (root.getChildFile (target).createDirectory());
            ASSERT_TRUE (root.getChildFile (target).createSymbolicLink (root.getChildFile (link), false));
        };
    };
    const Case cases[] = {
        { "a line break", "odd\nhome", "odd\nhome", false, "line break", {} },
        { "a trailing slash below a linked folder", "real/home", "linked/home/", false, nullptr, linkTo ("real", "linked") },
        { "relative, with a trailing slash", "relative/home", "relative/home/", true, nullptr, {} },
        { "a link to the home's folder", "real-home", "home-link", false, nullptr, linkTo ("real-home", "home-link") },
        { "'//' and '/./' in it", "spelled/home", "/spelled/./home//", false, nullptr, {} },
        { "a first release's list, HOME with a trailing slash below a linked folder", "real/home", "linked/home/", false, nullptr,
          linkTo ("real", "linked"), true },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = folder.getChildFile ("odd-homes").getChildFile (juce::String (++index));
        ASSERT_TRUE (root.createDirectory());
        if (c.arrange)
            c.arrange (root);
        const auto home = root.getChildFile (c.real);
        ASSERT_TRUE (home.createDirectory());
        const juce::String given = c.relative ? juce::String (c.given) : root.getFullPathName() + "/" + c.given;
        juce::File uninstaller = home.getChildFile (".local/share/qorb/uninstall.sh");

        if (c.firstRelease)
        {
            write (home, "7rq2/UserData/QORB/User Presets/Mine.preset", "mine");
            const auto before = snapshot (root);
            // As the first releases wrote it: HOME as given, then "/.vst3" and so on.
            juce::String listed;
            for (const auto* folderMade : { ".vst3", ".vst3/QORB.vst3", ".vst3/QORB.vst3/Contents", ".vst3/QORB.vst3/Contents/x86_64-linux",
                                            ".local", ".local/bin", ".local/share", ".local/share/qorb", "7rq2/PluginData",
                                            "7rq2/PluginData/QORB", "7rq2/PluginData/QORB/Presets", "7rq2/PluginData/QORB/Presets/Drums" })
            {
                ASSERT_TRUE (home.getChildFile (folderMade).createDirectory());
                listed << "d " << given << "/" << folderMade << "\n";
            }
            for (const auto* file : { ".vst3/QORB.vst3/Contents/x86_64-linux/QORB.so", ".local/bin/qorb",
                                      "7rq2/PluginData/QORB/Presets/Drums/Drum Smash.preset" })
            {
                write (home, file, "first release");
                listed << "f " << given << "/" << file << "\n";
            }
            listed << "f " << given << "/.local/share/qorb/installed-files\n";
            write (home, ".local/share/qorb/installed-files", listed);

            const auto removed = runScript (given, top.getChildFile ("uninstall.sh"), {}, {}, root);
            EXPECT_EQ (removed.exitCode, 0) << removed.output;
            EXPECT_EQ (snapshot (root), before) << removed.output;
            continue;
        }

        arrangeLivedInHome (home);
        const auto before = snapshot (root);
        const auto installed = runScript (given, top.getChildFile ("install.sh"), {}, {}, root);
        if (c.refusal != nullptr)
        {
            EXPECT_NE (installed.exitCode, 0) << installed.output;
            EXPECT_TRUE (installed.output.contains (c.refusal)) << installed.output;
            uninstaller = top.getChildFile ("uninstall.sh");
        }
        else
        {
            EXPECT_EQ (installed.exitCode, 0) << installed.output;
            EXPECT_TRUE (home.getChildFile (".vst3/QORB.vst3/Contents/x86_64-linux/QORB.so").existsAsFile()) << installed.output;
        }
        const auto removed = runScript (given, uninstaller, {}, {}, root);
        if (c.refusal != nullptr)
            EXPECT_TRUE (removed.exitCode != 0 && removed.output.contains (c.refusal)) << removed.output;
        else
            EXPECT_EQ (removed.exitCode, 0) << removed.output;
        EXPECT_EQ (snapshot (root), before) << installed.output << removed.output;
    }
}

TEST_F (Packages, DebiansPackageCheckerFindsNoError)
{
    juce::ChildProcess lintian;
    ASSERT_TRUE (lintian.start (juce::StringArray { "lintian", "--tag-display-limit", "0", debianPackage().getFullPathName() }))
        << "lintian is not installed";
    // Reading comes before waiting: a process that fills its output pipe stops until someone reads
    // it, so waiting first could use up the whole timeout.
    const auto output = lintian.readAllProcessOutput();
    lintian.waitForProcessToFinish (120000);
    // Only lines for errors fail the test. Warnings and hints start with other letters and pass,
    // and the display limit of 0 keeps repeated errors from being cut short.
    for (const auto& line : juce::StringArray::fromLines (output))
        EXPECT_FALSE (line.startsWith ("E:")) << line;
}
} // namespace
