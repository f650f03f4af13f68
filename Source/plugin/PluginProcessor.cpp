#include "PluginProcessor.h"

#include "OutputBuses.h"
#include "PlaybackDisplay.h"
#include "state/ParameterBinding.h"
#include "state/StateIds.h"

using namespace marvoli;

namespace
{
// How often the message thread looks for a latency the engine took while playing.
constexpr int latencyPollMilliseconds = 10;
} // namespace

juce::AudioProcessor::BusesProperties TarnikAudioProcessor::busesFor (WrapperType wrapper)
{
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (OutputBuses::offersVariationOutputs (wrapper))
        for (int v = 0; v < numVariations; ++v)
            buses = buses.withOutput (OutputBuses::variationOutputName (v), juce::AudioChannelSet::stereo(), false);
    return buses;
}

TarnikAudioProcessor::TarnikAudioProcessor()
    : AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs())),
      parameters (*this, nullptr, StateIds::parameters, createParameterLayout()),
      sequencer (SequencerModel::withInitialPattern (parameters.state)),
      windowNews (std::make_shared<WindowNewsChannel>()),
      engine (bindEngineParameters ([this] (const juce::String& id) { return parameters.getRawParameterValue (id); })),
      project (parameters, engine, windowNews,
               [this]
               {
                   if (auto* display = dynamic_cast<PlaybackDisplay*> (getActiveEditor()))
                       display->stateRestored();
               }),
      sampleStore (parameters, engine, project),
      slots (parameters.state, sampleStore,
             [this] (int v, int k) { return parameters.getParameter (ParameterIDs::slotVolume (v, k)); }),
      windowSettings (parameters.state)
{
    // A parameter the host sets (from any thread, the audio thread too) can ask for a new latency,
    // which the engine takes at the start of a block where nothing sounds; the audio thread may
    // not tell the host itself, so the message thread passes it on within a few milliseconds.
    latencyPoll =
        std::make_unique<MessageThreadPoll> (windowNews, latencyPollMilliseconds, [this] { reportLatency(); });
}

TarnikAudioProcessor::~TarnikAudioProcessor()
{
    // News for the window still queued, and the latency poll's reports, must not reach a processor
    // that is going away; closing waits for one under way on the message thread.
    windowNews->close();
}

juce::AudioProcessorValueTreeState::ParameterLayout TarnikAudioProcessor::createParameterLayout()
{
    return buildParameterLayout();
}

const juce::String TarnikAudioProcessor::getName() const
{
    return "Marvoli";
}

void TarnikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The variations' own outputs take the main output's channels: they change nothing the racks do.
    sampleStore.prepareToPlay (sampleRate, samplesPerBlock, getMainBusNumOutputChannels());

    // The host is told how late the instrument sounds, so that it can line it up with the rest of
    // the project: 0 unless a variation can sound pitched.
    reportLatency();
}

void TarnikAudioProcessor::reportLatency()
{
    const juce::ScopedLock sl (latencyReport);
    const int latency = engine.getLatencyOfNextBlock();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void TarnikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Offline, the takes are transposed for the pitch each variation rests at before the block
    // plays: a render is then exact and the same at every block size and speed.
    if (isNonRealtime())
    {
        engine.updateWantedTranspositions();
        transpositions.makeWantedNow();
    }

    // The main output first; each variation whose own output the host switched on plays there.
    OutputBuses outputs (*this, buffer);
    engine.process (outputs.main, midi, outputs.routes);
    outputs.clearUnused();

    // The instrument makes no MIDI: what came in goes no further. (The LV2 wrapper sends every event
    // left here to its output port, which a host queues for its window: one message per note.)
    midi.clear();
}

void TarnikAudioProcessor::rewindPlayback()
{
    engine.rewind();
    parameters.state.setProperty (StateIds::variationPlaybackIndex, 0, nullptr);
}

void TarnikAudioProcessor::deliverPlaybackNews()
{
    const auto trigger = engine.getLastTrigger();
    if (trigger.serial == deliveredTriggerSerial)
        return;
    deliveredTriggerSerial = trigger.serial;

    // The tree shows the count as of now: later triggers and a rewind since the note are included.
    parameters.state.setProperty (StateIds::variationPlaybackIndex, engine.getTriggerCount(), nullptr);

    // A note whose pad names no variation still moves the lit step and unlights the boxes: the
    // window checks the step and the variation each on its own.
    if (auto* display = dynamic_cast<PlaybackDisplay*> (getActiveEditor()))
        display->showPlaybackPosition (trigger.step, trigger.variation);
}

const juce::String TarnikAudioProcessor::getProgramName (int)
{
    // Hosts list the one program by this name; an empty one shows as a blank preset.
    return "Default";
}

//==============================================================================
void TarnikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    project.save (destData);
}

StateFingerprint TarnikAudioProcessor::getStateFingerprint()
{
    return project.fingerprint();
}

void TarnikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    try
    {
        // A host that pre-rolls its first notes by the latency asks for it before it plays: the
        // restored parameters may ask for another one.
        if (project.restore (data, (size_t) sizeInBytes, sampleStore))
            reportLatency();
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory while decoding: whatever was not yet handed over stays as it was.
    }
}

bool TarnikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return OutputBuses::isSupported (layouts, getBusCount (false));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnikAudioProcessor();
}
