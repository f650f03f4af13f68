#include "PluginProcessor.h"

#include "StateIds.h"
#include "editor/PluginEditor.h"

using namespace marvoli;

namespace
{
// The parameters the processor listens to, in registration order.
const juce::String* const listenedParameters[] {
    &ParameterIDs::effectsOn, &ParameterIDs::sequencerOn, &ParameterIDs::sequencerLength,
    &ParameterIDs::input,     &ParameterIDs::mix,         &ParameterIDs::output,
};
} // namespace

TarnikAudioProcessor::TarnikAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateIds::parameters, createParameterLayout())
{
    for (auto& row : slotPositions)
        std::fill (std::begin (row), std::end (row), -1);

    for (auto* id : listenedParameters)
        parameters.addParameterListener (*id, this);

    createSequencerStateIfMissing();
    parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);

    sequencer = std::make_unique<Sequencer> (parameters);
}

TarnikAudioProcessor::~TarnikAudioProcessor()
{
    for (auto* id : listenedParameters)
        parameters.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TarnikAudioProcessor::createParameterLayout()
{
    return buildParameterLayout();
}

void TarnikAudioProcessor::createSequencerStateIfMissing()
{
    if (parameters.state.getChildWithName (StateIds::sequencerState).isValid())
        return;

    auto state = Sequencer::findOrCreateState (parameters.state);
    for (int r = 0; r < numRows; ++r)
        state.setProperty (StateIds::rowEnabled (r), r == 0, nullptr);
}

const juce::String TarnikAudioProcessor::getName() const { return "Marvoli"; }

void TarnikAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int channels = getTotalNumOutputChannels();
    const int maxBlock = juce::jmax (0, samplesPerBlock);

    // setSize keeps the allocation when the shape is unchanged.
    mainBus.setSize (channels, maxBlock, false, false, true);
    variationBus.setSize (channels, maxBlock, false, false, true);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels };
    for (auto& rack : effectRacks)
        rack.prepare (spec);

    // The main sample waits for the pitch stage's latency, at most half a second.
    latencySamples = juce::jmin (effectRacks[0].getLatencySamples(), (int) sampleRate / 2);

    mainDelayBuffer.setSize (channels, maxBlock + latencySamples, false, false, true);
    mainDelayBuffer.clear();
    mainDelayWritePos = 0;

    variationBuffer.setSize (channels, maxBlock, false, false, true);

    std::fill (std::begin (variationActive), std::end (variationActive), false);
}

void TarnikAudioProcessor::releaseResources() {}

void TarnikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (auto ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    processActiveBlock (buffer, midi);
}

void TarnikAudioProcessor::processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}

double TarnikAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TarnikAudioProcessor::acceptsMidi() const { return true; }
bool TarnikAudioProcessor::producesMidi() const { return false; }
bool TarnikAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TarnikAudioProcessor::createEditor() { return new TarnikAudioProcessorEditor (*this); }
bool TarnikAudioProcessor::hasEditor() const { return true; }

int TarnikAudioProcessor::getNumPrograms() { return 1; }
int TarnikAudioProcessor::getCurrentProgram() { return 0; }
void TarnikAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnikAudioProcessor::getProgramName (int) { return {}; }
void TarnikAudioProcessor::changeProgramName (int, const juce::String&) {}

void TarnikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = parameters.state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TarnikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    sequencer = std::make_unique<Sequencer> (parameters);
}

bool TarnikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void TarnikAudioProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}
void TarnikAudioProcessor::parameterChanged (const juce::String&, float) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnikAudioProcessor();
}
