// marvoli-render: plays a MIDI file through the Marvoli plug-in bundle and writes a WAV file.
#include "FileChecks.h"
#include "HostStateFormat.h"
#include "HostedPlugin.h"
#include "Interruption.h"
#include "MemoryBudget.h"
#include "MidiTimeline.h"
#include "OfflineRenderer.h"
#include "OutputFiles.h"
#include "PluginBundle.h"
#include "PluginStateBuilder.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "StateSpool.h"

#include "audiofile/AudioFileDecoder.h"

#include <cmath>
#include <iostream>

using namespace marvoli::render;

namespace
{
/** The text with every control character written as an escape ("\\n"), so that a message or a
    summary line stays one line whatever a file name holds. */
juce::String printable (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
    {
        if (c == '\n')
            out << "\\n";
        else if (c == '\t')
            out << "\\t";
        else if (c < 0x20 || c == 0x7f)
            out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            out << juce::String::charToString (c);
    }
    return out;
}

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
    FileChecks::requireRegularInput (file, what);
    double rate = 0.0;
    juce::String refusal;
    auto audio = marvoli::AudioFileDecoder::decode (file, &rate, &refusal);
    if (! audio || audio->getNumChannels() == 0 || audio->getNumSamples() == 0)
        inputError (what + " is not a readable audio file: " + file.getFullPathName()
                    + (refusal.isNotEmpty() ? " (" + refusal.trimCharactersAtEnd (".") + ")" : juce::String()));
    // A header that claims more than the file holds: the sound is what it holds, said once.
    if (const auto claimed = MemoryBudget::claimedFrames (file); claimed && *claimed > audio->getNumSamples())
        std::cerr << "marvoli-render: warning: " << what << " " << printable (file.getFullPathName())
                  << " is cut short: "
                  << "its header claims " << *claimed << " frames and it holds " << audio->getNumSamples() << std::endl;
    return { std::move (*audio), rate };
}

juce::MemoryBlock readStartingState (const juce::File& file)
{
    const auto data = FileChecks::readInput (file, "state file");
    auto block = HostStateFormat::pluginBlockFromAnySavedState (data);
    if (! block)
        inputError ("not a Marvoli saved state: " + file.getFullPathName());
    return std::move (*block);
}

/** A note for a peak above full scale in an integer file, which the file cannot hold. */
juce::String clippingNote (float peak, const RenderOptions& options)
{
    if (options.bitDepth == 32 || peak <= 1.0f)
        return {};
    return "peak " + juce::String (juce::Decibels::gainToDecibels (peak), 1)
           + " dBFS is above full scale: clipped in the " + juce::String (options.bitDepth)
           + "-bit file (--bits 32 keeps it)";
}

juce::String describe (const juce::File& output, const RenderResult& result, const RenderOptions& options, int numNotes)
{
    const float peak = result.peak;
    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS"
                                      : juce::String ("silent");
    const auto clipping = clippingNote (peak, options);

    return "wrote " + printable (output.getFullPathName()) + ": "
           + juce::String ((double) result.frames / options.sampleRate, 2) + " s (" + juce::String (result.frames)
           + " frames), " + juce::String (options.sampleRate, 0) + " Hz, "
           + (result.numChannels == 1 ? juce::String ("mono")
              : result.numChannels == 2
                  ? juce::String ("stereo")
                  : juce::String (result.numChannels) + " channels (main output, then each variation's)")
           + ", " + (options.bitDepth == 32 ? juce::String ("32-bit float") : juce::String (options.bitDepth) + "-bit")
           + ", peak " + peakText + (clipping.isNotEmpty() ? " (clipped)" : "") + "\n"
           + (clipping.isNotEmpty() ? "  " + clipping + "\n" : juce::String()) + "  " + juce::String (numNotes)
           + " notes; plug-in latency " + juce::String (result.latencySamples) + " samples "
           + (result.latencyRemoved ? "removed" : "kept") + "; "
           + juce::String ((double) result.samplesProcessed / options.sampleRate, 2) + " s of audio rendered in "
           + juce::String (result.wallSeconds, 2) + " s ("
           + juce::String (
               (double) result.samplesProcessed / options.sampleRate / juce::jmax (1.0e-6, result.wallSeconds), 1)
           + "x real time)";
}

[[noreturn]] void memoryError (const juce::String& message)
{
    throw RenderError (ExitCode::outOfMemory, message.toStdString());
}

/** Refuses, before anything is decoded, sounds whose state the plug-in cannot take or that this
    machine cannot hold while the plug-in restores them. Through a VST3 component's own state call
    the plug-in holds the state's text (4/3 of the audio's floats) while it decodes the floats:
    about 2.4 times the audio at the peak. JUCE's LV2 host needs the state as a Turtle document
    (Base64 of the plug-in's block: 16/9 of the floats) and copies it twice more before the plug-in
    sees it: about nine times the audio. */
void requireMemoryFor (const RenderOptions& options)
{
    juce::int64 audioBytes = 0;
    if (options.mainSample)
        audioBytes += MemoryBudget::decodedBytes (*options.mainSample).value_or (0);
    for (const auto& slot : options.slots)
        audioBytes += MemoryBudget::decodedBytes (slot.file).value_or (0);
    const auto stateFileBytes = options.stateFile ? options.stateFile->getSize() : 0;

    const bool vst3 = options.format == HostFormat::vst3;
    const auto stateText = audioBytes / 3 * 4 + stateFileBytes;
    const auto formatText = vst3 ? stateText : stateText / 3 * 4;
    if (formatText > HostedPlugin::maxStateBytes)
        memoryError ("the sounds decode to " + MemoryBudget::megabytes (audioBytes) + " of audio, whose saved state ("
                     + MemoryBudget::megabytes (formatText) + ") is more than the plug-in's state call takes ("
                     + MemoryBudget::megabytes (HostedPlugin::maxStateBytes) + ")");

    constexpr juce::int64 runtimeBytes = 160 << 20; // the plug-in, the framework and the render's buffers
    const auto needed = (vst3 ? audioBytes * 12 / 5 : audioBytes * 9) + 3 * stateFileBytes + runtimeBytes;
    juce::String bound;
    const auto available = MemoryBudget::availableBytes (&bound);
    if (needed > available)
        memoryError ("the sounds decode to " + MemoryBudget::megabytes (audioBytes) + " of audio; restoring them in "
                     + "the plug-in takes about " + MemoryBudget::megabytes (needed) + " and " + bound
                     + (vst3 ? juce::String() : juce::String (" (the VST3 bundle needs about a quarter of it)")));
}

/** Every file the render reads, as the output checks name them. */
std::vector<OutputFiles::Input> inputsOf (const RenderOptions& options)
{
    std::vector<OutputFiles::Input> inputs { { "MIDI file", *options.midiFile } };
    if (options.mainSample)
        inputs.push_back ({ "main sample", *options.mainSample });
    for (const auto& slot : options.slots)
        inputs.push_back (
            { "sound of slot " + juce::String (slot.variation + 1) + "." + juce::String (slot.slot + 1), slot.file });
    if (options.stateFile)
        inputs.push_back ({ "state file", *options.stateFile });
    return inputs;
}

int run (const RenderOptions& options)
{
    // Every input must be a regular file and no output may replace one, before any work.
    auto inputs = inputsOf (options);
    for (const auto& input : inputs)
        FileChecks::requireRegularInput (input.file, input.what);
    // The bundle is checked before it is loaded, and none of its files may be an output.
    const auto bundle = PluginBundle::find (options.format, options.pluginPath);
    for (const auto& file : bundle.files)
        inputs.push_back (
            { "plug-in bundle's "
                  + (file == bundle.location ? file.getFileName() : file.getRelativePathFrom (bundle.location)),
              file });
    const auto output = OutputFiles::checkTarget (options.output, inputs);
    const auto stateOutput = options.saveStateFile
                                 ? std::optional (OutputFiles::checkTarget (*options.saveStateFile, inputs))
                                 : std::nullopt;
    if (stateOutput)
        OutputFiles::checkDistinct (output, *stateOutput, "--save-state");

    // Everything the user named is read before the plug-in is loaded, once it is known to fit.
    auto midi = MidiTimeline::read (*options.midiFile, options.sampleRate);
    requireMemoryFor (options);
    const auto startingState =
        options.stateFile ? std::optional (readStartingState (*options.stateFile)) : std::nullopt;
    auto mainSample =
        options.mainSample ? std::optional (decodeSound (*options.mainSample, "main sample")) : std::nullopt;

    std::vector<Sound> takes;
    for (const auto& slot : options.slots)
    {
        Interruption::throwIfRequested();
        takes.push_back (
            decodeSound (slot.file, "slot " + juce::String (slot.variation + 1) + "." + juce::String (slot.slot + 1)));
    }

    // The options change the starting state: a state file's, checked before the plug-in is
    // loaded, or else a fresh instance's own save, so that every key is as the plug-in writes it.
    const auto edit = [&] (PluginStateBuilder& builder)
    {
        if (mainSample)
            builder.setMainSample (std::move (mainSample->audio), mainSample->rate);
        mainSample.reset();
        for (size_t i = 0; i < options.slots.size(); ++i)
            builder.setSlot (options.slots[i].variation, options.slots[i].slot, options.slots[i].file, takes[i].audio,
                             takes[i].rate);
        takes.clear();
        for (const auto& p : options.parameters)
            builder.setParameter (p.id, p.value);
        for (const auto& pad : options.pads)
            builder.setPad (pad.step, pad.variation);
        if (options.rowsEnabled)
            for (int row = 0; row < 4; ++row)
                builder.setRowEnabled (row, (*options.rowsEnabled)[(size_t) row]);
    };

    std::optional<PluginStateBuilder> builder;
    if (startingState)
    {
        builder = PluginStateBuilder::fromPluginBlock (*startingState);
        if (! builder)
            inputError ("the starting state is not a state of this plug-in");
        edit (*builder);
        // The plug-in restores a damaged part silently (as nothing, or as it can); a render that
        // was asked to play the state says what it could not use instead.
        if (const auto unusable = builder->unusableParts(); ! unusable.isEmpty())
            inputError ("the state file " + options.stateFile->getFullPathName() + " holds what cannot be played: "
                        + unusable.joinIntoString ("; ") + " (an option that replaces it gets round it)");
    }

    Interruption::throwIfRequested();
    HostedPlugin host (options.format, bundle, options.sampleRate, options.blockSize, options.numChannels,
                       options.separateOutputs);
    for (const auto& other : host.ignoredBundles())
        std::cerr << "marvoli-render: ignoring another Marvoli LV2 bundle at " << other.getFullPathName()
                  << " (loading " << host.location() << ")" << std::endl;

    if (! builder)
    {
        builder = PluginStateBuilder::fromPluginBlock (host.savePluginState());
        if (! builder)
            inputError ("the starting state is not a state of this plug-in");
        edit (*builder);
    }

    // The state is written to a file beside the output and the tool lets its sounds go before the
    // plug-in reads it: the plug-in's copy is then the only one in memory.
    if (builder->blockSize() > HostedPlugin::maxStateBytes)
        memoryError ("the saved state (" + MemoryBudget::megabytes (builder->blockSize())
                     + ") is more than the plug-in's state call takes");
    double restoreSeconds = 0.0;
    {
        StateSpool spool (output.getParentDirectory());
        builder->writeBlock (spool.output());
        spool.finishWriting();
        builder.reset();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        host.restorePluginState (spool);
        restoreSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }

    OutputFiles outputs;
    if (stateOutput)
        outputs.addData (*stateOutput, [&host] (juce::OutputStream& out) { return host.savePluginState (out); });

    auto& wav =
        outputs.beginWav (output, options.sampleRate, host.instance().getTotalNumOutputChannels(), options.bitDepth);
    ProgressBar progress (! options.quiet);
    const auto result = OfflineRenderer::render (
        host.instance(), midi,
        { options.sampleRate, options.blockSize, options.keepLatency, options.tailSeconds,
          options.separateOutputs ? options.numChannels : 0 },
        progress,
        [&wav] (const juce::AudioBuffer<float>& audio, int start, int count) { wav.write (audio, start, count); });
    outputs.finishWav (wav);
    outputs.commit();
    Interruption::outputsCommitted();

    if (! options.quiet)
        std::cout << describe (options.output, result, options, midi.numNoteOns())
                  << "; the plug-in restored its state in " << juce::String (restoreSeconds, 2) << " s" << std::endl;
    else if (const auto clipping = clippingNote (result.peak, options); clipping.isNotEmpty())
        std::cerr << "marvoli-render: warning: " << clipping << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Interruption::install();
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
        std::cerr << "marvoli-render: " << printable (juce::String::fromUTF8 (e.what())) << std::endl;
        return (int) e.code;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "marvoli-render: out of memory (a smaller render needs less: a lower --rate, --mono, a "
                     "shorter --tail or shorter sounds)"
                  << std::endl;
        return (int) ExitCode::outOfMemory;
    }
    catch (const std::exception& e)
    {
        std::cerr << "marvoli-render: " << e.what() << std::endl;
        return 1;
    }
}
