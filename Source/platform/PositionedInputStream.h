#pragma once

#include <juce_core/juce_core.h>

namespace marvoli
{

/** An input stream of a length fixed when it is opened, read by position: a subclass says only how
    the bytes at a position are read, and this keeps the position within 0 .. length. */
class PositionedInputStream : public juce::InputStream
{
public:
    explicit PositionedInputStream (juce::int64 totalLength)
        : length (totalLength)
    {
    }

    juce::int64 getTotalLength() final { return length; }
    bool isExhausted() final { return position >= length; }
    juce::int64 getPosition() final { return position; }

    bool setPosition (juce::int64 newPosition) final
    {
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) final
    {
        const auto wanted = (int) juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), length - position);
        if (wanted <= 0)
            return 0;

        const auto got = juce::jlimit (0, wanted, readAt (position, static_cast<char*> (destBuffer), wanted));
        position += got;
        return got;
    }

protected:
    /** Reads up to `bytes` bytes found at `at` (both within the length); returns how many it read. */
    virtual int readAt (juce::int64 at, char* destination, int bytes) = 0;

private:
    const juce::int64 length;
    juce::int64 position = 0;
};

} // namespace marvoli
