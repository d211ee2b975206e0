#pragma once

// The presets a user has, found where the plug-in's own preset menu finds them, so a tool takes
// "--preset NAME" as the menu shows the name: the factory folder in the user's home
// (~/7rq2/PluginData/QORB/Presets), or, while that holds none, the one installed beside the
// plug-in (<prefix>/share/qorb/Presets); then the user's own (~/7rq2/UserData/QORB/User Presets).
// Each folder's sub-folders are the menu's sub-menus. Plain C++ and POSIX, shared by the LV2 host.
#include <string>
#include <vector>

namespace qorbtools
{
/** The largest preset file the tools read: a factory preset is a few kilobytes. */
inline constexpr long long maximumPresetBytes = 1 << 20;

struct Preset
{
    std::string folder; ///< the sub-menus it sits in, "Drums" or "User Presets/Mine"; empty at the top
    std::string name;   ///< the menu's entry: the file's name without ".preset"
    std::string path;

    std::string qualifiedName() const { return folder.empty() ? name : folder + "/" + name; }
};

class PresetLibrary
{
public:
    /** Reads the folders as the menu of the plug-in in `bundle` reads them (its installed
        factory folder is found from there); `tool` names the tool in the hints it gives. */
    PresetLibrary (const std::string& bundle, std::string tool);

    /** What `--preset` was given: an existing file (a path, as always), or a preset's name,
        alone or as FOLDER/NAME. False with a one-line `error`: a name nothing has, with the
        names near it, or one several folders have, with their FOLDER/NAME forms. */
    bool resolve (const std::string& nameOrPath, std::string& path, std::string& error) const;

    /** Every preset by folder, with the folders read, for "--list-presets". */
    std::string listing() const;

    const std::vector<Preset>& presets() const { return found; }
    const std::string& factoryFolder() const { return factory; }
    const std::string& userFolder() const { return user; }

private:
    std::string toolName, factory, user;
    size_t factoryCount = 0; // the first ones found are the factory presets
    std::vector<Preset> found;
};

/** "<prefix>/share/qorb/Presets" for a plug-in bundle or program installed under <prefix>, as
    the plug-in looks for it from its module; empty when there is none. */
std::string installedPresetFolder (const std::string& start);

/** A preset file as the plug-in reads it: its bytes and the values its "QORB" state holds. */
struct PresetFile
{
    struct Value
    {
        std::string id;
        bool present = false;  ///< the entry has a value at all
        bool isNumber = false; ///< a number (or a switch's true/false); otherwise `text`
        double number = 0.0;
        std::string text;
    };

    std::vector<unsigned char> bytes;
    std::vector<Value> values; ///< one per parameter entry, as stored

    /** A regular file of at most a megabyte holding a complete "QORB" state; false with a
        one-line reason in `error` otherwise. */
    bool read (const std::string& path, std::string& error);
};

/** The framework's text form of a block of bytes, which its LV2 wrapper keeps a state in: the
    size, a dot, then six bits a character, lowest bits first. */
std::string frameworkBase64 (const std::vector<unsigned char>& bytes);
} // namespace qorbtools
