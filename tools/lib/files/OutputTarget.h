#pragma once

// Where the command-line tools write their results. Plain C++ and POSIX, so the LV2 host, which
// stays free of the plug-in's framework, shares it with the others.
//
// A result normally goes to a temporary file beside the output and is renamed into place, so a
// failed run never leaves half a file. That is only right for regular files: renamed over
// /dev/null or a FIFO, it would replace the device or the pipe with a file of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qorbtools
{
enum class OutputKind
{
    file,    ///< absent or a regular file: written beside it and renamed into place
    stream,  ///< a character device or a FIFO: written straight into, never replaced
    refused  ///< a directory, socket, block device, the input itself ...: not written at all
};

struct OutputCheck
{
    OutputKind kind = OutputKind::refused;
    std::string reason; ///< why it is refused, for one line of error output
};

/** True when both paths name one existing file, however they are spelt: the same device and
    inode, so hard links, symbolic links and "./x" beside "x" all count. */
bool sameFile (const std::string& a, const std::string& b);

/** The descriptor of this process a path names through its links ("/dev/stdout",
    "/dev/fd/3", "/proc/self/fd/1"); -1 when it names none. */
int descriptorNamed (const std::string& path);

/** What the output path names now, and so how it may be written. With `input` given, an output
    that is the input file under any name is refused: the render would replace what it reads. A
    path naming one of the process's descriptors is a stream, whatever the descriptor holds. */
OutputCheck checkOutput (const std::string& path, const std::string& input = {});

/** Opens a stream output for writing without creating, truncating or replacing it. A FIFO
    blocks here until something reads it. -1 with `error` set on failure. */
int openStreamOutput (const std::string& path, std::string& error);

/** Writes every byte, through partial writes and interruptions. */
bool writeAll (int fd, const void* data, size_t size);

/** An output on its way: a file is written into a temporary beside it (beside the file a
    symbolic link points to, so the link stays a link) that takes over an existing file's mode and
    owner and replaces it only in `commit`; a stream is written straight into. Whatever was not
    committed is removed when this goes. */
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile (const OutputFile&) = delete;
    OutputFile& operator= (const OutputFile&) = delete;

    /** False with `error` set when the output cannot be written (see checkOutput). */
    bool open (const std::string& path, std::string& error, const std::string& input = {});

    int descriptor() const { return fd; }
    bool isStream() const { return stream; }
    /** The temporary file, empty for a stream. */
    const std::string& temporaryPath() const { return temporary; }

    /** Closes the output and, for a file, renames the temporary into place. */
    bool commit (std::string& error);

private:
    int fd = -1;
    bool stream = false;
    std::string path, target, temporary;
};

/** Makes `data` the content of `path`: a file through a temporary beside it that is renamed into
    place (and removed on any failure), a stream straight in. False with `error` set on failure. */
bool writeOutput (const std::string& path, const void* data, size_t size, std::string& error, const std::string& input = {});

/** Bytes going out in order, for the audio writers: a memory block, or a file descriptor. */
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual bool write (const void* data, size_t size) = 0;
    /** Moves back to a place already written; false where that is impossible (a pipe). */
    virtual bool seek (uint64_t position) = 0;
    virtual uint64_t position() const = 0;
    virtual bool canSeek() const = 0;
};

class MemorySink : public ByteSink
{
public:
    bool write (const void* data, size_t size) override;
    bool seek (uint64_t position) override;
    uint64_t position() const override { return at; }
    bool canSeek() const override { return true; }

    std::vector<unsigned char> bytes;

private:
    size_t at = 0;
};

/** Buffered writes into a descriptor, which it does not own. */
class DescriptorSink : public ByteSink
{
public:
    DescriptorSink (int fileDescriptor, bool canGoBack) : fd (fileDescriptor), seekable (canGoBack) {}
    ~DescriptorSink() override { flush(); }

    bool write (const void* data, size_t size) override;
    bool seek (uint64_t position) override;
    uint64_t position() const override { return at; }
    bool canSeek() const override { return seekable; }
    /** Sends what is buffered; false once any write failed (`failure` then holds errno). */
    bool flush();

    int failure = 0;

private:
    int fd;
    bool seekable;
    uint64_t at = 0;
    std::vector<unsigned char> pending;
};

/** A write past a file-size limit (ulimit -f) then fails with an error the tool reports and
    cleans up after, instead of the signal ending the process with its temporary left behind. */
void reportFileSizeLimitAsError();
} // namespace qorbtools
