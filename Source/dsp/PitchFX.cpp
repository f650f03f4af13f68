#include "PitchFX.h"

#include <cmath>

namespace marvoli::dsp
{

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
    if (inputBuffer.getNumChannels() != preparedChannels || inputBuffer.getNumSamples() != preparedBlockSize)
        inputBuffer.setSize (preparedChannels, preparedBlockSize);
    if (outputBuffer.getNumChannels() != preparedChannels || outputBuffer.getNumSamples() != preparedBlockSize)
        outputBuffer.setSize (preparedChannels, preparedBlockSize);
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
}

void PitchFX::process (juce::AudioBuffer<float>& buffer)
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
    if (inputBuffer.getNumSamples() < numSamples || inputBuffer.getNumChannels() < numChannels)
        inputBuffer.setSize (numChannels, numSamples);
    if (outputBuffer.getNumSamples() < numSamples || outputBuffer.getNumChannels() < numChannels)
        outputBuffer.setSize (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        inputBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    // A mono buffer feeds the same signal to both channels and keeps the second channel's output.
    const int second = numChannels > 1 ? 1 : 0;
    const float* in[] { inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (second) };
    float* out[] { outputBuffer.getWritePointer (0), outputBuffer.getWritePointer (second) };
    shifter->process (in, out, numSamples);

    // The dry signal waits as long as the shifted one took, so both sound together.
    dry.process (buffer, numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        buffer.applyGain (ch, 0, numSamples, 1.0f - mix);
        buffer.addFrom (ch, 0, outputBuffer, ch, 0, numSamples, mix);
    }
}

} // namespace marvoli::dsp
