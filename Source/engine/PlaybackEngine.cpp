#include "PlaybackEngine.h"

namespace marvoli
{

PlaybackEngine::PlaybackEngine (const EngineParameters& parametersToRead,
                                std::shared_ptr<PlaybackMessageChannel> channel)
    : playbackChannel (std::move (channel)),
      engineParameters (parametersToRead)
{
    for (auto& row : slotPositions)
        std::fill (std::begin (row), std::end (row), -1);
    for (auto& row : slotPlayback)
        std::fill (std::begin (row), std::end (row), &silentTake);

    for (int v = 0; v < numVariations; ++v)
        effectRacks[(size_t) v].bind (engineParameters.racks[v]);
}

void PlaybackEngine::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    // No block runs now, but a hand-over on the message thread may.
    const juce::ScopedLock sl (handOverLock);

    const int channels = juce::jmax (0, numChannels);
    const int maxBlock = juce::jmax (0, maximumBlockSize);

    // setSize keeps the allocation when the shape is unchanged.
    mainBus.setSize (channels, maxBlock, false, false, true);
    variationBus.setSize (channels, maxBlock, false, false, true);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels };
    // Each rack gets its own slot so that their pitch shifters start their heavy steps in different
    // blocks, and all share one budget that keeps those steps spread while pitches change.
    pitchStepBudget.reset();
    for (size_t v = 0; v < effectRacks.size(); ++v)
        effectRacks[v].prepare (spec, (int) v, (int) effectRacks.size(), &pitchStepBudget);

    // The main sample waits for the pitch stage's latency, at most half a second.
    latencySamples = juce::jmin (effectRacks[0].getLatencySamples(), (int) sampleRate / 2);

    mainDelayBuffer.setSize (channels, maxBlock + latencySamples, false, false, true);
    mainDelayBuffer.clear();
    mainDelayWritePos = 0;
    mainDelaySilentSamples = mainDelayBuffer.getNumSamples();

    variationBuffer.setSize (channels, maxBlock, false, false, true);

    // Sounds given as "the session's rate" take this one; a playing main sample keeps its pitch.
    sessionRate = sampleRate > 0.0 ? sampleRate : 0.0;
    if (mainVoice.source != nullptr)
        takeSessionRate (mainSampleRate);
    updateMainStep();
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            if (slotBuffers[v][k].getNumSamples() > 0)
                takeSessionRate (slotRates[v][k]);
            if (slotCopies[v][k].rate != sessionRate)
                slotCopies[v][k] = {}; // made for a rate the session has left
            refreshSlotPlayback (v, k);
        }
    }

    std::fill (std::begin (variationActive), std::end (variationActive), false);
    noteCarry.clear();
}

void PlaybackEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Message-thread hand-overs (sounds, pattern, rewind) take this lock for an O(1) change.
    const juce::ScopedLock sl (handOverLock);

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
        buffer.clear();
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

void PlaybackEngine::processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int firstEventSample,
                                         bool takeLaterEvents)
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
    pitchStepBudget.startBlock();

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

void PlaybackEngine::handleNoteEvent (const juce::uint8* data, int position)
{
    const auto status = data[0] & 0xf0;
    const int note = data[1] & 0x7f;
    const int velocity = data[2] & 0x7f;

    if (status == 0x90 && velocity > 0)
        triggerNote (note, position);
    else if ((status == 0x80 || status == 0x90) && note == heldNote)
        mainVoice.releasePending = true;
}

int PlaybackEngine::nextStep() const noexcept
{
    // The enabled steps in ascending order; the step after the current one among them, wrapping to
    // the lowest. A current step that is not enabled (a disabled row, or -1 after a rewind) restarts
    // at the lowest enabled step. With no enabled step the current step stays.
    const int count = patternView.getNumSteps();
    const int current = currentStep.load (std::memory_order_relaxed);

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

void PlaybackEngine::triggerNote (int noteNumber, int samplePosition)
{
    const int step = nextStep();
    currentStep.store (step, std::memory_order_relaxed);

    // Without a valid step (no row enabled and no current step, after a rewind) or with a pad whose
    // value is not a variation number 1..8, the note plays the main sample only: it still counts as
    // a trigger and is still posted, with variation -1.
    const int padValue = patternView.getPadValue (step); // 0 for a step outside the pattern
    const int v = juce::isPositiveAndBelow (padValue - 1, numVariations) ? padValue - 1 : -1;

    if (v >= 0)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            if (slotPlayback[v][k]->getNumSamples() > 0)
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
        updateMainStep();
        mainVoice.startDelay = samplePosition;
        mainVoice.active = true;
        mainVoice.releasePending = false;
    }

    if (v >= 0)
        variationActive[v] = true;
}

void PlaybackEngine::renderMainVoice (int numSamples)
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

    // Output channel c plays source channel c % sourceChannels; all walk the same positions.
    const auto& reader = *mainReader.load (std::memory_order_relaxed);
    const int outChannels = sourceChannels > 0 ? mainBus.getNumChannels() : 0;
    float* outputs[maxMainChannels];
    const int usedOutputs = juce::jmin (outChannels, maxMainChannels);
    for (int ch = 0; ch < usedOutputs; ++ch)
        outputs[ch] = mainBus.getWritePointer (ch) + offset;

    double endPosition = voice.position;
    const int rendered = reader.render (source.getArrayOfReadPointers(), sourceChannels, length, endPosition,
                                        voice.increment, outputs, usedOutputs, wanted);

    voice.position = endPosition;
    if (rendered < wanted)
        voice.active = false; // ran past the end of the sample

    if (voice.releasePending)
    {
        voice.active = false;
        voice.releasePending = false;
    }
}

bool PlaybackEngine::slotOutlastsBlock (int v, int k, int numSamples) const noexcept
{
    const int length = slotPlayback[v][k]->getNumSamples();
    const int position = slotPositions[v][k];
    const int delay = slotStartDelays[v][k];

    if (length == 0 || position < 0)
        return false;

    return delay >= numSamples || position + (numSamples - juce::jmax (0, delay)) < length;
}

void PlaybackEngine::renderVariation (int v, int numChannels, int numSamples, bool effectsOn)
{
    // Without effects, a variation that keeps playing past this block cannot go quiet in it, so its
    // takes can go straight onto the variation bus: same sound, less copying.
    const bool direct = ! effectsOn
                        && (slotOutlastsBlock (v, 0, numSamples) || slotOutlastsBlock (v, 1, numSamples)
                            || slotOutlastsBlock (v, 2, numSamples));
    auto& target = direct ? variationBus : variationBuffer;

    if (! direct)
    {
        variationBuffer.setSize (numChannels, numSamples, false, false, true);
        variationBuffer.clear();
    }

    for (int k = 0; k < numSlots; ++k)
    {
        const auto& slot = *slotPlayback[v][k];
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

        const float gain = slotGainCache[v][k](EngineParameters::read (engineParameters.slotVolume[v][k], 0.0f));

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
        effectRacks[(size_t) v].updateParameters();
        effectRacks[(size_t) v].process (variationBuffer);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        variationBus.addFrom (ch, 0, variationBuffer, ch, 0, numSamples);

    // The variation keeps running while its effect tails ring, and rests once they are inaudible.
    const bool slotsIdle = slotPositions[v][0] < 0 && slotPositions[v][1] < 0 && slotPositions[v][2] < 0;
    // A rack can hold sound that has not come out yet (the pitch stage's latency, an echo's gap).
    const bool rackHoldsSound = effectsOn && effectRacks[(size_t) v].mayStillSound();
    if (slotsIdle && ! rackHoldsSound
        && (numChannels == 0 || variationBuffer.getMagnitude (0, 0, numSamples) < 0.00001f))
        variationActive[v] = false;
}

void PlaybackEngine::applyMainDelay (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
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

void PlaybackEngine::rewind()
{
    const juce::ScopedLock sl (handOverLock);

    mainVoice.releasePending = true;
    heldNote = -1;
    triggerCount.store (0, std::memory_order_relaxed);
    currentStep.store (-1, std::memory_order_relaxed);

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

void PlaybackEngine::startWaitingTakes() noexcept
{
    for (auto& row : slotStartDelays)
        std::fill (std::begin (row), std::end (row), 0);
}

void PlaybackEngine::installMainSample (juce::AudioBuffer<float>& sound, double soundRate)
{
    const juce::ScopedLock sl (handOverLock);
    std::swap (mainSampleBuffer, sound);
    mainVoice.source = &mainSampleBuffer;
    mainSampleRate = soundRate;
    takeSessionRate (mainSampleRate);
    updateMainStep();
}

void PlaybackEngine::installSlot (int v, int k, juce::AudioBuffer<float>& sound, double soundRate, SessionCopy* copy)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    SessionCopy noCopy;
    auto& newCopy = copy != nullptr ? *copy : noCopy;

    const juce::ScopedLock sl (handOverLock);
    std::swap (slotBuffers[v][k], sound);
    std::swap (slotCopies[v][k], newCopy);
    slotRates[v][k] = soundRate;
    takeSessionRate (slotRates[v][k]);
    refreshSlotPlayback (v, k);
    slotPositions[v][k] = -1;
    startWaitingTakes();
}

void PlaybackEngine::installSessionCopy (int v, int k, SessionCopy& copy)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    const juce::ScopedLock sl (handOverLock);
    std::swap (slotCopies[v][k], copy);
    refreshSlotPlayback (v, k);
    // Only a take that was silent for want of a copy gets one: it starts with its variation's next note.
    slotPositions[v][k] = -1;
}

bool PlaybackEngine::slotNeedsSessionCopy (int v, int k) const noexcept
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return false;

    const double rate = slotRates[v][k];
    return slotBuffers[v][k].getNumSamples() > 0 && sessionRate > 0.0 && rate > 0.0 && rate != sessionRate
           && slotCopies[v][k].rate != sessionRate;
}

void PlaybackEngine::setMainSampleQuality (dsp::BandLimitedInterpolator::Quality quality) noexcept
{
    mainReader.store (&dsp::BandLimitedInterpolator::forQuality (quality), std::memory_order_relaxed);
}

void PlaybackEngine::takeSessionRate (double& soundRate) const noexcept
{
    if (soundRate <= 0.0)
        soundRate = sessionRate;
}

void PlaybackEngine::updateMainStep() noexcept
{
    // 2^((n - 24) / 12) at the sample's own rate, times its rate over the session's.
    const double rateRatio = mainSampleRate > 0.0 && sessionRate > 0.0 ? mainSampleRate / sessionRate : 1.0;
    mainVoice.increment = std::pow (2.0, (double) mainVoice.semitoneOffset / 12.0) * rateRatio;
}

void PlaybackEngine::refreshSlotPlayback (int v, int k) noexcept
{
    const double rate = slotRates[v][k];
    const auto& copy = slotCopies[v][k];
    if (rate <= 0.0 || sessionRate <= 0.0 || rate == sessionRate)
        slotPlayback[v][k] = &slotBuffers[v][k];
    else if (copy.rate == sessionRate)
        slotPlayback[v][k] = &copy.audio;
    else
        slotPlayback[v][k] = &silentTake;
}

juce::AudioBuffer<float> PlaybackEngine::clearSlot (int v, int k)
{
    juce::AudioBuffer<float> previous;
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return previous;

    SessionCopy previousCopy; // freed after the lock is left
    const juce::ScopedLock sl (handOverLock);
    auto& slot = slotBuffers[v][k];
    if (slot.getNumChannels() > 0 || slot.getNumSamples() > 0)
        std::swap (slot, previous);
    std::swap (slotCopies[v][k], previousCopy);
    slotRates[v][k] = 0.0;
    refreshSlotPlayback (v, k);
    slotPositions[v][k] = -1;
    return previous;
}

void PlaybackEngine::installRestored (RestoredSounds& restored)
{
    const juce::ScopedLock sl (handOverLock);

    currentStep.store (0, std::memory_order_relaxed);

    if (restored.triggerCount)
        triggerCount = *restored.triggerCount;

    const bool hasMain = restored.mainSample.has_value();
    auto& main = restored.mainSample;
    if (! hasMain)
        main.emplace();
    std::swap (mainSampleBuffer, *main);
    mainVoice.source = hasMain ? &mainSampleBuffer : nullptr;
    mainVoice.active = mainVoice.active && hasMain;
    std::swap (mainSampleRate, restored.mainSampleRate);
    takeSessionRate (mainSampleRate);
    updateMainStep();

    bool installed = false;
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            auto& slot = restored.slots[v][k];
            if (slot)
                std::swap (slotBuffers[v][k], *slot);
            else if (slotBuffers[v][k].getNumChannels() > 0 || slotBuffers[v][k].getNumSamples() > 0)
                slot = std::exchange (slotBuffers[v][k], {});
            else
                continue;

            std::swap (slotRates[v][k], restored.slotRates[v][k]);
            std::swap (slotCopies[v][k], restored.slotCopies[v][k]);
            if (slotBuffers[v][k].getNumSamples() > 0)
                takeSessionRate (slotRates[v][k]);
            refreshSlotPlayback (v, k);
            slotPositions[v][k] = -1;
            installed = true;
        }
    }

    if (installed)
        startWaitingTakes();
}

bool PlaybackEngine::isVariationActive (int v) const noexcept
{
    return juce::isPositiveAndBelow (v, numVariations) && variationActive[v];
}

} // namespace marvoli
