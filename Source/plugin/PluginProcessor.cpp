#include "PluginProcessor.h"

#include "PlaybackDisplay.h"
#include "state/ParameterBinding.h"
#include "state/StateIds.h"

using namespace marvoli;

namespace
{
// How often the message thread looks for a latency the engine took while playing.
constexpr int latencyPollMilliseconds = 10;
} // namespace

// Each variation's own output is off until a host switches it on. Only a wrapper whose host
// chooses its buses gets them: the LV2 wrapper switches every bus on and cannot tell which ports
// its host connected (a variation would leave the main output of a host that records only that
// one), and the Standalone plays the main output alone.
juce::AudioProcessor::BusesProperties TarnikAudioProcessor::busesFor (WrapperType wrapper)
{
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (wrapper == juce::AudioProcessor::wrapperType_LV2 || wrapper == juce::AudioProcessor::wrapperType_Standalone)
        return buses;

    for (int v = 0; v < numVariations; ++v)
        buses = buses.withOutput ("Variation " + juce::String (v + 1), juce::AudioChannelSet::stereo(), false);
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
    startTimer (latencyPollMilliseconds);
}

TarnikAudioProcessor::~TarnikAudioProcessor()
{
    stopTimer();

    // News for the window still queued must not reach a processor that is going away.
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

void TarnikAudioProcessor::timerCallback()
{
    reportLatency();
}

void TarnikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The main output first; each variation whose own output the host switched on plays there.
    // Only channels the buffer holds are handed on, whatever the host sends.
    const int available = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    juce::AudioBuffer<float> mainOutput (channels, juce::jmin (getMainBusNumOutputChannels(), available), numSamples);

    std::array<juce::AudioBuffer<float>, numVariations> ownOutputs;
    PlaybackEngine::VariationOutputs routes {};
    int next = getMainBusNumOutputChannels(), silentFrom = available;
    for (int bus = 1; bus < getBusCount (false) && bus <= numVariations; ++bus)
    {
        const int count = getChannelCountOfBus (false, bus);
        if (count == 0)
            continue;
        if (next + count <= available)
        {
            ownOutputs[(size_t) bus - 1].setDataToReferTo (channels + next, count, numSamples);
            routes[(size_t) bus - 1] = &ownOutputs[(size_t) bus - 1];
        }
        else
            silentFrom = juce::jmin (silentFrom, next);
        next += count;
    }

    engine.process (mainOutput, midi, routes);

    // Channels no output was given stay silent.
    for (int ch = juce::jmin (silentFrom, next); ch < available; ++ch)
        buffer.clear (ch, 0, numSamples);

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
    // Main mono or stereo; each variation's output off or stereo; no inputs.
    const auto main = layouts.getMainOutputChannelSet();
    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.outputBuses.size() != getBusCount (false) || ! layouts.inputBuses.isEmpty())
        return false;
    for (int bus = 1; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& set = layouts.outputBuses.getReference (bus);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnikAudioProcessor();
}
