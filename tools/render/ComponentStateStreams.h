#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ibstream.h>

#include <atomic>
#include <vector>

/** The byte streams the tool hands a VST3 component's own state calls (IComponent::setState and
    getState), so that a state of any size goes between a file and the plug-in without being held
    by the host as well, and without the text wrapping JUCE's host adds around it. */
namespace marvoli::render
{
/** Common reference counting: the streams live on the caller's stack and outlast the call they
    are lent to, so the count only tracks borrowers and never deletes. */
class BorrowedStream : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    virtual ~BorrowedStream() = default;

private:
    std::atomic<Steinberg::uint32> references { 1 };
};

/** Reads a file from its start to `size` bytes, a large buffer at a time (the plug-in asks for a
    few kilobytes per call). Seeking is allowed anywhere in the file. */
class FileReadStream final : public BorrowedStream
{
public:
    FileReadStream (int descriptor, juce::int64 size);

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    /** True when a read of the file failed (the plug-in was then given less than the state). */
    bool failed() const noexcept { return readError; }

private:
    const int fd;
    const juce::int64 size;
    juce::int64 position = 0;
    std::vector<char> buffer;
    juce::int64 bufferStart = 0; // file position of buffer[0]
    size_t bufferUsed = 0;
    bool readError = false;
};

/** Passes what the plug-in writes to an output stream, keeping only its own saved block (magic,
    32-bit length, the text and its zero byte) and dropping anything a plug-in wrapper writes
    behind it. */
class PluginBlockWriteStream final : public BorrowedStream
{
public:
    explicit PluginBlockWriteStream (juce::OutputStream& destination);

    Steinberg::tresult PLUGIN_API read (void*, Steinberg::int32, Steinberg::int32*) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    /** True when a whole block was written and every write succeeded. */
    bool complete() const noexcept;

    /** True when writing to the output failed. */
    bool writeFailed() const noexcept { return writeError; }

private:
    juce::OutputStream& out;
    juce::int64 written = 0; // everything the plug-in wrote
    juce::int64 blockLength = -1; // known once the header is in
    char header[8] {};
    bool writeError = false, notABlock = false;
};
} // namespace marvoli::render
