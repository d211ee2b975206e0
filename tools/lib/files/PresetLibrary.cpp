/*
 * Finds presets on disk by name and reads the state one holds. The constructor walks the factory
 * folder and then the user's into a single list, and resolve and listing work from that list
 * alone, so folders changed later go unseen. resolve turns what was typed into a path;
 * PresetFile::read takes a path, loads the file whole and lets TreeReader pick the parameter
 * values out of its bytes. frameworkBase64 stands apart and turns a block of bytes into text.
 */
#include "PresetLibrary.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorbtools
{
namespace
{
// As the menu: how deep sub-folders are followed (links may nest them without end).
constexpr int maximumFolderDepth = 8;

// HOME goes before the password database, so whoever starts the tool can point it at another home.
std::string homeFolder()
{
    // An empty HOME counts as unset.
    if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return home;
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

// stat follows links, so a link to a folder counts as one. A path that cannot be examined is
// simply not a directory.
bool isDirectory (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// Works on the text alone and resolves neither links nor dots: "/a/b/" gives "/a", "/a" gives "/",
// "a" gives ".". Since "." gives "." again, a loop that climbs with this needs a bound of its own.
std::string parentOf (const std::string& path)
{
    // Trailing slashes do not count as a level. An empty path or one of slashes only has no other
    // character and ends at the root.
    auto end = path.find_last_not_of ('/');
    if (end == std::string::npos)
        return "/";
    const auto slash = path.find_last_of ('/', end);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string lower (std::string s)
{
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // unsigned parameter. It goes byte by byte, so a multi-byte character is not folded as a
    // whole.
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return s;
}

/** Edits (insertions, deletions, substitutions) between two names. */
size_t distance (const std::string& a, const std::string& b)
{
    // One row of the edit table is enough: after round i, row[j] is the distance between the first
    // i characters of a and the first j of b. The first row is j insertions into an empty name.
    std::vector<size_t> row (b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        // Keeps the previous round's value for j - 1, which the loop has overwritten by the time
        // the substitution needs it. "drum" against "drums" ends at 1.
        auto diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const auto above = row[j];
            row[j] = std::min ({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

/** Reads one folder as the menu does: sub-folders first (each real folder once), then its
    ".preset" files, each in name order. */
struct FolderReader
{
    std::vector<Preset>& out;
    // Device and inode of each folder entered, shared by the whole recursion and by later calls on
    // the same reader, so a folder reachable from both the factory and the user tree is listed
    // once, where it was met first.
    std::vector<std::pair<dev_t, ino_t>> seen;

    void read (const std::string& folder, const std::string& menuPath, int depth)
    {
        struct stat info {};
        if (depth > maximumFolderDepth || stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return;
        // A link back to a parent folder ends here. Comparing paths would not catch it, as each
        // round through the link makes a longer path.
        for (const auto& s : seen)
            if (s.first == info.st_dev && s.second == info.st_ino)
                return;
        seen.emplace_back (info.st_dev, info.st_ino);

        std::vector<std::string> names;
        // A folder that cannot be opened leaves the list of names empty and so adds nothing; it is
        // not an error.
        if (DIR* dir = opendir (folder.c_str()))
        {
            while (const auto* entry = readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);
            closedir (dir);
        }
        // readdir promises no order. This one is by byte value, so capitals come before small
        // letters.
        std::sort (names.begin(), names.end());

        for (const auto& name : names)
        {
            const auto path = folder + "/" + name;
            if (isDirectory (path))
            {
                // A sub-menu is named after its folder, without what follows a last dot.
                const auto dot = name.find_last_of ('.');
                // A dot at the very start is kept, or the sub-menu would have no name: "Drums.old"
                // shows as "Drums", ".mine" stays ".mine".
                const auto shown = dot == std::string::npos || dot == 0 ? name : name.substr (0, dot);
                read (path, menuPath.empty() ? shown : menuPath + "/" + shown, depth + 1);
            }
        }
        for (const auto& name : names)
        {
            constexpr const char* extension = ".preset";
            const auto length = std::strlen (extension);
            struct stat file {};
            const auto path = folder + "/" + name;
            // The name must be longer than the extension, so a file called just ".preset" is
            // passed over. The extension is matched in this case only, and a link to a regular
            // file counts as the file.
            if (name.size() > length && name.compare (name.size() - length, length, extension) == 0 && stat (path.c_str(), &file) == 0
                && S_ISREG (file.st_mode))
                out.push_back ({ menuPath, name.substr (0, name.size() - length), path });
        }
    }
};
} // namespace

// Tries the start and up to five folders above it. From "/usr/lib/lv2/Q.lv2" the fourth try is
// "/usr/share/qorb/Presets". The climb ends on reaching "/", so the root itself is not tried; for
// a relative path, which settles at ".", the counter ends it.
std::string installedPresetFolder (const std::string& start)
{
    auto folder = start;
    for (int up = 0; up <= 5 && folder != "/" && ! folder.empty(); ++up, folder = parentOf (folder))
    {
        const auto candidate = folder + "/share/qorb/Presets";
        if (isDirectory (candidate))
            return candidate;
    }
    return {};
}

PresetLibrary::PresetLibrary (const std::string& bundle, std::string tool) : toolName (std::move (tool))
{
    const auto home = homeFolder();
    factory = home + "/7rq2/PluginData/QORB/Presets";
    user = home + "/7rq2/UserData/QORB/User Presets";

    // The user's factory folder first; the presets installed for everyone when it holds none.
    FolderReader reader { found, {} };
    // The empty menu path gives presets at the top of the factory folder an empty `folder`, so
    // their qualified name is the bare name.
    reader.read (factory, "", 0);
    if (found.empty() && ! bundle.empty())
    {
        if (const auto installed = installedPresetFolder (bundle); ! installed.empty())
        {
            // The member is replaced too, because listing and the messages of resolve name the
            // folder that was read.
            factory = installed;
            reader.read (factory, "", 0);
        }
    }
    // Has to be taken between the two reads: listing splits `found` at this index into factory and
    // user presets.
    factoryCount = found.size();
    reader.read (user, "User Presets", 0);
}

// Tries a path first, then the exact name, then the name in any case, and fails with near names.
// On failure `path` is left as it was.
bool PresetLibrary::resolve (const std::string& nameOrPath, std::string& path, std::string& error) const
{
    // A file that exists is taken as before, whatever its name.
    struct stat info {};
    // Text written like a path is passed on even when nothing is there, so true does not promise a
    // readable file; whoever opens it finds out.
    if (stat (nameOrPath.c_str(), &info) == 0 || nameOrPath.empty() || nameOrPath[0] == '/' || nameOrPath.rfind ("./", 0) == 0
        || nameOrPath.rfind ("../", 0) == 0)
    {
        path = nameOrPath;
        return true;
    }

    const std::string extension = ".preset";
    auto key = nameOrPath;
    // The extension is optional in a name: "Kick.preset" and "Kick" look for the same preset.
    if (key.size() > extension.size() && key.compare (key.size() - extension.size(), extension.size(), extension) == 0)
        key.resize (key.size() - extension.size());
    const auto hint = "(" + toolName + " --list-presets lists them)";

    std::vector<const Preset*> matches;
    // The exact spelling gets a whole pass of its own, so "Pad" finds "Pad" even when another
    // folder holds "pad". The second pass, in any case, runs only when the first found nothing.
    for (const auto exact : { true, false })
    {
        for (const auto& p : found)
            if (exact ? (p.name == key || p.qualifiedName() == key) : (lower (p.name) == lower (key) || lower (p.qualifiedName()) == lower (key)))
                matches.push_back (&p);
        if (! matches.empty())
            break;
    }
    if (matches.size() == 1)
    {
        path = matches[0]->path;
        return true;
    }
    if (matches.size() > 1)
    {
        error = "more than one preset is named '" + nameOrPath + "':";
        for (size_t i = 0; i < matches.size(); ++i)
            error += (i == 0 ? " \"" : ", \"") + matches[i]->qualifiedName() + "\"";
        error += " (give FOLDER/NAME)";
        return false;
    }

    // The key differs from what was given only when an extension was cut off. Then a file may have
    // been meant, and the message says first that there is none.
    const auto missingFile = key != nameOrPath ? "cannot read preset " + nameOrPath + ": no such file, and " : std::string();
    if (found.empty())
    {
        error = missingFile + "no preset is named '" + key + "': there are none in " + factory + " or " + user;
        return false;
    }

    // Near names: a few edits away, or holding what was typed.
    std::vector<std::pair<size_t, const Preset*>> near;
    const auto typed = lower (key);
    for (const auto& p : found)
    {
        // Measured against both forms, so a slip in "Drums/Kick" is judged by the full name and
        // one in "Kick" by the short one.
        const auto d = std::min (distance (typed, lower (p.name)), distance (typed, lower (p.qualifiedName())));
        // One or two letters turn up in too many names to be a useful hint, so containment counts
        // from three on.
        const auto contains = typed.size() >= 3 && lower (p.qualifiedName()).find (typed) != std::string::npos;
        // The allowance grows with the length typed: 2 edits up to 8 characters, 4 for 12. A name
        // that contains the text ranks as 0, ahead of those that need edits.
        if (contains || d <= std::max<size_t> (2, typed.size() / 3))
            near.emplace_back (contains ? 0 : d, &p);
    }
    // Stable, so equally near names stay in menu order, which also decides which ones make the
    // five shown.
    std::stable_sort (near.begin(), near.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    error = missingFile + "no preset is named '" + key + "'";
    if (! near.empty())
    {
        error += "; near names:";
        for (size_t i = 0; i < near.size() && i < 5; ++i)
            error += (i == 0 ? " \"" : ", \"") + near[i].second->qualifiedName() + "\"";
    }
    error += " " + hint;
    return false;
}

std::string PresetLibrary::listing() const
{
    std::string text;
    // Prints the presets from `begin` up to but not including `end`. A heading appears when the
    // folder changes; presets at the top have none and are indented by two spaces instead of four.
    // This relies on `found` keeping each folder's presets together.
    const auto section = [&] (const char* title, const std::string& folder, size_t begin, size_t end) {
        text += std::string (title) + " (" + folder + ")" + (begin == end ? ": none\n" : "\n");
        std::string current = "\n"; // no folder has a line break in its name
        for (auto i = begin; i < end; ++i)
        {
            const auto& p = found[i];
            if (p.folder != current)
            {
                current = p.folder;
                if (! current.empty())
                    text += "  " + current + "\n";
            }
            text += (current.empty() ? "  " : "    ") + p.name + "\n";
        }
    };
    section ("Factory presets", factory, 0, factoryCount);
    section ("User presets", user, factoryCount, found.size());
    text += "--preset takes a name as listed, or FOLDER/NAME (\"Drums/Drum Smash\") where two folders hold one name.\n";
    return text;
}

//==============================================================================
namespace
{
/** The framework's stream of a value tree: a name, properties with typed values, children. */
class TreeReader
{
public:
    TreeReader (const std::vector<unsigned char>& b) : bytes (b) {}

    // Reads one node and, by recursion, all its children. Any false ends the whole read, since
    // without a good length the start of the next item is unknown.
    bool tree (int depth, std::string& type, std::vector<PresetFile::Value>* values)
    {
        // The depth limit keeps a deeply nested file from exhausting the stack.
        if (depth > 32 || ! string (type) || type.empty())
            return false;
        int64_t properties = 0;
        if (! count (properties))
            return false;
        PresetFile::Value entry;
        std::string id;
        for (int64_t i = 0; i < properties; ++i)
        {
            std::string name;
            PresetFile::Value value;
            if (! string (name) || ! variant (value))
                return false;
            // The properties may come in either order, so both are gathered first and joined after
            // the loop. Properties of other names are still decoded, to move past them.
            if (name == "id" && value.present && ! value.isNumber)
                id = value.text;
            else if (name == "value")
                entry = value;
        }
        entry.id = id;
        // Only direct children of the root count. An entry without a value is kept as well, with
        // `present` false.
        if (depth == 1 && type == "PARAM" && values != nullptr && ! id.empty())
            values->push_back (entry);
        int64_t children = 0;
        if (! count (children))
            return false;
        for (int64_t i = 0; i < children; ++i)
        {
            std::string childType;
            // Below the first level the children get no list: they are read only to get past them.
            if (! tree (depth + 1, childType, depth == 0 ? values : nullptr))
                return false;
        }
        return true;
    }

private:
    bool string (std::string& out)
    {
        const auto start = at;
        while (at < bytes.size())
            if (bytes[at++] == 0)
            {
                // `at` already stands behind the zero, hence the one taken off the length.
                out.assign (reinterpret_cast<const char*> (bytes.data()) + start, at - 1 - start);
                return true;
            }
        return false;
    }

    // The first byte holds the count of bytes that follow in its low seven bits and the sign in
    // its top bit; the magnitude follows, lowest byte first. 01 05 is 5, 81 05 is -5, 02 2c 01 is
    // 300 and a lone 00 is 0.
    bool compressed (int64_t& value)
    {
        if (at >= bytes.size())
            return false;
        const auto head = bytes[at++];
        const auto n = (size_t) (head & 0x7f);
        // Four bytes at most, so the magnitude fits `v`. Comparing with what is left, instead of
        // adding to `at`, cannot overflow.
        if (n > 4 || n > bytes.size() - at)
            return false;
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= (uint32_t) bytes[at++] << (8 * i);
        value = (head & 0x80) != 0 ? -(int64_t) v : (int64_t) v;
        return true;
    }

    // Each property or child takes at least one byte, so a count above the bytes left must be
    // wrong. This also bounds the loops in tree.
    bool count (int64_t& value) { return compressed (value) && value >= 0 && (uint64_t) value <= bytes.size() - at; }

    // Does not check the range itself: the caller must know that n bytes are left, as variant does
    // from its length.
    uint64_t little (size_t n)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= (uint64_t) bytes[at + i] << (8 * i);
        at += n;
        return v;
    }

    // A value is a length, a marker byte and the content. The length includes the marker, which is
    // why a 4-byte int needs 5 and an 8-byte number 9.
    bool variant (PresetFile::Value& value)
    {
        int64_t length = 0;
        if (! compressed (length) || length < 0 || (uint64_t) length > bytes.size() - at)
            return false;
        if (length == 0)
            return true; // no value
        const auto end = at + (size_t) length;
        const auto marker = bytes[at++];
        value.present = true;
        value.isNumber = true;
        switch (marker)
        {
            case 1: // int
                if (length != 5)
                    return false;
                // The step through int32_t brings the sign back: four bytes of ff are -1, not
                // 4294967295.
                value.number = (double) (int32_t) little (4);
                break;
            case 2: value.number = 1.0; break; // true
            case 3: value.number = 0.0; break; // false
            case 4: // double
            {
                if (length != 9)
                    return false;
                const auto bits = little (8);
                std::memcpy (&value.number, &bits, 8);
                break;
            }
            case 6: // 64-bit int
                if (length != 9)
                    return false;
                // A double holds whole numbers exactly up to 2^53; larger ones are rounded.
                value.number = (double) (int64_t) little (8);
                break;
            case 5: // text, with its terminating zero
                value.isNumber = false;
                value.text.assign (reinterpret_cast<const char*> (bytes.data()) + at, end - at);
                if (! value.text.empty() && value.text.back() == 0)
                    value.text.pop_back();
                break;
            default: // arrays, binary data: nothing a parameter holds
                value.isNumber = false;
                // Marker 9 counts as no value, like a length of 0. Other markers leave an entry
                // that is present with empty text.
                value.present = marker != 9;
                break;
        }
        // Goes to the end the length gave, whatever the case above consumed, so skipped content
        // does not upset the next read.
        at = end;
        return true;
    }

    const std::vector<unsigned char>& bytes;
    size_t at = 0;
};
} // namespace

bool PresetFile::read (const std::string& path, std::string& error)
{
    // A preset is a few kilobytes: a device or a huge file is not one, and reading it whole
    // would never end or exhaust the memory.
    struct stat info {};
    // Comes before fopen because opening a FIFO for reading would wait for a writer.
    if (stat (path.c_str(), &info) != 0)
    {
        error = "cannot read preset " + path + ": " + std::strerror (errno);
        return false;
    }
    if (! S_ISREG (info.st_mode) || info.st_size > maximumPresetBytes)
    {
        error = "not a QORB preset: " + path + (S_ISREG (info.st_mode) ? " is too large" : " is not a regular file");
        return false;
    }
    FILE* file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
    {
        error = "cannot read preset " + path + ": " + std::strerror (errno);
        return false;
    }
    bytes.resize ((size_t) info.st_size);
    const auto got = std::fread (bytes.data(), 1, bytes.size(), file);
    std::fclose (file);
    // The file may have shrunk since stat, so only the bytes really read are kept; a state cut
    // short then fails in the parser.
    bytes.resize (got);

    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    std::string type;
    values.clear();
    TreeReader reader (bytes);
    if (bytes.empty() || ! reader.tree (0, type, &values))
    {
        error = name + ": not a QORB preset (unreadable state data)";
        return false;
    }
    // Checked after the whole tree was read, so the message can say which state the file holds
    // instead.
    if (type != "QORB")
    {
        error = name + ": not a QORB preset (it holds a '" + type + "' state)";
        return false;
    }
    return true;
}

// The single byte 01 gives "1.A.": its low six bits are 1, the second entry of the table, and the
// two bits left are 0, the first. No bytes at all give "0.".
std::string frameworkBase64 (const std::vector<unsigned char>& bytes)
{
    static const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    auto text = std::to_string (bytes.size()) + ".";
    const auto bits = bytes.size() * 8;
    for (size_t first = 0; first < bits; first += 6)
    {
        unsigned value = 0;
        // Bit n of the block is bit n % 8 of byte n / 8. The last character may have fewer than
        // six bits left and keeps zeros for the rest.
        for (size_t k = 0; k < 6 && first + k < bits; ++k)
            value |= (unsigned) ((bytes[(first + k) / 8] >> ((first + k) % 8)) & 1) << k;
        text += table[value];
    }
    return text;
}
} // namespace qorbtools
