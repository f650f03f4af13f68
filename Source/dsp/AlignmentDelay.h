#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace marvoli::dsp
{

/** A delay line that holds a signal back by a whole number of samples so that it sounds together
    with one that took that long to come through the pitch shifter.

    The storage is sized once, for the longest delay and block, in prepare(); process() and
    setDelay() never allocate. The line knows whether any sound is still inside it, so that its
    owner can tell when a new delay may be taken without cutting or repeating anything. */
class AlignmentDelay
{
public:
    /** Sizes the line for `maxDelay` samples and blocks of up to `maxBlock`, and empties it with a
        delay of 0. Not for the audio thread. */
    void prepare (int numChannels, int maxBlock, int maxDelay)
    {
        capacityDelay = juce::jmax (0, maxDelay);
        line.setSize (juce::jmax (0, numChannels), juce::jmax (0, maxBlock) + capacityDelay, false, false, true);
        delay = 0;
        clear();
    }

    /** Empties the line. */
    void clear() noexcept
    {
        line.clear();
        writePos = 0;
        silentWritten = line.getNumSamples();
        soundLeft = 0;
    }

    /** Holds the signal back by `samples` (limited to what the line was sized for) from the next
        block on. A line that still holds sound is emptied: its owner changes the delay only while
        nothing is inside. */
    void setDelay (int samples) noexcept
    {
        samples = juce::jlimit (0, capacityDelay, samples);
        if (samples == delay)
            return;
        if (silentWritten < line.getNumSamples())
            clear();
        delay = samples;
    }

    int getDelay() const noexcept { return delay; }

    /** True while sound that went in has not all come out. */
    bool holdsSound() const noexcept { return soundLeft > 0; }

    /** Delays the first `numChannels` channels of `buffer` in place (audio thread). */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        const int size = line.getNumSamples();
        numChannels = juce::jmin (numChannels, line.getNumChannels(), buffer.getNumChannels());
        if (delay == 0 || numSamples <= 0 || size == 0 || numChannels <= 0 || numSamples > size - delay)
            return;

        const bool silentInput = isSilent (buffer, numChannels, numSamples);
        const int write = writePos;
        writePos = (write + numSamples) % size;
        soundLeft = silentInput ? juce::jmax (0, soundLeft - numSamples) : delay;

        // Silence going into a line that holds only silence comes out as the same silence.
        if (silentInput && silentWritten >= size)
            return;
        silentWritten = silentInput ? juce::jmin (size, silentWritten + numSamples) : 0;

        const int read = ((write - delay) % size + size) % size;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = buffer.getWritePointer (ch);
            float* stored = line.getWritePointer (ch);

            const int firstWrite = juce::jmin (numSamples, size - write);
            juce::FloatVectorOperations::copy (stored + write, samples, firstWrite);
            juce::FloatVectorOperations::copy (stored, samples + firstWrite, numSamples - firstWrite);

            const int firstRead = juce::jmin (numSamples, size - read);
            juce::FloatVectorOperations::copy (samples, stored + read, firstRead);
            juce::FloatVectorOperations::copy (samples + firstRead, stored, numSamples - firstRead);
        }
    }

private:
    static bool isSilent (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        if (buffer.hasBeenCleared())
            return true;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), numSamples);
            if (range.getStart() != 0.0f || range.getEnd() != 0.0f)
                return false;
        }
        return true;
    }

    juce::AudioBuffer<float> line;
    int capacityDelay = 0;
    int delay = 0;
    int writePos = 0;
    int silentWritten = 0; // how many of the latest samples written were silent (up to the line's length)
    int soundLeft = 0; // how many samples still to come out may carry sound
};

} // namespace marvoli::dsp
