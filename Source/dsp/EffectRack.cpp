#include "EffectRack.h"

#include "Parameters.h"

#include <cmath>

void EffectRack::prepare (const juce::dsp::ProcessSpec& newSpec, int slot, int slotCount, PitchStepBudget* stepBudget)
{
    spec = newSpec;
    pitch.prepare (spec, slot, slotCount, stepBudget);
    echo.prepare (spec);
    space.prepare (spec);

    chorus.reset();
    chorus.prepare (spec);
    applyChorusSettings();
}

void EffectRack::reset()
{
    // Same end state as prepare() with the stored process settings, without allocating: the echo
    // lines forget what they hold without clearing it, the reverb is cleared in its storage, the
    // chorus is only cleared (its prepare() makes a new delay line), and the pitch shifter restarts
    // from silence in place.
    pitch.reset();
    echo.reset();
    space.reset();

    chorus.reset();
    applyChorusSettings();
}

void EffectRack::applyChorusSettings()
{
    chorusJustCleared = true;
    chorus.setCentreDelay (12.0f);
    chorus.setDepth (0.5f);
    chorus.setRate (0.8f);
}

void EffectRack::bind (juce::AudioProcessorValueTreeState& parameters, int v)
{
    using marvoli::EffectKind;
    using marvoli::EffectParam;
    using marvoli::ParameterIDs;

    // Two values per kind, attribute then mix, in the kinds' order: the layout of Slot.
    for (int k = 0; k < marvoli::numEffectKinds; ++k)
    {
        const auto kind = (EffectKind) k;
        values[(size_t) (2 * k)] =
            parameters.getRawParameterValue (ParameterIDs::effect (v, kind, EffectParam::attribute));
        values[(size_t) (2 * k + 1)] =
            parameters.getRawParameterValue (ParameterIDs::effect (v, kind, EffectParam::mix));
    }

    boundTree = &parameters;
    boundVariation = v;
}

void EffectRack::updateFromTree (juce::AudioProcessorValueTreeState& parameters, int v)
{
    if (boundTree != &parameters || boundVariation != v)
        bind (parameters, v);

    // A tree without this rack's parameters leaves the effects as they were.
    for (auto* value : values)
        if (value == nullptr)
            return;

    auto read = [this] (Slot s) { return values[(size_t) s]->load (std::memory_order_relaxed); };

    const auto semitones = read (pitchAmount);
    if (std::abs (pitch.semitones - semitones) > 0.01f)
    {
        pitch.semitones = semitones;
        pitch.pitchChanged.store (true);
    }
    pitch.mix = proportion (read (pitchMix));

    echo.setParameters (read (echoAmount), proportion (read (echoMix)));
    space.setParameters (proportion (read (spaceAmount)), proportion (read (spaceMix)));

    chorus.setDepth (proportion (read (chorusAmount)));
    chorusMix = proportion (read (chorusMixValue));
    chorus.setMix (chorusMix);
    if (chorusJustCleared)
    {
        // A freshly cleared chorus starts at these settings instead of gliding to them from its
        // defaults (half wet) over its 50 ms ramp. Its delay line is empty anyway.
        chorus.reset();
        chorusJustCleared = false;
    }

    warmthDrive = 1.0f + 0.04f * read (warmthAmount);
    warmthMix = proportion (read (warmthMixValue));
}

void EffectRack::process (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    bool audible = false;
    for (int ch = 0; ch < buffer.getNumChannels() && ! audible; ++ch)
        audible = buffer.getMagnitude (ch, 0, numSamples) >= EchoFX::audibleLevel;
    samplesSinceAudibleInput =
        audible ? 0 : juce::jmin (samplesSinceAudibleInput + numSamples, std::numeric_limits<int>::max() / 2);

    if (pitch.mix >= 0.001f)
    {
        if (pitch.pitchChanged.exchange (false))
            pitch.applySemitones();

        if (pitch.isActive())
            pitch.process (buffer);
    }

    echo.process (buffer);
    space.process (buffer);

    juce::dsp::AudioBlock<float> block (buffer);
    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));

    applyWarmth (buffer);
}

bool EffectRack::mayStillSound() const noexcept
{
    if (echo.isRinging())
        return true;

    int hold = 0;
    if (const auto* shifter = pitch.getShifter(); shifter != nullptr && pitch.mix >= 0.001f)
        hold += (int) (shifter->getLatency() + shifter->getBufferSize());
    if (space.mix != 0.0f || chorusMix != 0.0f)
        hold += (int) (0.1 * spec.sampleRate);

    return samplesSinceAudibleInput < hold;
}

void EffectRack::applyWarmth (juce::AudioBuffer<float>& buffer) noexcept
{
    if (warmthMix == 0.0f)
        return;

    const auto dry = 1.0f - warmthMix;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = dry * x[i] + warmthMix * std::tanh (warmthDrive * x[i]);
    }
}
