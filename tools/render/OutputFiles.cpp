#include "OutputFiles.h"

#include "RenderError.h"

namespace marvoli::render
{
namespace
{
[[noreturn]] void writeError (const juce::File& target, const juce::String& why)
{
    throw RenderError (ExitCode::writeFailed, ("cannot write " + target.getFullPathName() + ": " + why).toStdString());
}
} // namespace

OutputFiles::~OutputFiles() = default; // a TemporaryFile deletes its file

juce::TemporaryFile& OutputFiles::makePending (const juce::File& target)
{
    if (target.isDirectory())
        writeError (target, "it is a folder");
    if (! target.getParentDirectory().isDirectory())
        writeError (target, "its folder does not exist");

    pending.push_back (std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile));
    return *pending.back();
}

void OutputFiles::addWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                          int bitDepth)
{
    auto& temp = makePending (target);
    auto stream = temp.getFile().createOutputStream();
    if (stream == nullptr)
        writeError (target, "the folder is not writable");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitDepth, {}, 0));
    if (writer == nullptr)
        writeError (target, "the WAV writer refused the format");
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        writeError (target, "writing failed (disk full?)");
    writer.reset();

    if (temp.getFile().getSize() <= 44 && audio.getNumSamples() > 0)
        writeError (target, "writing failed (disk full?)");
}

void OutputFiles::addData (const juce::File& target, const juce::MemoryBlock& data)
{
    auto& temp = makePending (target);
    if (! temp.getFile().replaceWithData (data.getData(), data.getSize()))
        writeError (target, "writing failed");
}

void OutputFiles::commit()
{
    for (auto& temp : pending)
        if (! temp->overwriteTargetFileWithTemporary())
            writeError (temp->getTargetFile(), "it could not be replaced");
    pending.clear();
}
} // namespace marvoli::render
