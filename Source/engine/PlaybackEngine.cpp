#include "PlaybackEngine.h"

#include "VelocityCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace marvoli
{

PlaybackEngine::PlaybackEngine (const EngineParameters& parametersToRead)
    : engineParameters (parametersToRead)
{
    std::fill (std::begin (variationStopElapsed), std::end (variationStopElapsed), -1);

    for (int v = 0; v < numVariations; ++v)
        effectRacks[(size_t) v].bind (engineParameters.racks[v]);
}

void PlaybackEngine::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    // No block runs now; a hand-over on another thread may, but it touches nothing of this.
    const int channels = juce::jmax (0, numChannels);
    const int maxBlock = juce::jmax (0, maximumBlockSize);

    // setSize keeps the allocation when the shape is unchanged.
    mainBus.setSize (channels, maxBlock, false, false, true);
    variationBus.setSize (channels, maxBlock, false, false, true);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels };
    // Each rack gets its own slot so that their pitch shifters start their heavy steps in different
    // blocks, and all share one budget that keeps those steps spread while pitches change. Only a
    // variation with takes gets its shifter and echo lines now; another gets them with its first take.
    pitchStepBudget.reset();
    {
        // A rack once built stays built, so that one built for a take still on its way keeps it.
        const std::scoped_lock builder (rackBuildLock);
        for (int v = 0; v < numVariations; ++v)
        {
            auto& rack = effectRacks[(size_t) v];
            rack.prepare (spec, v, numVariations, &pitchStepBudget, sounds.variationHasTakes (v) || rack.isEquipped());
        }
    }

    // Every path can wait for the pitch stage's latency, at most half a second; the lines are
    // sized for it now so that switching it on or off later allocates nothing. The host is
    // stopped, so the latency the parameters ask for is taken at once.
    const int preparedPitchLatency = juce::jmin (effectRacks[0].getLatencySamples(), (int) sampleRate / 2);
    pitchLatency.store (preparedPitchLatency, std::memory_order_relaxed);
    mainDelay.prepare (channels, maxBlock, preparedPitchLatency);
    applyLatency (getWantedLatencySamples());

    for (auto& variationBuffer : variationBuffers)
        variationBuffer.setSize (channels, maxBlock, false, false, true);
    for (auto& transposedBuffer : transposedBuffers)
        transposedBuffer.setSize (channels, maxBlock, false, false, true);
    for (auto& ownBus : ownBuses)
        ownBus.setSize (channels, maxBlock, false, false, true);
    releaseScratch.setSize (channels, maxBlock, false, false, true);
    releaseCurve.prepare (sampleRate);
    // Every take's rows, then as many for the takes transposed ahead.
    const int takeRows = 2 * numVariations * numSlots * juce::jmax (1, channels);
    lookahead.setSize (takeRows, lookaheadReleases * releaseCurve.getLength(), false, false, true);
    retired.setSize (takeRows, releaseCurve.getLength(), false, false, true);

    // Sounds given as "the session's rate" take this one; copies made for another rate go.
    sounds.setSessionRate (sampleRate);

    std::fill (std::begin (variationActive), std::end (variationActive), false);
    std::fill (std::begin (variationStopElapsed), std::end (variationStopElapsed), -1);
    for (auto& release : mainReleases)
        release.active = false;
    for (auto& variation : takeVoices)
    {
        for (auto& voice : variation)
        {
            for (auto& release : voice.releases)
                release.position = -1;
            voice.ahead = {};
        }
    }
    noteCarry.clear();
    blockStartTime = 0;

    // Whatever pitch the first block finds has rested: nothing moved it since.
    transpositionRestSamples = (std::int64_t) std::llround (transpositionRestSeconds * juce::jmax (0.0, sampleRate));
    std::fill (std::begin (restingKnown), std::end (restingKnown), false);
    for (auto& wish : transpositionWishes)
        wish.store (0, std::memory_order_relaxed);
    silentBetweenBlocks.store (isSilent(), std::memory_order_release);
}

void PlaybackEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const VariationOutputs& outputs)
{
    // Hand-overs wait for this block to end before they free what they replaced.
    struct BlockScope
    {
        explicit BlockScope (SoundBank& b)
            : bank (b)
        {
            bank.enterBlock();
        }
        ~BlockScope() { bank.leaveBlock(); }
        SoundBank& bank;
    } scope (sounds);

    takeHandOvers();
    takeWantedLatencyWhileSilent();

    // Published once the block is played, for a host that asks before the next one.
    struct SilencePublisher
    {
        ~SilencePublisher() { engine.silentBetweenBlocks.store (engine.isSilent(), std::memory_order_release); }
        PlaybackEngine& engine;
    } publishSilence { *this };

    const int numSamples = buffer.getNumSamples();
    const int preparedLength = mainBus.getNumSamples();

    // processActiveBlock replaces every channel of the block, so the output channels (there are no
    // inputs) are cleared here only when it does not run.
    if (numSamples <= preparedLength)
    {
        processActiveBlock (buffer, midi, outputs);
        return;
    }

    if (preparedLength == 0)
    {
        buffer.clear();
        for (auto* output : outputs)
            if (output != nullptr)
                output->clear();
        return; // never prepared: stay silent
    }

    // A host that sends more than it prepared for gets the block in prepared-size pieces, each with
    // its own notes, so no work buffer overflows and nothing is allocated.
    for (int start = 0; start < numSamples; start += preparedLength)
    {
        const int length = juce::jmin (preparedLength, numSamples - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        // References to the outputs' channels, within each buffer's own room for pointers.
        std::array<juce::AudioBuffer<float>, numVariations> outputPieces;
        VariationOutputs pieceOutputs {};
        for (size_t v = 0; v < outputs.size(); ++v)
        {
            if (outputs[v] == nullptr)
                continue;
            outputPieces[v].setDataToReferTo (outputs[v]->getArrayOfWritePointers(), outputs[v]->getNumChannels(),
                                              start, length);
            pieceOutputs[v] = &outputPieces[v];
        }
        processActiveBlock (piece, midi, pieceOutputs, start, start + length >= numSamples);
    }
}

void PlaybackEngine::processActiveBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                         const VariationOutputs& outputs, int firstEventSample, bool takeLaterEvents)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    const float inputGain = inputGainCache (EngineParameters::read (engineParameters.input, 0.0f));
    const float outputGain = outputGainCache (EngineParameters::read (engineParameters.output, 0.0f));
    const float mixGain = percentToFactor (EngineParameters::read (engineParameters.mix, 50.0f));

    buffer.clear();
    blockOutputs = outputs;
    for (auto* output : blockOutputs)
        if (output != nullptr)
            output->clear();

    if (numSamples <= 0)
    {
        // Every note of an empty block sounds in the next block, on time.
        noteCarry.process (midi, firstEventSample, 0, takeLaterEvents,
                           [this] (const juce::uint8* data, int) { handleNoteEvent (data); });
        return;
    }

    // Effects switch: turning the racks off silences their tails, so that turning them on again
    // starts clean.
    blockEffectsOn = isSwitchOn (EngineParameters::read (engineParameters.effectsOn, 0.5f));
    if (! blockEffectsOn && effectsWereOn)
        for (auto& rack : effectRacks)
            rack.reset (true); // the takes' dry signal on its way through the latency plays on
    effectsWereOn = blockEffectsOn;
    updateWantedTranspositions();
    pitchStepBudget.startBlock();
    std::fill (std::begin (rackReadThisBlock), std::end (rackReadThisBlock), false);

    // Never read or write past what prepareToPlay sized, whatever the host sends.
    blockChannels = juce::jmin (numChannels, mainBus.getNumChannels(), variationBus.getNumChannels());

    mainBus.clear();
    variationBus.clear();
    for (size_t v = 0; v < blockOutputs.size(); ++v)
        if (blockOutputs[v] != nullptr)
            ownBuses[v].clear (0, numSamples);

    // MIDI pass, on the raw bytes: channels and every other message are ignored. What plays is
    // played up to each event's sample before the event acts. Notes at or past the end of the
    // block sound in the next block, on time.
    renderedUpTo = 0;
    noteCarry.process (midi, firstEventSample, numSamples, takeLaterEvents,
                       [this] (const juce::uint8* data, int position)
                       {
                           renderUpTo (position);
                           handleNoteEvent (data);
                       });
    renderUpTo (numSamples);
    mainBus.applyGain (inputGain);
    blockStartTime += numSamples;

    addDelayedMainBus (buffer, blockChannels, numSamples);

    for (int ch = 0; ch < blockChannels; ++ch)
        buffer.addFrom (ch, 0, variationBus, ch, 0, numSamples, mixGain);

    buffer.applyGain (outputGain);

    writeVariationOutputs (numSamples, mixGain, outputGain);
}

juce::AudioBuffer<float>& PlaybackEngine::busOf (int v) noexcept
{
    return blockOutputs[(size_t) v] != nullptr ? ownBuses[(size_t) v] : variationBus;
}

void PlaybackEngine::writeVariationOutputs (int numSamples, float mixGain, float outputGain) noexcept
{
    // The same steps as the block's mix: a variation alone on its output comes out as it would
    // alone in the block.
    for (size_t v = 0; v < blockOutputs.size(); ++v)
    {
        auto* output = blockOutputs[v];
        if (output == nullptr)
            continue;

        const int length = juce::jmin (numSamples, output->getNumSamples());
        for (int ch = 0; ch < output->getNumChannels() && blockChannels > 0; ++ch)
        {
            const int source = juce::jmin (ch, blockChannels - 1);
            output->addFrom (ch, 0, ownBuses[v], source, 0, length, mixGain);
        }
        output->applyGain (0, length, outputGain);
    }
}

void PlaybackEngine::renderUpTo (int position)
{
    const int from = renderedUpTo;
    const int to = juce::jmin (position, mainBus.getNumSamples());
    if (to <= from)
        return;

    renderMainVoice (from, to);
    renderMainReleases (from, to);
    for (int v = 0; v < numVariations; ++v)
        if (variationActive[v])
            renderVariation (v, from, to);

    renderedUpTo = to;
}

void PlaybackEngine::renderVariation (int v, int from, int to)
{
    if (blockEffectsOn && ! rackReadThisBlock[v])
    {
        effectRacks[(size_t) v].updateParameters();
        rackReadThisBlock[v] = true;
    }

    // Without effects and latency the takes go straight onto the variation bus: nothing of the
    // rack sounds, so the variation rests once its takes and their releases have ended.
    auto& rack = effectRacks[(size_t) v];
    if (! blockEffectsOn && rack.getAlignment() == 0 && ! rack.holdsDrySound() && variationStopElapsed[v] < 0)
    {
        renderTakes (v, from, to, busOf (v), nullptr);
        if (! takesSound (v))
            variationActive[v] = false;
        return;
    }

    // In pieces that end where the engine's clock passes a multiple of restCheckInterval: the rack
    // then runs over the same samples, and a variation comes to rest at the same sample, whatever
    // blocks the host plays in.
    for (int start = from; start < to && variationActive[v];)
    {
        const auto now = blockStartTime + start;
        const int toNextCheck = restCheckInterval - (int) (now % restCheckInterval);
        const int end = juce::jmin (to, start + toNextCheck);

        variationBuffers[(size_t) v].clear (start, end - start);
        // The takes transposed ahead of time go with them while every one that sounds has them, at
        // one transposition.
        float transposition = 0.0f;
        const bool transposed = blockEffectsOn && transposedTakesReady (v, transposition);
        if (transposed)
            transposedBuffers[(size_t) v].clear (start, end - start);
        renderTakes (v, start, end, variationBuffers[(size_t) v],
                     transposed ? &transposedBuffers[(size_t) v] : nullptr);
        processRack (v, start, end, transposed, transposition, now % restCheckInterval == 0);
        if (end - start == toNextCheck && variationActive[v])
            restIfQuiet (v);
        start = end;
    }
}

void PlaybackEngine::handleNoteEvent (const juce::uint8* data)
{
    const auto status = data[0] & 0xf0;
    const int note = data[1] & 0x7f;
    const int velocity = data[2] & 0x7f;

    if (status == 0x90 && velocity > 0)
        triggerNote (note, velocity);
    else if ((status == 0x80 || status == 0x90) && note == heldNote)
        startMainRelease();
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

void PlaybackEngine::triggerNote (int noteNumber, int velocity)
{
    // The note's level, read once here: the sounds it starts keep it to their end (also while they
    // fade out), whatever later notes or moves of the parameter do.
    const float noteGain = velocityGain (velocity, EngineParameters::read (engineParameters.velocity, 0.0f));

    const int step = nextStep();
    currentStep.store (step, std::memory_order_relaxed);

    // Without a valid step (no row enabled and no current step, after a rewind) or with a pad whose
    // value is not a variation number 1..8, the note plays the main sample only: it still counts as
    // a trigger and is still posted, with variation -1.
    const int padValue = patternView.getPadValue (step); // 0 for a step outside the pattern
    const int v = juce::isPositiveAndBelow (padValue - 1, numVariations) ? padValue - 1 : -1;

    if (v >= 0)
    {
        // A resting variation's rack runs again from this sample.
        if (! variationActive[v])
            quietPeaks[v] = 0.0f;

        // Its takes start again from here; what they played fades out beside them. A note during a
        // rewind's fade-out plays the variation again.
        for (int k = 0; k < numSlots; ++k)
        {
            if (takeVoices[v][k].sound != nullptr && takeVoices[v][k].sound->getNumSamples() > 0)
            {
                startTakeRelease (v, k);
                takeVoices[v][k].position = 0;
                takeVoices[v][k].velocityGain = noteGain;
            }
        }
        variationStopElapsed[v] = -1;
    }

    heldNote = noteNumber;
    triggerCount.fetch_add (1, std::memory_order_relaxed);

    publishTrigger (step, v);

    if (mainVoice.source != nullptr)
    {
        startMainRelease();
        mainVoice.semitoneOffset = noteNumber - 24;
        mainVoice.position = 0.0;
        mainVoice.velocityGain = noteGain;
        updateMainStep();
        mainVoice.active = true;
    }

    if (v >= 0)
        variationActive[v] = true;
}

void PlaybackEngine::startMainRelease() noexcept
{
    if (! mainVoice.active)
        return;

    // A free release voice, or else the one that has faded furthest.
    auto* release = &mainReleases[0];
    for (auto& candidate : mainReleases)
    {
        if (! candidate.active)
        {
            release = &candidate;
            break;
        }
        if (candidate.elapsed > release->elapsed)
            release = &candidate;
    }

    *release = { mainVoice.position, mainVoice.increment, 0, true, mainVoice.velocityGain };
    mainVoice.active = false;
}

void PlaybackEngine::startTakeRelease (int v, int k) noexcept
{
    if (takeVoices[v][k].position < 0)
        return;

    auto& releases = takeVoices[v][k].releases;
    auto* release = &releases[0];
    for (auto& candidate : releases)
    {
        if (candidate.position < 0)
        {
            release = &candidate;
            break;
        }
        if (candidate.elapsed > release->elapsed)
            release = &candidate;
    }

    *release = { takeVoices[v][k].position, 0, takeVoices[v][k].velocityGain };
    takeVoices[v][k].position = -1;
}

void PlaybackEngine::renderMainVoice (int from, int to)
{
    auto& voice = mainVoice;
    if (! voice.active || voice.source == nullptr)
        return;

    const auto& source = *voice.source;
    const int sourceChannels = source.getNumChannels();
    const int length = sourceChannels > 0 ? source.getNumSamples() : 0;
    const int wanted = to - from;

    // Output channel c plays source channel c % sourceChannels; all walk the same positions.
    const auto& reader = *mainReader.load (std::memory_order_relaxed);
    const int outChannels = sourceChannels > 0 ? mainBus.getNumChannels() : 0;
    float* outputs[maxMainChannels];
    const int usedOutputs = juce::jmin (outChannels, maxMainChannels);
    for (int ch = 0; ch < usedOutputs; ++ch)
        outputs[ch] = mainBus.getWritePointer (ch) + from;

    double endPosition = voice.position;
    const int rendered = reader.render (source.getArrayOfReadPointers(), sourceChannels, length, endPosition,
                                        voice.increment, outputs, usedOutputs, wanted);

    // The voice is the first thing played into this part of the bus, so scaling the part scales
    // the voice alone. At a gain of 1 nothing is touched.
    if (voice.velocityGain != 1.0f)
        for (int ch = 0; ch < usedOutputs; ++ch)
            juce::FloatVectorOperations::multiply (outputs[ch], voice.velocityGain, rendered);

    voice.position = endPosition;
    if (rendered < wanted)
        voice.active = false; // ran past the end of the sample
}

void PlaybackEngine::renderMainReleases (int from, int to)
{
    if (mainVoice.source == nullptr)
        return;

    const auto& source = *mainVoice.source;
    const int sourceChannels = source.getNumChannels();
    const int length = sourceChannels > 0 ? source.getNumSamples() : 0;
    const auto& reader = *mainReader.load (std::memory_order_relaxed);
    const int usedOutputs =
        sourceChannels > 0 ? juce::jmin (mainBus.getNumChannels(), releaseScratch.getNumChannels(), maxMainChannels)
                           : 0;

    for (auto& release : mainReleases)
    {
        if (! release.active)
            continue;

        const int wanted = juce::jmin (to - from, releaseCurve.getLength() - release.elapsed);
        float* scratch[maxMainChannels];
        for (int ch = 0; ch < usedOutputs; ++ch)
        {
            scratch[ch] = releaseScratch.getWritePointer (ch);
            juce::FloatVectorOperations::clear (scratch[ch], juce::jmax (0, wanted));
        }

        double endPosition = release.position;
        const int rendered = wanted > 0 ? reader.render (source.getArrayOfReadPointers(), sourceChannels, length,
                                                         endPosition, release.increment, scratch, usedOutputs, wanted)
                                        : 0;

        for (int ch = 0; ch < usedOutputs && rendered > 0; ++ch)
        {
            juce::FloatVectorOperations::multiply (scratch[ch], releaseCurve.gainsFrom (release.elapsed), rendered);
            if (release.velocityGain != 1.0f)
                juce::FloatVectorOperations::multiply (scratch[ch], release.velocityGain, rendered);
            juce::FloatVectorOperations::add (mainBus.getWritePointer (ch) + from, scratch[ch], rendered);
        }

        release.position = endPosition;
        release.elapsed += juce::jmax (0, wanted);
        if (rendered < wanted || release.elapsed >= releaseCurve.getLength())
            release.active = false;
    }
}

bool PlaybackEngine::transposedTakesReady (int v, float& semitones) const noexcept
{
    // Every take that plays or may play in this piece (and a replaced one fading out) has its
    // transposition, all at one; with nothing at all there is nothing to transpose.
    bool found = false;
    auto agrees = [&] (float transposition)
    {
        if (found && std::abs (transposition - semitones) > 0.001f)
            return false;
        semitones = transposition;
        found = true;
        return true;
    };

    for (int k = 0; k < numSlots; ++k)
    {
        const auto& voice = takeVoices[v][k];
        if (voice.ahead.retiredCount > 0
            && ! (voice.ahead.retiredTransposed && agrees (voice.ahead.retiredTransposition)))
            return false;
        if (voice.sound == nullptr)
            continue;
        // Made from what the slot plays in this block (a hand-over between reading the two would
        // pair a take with another's transposition).
        if (voice.transposed == nullptr || voice.transposed->madeFrom != voice.sound
            || ! agrees (voice.transposed->transposition))
            return false;
    }
    return found;
}

void PlaybackEngine::renderTakes (int v, int from, int to, juce::AudioBuffer<float>& target,
                                  juce::AudioBuffer<float>* transposed)
{
    const int count = to - from;

    for (int k = 0; k < numSlots; ++k)
    {
        // The slot's volume times the velocity level of the note that started each sound (exactly
        // the volume while velocity is at 0).
        const float gain = takeVoices[v][k].gain (EngineParameters::read (engineParameters.slotVolume[v][k], 0.0f));
        if (takeVoices[v][k].ahead.retiredCount > 0)
            renderRetiredTake (v, k, from, count, gain * takeVoices[v][k].ahead.retiredVelocityGain, target,
                               transposed);

        if (takeVoices[v][k].sound == nullptr)
            continue;
        const auto& slot = *takeVoices[v][k].sound;
        const int length = slot.getNumSamples();
        // A mono take sounds in the first channel only.
        const int channels = juce::jmin (slot.getNumChannels(), blockChannels);
        // Played at the same positions as the take it was made from (transposedTakesReady checked it).
        const auto* shifted = transposed != nullptr ? &takeVoices[v][k].transposed->audio : nullptr;

        if (const int position = takeVoices[v][k].position; position >= 0)
        {
            const int played = juce::jmin (length - position, count);
            const float noteGain = gain * takeVoices[v][k].velocityGain;
            for (int ch = 0; ch < channels && played > 0; ++ch)
            {
                target.addFrom (ch, from, slot, ch, position, played, noteGain);
                if (shifted != nullptr)
                    transposed->addFrom (ch, from, *shifted, ch, position, played, noteGain);
            }
            takeVoices[v][k].position = played < 1 || position + played >= length ? -1 : position + played;
            if (takeVoices[v][k].position >= 0)
                keepLookahead (v, k, slot);
        }

        for (auto& release : takeVoices[v][k].releases)
        {
            if (release.position < 0)
                continue;

            const int played =
                std::min ({ length - release.position, count, releaseCurve.getLength() - release.elapsed });
            for (int ch = 0; ch < channels && played > 0; ++ch)
            {
                auto* faded = releaseScratch.getWritePointer (0);
                juce::FloatVectorOperations::multiply (faded, slot.getReadPointer (ch, release.position),
                                                       releaseCurve.gainsFrom (release.elapsed), played);
                juce::FloatVectorOperations::addWithMultiply (target.getWritePointer (ch, from), faded,
                                                              gain * release.velocityGain, played);
                if (shifted != nullptr)
                {
                    juce::FloatVectorOperations::multiply (faded, shifted->getReadPointer (ch, release.position),
                                                           releaseCurve.gainsFrom (release.elapsed), played);
                    juce::FloatVectorOperations::addWithMultiply (transposed->getWritePointer (ch, from), faded,
                                                                  gain * release.velocityGain, played);
                }
            }

            release.position += juce::jmax (0, played);
            release.elapsed += juce::jmax (0, played);
            if (played < 1 || release.position >= length || release.elapsed >= releaseCurve.getLength())
                release.position = -1;
        }
    }
}

void PlaybackEngine::processRack (int v, int from, int to, bool withTransposed, float transposition, bool atStep)
{
    auto& rack = effectRacks[(size_t) v];
    const int length = to - from;
    juce::AudioBuffer<float> piece (variationBuffers[(size_t) v].getArrayOfWritePointers(), blockChannels, from,
                                    length);
    juce::AudioBuffer<float> transposedPiece (transposedBuffers[(size_t) v].getArrayOfWritePointers(), blockChannels,
                                              from, length);

    if (blockEffectsOn)
        rack.process (piece, { withTransposed ? &transposedPiece : nullptr, transposition }, atStep);
    else
        rack.alignOnly (piece); // the takes wait for the latency in effect like every other path

    // A rewind fades the variation's whole sound out, then stops it.
    if (int& elapsed = variationStopElapsed[v]; elapsed >= 0)
    {
        for (int ch = 0; ch < blockChannels; ++ch)
        {
            auto* samples = piece.getWritePointer (ch);
            for (int i = 0; i < length; ++i)
                samples[i] *= releaseCurve.gainAt (elapsed + i);
        }
        elapsed += length;
    }

    for (int ch = 0; ch < blockChannels; ++ch)
    {
        busOf (v).addFrom (ch, from, piece, ch, 0, length);
        quietPeaks[v] = juce::jmax (quietPeaks[v], piece.getMagnitude (ch, 0, length));
    }

    if (variationStopElapsed[v] >= releaseCurve.getLength())
        stopVariation (v);
}

void PlaybackEngine::restIfQuiet (int v)
{
    // The variation keeps running while its takes, their releases or its effect tails sound, and
    // rests once they are inaudible. A rack can hold sound that has not come out yet (the latency,
    // an echo's gap).
    const auto& rack = effectRacks[(size_t) v];
    const bool rackHoldsSound = blockEffectsOn ? rack.mayStillSound() : rack.holdsDrySound();
    if (! takesSound (v) && ! rackHoldsSound && quietPeaks[v] < 0.00001f)
        variationActive[v] = false;
    quietPeaks[v] = 0.0f;
}

int PlaybackEngine::takeRow (int v, int k, bool transposed) const noexcept
{
    const int rowsPerTake = lookahead.getNumChannels() / (2 * numVariations * numSlots);
    return ((transposed ? numVariations * numSlots : 0) + v * numSlots + k) * rowsPerTake;
}

void PlaybackEngine::keepLookahead (int v, int k, const juce::AudioBuffer<float>& take) noexcept
{
    // Copied again only once what is held no longer reaches a release past the play position: on
    // average lookaheadReleases / (lookaheadReleases - 1) samples copied for every one played.
    const int release = releaseCurve.getLength();
    const int position = takeVoices[v][k].position;
    const int length = take.getNumSamples();
    const int needed = juce::jmin (release, length - position);
    auto& ahead = takeVoices[v][k].ahead;
    const auto* transposed = takeVoices[v][k].transposed;
    const bool sameTransposition = (transposed != nullptr) == ahead.transposed
                                   && (transposed == nullptr || transposed->transposition == ahead.transposition);
    if (position >= ahead.start && position + needed <= ahead.start + ahead.count && sameTransposition)
        return;

    const int count = juce::jmin (lookahead.getNumSamples(), length - position);
    const int channels = juce::jmin (take.getNumChannels(), blockChannels);
    const int row = takeRow (v, k);
    for (int ch = 0; ch < channels && row + ch < lookahead.getNumChannels(); ++ch)
        lookahead.copyFrom (row + ch, 0, take, ch, position, count);

    // The transposition, where the take has one, so that a replaced take fades out through both.
    ahead.transposed = transposed != nullptr && transposed->madeFrom == &take;
    if (ahead.transposed)
    {
        const int shiftedRow = takeRow (v, k, true);
        for (int ch = 0; ch < channels && shiftedRow + ch < lookahead.getNumChannels(); ++ch)
            lookahead.copyFrom (shiftedRow + ch, 0, transposed->audio, ch, position, count);
        ahead.transposition = transposed->transposition;
    }
    ahead.start = position;
    ahead.count = count;
    ahead.channels = channels;
}

void PlaybackEngine::retireTake (int v, int k) noexcept
{
    // The take playing in the slot is being replaced: its next samples (held ahead) fade out from
    // where it was. Anything else of it (a release of an earlier start) stops.
    auto& ahead = takeVoices[v][k].ahead;
    const int position = takeVoices[v][k].position;
    const int offset = position - ahead.start;
    ahead.retiredCount = 0;
    if (position >= 0 && offset >= 0 && offset < ahead.count)
    {
        const int count = juce::jmin (retired.getNumSamples(), ahead.count - offset);
        for (const bool transposed : { false, true })
        {
            if (transposed && ! ahead.transposed)
                continue;
            const int row = takeRow (v, k, transposed);
            for (int ch = 0; ch < ahead.channels && row + ch < retired.getNumChannels(); ++ch)
                retired.copyFrom (row + ch, 0, lookahead, row + ch, offset, count);
        }
        ahead.retiredTransposed = ahead.transposed;
        ahead.retiredTransposition = ahead.transposition;
        ahead.retiredCount = count;
        ahead.retiredElapsed = 0;
        ahead.retiredVelocityGain = takeVoices[v][k].velocityGain;
    }
    ahead.count = 0;
}

void PlaybackEngine::renderRetiredTake (int v, int k, int from, int count, float gain, juce::AudioBuffer<float>& target,
                                        juce::AudioBuffer<float>* transposed) noexcept
{
    auto& ahead = takeVoices[v][k].ahead;
    const int elapsed = ahead.retiredElapsed;
    const int played = juce::jmin (count, ahead.retiredCount - elapsed);
    auto* faded = releaseScratch.getWritePointer (0);
    for (auto* into : { &target, ahead.retiredTransposed ? transposed : nullptr })
    {
        if (into == nullptr)
            continue;
        const int row = takeRow (v, k, into != &target);
        for (int ch = 0; ch < juce::jmin (ahead.channels, blockChannels) && played > 0; ++ch)
        {
            juce::FloatVectorOperations::multiply (faded, retired.getReadPointer (row + ch, elapsed),
                                                   releaseCurve.gainsFrom (elapsed), played);
            juce::FloatVectorOperations::addWithMultiply (into->getWritePointer (ch, from), faded, gain, played);
        }
    }
    ahead.retiredElapsed += juce::jmax (0, played);
    if (played < 1 || ahead.retiredElapsed >= ahead.retiredCount)
        ahead.retiredCount = 0;
}

bool PlaybackEngine::takesSound (int v) const noexcept
{
    for (int k = 0; k < numSlots; ++k)
    {
        if (takeVoices[v][k].position >= 0 || takeVoices[v][k].ahead.retiredCount > 0)
            return true;
        for (const auto& release : takeVoices[v][k].releases)
            if (release.position >= 0)
                return true;
    }
    return false;
}

void PlaybackEngine::stopVariation (int v) noexcept
{
    for (int k = 0; k < numSlots; ++k)
    {
        takeVoices[v][k].position = -1;
        takeVoices[v][k].ahead.retiredCount = 0;
        for (auto& release : takeVoices[v][k].releases)
            release.position = -1;
    }
    variationActive[v] = false;
    variationStopElapsed[v] = -1;
    // The takes' sound on its way through the latency goes too.
    effectRacks[(size_t) v].clearAlignment();
}

void PlaybackEngine::addDelayedMainBus (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The main bus reaches the output as late as everything else.
    mainDelay.process (mainBus, numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        buffer.addFrom (ch, 0, mainBus, ch, 0, numSamples);
}

int PlaybackEngine::getWantedLatencySamples() const noexcept
{
    const int pitchStageLatency = pitchLatency.load (std::memory_order_relaxed);
    if (pitchStageLatency == 0 || ! isSwitchOn (EngineParameters::read (engineParameters.effectsOn, 0.5f)))
        return 0;

    for (const auto& rack : engineParameters.racks)
        if (percentToFactor (EngineParameters::read (rack.pitch.mix, 0.0f)) >= dsp::PitchFX::minimumMix)
            return pitchStageLatency;

    return 0;
}

int PlaybackEngine::getLatencyOfNextBlock() const noexcept
{
    return silentBetweenBlocks.load (std::memory_order_acquire) ? getWantedLatencySamples() : getLatencySamples();
}

void PlaybackEngine::takeWantedLatencyWhileSilent() noexcept
{
    // A new latency is taken only where nothing sounds and nothing is on its way, so that no sound
    // is cut or heard twice; the block's notes then start with it.
    const int wanted = getWantedLatencySamples();
    if (wanted != latencySamples.load (std::memory_order_relaxed) && isSilent())
        applyLatency (wanted);
}

bool PlaybackEngine::isSilent() const noexcept
{
    if (mainVoice.active || mainDelay.holdsSound())
        return false;

    for (const auto& release : mainReleases)
        if (release.active)
            return false;

    for (int v = 0; v < numVariations; ++v)
        if (variationActive[v] || effectRacks[(size_t) v].holdsDrySound())
            return false;

    return true;
}

void PlaybackEngine::applyLatency (int samples) noexcept
{
    mainDelay.setDelay (samples);
    for (auto& rack : effectRacks)
        rack.setAlignment (samples);
    latencySamples.store (samples, std::memory_order_release);
}

void PlaybackEngine::takeHandOvers() noexcept
{
    // The sounds for this block; a slot whose sound changed stops what it played of the old one.
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            // A new take or a new copy both count as a change.
            auto& voice = takeVoices[v][k];
            const auto changes = sounds.getTakeChangeCount (v, k);
            voice.sound = sounds.readTake (v, k);
            voice.transposed = sounds.readTransposedTake (v, k);
            if (changes != voice.seenChanges)
            {
                // The previous take fades out from where it was, out of what was held ahead of it.
                voice.seenChanges = changes;
                retireTake (v, k);
                voice.position = -1;
                for (auto& release : voice.releases)
                    release.position = -1;
            }
        }
    }

    // A note that is playing goes on at its position in a new main sample; without one it stops.
    // Notes fading out were of the previous sample and go with it.
    const auto* main = sounds.readMainSample();
    const auto* source = main != nullptr ? &main->audio : nullptr;
    if (source != mainVoice.source)
        for (auto& release : mainReleases)
            release.active = false;
    mainVoice.source = source;
    if (mainVoice.source == nullptr)
        mainVoice.active = false;

    // A new main sample or session rate changes the step of the note playing, so that it keeps its pitch.
    const double mainRate = main != nullptr ? main->rate : 0.0;
    const double session = sounds.getSessionRate();
    if (mainRate != blockMainRate || session != blockSessionRate)
    {
        blockMainRate = mainRate;
        blockSessionRate = session;
        updateMainStep();
    }

    if (rewindRequested.exchange (false, std::memory_order_acq_rel))
        applyRewind();

    if (const int step = pendingStep.exchange (nothingPending, std::memory_order_acq_rel); step != nothingPending)
        currentStep.store (step, std::memory_order_relaxed);

    if (const int count = pendingTriggerCount.exchange (nothingPending, std::memory_order_acq_rel);
        count != nothingPending)
        triggerCount.store (count, std::memory_order_relaxed);
}

void PlaybackEngine::updateMainStep() noexcept
{
    // 2^((n - 24) / 12) at the sample's own rate, times its rate over the session's.
    const double rateRatio = blockMainRate > 0.0 && blockSessionRate > 0.0 ? blockMainRate / blockSessionRate : 1.0;
    mainVoice.increment = std::pow (2.0, (double) mainVoice.semitoneOffset / 12.0) * rateRatio;
}

void PlaybackEngine::applyRewind() noexcept
{
    startMainRelease();
    heldNote = -1;

    // A sounding variation fades out over the release; a resting one stops at once.
    for (int v = 0; v < numVariations; ++v)
    {
        if (variationActive[v])
            variationStopElapsed[v] = 0;
        else
            stopVariation (v);
    }
}

void PlaybackEngine::publishTrigger (int step, int variation) noexcept
{
    const auto packed = ((std::uint64_t) ++triggerSerial << 32) | ((std::uint64_t) (std::uint16_t) step << 16)
                        | (std::uint64_t) (std::uint16_t) variation;
    lastTrigger.store (packed, std::memory_order_release);
}

PlaybackEngine::Trigger PlaybackEngine::getLastTrigger() const noexcept
{
    const auto packed = lastTrigger.load (std::memory_order_acquire);
    return { (int) (std::int16_t) (std::uint16_t) (packed >> 16), (int) (std::int16_t) (std::uint16_t) packed,
             (std::uint32_t) (packed >> 32) };
}

void PlaybackEngine::rewind()
{
    // Seen at once by readers; the audio thread applies it all at the start of its next block.
    triggerCount.store (0, std::memory_order_relaxed);
    currentStep.store (-1, std::memory_order_relaxed);
    pendingTriggerCount.store (0, std::memory_order_release);
    pendingStep.store (-1, std::memory_order_release);
    rewindRequested.store (true, std::memory_order_release);
}

void PlaybackEngine::equipRack (int v)
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return;

    // Not under the writers' lock: building a shifter takes milliseconds, which a hand-over on the
    // message thread must not wait for.
    const std::scoped_lock builder (rackBuildLock);
    effectRacks[(size_t) v].equip();
}

void PlaybackEngine::installSlot (int v, int k, juce::AudioBuffer<float>& sound, double soundRate, SessionCopy* copy,
                                  TransposedTake* transposed)
{
    if (! juce::isPositiveAndBelow (v, numVariations) || ! juce::isPositiveAndBelow (k, numSlots))
        return;

    if (sound.getNumSamples() > 0)
        equipRack (v); // before the take can play through it
    sounds.installTake (v, k, sound, soundRate, copy, transposed);
}

void PlaybackEngine::updateWantedTranspositions() noexcept
{
    const bool effectsOn = isSwitchOn (EngineParameters::read (engineParameters.effectsOn, 0.5f));
    for (int v = 0; v < numVariations; ++v)
    {
        // A variation uses pitch while effects are on and its pitch mix is above nothing; its wish is
        // the pitch it has rested at since, or none when it rested without pitch.
        const auto& pitch = engineParameters.racks[v].pitch;
        const bool inUse =
            effectsOn && percentToFactor (EngineParameters::read (pitch.mix, 0.0f)) >= dsp::PitchFX::minimumMix;
        // At no transposition the pitch stage plays its input as it is: nothing to make.
        const float semitones = EngineParameters::read (pitch.amount, 0.0f);
        const float key =
            inUse && ! dsp::PitchFX::isUnshifted (semitones) ? semitones : std::numeric_limits<float>::infinity();

        const bool moved = ! restingKnown[v] || (std::isinf (key) != std::isinf (restingPitch[v]))
                           || (! std::isinf (key) && std::abs (key - restingPitch[v]) > 0.01f);
        if (moved)
        {
            restingSince[v] = restingKnown[v] ? blockStartTime : blockStartTime - transpositionRestSamples;
            restingPitch[v] = key;
            restingKnown[v] = true;
        }

        using Kind = TranspositionWish::Kind;
        const auto kind = blockStartTime - restingSince[v] < transpositionRestSamples ? Kind::unsettled
                          : std::isinf (restingPitch[v])                              ? Kind::none
                                                                                      : Kind::pitched;
        std::uint32_t bits = 0;
        const float wished = kind == Kind::pitched ? restingPitch[v] : 0.0f;
        std::memcpy (&bits, &wished, sizeof (bits));
        transpositionWishes[v].store (((std::uint64_t) kind << 32) | bits, std::memory_order_release);
    }
}

PlaybackEngine::TranspositionWish PlaybackEngine::getWantedTransposition (int v) const noexcept
{
    if (! juce::isPositiveAndBelow (v, numVariations))
        return {};
    const auto packed = transpositionWishes[v].load (std::memory_order_acquire);
    TranspositionWish wish;
    wish.kind = (TranspositionWish::Kind) (packed >> 32);
    const auto bits = (std::uint32_t) packed;
    std::memcpy (&wish.semitones, &bits, sizeof (bits));
    return wish;
}

void PlaybackEngine::setMainSampleQuality (dsp::BandLimitedInterpolator::Quality quality) noexcept
{
    mainReader.store (&dsp::BandLimitedInterpolator::forQuality (quality), std::memory_order_relaxed);
}

void PlaybackEngine::installRestored (RestoredSounds& restored)
{
    for (int v = 0; v < numVariations; ++v)
        if (std::any_of (std::begin (restored.takes[v]), std::end (restored.takes[v]),
                         [] (const auto& take) { return take.audio.has_value(); }))
            equipRack (v); // before its takes can play through it

    if (restored.triggerCount)
    {
        triggerCount.store (*restored.triggerCount, std::memory_order_relaxed);
        pendingTriggerCount.store (*restored.triggerCount, std::memory_order_release);
    }
    currentStep.store (0, std::memory_order_relaxed);
    pendingStep.store (0, std::memory_order_release);

    sounds.installRestored (restored);
}

bool PlaybackEngine::isVariationActive (int v) const noexcept
{
    return juce::isPositiveAndBelow (v, numVariations) && variationActive[v];
}

} // namespace marvoli
