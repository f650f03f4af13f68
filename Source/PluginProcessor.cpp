#include "PluginProcessor.h"

#include "StateIds.h"
#include "editor/PluginEditor.h"
#include "engine/AudioFileDecoder.h"
#include "platform/RegularFileInput.h"
#include "engine/Base64Codec.h"
#include "engine/InterleavedSampleBlock.h"
#include "engine/PreparedSample.h"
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
      parameters (*this, nullptr, StateIds::parameters, createParameterLayout()),
      sequencer (createSequencerStateIfMissing (parameters.state)),
      engineParameters (parameters),
      patternView (parameters.state),
      playbackChannel (std::make_shared<PlaybackMessageChannel> ([this] (int step, int v) { handlePlaybackMessage (step, v); })),
      sampleLoader (std::make_unique<SampleLoader> (
          [] (int target, const juce::File& file)
          {
              return target == SampleLoader::mainSampleTarget ? PreparedSample::forMainSample (file)
                                                              : PreparedSample::forSlot (file);
          },
          [this] (int target, PreparedSample& prepared)
          {
              if (target == SampleLoader::mainSampleTarget)
                  loadMainSample (std::move (prepared));
              else
                  loadVariationFile (target / numSlots, target % numSlots, std::move (prepared));
          }))
{
    for (auto& row : slotPositions)
        std::fill (std::begin (row), std::end (row), -1);

    for (auto* id : listenedParameters)
        parameters.addParameterListener (*id, this);

    parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);
}

TarnikAudioProcessor::~TarnikAudioProcessor()
{
    // Playback messages still queued must not reach a processor that is going away, nor a
    // sound still loading.
    playbackChannel->close();
    sampleLoader.reset();

    for (auto* id : listenedParameters)
        parameters.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TarnikAudioProcessor::createParameterLayout()
{
    return buildParameterLayout();
}

juce::ValueTree TarnikAudioProcessor::createSequencerStateIfMissing (juce::ValueTree root)
{
    if (! root.getChildWithName (StateIds::sequencerState).isValid())
    {
        auto state = SequencerModel::findOrCreateState (root);
        for (int r = 0; r < numRows; ++r)
            state.setProperty (StateIds::rowEnabled (r), r == 0, nullptr);
    }
    return root;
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
    // Each rack gets its own slot so that their pitch shifters do their heavy steps in different blocks.
    for (size_t v = 0; v < effectRacks.size(); ++v)
        effectRacks[v].prepare (spec, (int) v, (int) effectRacks.size());

    // The main sample waits for the pitch stage's latency, at most half a second, and the host is
    // told, so that it can line the instrument up with the rest of the project.
    latencySamples = juce::jmin (effectRacks[0].getLatencySamples(), (int) sampleRate / 2);
    setLatencySamples (latencySamples);

    mainDelayBuffer.setSize (channels, maxBlock + latencySamples, false, false, true);
    mainDelayBuffer.clear();
    mainDelayWritePos = 0;
    mainDelaySilentSamples = mainDelayBuffer.getNumSamples();

    variationBuffer.setSize (channels, maxBlock, false, false, true);

    std::fill (std::begin (variationActive), std::end (variationActive), false);
    noteCarry.clear();
}

void TarnikAudioProcessor::releaseResources() {}

void TarnikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Message-thread hand-overs (sounds, sequencer, rewind) take this lock for an O(1) change; the
    // host's wrapper normally holds it already (it is re-entrant).
    const juce::ScopedLock sl (getCallbackLock());

    const int numSamples = buffer.getNumSamples();
    const int preparedLength = mainBus.getNumSamples();

    // processActiveBlock replaces every channel of the block, so the output channels (there are no
    // inputs) are cleared here only when it does not run.
    if (numSamples <= preparedLength)
    {
        processActiveBlock (buffer, midi);
        return;
    }

    if (preparedLength == 0)
    {
        for (auto ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);
        return; // never prepared: stay silent
    }

    // A host that sends more than it prepared for gets the block in prepared-size pieces, each with
    // its own notes, so no work buffer overflows and nothing is allocated.
    for (int start = 0; start < numSamples; start += preparedLength)
    {
        const int length = juce::jmin (preparedLength, numSamples - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processActiveBlock (piece, midi, start, start + length >= numSamples);
    }
}

void TarnikAudioProcessor::processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                               int firstEventSample, bool takeLaterEvents)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    const float inputGain = inputGainCache (EngineParameters::read (engineParameters.input, 0.0f));
    const float outputGain = outputGainCache (EngineParameters::read (engineParameters.output, 0.0f));
    const float mixGain = percentToFactor (EngineParameters::read (engineParameters.mix, 50.0f));

    buffer.clear();

    // MIDI pass, on the raw bytes: channels and every other message are ignored. Notes at or past
    // the end of the block (all of them in an empty block) sound in the next block, on time.
    noteCarry.process (midi, firstEventSample, juce::jmax (0, numSamples), takeLaterEvents,
                       [this] (const juce::uint8* data, int position) { handleNoteEvent (data, position); });

    if (numSamples <= 0)
        return;

    // Effects switch: turning the racks off silences their tails, so that turning them on again
    // starts clean.
    const bool effectsOn = isSwitchOn (EngineParameters::read (engineParameters.effectsOn, 0.5f));
    if (! effectsOn && effectsWereOn)
        for (auto& rack : effectRacks)
            rack.reset();
    effectsWereOn = effectsOn;

    // Never read or write past what prepareToPlay sized, whatever the host sends.
    const int busChannels = juce::jmin (numChannels, mainBus.getNumChannels(), variationBus.getNumChannels(),
                                        mainDelayBuffer.getNumChannels());

    mainBus.clear();
    renderMainVoice (numSamples);
    mainBus.applyGain (inputGain);

    variationBus.clear();
    for (int v = 0; v < numVariations; ++v)
        if (variationActive[v])
            renderVariation (v, busChannels, numSamples, effectsOn);

    applyMainDelay (buffer, busChannels, numSamples);

    for (int ch = 0; ch < busChannels; ++ch)
        buffer.addFrom (ch, 0, variationBus, ch, 0, numSamples, mixGain);

    buffer.applyGain (outputGain);
}

void TarnikAudioProcessor::handleNoteEvent (const juce::uint8* data, int position)
{
    const auto status = data[0] & 0xf0;
    const int note = data[1] & 0x7f;
    const int velocity = data[2] & 0x7f;

    if (status == 0x90 && velocity > 0)
        triggerNote (note, position);
    else if ((status == 0x80 || status == 0x90) && note == heldNote)
        mainVoice.releasePending = true;
}

int TarnikAudioProcessor::nextStep() const noexcept
{
    // The enabled steps in ascending order; the step after the current one among them, wrapping to
    // the lowest. A current step that is not enabled (a disabled row, or -1 after a rewind) restarts
    // at the lowest enabled step. With no enabled step the current step stays.
    const int count = patternView.getNumSteps();
    const int current = sequencer.currentStep;

    auto isEnabled = [this] (int s) { return patternView.isRowEnabled (s / stepsPerRow); };

    const bool currentEnabled = juce::isPositiveAndBelow (current, count) && isEnabled (current);

    if (currentEnabled)
        for (int s = current + 1; s < count; ++s)
            if (isEnabled (s))
                return s;

    for (int s = 0; s < count; ++s)
        if (isEnabled (s))
            return s;

    return current;
}

void TarnikAudioProcessor::triggerNote (int noteNumber, int samplePosition)
{
    const int step = nextStep();
    sequencer.currentStep = step;

    // Without a valid step (no row enabled and no current step, after a rewind) or with a pad whose
    // value is not a variation number 1..8, the note plays the main sample only: it still counts as
    // a trigger and is still posted, with variation -1.
    const int padValue = patternView.getPadValue (step); // 0 for a step outside the pattern
    const int v = juce::isPositiveAndBelow (padValue - 1, numVariations) ? padValue - 1 : -1;

    if (v >= 0)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            if (slotBuffers[v][k].getNumSamples() > 0)
            {
                slotPositions[v][k] = 0;
                slotStartDelays[v][k] = samplePosition;
            }
        }
    }

    heldNote = noteNumber;
    triggerCount.fetch_add (1, std::memory_order_relaxed);

    postPlaybackMessage (playbackChannel, step, v);

    if (mainVoice.source != nullptr)
    {
        mainVoice.semitoneOffset = noteNumber - 24;
        mainVoice.position = 0.0;
        mainVoice.increment = std::pow (2.0, (double) mainVoice.semitoneOffset / 12.0);
        mainVoice.startDelay = samplePosition;
        mainVoice.active = true;
        mainVoice.releasePending = false;
    }

    if (v >= 0)
        variationActive[v] = true;
}

void TarnikAudioProcessor::renderMainVoice (int numSamples)
{
    auto& voice = mainVoice;
    if (! voice.active || voice.source == nullptr)
        return;

    int offset = 0;
    if (voice.startDelay >= 1)
    {
        offset = juce::jmin (voice.startDelay, numSamples);
        voice.startDelay -= offset;
        if (numSamples - offset == 0)
            return; // the note starts in a later block
    }

    const auto& source = *voice.source;
    const int sourceChannels = source.getNumChannels();
    const int length = sourceChannels > 0 ? source.getNumSamples() : 0;
    const int wanted = numSamples - offset;

    // Every channel walks the same positions; the first one finds where the sample ends.
    int rendered = wanted;
    double endPosition = voice.position;

    auto renderChannel = [&] (float* out, const float* in)
    {
        double position = voice.position;
        int i = 0;
        for (; i < rendered; ++i)
        {
            const auto q = (int) position;
            if (q >= length)
                break;

            if (out != nullptr)
            {
                const float f = (float) (position - (double) q);
                const float a = in[q];
                const float b = q + 1 < length ? in[q + 1] : 0.0f;
                out[offset + i] += a + (b - a) * f;
            }
            position += voice.increment;
        }
        rendered = i;
        endPosition = position;
    };

    const int outChannels = mainBus.getNumChannels();
    if (outChannels == 0 || sourceChannels == 0)
        renderChannel (nullptr, nullptr);

    for (int ch = 0; ch < outChannels && sourceChannels > 0; ++ch)
        renderChannel (mainBus.getWritePointer (ch), source.getReadPointer (ch % sourceChannels));

    voice.position = endPosition;
    if (rendered < wanted)
        voice.active = false; // ran past the end of the sample

    if (voice.releasePending)
    {
        voice.active = false;
        voice.releasePending = false;
    }
}

bool TarnikAudioProcessor::slotOutlastsBlock (int v, int k, int numSamples) const noexcept
{
    const int length = slotBuffers[v][k].getNumSamples();
    const int position = slotPositions[v][k];
    const int delay = slotStartDelays[v][k];

    if (length == 0 || position < 0)
        return false;

    return delay >= numSamples || position + (numSamples - juce::jmax (0, delay)) < length;
}

void TarnikAudioProcessor::renderVariation (int v, int numChannels, int numSamples, bool effectsOn)
{
    // Without effects, a variation that keeps playing past this block cannot go quiet in it, so its
    // takes can go straight onto the variation bus: same sound, less copying.
    const bool direct = ! effectsOn && (slotOutlastsBlock (v, 0, numSamples) || slotOutlastsBlock (v, 1, numSamples)
                                        || slotOutlastsBlock (v, 2, numSamples));
    auto& target = direct ? variationBus : variationBuffer;

    if (! direct)
    {
        variationBuffer.setSize (numChannels, numSamples, false, false, true);
        variationBuffer.clear();
    }

    for (int k = 0; k < numSlots; ++k)
    {
        const auto& slot = slotBuffers[v][k];
        const int length = slot.getNumSamples();
        int position = slotPositions[v][k];
        if (length == 0 || position < 0)
            continue;

        int offset = 0;
        auto& delay = slotStartDelays[v][k];
        if (delay >= 1)
        {
            const bool startsLater = delay >= numSamples;
            offset = juce::jmin (delay, numSamples);
            delay -= offset;
            if (startsLater)
                continue;
        }

        const int count = juce::jmin (length - position, numSamples - offset);
        if (count < 1)
        {
            slotPositions[v][k] = -1;
            continue;
        }

        const float gain = slotGainCache[v][k] (EngineParameters::read (engineParameters.slotVolume[v][k], 0.0f));

        // A mono take sounds in the first channel only.
        for (int ch = 0; ch < juce::jmin (slot.getNumChannels(), numChannels); ++ch)
            target.addFrom (ch, offset, slot, ch, position, count, gain);

        position += count;
        slotPositions[v][k] = position >= length ? -1 : position;
    }

    if (direct)
        return;

    if (effectsOn)
    {
        effectRacks[(size_t) v].updateFromTree (parameters, v);
        effectRacks[(size_t) v].process (variationBuffer);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        variationBus.addFrom (ch, 0, variationBuffer, ch, 0, numSamples);

    // The variation keeps running while its effect tails ring, and rests once they are inaudible.
    const bool slotsIdle = slotPositions[v][0] < 0 && slotPositions[v][1] < 0 && slotPositions[v][2] < 0;
    // A rack can hold sound that has not come out yet (the pitch stage's latency, an echo's gap).
    const bool rackHoldsSound = effectsOn && effectRacks[(size_t) v].mayStillSound();
    if (slotsIdle && ! rackHoldsSound && (numChannels == 0 || variationBuffer.getMagnitude (0, 0, numSamples) < 0.00001f))
        variationActive[v] = false;
}

void TarnikAudioProcessor::applyMainDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The main bus reaches the output latencySamples late, lined up with the pitch-shifted variations.
    const int size = mainDelayBuffer.getNumSamples();
    if (size == 0)
        return;

    const int write = mainDelayWritePos;
    const int read = ((write - latencySamples) % size + size) % size;

    // A silent main bus going into a line that holds only silence changes nothing but the write
    // position, so an idle engine skips the line.
    const bool silentInput = mainBus.hasBeenCleared();
    if (silentInput && mainDelaySilentSamples >= size)
    {
        mainDelayWritePos = (write + numSamples) % size;
        return;
    }
    mainDelaySilentSamples = silentInput ? juce::jmin (size, mainDelaySilentSamples + numSamples) : 0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = mainBus.getReadPointer (ch);
        float* line = mainDelayBuffer.getWritePointer (ch);
        float* out = buffer.getWritePointer (ch);

        const int firstWrite = juce::jmin (numSamples, size - write);
        juce::FloatVectorOperations::copy (line + write, in, firstWrite);
        juce::FloatVectorOperations::copy (line, in + firstWrite, numSamples - firstWrite);

        const int firstRead = juce::jmin (numSamples, size - read);
        juce::FloatVectorOperations::add (out, line + read, firstRead);
        juce::FloatVectorOperations::add (out + firstRead, line, numSamples - firstRead);
    }

    mainDelayWritePos = (write + numSamples) % size;
}

void TarnikAudioProcessor::rewindPlayback()
{
    {
        const juce::ScopedLock sl (getCallbackLock());

        mainVoice.releasePending = true;
        heldNote = -1;
        triggerCount.store (0, std::memory_order_relaxed);
        sequencer.currentStep = -1;

        for (int v = 0; v < numVariations; ++v)
        {
            for (int k = 0; k < numSlots; ++k)
            {
                slotPositions[v][k] = -1;
                slotStartDelays[v][k] = 0;
            }
            variationActive[v] = false;
        }
    }

    parameters.state.setProperty (StateIds::variationPlaybackIndex, 0, nullptr);
}

void TarnikAudioProcessor::handlePlaybackMessage (int step, int variation)
{
    // The tree shows the count as of now: later triggers and a rewind since the post are included.
    parameters.state.setProperty (StateIds::variationPlaybackIndex, triggerCount.load(), nullptr);

    // The trigger took its rows from the tree; the sequencer model shows the same rows. Done here
    // because the audio thread leaves the model's row switches to the message thread.
    for (int r = 0; r < numRows; ++r)
        sequencer.rowEnabled[r] = patternView.isRowEnabled (r);

    // A note whose pad names no variation still moves the lit step and unlights the boxes: the
    // editor checks the step and the variation each on its own.
    if (auto* editor = dynamic_cast<TarnikAudioProcessorEditor*> (getActiveEditor()))
        editor->showPlaybackPosition (step, variation);
}

void TarnikAudioProcessor::refreshPatternView()
{
    patternView.refresh();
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
    // A pipe, device or socket counts as a missing file: not even "mainSampleLoaded" changes.
    if (! RegularFileInput::isRegularFile (file))
        return;

    if (auto prepared = PreparedSample::forMainSample (file))
        loadMainSample (std::move (*prepared));
    else
        parameters.state.setProperty (StateIds::mainSampleLoaded, true, nullptr);
}

void TarnikAudioProcessor::loadMainSample (PreparedSample&& prepared)
{
    auto& state = parameters.state;
    state.setProperty (StateIds::mainSampleNumCh, prepared.audio.getNumChannels(), nullptr);
    state.setProperty (StateIds::mainSampleNumSamples, prepared.audio.getNumSamples(), nullptr);

    {
        const juce::ScopedLock sl (getCallbackLock());
        mainSampleData.swapWith (prepared.interleaved);
        std::swap (mainSampleBuffer, prepared.audio);
        mainVoice.source = &mainSampleBuffer;
    }
    // `prepared` now holds the previous audio; whoever owns it frees it, outside the lock.

    state.setProperty (StateIds::mainSampleLoaded, true, nullptr);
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

    if (auto prepared = PreparedSample::forSlot (file))
        loadVariationFile (v, k, std::move (*prepared));
}

void TarnikAudioProcessor::loadVariationFile (int v, int k, PreparedSample&& prepared)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    const int channels = prepared.audio.getNumChannels();
    const int frames = prepared.audio.getNumSamples();

    installSlotAudio (v, k, std::move (prepared.audio));

    const auto& keys = StateIds::slotKeys (v, k);
    auto& state = parameters.state;
    const auto previousText = state.getProperty (keys.binary).toString();
    state.setProperty (keys.filePath, prepared.file.getFullPathName(), nullptr);
    state.setProperty (keys.binary, prepared.base64, nullptr);
    state.setProperty (keys.numCh, channels, nullptr);
    state.setProperty (keys.numSm, frames, nullptr);

    // `prepared` keeps the previous audio and text, so whoever owns it frees them.
    prepared.base64 = previousText;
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
    // The tree and the stored main sample belong to the message thread; a host thread reads them
    // while that thread stands still.
    const juce::MessageManagerLock messageThreadHeld;

    StateFormat::write (parameters.state, StateIds::mainSampleBinary, mainSampleData, destData,
                        [this] (const juce::ValueTree& element, const juce::Identifier& property, const juce::var& value)
                        { return currentParameterValue (element, property, value); });
}

std::optional<juce::var> TarnikAudioProcessor::currentParameterValue (const juce::ValueTree& element,
                                                                      const juce::Identifier& property,
                                                                      const juce::var& value) const
{
    static const juce::Identifier parameterType { "PARAM" }, idKey { "id" }, valueKey { "value" };

    if (property != valueKey || ! element.hasType (parameterType) || element.getParent() != parameters.state)
        return std::nullopt;

    const auto* current = parameters.getRawParameterValue (element.getProperty (idKey).toString());
    if (current == nullptr)
        return std::nullopt;

    // Written as the parameter tree would write it on its next update, which leaves a value that
    // is already current alone.
    const float now = current->load();
    if ((float) value == now)
        return std::nullopt;

    return juce::var (now);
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

    // Everything is decoded before anything is replaced, away from the audio thread and without
    // holding up the message thread.
    juce::MemoryBlock newMainData;
    juce::AudioBuffer<float> newMainBuffer;
    if (restored->hasAttribute && restored->attributeValue.isNotEmpty())
    {
        newMainData = Base64Codec::decodeToBlock (restored->attributeValue);
        const auto shape = InterleavedSampleBlock::limitShape (tree.getProperty (StateIds::mainSampleNumCh),
                                                               tree.getProperty (StateIds::mainSampleNumSamples),
                                                               newMainData.getSize());
        newMainBuffer = InterleavedSampleBlock::toBuffer (newMainData.getData(), newMainData.getSize(), shape);
    }

    // A slot the state describes gets the saved audio, or the audio of its file when that can
    // still be read; a slot it does not describe is emptied, so that what plays is what saves.
    struct RestoredSlot
    {
        juce::AudioBuffer<float> audio;
        juce::File file;         // read afresh: the slot's properties are rewritten from it
        juce::String base64;
    };
    std::optional<RestoredSlot> slots[numVariations][numSlots];

    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            const auto& keys = StateIds::slotKeys (v, k);
            if (! tree.hasProperty (keys.binary))
                continue;

            auto& slot = slots[v][k].emplace();
            const auto path = tree.getProperty (keys.filePath).toString();
            if (juce::File::isAbsolutePath (path))
            {
                if (const juce::File file (path); RegularFileInput::isRegularFile (file))
                {
                    if (auto prepared = PreparedSample::forSlot (file))
                    {
                        slot.base64 = std::move (prepared->base64);
                        slot.audio = std::move (prepared->audio);
                        slot.file = file;
                        continue;
                    }
                }
            }

            const auto bytes = Base64Codec::decodeToBlock (tree.getProperty (keys.binary).toString());
            const auto shape = InterleavedSampleBlock::limitShape (tree.getProperty (keys.numCh),
                                                                   tree.getProperty (keys.numSm),
                                                                   bytes.getSize());
            slot.audio = InterleavedSampleBlock::toBuffer (bytes.getData(), bytes.getSize(), shape);
        }
    }

    const bool hasMainSample = ! newMainData.isEmpty();

    {
        // The tree and the stored main sample belong to the message thread: a restore on a host
        // thread replaces them while that thread stands still, so that an open window (being
        // built, painted or closed) never reads them half replaced.
        const juce::MessageManagerLock messageThreadHeld;

        // The new tree; the parameters follow it.
        parameters.state.getChildWithName (StateIds::sequencerState).removeListener (this);
        parameters.replaceState (tree);
        writeParameterValuesToTree();
        SequencerModel::findOrCreateState (parameters.state);
        refreshPatternView();

        for (int v = 0; v < numVariations; ++v)
        {
            for (int k = 0; k < numSlots; ++k)
            {
                if (! slots[v][k] || slots[v][k]->file == juce::File())
                    continue;

                const auto& slot = *slots[v][k];
                const auto& keys = StateIds::slotKeys (v, k);
                auto& state = parameters.state;
                state.setProperty (keys.filePath, slot.file.getFullPathName(), nullptr);
                state.setProperty (keys.binary, slot.base64, nullptr);
                state.setProperty (keys.numCh, slot.audio.getNumChannels(), nullptr);
                state.setProperty (keys.numSm, slot.audio.getNumSamples(), nullptr);
            }
        }

        {
            const juce::ScopedLock sl (getCallbackLock());

            sequencer.rebind (parameters.state);

            if (tree.hasProperty (StateIds::variationPlaybackIndex))
                triggerCount = (int) tree.getProperty (StateIds::variationPlaybackIndex);

            mainSampleData.swapWith (newMainData);
            std::swap (mainSampleBuffer, newMainBuffer);
            mainVoice.source = hasMainSample ? &mainSampleBuffer : nullptr;
            mainVoice.active = mainVoice.active && hasMainSample;

            bool installed = false;
            for (int v = 0; v < numVariations; ++v)
            {
                for (int k = 0; k < numSlots; ++k)
                {
                    if (slots[v][k])
                        std::swap (slotBuffers[v][k], slots[v][k]->audio);
                    else if (slotBuffers[v][k].getNumChannels() > 0 || slotBuffers[v][k].getNumSamples() > 0)
                        slots[v][k].emplace().audio = std::exchange (slotBuffers[v][k], {});
                    else
                        continue;

                    slotPositions[v][k] = -1;
                    installed = true;
                }
            }

            if (installed)
                for (auto& row : slotStartDelays)
                    std::fill (std::begin (row), std::end (row), 0);
        }

        parameters.state.getChildWithName (StateIds::sequencerState).addListener (this);
    }

    // The previous sounds go with newMainData, newMainBuffer and slots here, outside both locks.
    notifyEditorOfRestore();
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

void TarnikAudioProcessor::notifyEditorOfRestore()
{
    // Only the message thread touches the window; a restore on another thread posts the news, and
    // the window is looked up when it arrives.
    runOnMessageThread (playbackChannel, [this]
    {
        if (auto* editor = dynamic_cast<TarnikAudioProcessorEditor*> (getActiveEditor()))
            editor->stateRestored();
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
