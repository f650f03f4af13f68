/*
 * Writes output files so that a target is replaced only after everything for it has been written.
 * Each output first goes to a hidden temporary beside its target, created exclusively and
 * registered with Interruption, through a descriptor stream that records the first error or an
 * interruption in the WriteStatus of its Pending. finish closes the descriptor and reports
 * failures; commit then renames every pending temporary onto its target. A Pending destroyed
 * before commit closes its descriptor and deletes its temporary. The expected order is
 * checkTarget, then beginWav or addData, writing, finishing, and finally commit.
 */
#include "OutputFiles.h"

#include "FileChecks.h"
#include "Interruption.h"
#include "RenderError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace marvoli::render
{
namespace
{
[[noreturn]] void writeError (const juce::File& target, const juce::String& why)
{
    throw RenderError (ExitCode::writeFailed, ("cannot write " + target.getFullPathName() + ": " + why).toStdString());
}

// POSIX's limit, in bytes, on a single file name.
constexpr size_t maxNameBytes = NAME_MAX;

/** The longest start of text of at most maxBytes bytes of UTF-8, cut between characters. */
juce::String leadingBytes (const juce::String& text, size_t maxBytes)
{
    // Drops one whole character per step, so a multi-byte UTF-8 character is never split.
    auto result = text;
    while (result.getNumBytesAsUTF8() > maxBytes)
        result = result.dropLastCharacters (1);
    return result;
}

std::optional<juce::File> canonical (const juce::File& file)
{
    char resolved[PATH_MAX];
    // realpath resolves every link and every . and .. component, and fails when the path does not
    // lead to an existing file.
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return std::nullopt;
    return juce::File (juce::String::fromUTF8 (resolved));
}

/** What went wrong while a temporary was written, kept outside the stream the writer owns. */
struct WriteStatus
{
    int error = 0; // errno of the first failure
    bool interrupted = false;

    bool ok() const { return error == 0 && ! interrupted; }
};

/** Writes straight to a descriptor and remembers the first failure. */
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int descriptor, WriteStatus& s)
        : fd (descriptor),
          status (s)
    {
    }

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        // After any failure every later call fails too; the WAV writer seeks back to rewrite its
        // header, and it must not do so over a broken file.
        if (! status.ok())
            return false;
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        {
            status.error = errno;
            return false;
        }
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        // Once an interruption is requested, this write and every later one fail.
        if (Interruption::requested())
            status.interrupted = true;
        if (! status.ok())
            return false;

        auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            const auto written = ::write (fd, bytes, numBytes);
            // A write interrupted by a signal before it wrote anything is simply retried.
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                // A write that returns 0 is treated as a full disk, so the loop cannot spin
                // forever.
                status.error = written < 0 ? errno : ENOSPC;
                return false;
            }
            bytes += written;
            numBytes -= (size_t) written;
            position += written;
        }
        return true;
    }

private:
    const int fd;
    WriteStatus& status;
    juce::int64 position = 0;
};
} // namespace

struct OutputFiles::Pending
{
    juce::File target, temporary;
    int fd = -1;
    int registration = -1;
    WriteStatus status;

    ~Pending()
    {
        if (fd >= 0)
            ::close (fd);
        if (temporary != juce::File())
            ::unlink (temporary.getFullPathName().toRawUTF8());
        Interruption::unregisterTemporary (registration);
    }
};

juce::File OutputFiles::checkTarget (const juce::File& requested, const std::vector<Input>& inputs)
{
    juce::File target;
    struct stat link;
    // lstat examines the link itself, not what it points to.
    if (::lstat (requested.getFullPathName().toRawUTF8(), &link) == 0 && S_ISLNK (link.st_mode))
    {
        const auto resolved = canonical (requested);
        // A link of the system's own (/proc/self/fd/1 to a pipe) names no path but is something.
        if (! resolved && FileChecks::kindOf (requested) != "nothing")
            writeError (requested, "it is " + FileChecks::kindOf (requested));
        if (! resolved)
            writeError (requested, "it is a symbolic link that leads nowhere");
        target = *resolved;
    }
    else
    {
        // For a non-link, only the folder is resolved and the requested name is kept as it is.
        const auto folder = canonical (requested.getParentDirectory());
        if (! folder || ! folder->isDirectory())
            writeError (requested, "its folder does not exist");
        target = folder->getChildFile (requested.getFileName());
    }

    const auto kind = FileChecks::kindOf (target);
    // Only an empty kind or "nothing" lets the target through; any other kind is reported by name.
    if (kind.isNotEmpty() && kind != "nothing")
        writeError (requested, "it is " + kind);

    // Comparing file identities also catches a different path, such as a hard link, that leads to
    // an input.
    if (const auto identity = FileChecks::identityOf (target))
        for (const auto& input : inputs)
            if (FileChecks::identityOf (input.file) == identity)
                writeError (requested, "it is the " + input.what + " (inputs are never written)");

    return target;
}

void OutputFiles::checkDistinct (const juce::File& first, const juce::File& second, const juce::String& secondOption)
{
    const auto a = FileChecks::identityOf (first), b = FileChecks::identityOf (second);
    // Refused when the paths are equal, or when both exist and share one identity.
    if (first == second || (a && a == b))
        writeError (second, secondOption + " names the same file as the audio output");
}

OutputFiles::OutputFiles() = default;
OutputFiles::~OutputFiles() = default;

OutputFiles::Pending& OutputFiles::makePending (const juce::File& target)
{
    // Checked again: the path may have changed since the render started.
    const auto kind = FileChecks::kindOf (target);
    if (kind.isNotEmpty() && kind != "nothing")
        writeError (target, "it is " + kind);

    Interruption::removeStaleTemporaries (target.getParentDirectory());
    auto p = std::make_unique<Pending>();
    p->target = target;
    std::random_device random;
    // At most 16 tries: a name that already exists is retried with a new random part, and any
    // other error stops the loop at once.
    for (int attempt = 0; attempt < 16 && p->fd < 0; ++attempt)
    {
        // The temporary's name holds the target's, cut where needed so that it is no longer
        // than a name may be.
        const auto suffix = "." + Interruption::temporaryTag() + juce::String::toHexString ((int) random()) + ".tmp";
        // A dot, plus the cut name, plus the suffix fits NAME_MAX. For example, with 255 bytes and
        // a 20-byte suffix, the name is cut to 234 bytes: 1 + 234 + 20 = 255.
        p->temporary = target.getSiblingFile (
            "." + leadingBytes (target.getFileName(), maxNameBytes - 1 - suffix.getNumBytesAsUTF8()) + suffix);
        p->fd = ::open (p->temporary.getFullPathName().toRawUTF8(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (p->fd < 0 && errno != EEXIST)
            break;
    }
    if (p->fd < 0)
    {
        // errno is saved before the message is built, because the calls that build it may change
        // errno.
        const int error = errno;
        // Cleared so that the Pending's destructor, which runs as writeError throws, does not
        // unlink a file that this code did not create.
        p->temporary = juce::File();
        writeError (target, "the folder is not writable (" + juce::String (std::strerror (error)) + ")");
    }
    // Registered so that the interruption handling can remove the temporary.
    p->registration = Interruption::registerTemporary (p->temporary.getFullPathName().toRawUTF8());

    // A replaced file keeps its permissions.
    struct stat existing;
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
        ::fchmod (p->fd, existing.st_mode & 07777);

    pending.push_back (std::move (p));
    return *pending.back();
}

void OutputFiles::finish (Pending& p, bool wroteAll)
{
    // The descriptor is taken out first, so that the Pending's destructor does not close it a
    // second time.
    const int fd = std::exchange (p.fd, -1);
    // Closing can report a write failure that arrived late; an earlier failure is kept in
    // preference.
    if (::close (fd) != 0 && p.status.ok())
        p.status.error = errno;

    // An interruption is reported as such before any write error it may have caused.
    Interruption::throwIfRequested();
    if (p.status.error != 0)
        writeError (p.target, "writing failed (" + juce::String (std::strerror (p.status.error)) + ")");
    if (! wroteAll)
        writeError (p.target, "writing failed");
}

OutputFiles::WavWriter& OutputFiles::beginWav (const juce::File& target, double sampleRate, int numChannels,
                                               int bitDepth)
{
    auto& p = makePending (target);
    auto stream = std::make_unique<DescriptorOutputStream> (p.fd, p.status);

    auto wav = std::make_unique<WavWriter>();
    wav->pending = &p;
    wav->writer.reset (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitDepth, {}, 0));
    // On this failure the stream is still held by the unique_ptr here, so it is deleted as
    // writeError throws.
    if (wav->writer == nullptr)
        writeError (target, "the WAV writer refused the format");
    stream.release(); // the writer owns it now
    wavs.push_back (std::move (wav));
    return *wavs.back();
}

void OutputFiles::WavWriter::write (const juce::AudioBuffer<float>& audio, int start, int count)
{
    if (count > 0 && ! writer->writeFromAudioSampleBuffer (audio, start, count))
    {
        // The interruption is checked first because an interrupted stream also makes the writer
        // fail; the errno is added when the stream recorded one.
        Interruption::throwIfRequested();
        writeError (pending->target, "writing failed"
                                         + (pending->status.error != 0
                                                ? " (" + juce::String (std::strerror (pending->status.error)) + ")"
                                                : juce::String()));
    }
}

void OutputFiles::finishWav (WavWriter& wav)
{
    // The header is written through the stream during this reset, so the stream's status is read
    // only afterwards.
    wav.writer.reset(); // writes the final header
    finish (*wav.pending, wav.pending->status.ok());
}

void OutputFiles::addData (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    auto& p = makePending (target);
    DescriptorOutputStream stream (p.fd, p.status);
    // The callback returns whether it wrote everything; finish turns false into an error even when
    // no errno was recorded.
    const bool wrote = write (stream);
    finish (p, wrote);
}

void OutputFiles::commit()
{
    // Checked before any rename, so that no target is replaced once an interruption has been
    // requested.
    Interruption::throwIfRequested();
    for (auto& p : pending)
    {
        // The temporary is in the target's folder, so rename replaces the target in one step. If
        // one rename fails, targets already renamed stay replaced, and the rest remain pending
        // until they are destroyed.
        if (::rename (p->temporary.getFullPathName().toRawUTF8(), p->target.getFullPathName().toRawUTF8()) != 0)
            writeError (p->target, "it could not be replaced (" + juce::String (std::strerror (errno)) + ")");
        // The temporary's path now names the target, so it is cleared to keep the destructor from
        // unlinking it.
        p->temporary = juce::File();
    }
    pending.clear();
}
} // namespace marvoli::render
