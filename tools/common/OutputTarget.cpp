/*
 * Puts a finished result at an output path in a way that suits what is already there. writeOutput
 * asks checkOutput first, then either refuses, writes straight into an opened stream, or fills a
 * temporary file and renames it over the path. Both writing routes go through writeAll and keep
 * its errno for the message.
 */
#include "OutputTarget.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorbtools
{
OutputCheck checkOutput (const std::string& path)
{
    struct stat info {};
    // stat follows links: a link to /dev/null is written like /dev/null.
    if (stat (path.c_str(), &info) != 0)
        return { OutputKind::file, {} };
    if (S_ISREG (info.st_mode))
        return { OutputKind::file, {} };
    if (S_ISCHR (info.st_mode) || S_ISFIFO (info.st_mode))
        return { OutputKind::stream, {} };

    const char* what = S_ISDIR (info.st_mode)    ? "a directory"
                       : S_ISSOCK (info.st_mode) ? "a socket"
                       : S_ISBLK (info.st_mode)  ? "a block device"
                                                 : "not a regular file";
    return { OutputKind::refused, "cannot write " + path + ": it is " + what };
}

int openStreamOutput (const std::string& path, std::string& error)
{
    // Without O_CREAT, a path that has vanished since the check gives an error, not a new file.
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd;
    do
        fd = open (path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        error = "cannot write " + path + ": " + std::strerror (errno);
    return fd;
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // If 4 of 10 bytes were taken, the next pass offers the remaining 6; size 0 succeeds
        // without a write.
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

bool writeOutput (const std::string& path, const void* data, size_t size, std::string& error)
{
    const auto check = checkOutput (path);
    if (check.kind == OutputKind::refused)
    {
        error = check.reason;
        return false;
    }

    if (check.kind == OutputKind::stream)
    {
        const auto fd = openStreamOutput (path, error);
        if (fd < 0)
            return false;
        const auto ok = writeAll (fd, data, size);
        // close may overwrite errno, so the write's own error is kept first.
        const auto saved = errno;
        if (close (fd) != 0 || ! ok)
        {
            error = "writing " + path + " failed: " + std::strerror (ok ? errno : saved);
            return false;
        }
        return true;
    }

    // Beside the target, so the rename stays on one file system and cannot half-happen.
    auto temporary = path + ".XXXXXX";
    const auto fd = mkostemp (temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot write " + path + ": " + std::strerror (errno);
        return false;
    }
    // As a newly created file would be, not the private mode of a temporary.
    const auto mask = umask (0);
    umask (mask);
    fchmod (fd, 0666 & ~mask);

    const auto ok = writeAll (fd, data, size);
    const auto saved = errno;
    const auto closed = close (fd) == 0;
    if (! ok || ! closed || std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        error = "writing " + path + " failed: " + std::strerror (ok && closed ? errno : saved);
        unlink (temporary.c_str());
        return false;
    }
    return true;
}

void reportFileSizeLimitAsError()
{
    // Holds for the whole process, so call it before writing; write then fails with EFBIG.
    std::signal (SIGXFSZ, SIG_IGN);
}
} // namespace qorbtools
