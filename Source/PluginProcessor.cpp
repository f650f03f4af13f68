#include "PluginProcessor.h"

#include "StateIds.h"
#include "editor/PluginEditor.h"
#include "engine/AudioFileDecoder.h"
#include "engine/Base64Codec.h"
#include "engine/InterleavedSampleBlock.h"
#include "engine/StateFormat.h"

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

    latencySamples = 0;

    mainDelayBuffer.setSize (channels, maxBlock + latencySamples, false, false, true);
    mainDelayBuffer.clear();
    mainDelayWritePos = 0;

    variationBuffer.setSize (channels, maxBlock, false, false, true);

    std::fill (std::begin (variationActive), std::end (variationActive), false);
}

void TarnikAudioProcessor::releaseResources() {}

void TarnikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Sounds and the sequencer are handed over under this lock. Hosts already hold it around
    // the callback; taking it again (it is re-entrant) keeps direct callers safe too.
    const juce::ScopedLock sl (getCallbackLock());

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

//==============================================================================
void TarnikAudioProcessor::loadMainSample (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    if (auto decoded = AudioFileDecoder::decode (file))
    {
        auto& state = parameters.state;
        state.setProperty (StateIds::mainSampleNumCh, decoded->getNumChannels(), nullptr);
        state.setProperty (StateIds::mainSampleNumSamples, decoded->getNumSamples(), nullptr);

        auto data = InterleavedSampleBlock::fromBuffer (*decoded);

        {
            const juce::ScopedLock sl (getCallbackLock());
            mainSampleData.swapWith (data);
            std::swap (mainSampleBuffer, *decoded);
            mainVoice.source = &mainSampleBuffer;
        }
        // The previous audio goes with `data` and `decoded` here, outside the lock.
    }

    parameters.state.setProperty (StateIds::mainSampleLoaded, true, nullptr);
}

void TarnikAudioProcessor::installSlotAudio (int v, int k, juce::AudioBuffer<float>&& audio)
{
    {
        const juce::ScopedLock sl (getCallbackLock());
        std::swap (slotBuffers[v][k], audio);
        slotPositions[v][k] = -1;
        for (auto& row : slotStartDelays)
            std::fill (std::begin (row), std::end (row), 0);
    }
    // `audio` now holds the previous content and is released by the caller, outside the lock.
}

void TarnikAudioProcessor::loadVariationFile (int v, int k, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    auto decoded = AudioFileDecoder::decode (file);
    if (! decoded)
        return;

    const int channels = decoded->getNumChannels();
    const int frames = decoded->getNumSamples();
    const auto block = InterleavedSampleBlock::fromBuffer (*decoded);
    auto base64 = Base64Codec::encodeToString (block.getData(), block.getSize());

    installSlotAudio (v, k, std::move (*decoded));

    const auto& keys = StateIds::slotKeys (v, k);
    auto& state = parameters.state;
    state.setProperty (keys.filePath, file.getFullPathName(), nullptr);
    state.setProperty (keys.binary, std::move (base64), nullptr);
    state.setProperty (keys.numCh, channels, nullptr);
    state.setProperty (keys.numSm, frames, nullptr);
}

void TarnikAudioProcessor::clearVariationFile (int v, int k)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    juce::AudioBuffer<float> previous;

    {
        const juce::ScopedLock sl (getCallbackLock());
        auto& slot = slotBuffers[v][k];
        if (slot.getNumChannels() > 0 || slot.getNumSamples() > 0)
            std::swap (slot, previous);
        slotPositions[v][k] = -1;
    }

    const auto& keys = StateIds::slotKeys (v, k);
    auto& state = parameters.state;
    for (auto* key : { &keys.filePath, &keys.binary, &keys.numCh, &keys.numSm })
        if (state.hasProperty (*key))
            state.removeProperty (*key, nullptr);
}

//==============================================================================
void TarnikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    StateFormat::write (parameters.state, StateIds::mainSampleBinary, mainSampleData, destData);
}

void TarnikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    try
    {
        restoreState (data, (size_t) sizeInBytes);
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory while decoding: whatever was not yet handed over stays as it was.
    }
}

void TarnikAudioProcessor::restoreState (const void* data, size_t sizeInBytes)
{

    auto restored = StateFormat::read (data, sizeInBytes, StateIds::mainSampleBinary);
    if (! restored || ! restored->tree.getType().toString().equalsIgnoreCase (StateIds::parameters.toString()))
        return;

    const auto& tree = restored->tree;

    // Everything is decoded before anything is replaced, away from the audio thread.
    std::optional<std::pair<juce::MemoryBlock, juce::AudioBuffer<float>>> mainSample;
    if (restored->hasAttribute && restored->attributeValue.isNotEmpty())
    {
        auto bytes = Base64Codec::decodeToBlock (restored->attributeValue);
        const auto shape = InterleavedSampleBlock::limitShape (tree.getProperty (StateIds::mainSampleNumCh),
                                                               tree.getProperty (StateIds::mainSampleNumSamples),
                                                               bytes.getSize());
        auto buffer = InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
        mainSample.emplace (std::move (bytes), std::move (buffer));
    }

    std::optional<juce::AudioBuffer<float>> slotAudio[numVariations][numSlots];
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& keys = StateIds::slotKeys (v, k);
            if (! tree.hasProperty (keys.binary))
                continue;

            const auto bytes = Base64Codec::decodeToBlock (tree.getProperty (keys.binary).toString());
            const auto shape = InterleavedSampleBlock::limitShape (tree.getProperty (keys.numCh),
                                                                   tree.getProperty (keys.numSm),
                                                                   bytes.getSize());
            slotAudio[v][k] = InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
        }
    }

    // The new tree; the parameters follow it.
    parameters.state.getChildWithName (StateIds::sequencerState).removeListener (this);
    parameters.replaceState (tree);
    writeParameterValuesToTree();

    if (tree.hasProperty (StateIds::variationPlaybackIndex))
    {
        const int count = tree.getProperty (StateIds::variationPlaybackIndex);
        const juce::ScopedLock sl (getCallbackLock());
        triggerCount = count;
    }

    if (mainSample)
    {
        {
            const juce::ScopedLock sl (getCallbackLock());
            mainSampleData.swapWith (mainSample->first);
            std::swap (mainSampleBuffer, mainSample->second);
            mainVoice.source = &mainSampleBuffer;
        }
        mainSample.reset(); // the previous main sample, freed outside the lock

        notifyEditorOfRestoredMainSample();
    }

    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            if (! slotAudio[v][k])
                continue;

            installSlotAudio (v, k, std::move (*slotAudio[v][k]));
            slotAudio[v][k].reset();

            // A file still at its saved path is read afresh and replaces the saved audio.
            const auto path = tree.getProperty (StateIds::slotKeys (v, k).filePath).toString();
            if (juce::File::isAbsolutePath (path))
                if (const juce::File file (path); file.existsAsFile())
                    loadVariationFile (v, k, file);
        }
    }

    auto freshSequencer = std::make_unique<Sequencer> (parameters);
    {
        const juce::ScopedLock sl (getCallbackLock());
        std::swap (sequencer, freshSequencer);
    }
    freshSequencer.reset(); // the previous sequencer, destroyed outside the lock

    parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);
}

void TarnikAudioProcessor::writeParameterValuesToTree()
{
    // The parameters took their values from the restored tree, limited to their ranges. Writing
    // them back at once (the parameter tree would do it later on its timer) makes the next save
    // carry what the parameters hold, so that saving a just-restored state gives its own bytes.
    // A value that is already right is not touched.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = parameters.state.getChildWithProperty ("id", ranged->getParameterID());
            if (child.isValid())
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
    }
}

void TarnikAudioProcessor::notifyEditorOfRestoredMainSample()
{
    auto notify = [] (TarnikAudioProcessor& processor)
    {
        if (auto* editor = dynamic_cast<TarnikAudioProcessorEditor*> (processor.getActiveEditor()))
            editor->mainSampleRestored();
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        notify (*this);
        return;
    }

    // Restored on another thread: the editor is looked up when the message thread gets to it.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<TarnikAudioProcessor> (this), notify]
    {
        if (auto* processor = weakThis.get())
            notify (*processor);
    });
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
