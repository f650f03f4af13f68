#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace marvoli::dsp
{

/** A fixed-capacity FIFO of samples, written and read on the same thread.
    The storage is allocated once, in the constructor; reading and writing never allocate. */
class SampleRing
{
public:
    explicit SampleRing (size_t capacityToUse)
        : storage (capacityToUse + 1, 0.0f)
    {
    }

    size_t getCapacity() const noexcept { return storage.size() - 1; }
    size_t getReadSpace() const noexcept { return (writeIndex + storage.size() - readIndex) % storage.size(); }
    size_t getWriteSpace() const noexcept { return getCapacity() - getReadSpace(); }

    void reset() noexcept { readIndex = writeIndex = 0; }

    /** Appends up to n samples; returns how many fitted. */
    size_t write (const float* source, size_t n) noexcept
    {
        n = std::min (n, getWriteSpace());
        const auto first = std::min (n, storage.size() - writeIndex);
        std::copy (source, source + first, storage.data() + writeIndex);
        std::copy (source + first, source + n, storage.data());
        writeIndex = (writeIndex + n) % storage.size();
        return n;
    }

    /** Removes up to n samples into destination; returns how many were there. */
    size_t read (float* destination, size_t n) noexcept
    {
        n = std::min (n, getReadSpace());
        const auto first = std::min (n, storage.size() - readIndex);
        std::copy (storage.data() + readIndex, storage.data() + readIndex + first, destination);
        std::copy (storage.data(), storage.data() + (n - first), destination + first);
        readIndex = (readIndex + n) % storage.size();
        return n;
    }

private:
    std::vector<float> storage; // one slot stays free so that full and empty differ
    size_t readIndex = 0, writeIndex = 0;
};

} // namespace marvoli::dsp
