// marvoli-render: plays a MIDI file through the Marvoli plug-in bundle and writes a WAV file.
#include "HostStateFormat.h"
#include "HostedPlugin.h"
#include "MidiTimeline.h"
#include "OfflineRenderer.h"
#include "OutputFiles.h"
#include "PluginStateBuilder.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderOptions.h"

#include "audiofile/AudioFileDecoder.h"

#include <cmath>
#include <iostream>

using namespace marvoli::render;

namespace
{
[[noreturn]] void inputError (const juce::String& message)
{
    throw RenderError (ExitCode::unreadableInput, message.toStdString());
}

/** A sound file's audio and the rate it was recorded at, which the state carries beside it. */
struct Sound
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
};

Sound decodeSound (const juce::File& file, const juce::String& what)
{
    if (! file.existsAsFile())
        inputError (what + " not found: " + file.getFullPathName());
    double rate = 0.0;
    auto audio = marvoli::AudioFileDecoder::decode (file, &rate);
    if (! audio || audio->getNumChannels() == 0 || audio->getNumSamples() == 0)
        inputError (what + " is not a readable audio file: " + file.getFullPathName());
    return { std::move (*audio), rate };
}

juce::MemoryBlock readStartingState (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        inputError ("state file not found or unreadable: " + file.getFullPathName());
    auto block = HostStateFormat::pluginBlockFromAnySavedState (data);
    if (! block)
        inputError ("not a Marvoli saved state: " + file.getFullPathName());
    return std::move (*block);
}

juce::String describe (const juce::File& output, const RenderResult& result, const RenderOptions& options, int numNotes)
{
    const auto& audio = result.audio;
    const float peak = audio.getNumSamples() > 0 ? audio.getMagnitude (0, audio.getNumSamples()) : 0.0f;
    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS"
                                      : juce::String ("silent");
    const bool clipped = options.bitDepth != 32 && peak >= 1.0f;

    return "wrote " + output.getFullPathName() + ": " + juce::String (audio.getNumSamples() / options.sampleRate, 2)
           + " s (" + juce::String (audio.getNumSamples()) + " frames), " + juce::String (options.sampleRate, 0)
           + " Hz, " + (audio.getNumChannels() == 1 ? "mono" : "stereo") + ", "
           + (options.bitDepth == 32 ? juce::String ("32-bit float") : juce::String (options.bitDepth) + "-bit")
           + ", peak " + peakText + (clipped ? " (clipped)" : "") + "\n" + "  " + juce::String (numNotes)
           + " notes; plug-in latency " + juce::String (result.latencySamples) + " samples "
           + (result.latencyRemoved ? "removed" : "kept") + "; "
           + juce::String ((double) result.samplesProcessed / options.sampleRate, 2) + " s of audio rendered in "
           + juce::String (result.wallSeconds, 2) + " s ("
           + juce::String (
               (double) result.samplesProcessed / options.sampleRate / juce::jmax (1.0e-6, result.wallSeconds), 1)
           + "x real time)";
}

int run (const RenderOptions& options)
{
    // Everything the user named is read before the plug-in is loaded.
    auto midi = MidiTimeline::read (*options.midiFile, options.sampleRate);
    const auto startingState =
        options.stateFile ? std::optional (readStartingState (*options.stateFile)) : std::nullopt;
    const auto mainSample =
        options.mainSample ? std::optional (decodeSound (*options.mainSample, "main sample")) : std::nullopt;

    std::vector<Sound> takes;
    for (const auto& slot : options.slots)
        takes.push_back (
            decodeSound (slot.file, "slot " + juce::String (slot.variation + 1) + "." + juce::String (slot.slot + 1)));

    HostedPlugin host (options.format, options.pluginPath, options.sampleRate, options.blockSize, options.numChannels);

    // A fresh instance's own save is the starting point, so every key is as the plug-in writes it.
    auto builder = PluginStateBuilder::fromPluginBlock (startingState ? *startingState : host.savePluginState());
    if (! builder)
        inputError ("the starting state is not a state of this plug-in");

    if (mainSample)
        builder->setMainSample (mainSample->audio, mainSample->rate);
    for (size_t i = 0; i < options.slots.size(); ++i)
        builder->setSlot (options.slots[i].variation, options.slots[i].slot, options.slots[i].file, takes[i].audio,
                          takes[i].rate);
    for (const auto& p : options.parameters)
        builder->setParameter (p.id, p.value);
    for (const auto& pad : options.pads)
        builder->setPad (pad.step, pad.variation);
    if (options.rowsEnabled)
        for (int row = 0; row < 4; ++row)
            builder->setRowEnabled (row, (*options.rowsEnabled)[(size_t) row]);

    host.restorePluginState (builder->build());

    OutputFiles outputs;
    if (options.saveStateFile)
        outputs.addData (*options.saveStateFile, host.savePluginState());

    ProgressBar progress (! options.quiet);
    const auto result = OfflineRenderer::render (
        host.instance(), midi, { options.sampleRate, options.blockSize, options.keepLatency, options.tailSeconds },
        progress);

    outputs.addWav (options.output, result.audio, options.sampleRate, options.bitDepth);
    outputs.commit();

    if (! options.quiet)
        std::cout << describe (options.output, result, options, midi.numNoteOns()) << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseOptions (args);
        if (options.showHelp)
        {
            std::cout << helpText();
            return 0;
        }

        // The hosting runs on this thread, which becomes the message thread.
        juce::ScopedJuceInitialiser_GUI runtime;
        return run (options);
    }
    catch (const RenderError& e)
    {
        std::cerr << "marvoli-render: " << e.what() << std::endl;
        return (int) e.code;
    }
    catch (const std::exception& e)
    {
        std::cerr << "marvoli-render: " << e.what() << std::endl;
        return 1;
    }
}
