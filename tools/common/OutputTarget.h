#pragma once

// Where the command-line tools write their results. Plain C++ and POSIX, so the LV2 host, which
// stays free of the plug-in's framework, shares it with the others.
//
// A result normally goes to a temporary file beside the output and is renamed into place, so a
// failed run never leaves half a file. That is only right for regular files: renamed over
// /dev/null or a FIFO, it would replace the device or the pipe with a file of its own.
#include <cstddef>
#include <string>

namespace qorbtools
{
enum class OutputKind
{
    file,    ///< absent or a regular file: written beside it and renamed into place
    stream,  ///< a character device or a FIFO: written straight into, never replaced
    refused  ///< a directory, socket, block device ...: not written at all
};

struct OutputCheck
{
    OutputKind kind = OutputKind::refused;
    std::string reason; ///< why it is refused, for one line of error output
};

/** What the output path names now, and so how it may be written. */
OutputCheck checkOutput (const std::string& path);

/** Opens a stream output for writing without creating, truncating or replacing it. A FIFO
    blocks here until something reads it. -1 with `error` set on failure. */
int openStreamOutput (const std::string& path, std::string& error);

/** Writes every byte, through partial writes and interruptions. */
bool writeAll (int fd, const void* data, size_t size);

/** Makes `data` the content of `path`: a file through a temporary beside it that is renamed into
    place (and removed on any failure), a stream straight in. False with `error` set on failure. */
bool writeOutput (const std::string& path, const void* data, size_t size, std::string& error);

/** A write past a file-size limit (ulimit -f) then fails with an error the tool reports and
    cleans up after, instead of the signal ending the process with its temporary left behind. */
void reportFileSizeLimitAsError();
} // namespace qorbtools
