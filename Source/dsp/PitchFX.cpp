#include "PitchFX.h"

#include <cmath>

PitchFX::PitchFX()
    : builder (PitchShifterBuilder::getShared()),
      mailbox (std::make_unique<ShifterMailbox>())
{
    builder->attach (*mailbox);
}

PitchFX::~PitchFX()
{
    builder->detach (*mailbox);
}

float PitchFX::ratioFor (float semitoneValue) noexcept
{
    const auto ratio = std::pow (2.0f, semitoneValue / 12.0f);
    if (! std::isfinite (ratio) || ratio <= 0.1f || ratio >= 4.0f)
        return 1.0f;
    return ratio;
}

bool PitchFX::sampleRateAccepted() const noexcept
{
    return sampleRate >= (float) PitchShifterBuilder::lowestSampleRate
        && sampleRate <= (float) PitchShifterBuilder::highestSampleRate;
}

void PitchFX::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;

    if (sampleRate > 0.0f)
    {
        // Anything the builder is still working on belongs to the old preparation.
        mailbox->requestPending.store (false);
        mailbox->requestSerial.store (++currentSerial);
        delete mailbox->delivered.exchange (nullptr);
        delete mailbox->retired.exchange (nullptr);

        shifter.reset();
        shifter = PitchShifterBuilder::build ((int) sampleRate, ratioFor (semitones));
        waitingForShifter = false;
    }

    const auto channels = (int) spec.numChannels;
    const auto samples = (int) spec.maximumBlockSize;
    if (inputBuffer.getNumChannels() != channels || inputBuffer.getNumSamples() != samples)
        inputBuffer.setSize (channels, samples);
    if (outputBuffer.getNumChannels() != channels || outputBuffer.getNumSamples() != samples)
        outputBuffer.setSize (channels, samples);
}

void PitchFX::rebuildPitchShifter()
{
    if (! sampleRateAccepted())
        return;

    // Settings first, then the serial that names them, then the flag the builder consumes.
    mailbox->requestedRate.store ((int) sampleRate);
    mailbox->requestedRatio.store (ratioFor (semitones));
    mailbox->requestSerial.store (++currentSerial);
    mailbox->requestPending.store (true);
    waitingForShifter = true;
    builder->wake();
}

void PitchFX::reset()
{
    if (isActive())
        rebuildPitchShifter();
}

void PitchFX::collectDelivery() noexcept
{
    // The retired slot holds one shifter at a time; a delivery waits until the builder has emptied it.
    if (mailbox->retired.load() != nullptr)
        return;

    auto* delivery = mailbox->delivered.exchange (nullptr);
    if (delivery == nullptr)
        return;

    if (delivery->serial == currentSerial)
    {
        std::swap (delivery->shifter, shifter);
        waitingForShifter = false;
    }

    mailbox->retired.store (delivery);
    builder->wake (false);
}

void PitchFX::process (juce::AudioBuffer<float>& buffer)
{
    collectDelivery();

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    const bool haveWet = shifter != nullptr && ! waitingForShifter;

    if (haveWet)
    {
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
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        buffer.applyGain (ch, 0, numSamples, 1.0f - mix);
        if (haveWet)
            buffer.addFrom (ch, 0, outputBuffer, ch, 0, numSamples, mix);
    }
}
