#pragma once

// How every tool reads its first words: "--help" (or "-h") prints the usage on standard output
// and does nothing else; a word that looks like an option and is not one of the tool's is an
// error, never taken for a file or folder name.
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace qorbtools
{
/** -1 to go on; otherwise the exit status, the usage or the error already printed. */
inline int checkArguments (int argc, char** argv, const char* usage, std::initializer_list<const char*> options = {})
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::fputs (usage, stdout);
            return 0;
        }
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] != '-' || argv[i][1] == 0)
            continue;
        bool known = false;
        for (const auto* option : options)
            known = known || std::strcmp (argv[i], option) == 0;
        if (! known)
        {
            std::fprintf (stderr, "unknown option %s\n%s", argv[i], usage);
            return 2;
        }
    }
    return -1;
}
} // namespace qorbtools
