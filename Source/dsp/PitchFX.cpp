#include "PitchFX.h"

#include <cmath>
#include <limits>

namespace marvoli::dsp
{

bool PitchFX::isUnshifted (float semitoneValue) noexcept
{
    return FastRubberBandPitchShifter::stretcherScaleFor (ratioFor (semitoneValue)) == 1.0;
}

float PitchFX::ratioFor (float semitoneValue) noexcept
{
    const auto ratio = std::pow (2.0f, semitoneValue / 12.0f);
    if (! std::isfinite (ratio) || ratio <= 0.1f || ratio >= 4.0f)
        return 1.0f;
    return ratio;
}

std::unique_ptr<FastRubberBandPitchShifter> PitchFX::build (int rate, float ratio, int staggerSlot,
                                                            int numStaggerSlots) noexcept
{
    if (rate < lowestSampleRate || rate > highestSampleRate)
        return {};

    try
    {
        return std::make_unique<FastRubberBandPitchShifter> (rate, 2, ratio, staggerSlot, numStaggerSlots);
    }
    catch (...)
    {
        return {};
    }
}

int PitchFX::latencyFor (double rate) noexcept
{
    const auto wholeRate = (int) rate;
    if (wholeRate < lowestSampleRate || wholeRate > highestSampleRate)
        return 0;
    return (int) FastRubberBandPitchShifter::settingsFor (wholeRate).latency;
}

void PitchFX::prepare (const juce::dsp::ProcessSpec& spec, int slot, int numSlots, PitchStepBudget* budget,
                       bool withShifter)
{
    sampleRate = (float) spec.sampleRate;
    pitchChanged.store (false);
    staggerSlot = slot;
    numStaggerSlots = numSlots;
    stepBudget = budget;
    preparedChannels = (int) spec.numChannels;
    preparedBlockSize = (int) spec.maximumBlockSize;
    latency = latencyFor (spec.sampleRate);

    if (! withShifter)
    {
        shifter.reset();
        inputBuffer = {};
        outputBuffer = {};
    }
    else if (sampleRate <= 0.0f)
    {
        // No rate to build for: the shifter there is, if any, stays for when one comes.
        if (shifter != nullptr)
            sizeWorkBuffers();
    }
    else if (shifter != nullptr && shifter->getSampleRate() == (int) sampleRate)
    {
        shifter->setStaggerSlot (staggerSlot, numStaggerSlots);
        shifter->setPitchRatio (ratioFor (semitones));
        shifter->reset (true);
        shifter->setStepBudget (stepBudget);
        sizeWorkBuffers();
    }
    else
    {
        shifter.reset();
        buildShifter();
    }

    // The line is long enough for the shifter's latency; a stage on its own lines its dry signal up
    // with its shifter until its owner asks for another alignment.
    dry.prepare (preparedChannels, preparedBlockSize, latency);
    dry.setDelay (latency);
    transposedLine.prepare (preparedChannels, preparedBlockSize, latency);
    transposedLine.setDelay (latency);
    if (withShifter)
        transposedBuffer.setSize (preparedChannels, preparedBlockSize);
    else
        transposedBuffer = {};

    crossfadeLength = juce::jmax (1, (int) std::lround (crossfadeSeconds * juce::jmax (0.0f, sampleRate)));
    transposedShare = transposedTarget = 0.0f;
    shifterRunning = true;
    shifterWarming = false;
    shifterRunFor = std::numeric_limits<int>::max() / 2;
    transposedFedFor = 0;
}

void PitchFX::buildShifter()
{
    if (shifter != nullptr || sampleRate <= 0.0f)
        return;

    shifter = build ((int) sampleRate, ratioFor (semitones), staggerSlot, numStaggerSlots);
    if (shifter == nullptr)
        return;

    shifter->setStepBudget (stepBudget);
    sizeWorkBuffers();
}

void PitchFX::sizeWorkBuffers()
{
    for (auto* buffer : { &inputBuffer, &outputBuffer, &transposedBuffer })
        if (buffer->getNumChannels() != preparedChannels || buffer->getNumSamples() != preparedBlockSize)
            buffer->setSize (preparedChannels, preparedBlockSize);
}

void PitchFX::applySemitones() noexcept
{
    if (shifter != nullptr)
        shifter->setPitchRatio (ratioFor (semitones));
}

void PitchFX::reset()
{
    if (shifter != nullptr)
        shifter->reset();
    // A shifter restarted from silence is ready at once; the transposed signal starts over (its
    // line goes with the shifter's content: both are the wet signal).
    transposedLine.clear();
    shifterRunning = true;
    shifterWarming = false;
    shifterRunFor = std::numeric_limits<int>::max() / 2;
    transposedShare = transposedTarget = 0.0f;
    transposedFedFor = 0;
}

bool PitchFX::isQuiet() const noexcept
{
    return ! dry.holdsSound() && ! transposedLine.holdsSound()
           && (! shifterRunning || shifter == nullptr || shifter->holdsOnlySilence());
}

void PitchFX::restartShifter()
{
    // Primed at the pitch asked for: its output lines up from the first sample it is given.
    shifter->reset (true);
    shifterRunning = true;
    shifterRunFor = 0;
}

void PitchFX::chooseSource (TransposedSignal transposed, bool atStep)
{
    // The transposed signal is what comes out of its line once it has gone in, at one transposition,
    // for as long as the line is.
    const bool fed = transposed.audio != nullptr;
    if (! fed || std::abs (transposed.semitones - fedSemitones) > 0.01f)
        transposedFedFor = 0;
    fedSemitones = transposed.semitones;

    // With nothing inside either path the source may change at any call: whichever call it is, the
    // output is the same silence until the first sound, which the new source then carries.
    const bool matches = fed && std::abs (transposed.semitones - semitones) <= 0.01f;
    const bool quiet = isQuiet();
    if (! atStep && ! quiet)
        return;

    if (quiet)
    {
        // Nothing inside either path: the source changes at once, without a crossfade.
        shifterWarming = false;
        if (matches)
        {
            transposedShare = transposedTarget = 1.0f;
            shifterRunning = false;
        }
        else
        {
            if (! shifterRunning)
                restartShifter();
            shifterRunFor = std::numeric_limits<int>::max() / 2;
            transposedShare = transposedTarget = 0.0f;
        }
        return;
    }

    if (matches && transposedFedFor >= getAlignment())
    {
        transposedTarget = 1.0f;
        shifterWarming = false;
        return;
    }

    // The pitch moved on (or the transposed signal went): the shifter takes over once its output is
    // there, after its latency and a couple of its analysis steps; until then the transposed signal
    // plays on as it was.
    if (! shifterRunning)
        restartShifter();
    shifterWarming = shifterRunFor < getLatency() + 2 * (int) shifter->getBlockSize();
    if (! shifterWarming)
        transposedTarget = 0.0f;
}

void PitchFX::process (juce::AudioBuffer<float>& buffer, TransposedSignal transposed, bool atStep)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    if (! isShifting())
    {
        dry.process (buffer, numChannels, numSamples);
        return;
    }

    if (pitchChanged.exchange (false))
        applySemitones();

    // Only a block longer than prepared gets here with too small a buffer.
    for (auto* work : { &inputBuffer, &outputBuffer, &transposedBuffer })
        if (work->getNumSamples() < numSamples || work->getNumChannels() < numChannels)
            work->setSize (numChannels, numSamples);

    if (transposed.audio != nullptr
        && (transposed.audio->getNumSamples() < numSamples || transposed.audio->getNumChannels() < numChannels))
        transposed.audio = nullptr;

    // No transposition at all: the input is its own transposition, exact and ready at once.
    if (isUnshifted (semitones))
        transposed = { &buffer, semitones };

    chooseSource (transposed, atStep);
    const bool runShifter = shifterRunning;

    if (runShifter)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            inputBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

        // A mono buffer feeds the same signal to both channels and keeps the second channel's output.
        const int second = numChannels > 1 ? 1 : 0;
        const float* in[] { inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (second) };
        float* out[] { outputBuffer.getWritePointer (0), outputBuffer.getWritePointer (second) };
        shifter->process (in, out, numSamples);
        shifterRunFor = juce::jmin (shifterRunFor + numSamples, std::numeric_limits<int>::max() / 2);
    }

    // The transposed signal waits in its line as the dry one does, so that all three line up.
    if (transposed.audio != nullptr)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            transposedBuffer.copyFrom (ch, 0, *transposed.audio, ch, 0, numSamples);
        transposedFedFor = juce::jmin (transposedFedFor + numSamples, std::numeric_limits<int>::max() / 2);
    }
    else
    {
        transposedBuffer.clear (0, numSamples);
    }
    transposedLine.process (transposedBuffer, numChannels, numSamples);

    // The dry signal waits as long as the shifted one took, so both sound together.
    dry.process (buffer, numChannels, numSamples);

    mixWet (buffer, runShifter ? &outputBuffer : nullptr, numChannels, numSamples);

    // Once the transposed signal has the whole wet share for good, the shifter rests from the next call.
    if (transposedShare >= 1.0f && transposedTarget >= 1.0f && ! shifterWarming)
        shifterRunning = false;
}

void PitchFX::mixWet (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>* shifted, int numChannels,
                      int numSamples)
{
    const float start = transposedShare;
    const float target = transposedTarget;
    const float step = (target > start ? 1.0f : -1.0f) / (float) crossfadeLength;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        buffer.applyGain (ch, 0, numSamples, 1.0f - mix);
        const auto* fromShifter = shifted != nullptr ? shifted->getReadPointer (ch) : nullptr;
        const auto* fromTransposed = transposedBuffer.getReadPointer (ch);
        auto* out = buffer.getWritePointer (ch);

        if (start == target)
        {
            if (target < 1.0f && fromShifter != nullptr)
                juce::FloatVectorOperations::addWithMultiply (out, fromShifter, mix * (1.0f - target), numSamples);
            if (target > 0.0f)
                juce::FloatVectorOperations::addWithMultiply (out, fromTransposed, mix * target, numSamples);
            continue;
        }

        float share = start;
        for (int i = 0; i < numSamples; ++i)
        {
            share = target > start ? juce::jmin (target, share + step) : juce::jmax (target, share + step);
            const float shifterPart = fromShifter != nullptr ? fromShifter[i] * (1.0f - share) : 0.0f;
            out[i] += mix * (shifterPart + fromTransposed[i] * share);
        }
    }

    if (start != target)
    {
        const float moved = start + step * (float) numSamples;
        transposedShare = target > start ? juce::jmin (target, moved) : juce::jmax (target, moved);
    }
}

} // namespace marvoli::dsp
