#pragma once

#include <juce_core/juce_core.h>

namespace marvoli::render
{
/** A file with no name, in a given folder, that holds the plug-in's state between building it
    and handing it over: a state several times larger than its sounds' audio is never held in
    memory by the tool, and the kernel removes the file however the tool ends. */
class StateSpool
{
public:
    /** Throws RenderError (writeFailed) when the folder takes no file. */
    explicit StateSpool (const juce::File& folder);
    ~StateSpool();

    /** Appends to the file; every write is checked (a full disk fails the render). */
    juce::OutputStream& output();

    /** Throws RenderError (writeFailed) when a write failed. */
    void finishWriting();

    int descriptor() const noexcept { return fd; }
    juce::int64 size() const noexcept { return written; }

    /** Reads the content from its start. */
    std::unique_ptr<juce::InputStream> reader() const;

private:
    class Writer;

    juce::File folder;
    int fd = -1;
    juce::int64 written = 0;
    int error = 0;
    std::unique_ptr<Writer> writer;
};
} // namespace marvoli::render
