#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace marvoli::render
{
/** The files a render writes, made complete beside their targets and moved into place together
    at the end, so that a failure at any point leaves no partial or stray output behind. */
class OutputFiles
{
public:
    OutputFiles() = default;
    ~OutputFiles(); // deletes whatever was not committed

    /** Writes the audio as a WAV file (16- or 24-bit integer, or 32-bit float). */
    void addWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bitDepth);

    void addData (const juce::File& target, const juce::MemoryBlock& data);

    /** Moves every file into place. Throws RenderError (writeFailed) if one cannot be. */
    void commit();

private:
    juce::TemporaryFile& makePending (const juce::File& target);

    std::vector<std::unique_ptr<juce::TemporaryFile>> pending;
};
} // namespace marvoli::render
