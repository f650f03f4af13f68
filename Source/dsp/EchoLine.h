#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace marvoli::dsp
{

/** One channel of an echo's delay line whose reset costs nothing, however long the line.

    Instead of clearing its storage, the line counts the samples written since the last reset and
    reads anything older as silence: the output after a reset is exactly that of a cleared line.
    Reading the sample written `delay` writes ago and then writing the next one behaves like the
    framework's linear delay line at a whole-sample delay (a delay of 0 reads the oldest sample). */
class EchoLine
{
public:
    /** Makes room for delays up to maximumDelay samples and silences the line. Allocates only when
        the size changes. */
    void setMaximumDelay (int maximumDelay)
    {
        const auto size = (size_t) std::max (4, maximumDelay + 1);
        if (storage.size() != size)
            std::vector<float> (size, 0.0f).swap (storage); // a shorter line gives its memory back
        writeIndex = 0;
        reset();
    }

    /** Silences the line in constant time: nothing written so far is read again. */
    void reset() noexcept { written = 0; }

    /** The sample written `delay` writes ago, silence when that was before the last reset.
        `delay` must lie within 0 .. getMaximumDelay(). */
    float read (int delay) const noexcept
    {
        const auto size = storage.size();
        const auto d = (size_t) delay;
        const auto age = d == 0 ? size : d;
        if (age > written)
            return 0.0f;
        return storage[writeIndex >= age ? writeIndex - age : writeIndex + size - age];
    }

    void write (float sample) noexcept
    {
        storage[writeIndex] = sample;
        if (++writeIndex == storage.size())
            writeIndex = 0;
        written = std::min (written + 1, storage.size());
    }

    int getMaximumDelay() const noexcept { return (int) storage.size() - 1; }

private:
    std::vector<float> storage = std::vector<float> (4, 0.0f);
    size_t writeIndex = 0;
    size_t written = 0;
};

} // namespace marvoli::dsp
