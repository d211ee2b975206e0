/*
 * Decides how an output path may be written, and carries the bytes there. checkOutput sorts a path
 * into file, stream or refused. OutputFile writes a stream directly, but builds a file under a
 * temporary name beside its target, and commit renames it into place; without a successful commit
 * the destructor removes the temporary. writeOutput runs that whole sequence for data already in
 * memory. MemorySink and DescriptorSink take bytes piece by piece, in memory or through a buffer
 * to a descriptor, and can seek back to overwrite.
 */
#include "OutputTarget.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorbtools
{
bool sameFile (const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // Device and inode together identify a file, so links and different spellings of a path match.
    // If either path cannot be examined, the answer is false.
    return stat (a.c_str(), &sa) == 0 && stat (b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int descriptorNamed (const std::string& path)
{
    // Followed link by link: "/dev/stdout" -> "/proc/self/fd/1" -> the file the shell opened.
    auto at = path;
    // The limit ends a loop of links that point at each other.
    for (int hop = 0; hop < 16; ++hop)
    {
        for (const auto* prefix : { "/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/" })
        {
            const std::string p (prefix);
            // The rest must be digits alone, at most five, which keeps atoi in range: "/dev/fd/1"
            // gives 1, "/dev/fd/1/x" does not match.
            if (at.size() > p.size() && at.compare (0, p.size(), p) == 0
                && at.find_first_not_of ("0123456789", p.size()) == std::string::npos && at.size() - p.size() < 6)
                return std::atoi (at.c_str() + p.size());
        }
        // The same directory spelled with this process's number. Another process's number does not
        // match, since its descriptors are not ours.
        const auto own = "/proc/" + std::to_string (getpid()) + "/fd/";
        if (at.size() > own.size() && at.compare (0, own.size(), own) == 0
            && at.find_first_not_of ("0123456789", own.size()) == std::string::npos && at.size() - own.size() < 6)
            return std::atoi (at.c_str() + own.size());

        char target[4096];
        // readlink adds no terminator, so the length it returns is used. It fails on anything but
        // a link, which ends the search with -1.
        const auto n = readlink (at.c_str(), target, sizeof (target) - 1);
        if (n <= 0)
            return -1;
        std::string next (target, (size_t) n);
        if (next[0] != '/')
        {
            // A relative link counts from its own directory: "/a/b" pointing to "c" leads to
            // "/a/c".
            const auto slash = at.find_last_of ('/');
            next = (slash == std::string::npos ? std::string() : at.substr (0, slash + 1)) + next;
        }
        at = next;
    }
    return -1;
}

OutputCheck checkOutput (const std::string& path, const std::string& input)
{
    struct stat info {};
    // stat follows links: a link to /dev/null is written like /dev/null.
    if (stat (path.c_str(), &info) != 0)
        return { OutputKind::file, {} };
    // Tested before the stream cases, so "/dev/stdout" redirected onto the input is refused too.
    if (! input.empty() && sameFile (path, input))
        return { OutputKind::refused, "OUTPUT is the INPUT file (" + input + (path == input ? std::string() : ", also reached as " + path)
                                          + "): choose another output" };
    // An open descriptor ("/dev/stdout" with the output redirected to a file) is written
    // through, as the shell opened it: never replaced, and never the link itself renamed over.
    if (descriptorNamed (path) >= 0 && (S_ISREG (info.st_mode) || S_ISCHR (info.st_mode) || S_ISFIFO (info.st_mode)))
        return { OutputKind::stream, {} };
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
    // A descriptor of our own is taken as it is: its offset and its append mode are the caller's.
    if (const auto named = descriptorNamed (path); named >= 0)
    {
        // The duplicate can be closed without closing the caller's descriptor, and starting at 3
        // keeps it off the standard streams.
        const auto fd = fcntl (named, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            error = "cannot write " + path + ": " + std::strerror (errno);
        return fd;
    }
    int fd;
    // Opening a pipe can wait for a reader, and a signal may interrupt that wait. There is no
    // O_CREAT or O_TRUNC: the path has to exist.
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
        // A write may take less than it was given, as pipes often do, so the loop goes on from
        // where it stopped.
        const auto written = write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure, or the loop could spin without progress.
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

//==============================================================================
OutputFile::~OutputFile()
{
    if (fd >= 0)
        close (fd);
    // A name is still held here only if commit did not complete the rename.
    if (! temporary.empty())
        unlink (temporary.c_str());
}

bool OutputFile::open (const std::string& outputPath, std::string& error, const std::string& input)
{
    path = outputPath;
    const auto check = checkOutput (path, input);
    if (check.kind == OutputKind::refused)
    {
        error = check.reason;
        return false;
    }
    if (check.kind == OutputKind::stream)
    {
        stream = true;
        fd = openStreamOutput (path, error);
        return fd >= 0;
    }

    // A link to a file is kept: the file it points to gets the result.
    target = path;
    struct stat link {};
    if (lstat (path.c_str(), &link) == 0 && S_ISLNK (link.st_mode))
        if (char* real = realpath (path.c_str(), nullptr))
        {
            target = real;
            std::free (real);
        }

    struct stat existing {};
    const auto exists = stat (target.c_str(), &existing) == 0;
    // A file the user cannot write is not replaced behind their back.
    if (exists && access (target.c_str(), W_OK) != 0)
    {
        error = "cannot write " + path + ": " + std::strerror (errno);
        return false;
    }

    // Beside the target, so the rename stays on one file system and cannot half-happen.
    auto name = target + ".XXXXXX";
    // mkostemp replaces the X's in `name` itself and creates the file with mode 0600.
    fd = mkostemp (name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot write " + path + ": " + std::strerror (errno);
        return false;
    }
    // Recorded only after creation, so the destructor does not unlink a file this object did not
    // make.
    temporary = name;

    if (exists)
    {
        // The file keeps what it was: its owner where we may give it, and its mode.
        if (existing.st_uid != geteuid() || existing.st_gid != getegid())
            if (fchown (fd, existing.st_uid, existing.st_gid) != 0)
                (void) ! fchown (fd, (uid_t) -1, existing.st_gid);
        // The mode comes after the owner because changing the owner may clear the set-user and
        // set-group bits.
        fchmod (fd, existing.st_mode & 07777);
    }
    else
    {
        // As a newly created file would be, not the private mode of a temporary.
        const auto mask = umask (0);
        // The mask can only be read by setting it, so it is put back at once. With a mask of 022
        // the file gets mode 0644.
        umask (mask);
        fchmod (fd, 0666 & ~mask);
    }
    return true;
}

bool OutputFile::commit (std::string& error)
{
    if (fd < 0)
    {
        error = "writing " + path + " failed";
        return false;
    }
    // Some file systems report a failed write only on close, so the result is checked before the
    // rename lets the new file replace the old one.
    const auto closed = close (fd) == 0;
    const auto saved = errno;
    // Cleared even when close failed: the number may already belong to another file, and the
    // destructor must not close it again.
    fd = -1;
    if (! closed)
    {
        error = "writing " + path + " failed: " + std::strerror (saved);
        return false;
    }
    if (stream)
        return true;
    // If the rename fails, the old target stays as it was and the destructor removes the
    // temporary.
    if (std::rename (temporary.c_str(), target.c_str()) != 0)
    {
        error = "writing " + path + " failed: " + std::strerror (errno);
        return false;
    }
    temporary.clear();
    return true;
}

bool writeOutput (const std::string& path, const void* data, size_t size, std::string& error, const std::string& input)
{
    // Each early return below destroys this object, which closes the descriptor and removes an
    // uncommitted temporary.
    OutputFile output;
    if (! output.open (path, error, input))
        return false;
    if (! writeAll (output.descriptor(), data, size))
    {
        error = "writing " + path + " failed: " + std::strerror (errno);
        return false;
    }
    return output.commit (error);
}

//==============================================================================
bool MemorySink::write (const void* data, size_t size)
{
    const auto* b = static_cast<const unsigned char*> (data);
    // `at` never exceeds the size, which seek ensures. With 100 bytes held and `at` at 95, writing
    // 10 overwrites 5 and appends 5.
    const auto overlap = std::min (size, bytes.size() - at);
    if (overlap > 0) // an empty sink has no storage to copy into
        std::memcpy (bytes.data() + at, b, overlap);
    bytes.insert (bytes.end(), b + overlap, b + size);
    at += size;
    return true;
}

bool MemorySink::seek (uint64_t position)
{
    if (position > bytes.size())
        return false;
    at = (size_t) position;
    return true;
}

bool DescriptorSink::write (const void* data, size_t size)
{
    if (failure != 0)
        return false;
    const auto* b = static_cast<const unsigned char*> (data);
    pending.insert (pending.end(), b, b + size);
    at += size;
    // Below 65536 bytes the data just waits, so true means accepted, not yet written; a write
    // error may surface in a later call or in flush().
    return pending.size() < (1u << 16) || flush();
}

bool DescriptorSink::flush()
{
    // EIO stands in when the write failed without setting errno, so that `failure` is never 0
    // after an error.
    if (failure == 0 && ! pending.empty() && ! writeAll (fd, pending.data(), pending.size()))
        failure = errno != 0 ? errno : EIO;
    pending.clear();
    return failure == 0;
}

bool DescriptorSink::seek (uint64_t position)
{
    // Pending bytes belong at the old offset and must go out before lseek moves it.
    if (! seekable || ! flush() || lseek (fd, (off_t) position, SEEK_SET) < 0)
        return false;
    at = position;
    return true;
}

void reportFileSizeLimitAsError()
{
    // With the signal ignored, a write past the size limit fails with EFBIG and follows the normal
    // error path instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);
}
} // namespace qorbtools
