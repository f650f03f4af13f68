#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace marvoli::render
{
/** The files a render writes, made complete beside their targets and moved into place together
    at the end, so that a failure or an interruption at any point leaves no partial or stray
    output behind. Every write is checked: a full disk or a file-size limit fails the render.

    A target that is a symbolic link is written through: the file it leads to is replaced and
    the link stays. */
class OutputFiles
{
    struct Pending;

public:
    /** A file the render reads, named in messages as what ("MIDI file", "main sample"). */
    struct Input
    {
        juce::String what;
        juce::File file;
    };

    /** Checks, before any work, that target can be replaced by a regular file: its folder
        exists, and it is not a folder, a pipe, a device, a link that leads nowhere or one of
        the inputs (the same file on disk, however spelt). Returns the file that will be
        replaced (a link's target). Throws RenderError (writeFailed). */
    static juce::File checkTarget (const juce::File& target, const std::vector<Input>& inputs);

    /** Throws RenderError (writeFailed) when two checked targets are the same file. */
    static void checkDistinct (const juce::File& first, const juce::File& second, const juce::String& secondOption);

    OutputFiles();
    ~OutputFiles(); // deletes whatever was not committed

    /** A WAV file (16- or 24-bit integer, or 32-bit float) written as the audio comes. */
    class WavWriter
    {
    public:
        /** Appends count frames of audio from frame start. Throws RenderError (writeFailed). */
        void write (const juce::AudioBuffer<float>& audio, int start, int count);

    private:
        friend class OutputFiles;
        Pending* pending = nullptr;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };

    WavWriter& beginWav (const juce::File& target, double sampleRate, int numChannels, int bitDepth);

    /** Completes the file's header. Throws RenderError (writeFailed). */
    void finishWav (WavWriter& wav);

    /** Writes a file through write, which returns false when a write failed. */
    void addData (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);

    /** Moves every file into place. Throws RenderError (writeFailed) if one cannot be. */
    void commit();

private:
    Pending& makePending (const juce::File& target);
    void finish (Pending& pending, bool wroteAll);

    std::vector<std::unique_ptr<Pending>> pending;
    std::vector<std::unique_ptr<WavWriter>> wavs;
};
} // namespace marvoli::render
