#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

/** Small audio files made at test time in a temporary folder that disappears with the fixture. */
class AudioFixtures
{
public:
    // ctest runs test cases as parallel processes: a random name keeps their folders apart
    // (a "next free name" could be picked by two processes at once and deleted under the other).
    AudioFixtures()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("marvoli-audio-"
                                     + juce::String::toHexString ((juce::int64) std::random_device {}() << 32
                                                                  | std::random_device {}())))
    {
        folder.createDirectory();
    }

    ~AudioFixtures() { folder.deleteRecursively(); }

    const juce::File& directory() const { return folder; }

    /** A buffer whose every value is distinct: channel c, frame i holds c + i / 65536. */
    static juce::AudioBuffer<float> ramp (int channels, int frames)
    {
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (float) c + (float) i / 65536.0f);
        return buffer;
    }

    /** Writes a WAV file (32-bit float unless bits says otherwise). */
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate = 48000.0,
                         int bits = 32) const
    {
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    juce::File writeBytes (const juce::String& name, const void* data, size_t size) const
    {
        auto file = folder.getChildFile (name);
        file.replaceWithData (data, size);
        return file;
    }

private:
    juce::File folder;
};
