#include "EffectRack.h"

#include <cmath>

namespace marvoli::dsp
{

void EffectRack::prepare (const juce::dsp::ProcessSpec& newSpec, int slot, int slotCount, PitchStepBudget* stepBudget,
                          bool equipNow)
{
    spec = newSpec;
    pitch.prepare (spec, slot, slotCount, stepBudget, equipNow);
    echo.prepare (spec, equipNow);
    space.prepare (spec);
    chorus.prepare (spec);
    equipped.store (equipNow && spec.sampleRate > 0.0, std::memory_order_release);
}

void EffectRack::equip()
{
    if (isEquipped() || spec.sampleRate <= 0.0)
        return;

    // Built at the last pitch the rack read: it has had no input yet, and the bound pitch reaches
    // the shifter over silence in the rack's first block, before any take sounds through it.
    pitch.buildShifter();
    echo.sizeLines();
    equipped.store (true, std::memory_order_release);
}

void EffectRack::reset (bool keepAlignedInput)
{
    if (! keepAlignedInput)
        pitch.clearAlignment();

    if (! isEquipped())
        return;

    // Same end state as prepare() with the stored process settings, without allocating: the echo
    // lines forget what they hold without clearing it, the reverb is cleared in its storage, the
    // chorus is only cleared, and the pitch shifter restarts from silence in place.
    pitch.reset();
    echo.reset();
    space.reset();
    chorus.reset();
}

void EffectRack::updateParameters()
{
    if (! values.isComplete() || ! isEquipped())
        return;

    auto read = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };

    const auto semitones = read (values.pitch.amount);
    if (std::abs (pitch.semitones - semitones) > 0.01f)
    {
        pitch.semitones = semitones;
        pitch.pitchChanged.store (true);
    }
    pitch.mix = proportion (read (values.pitch.mix));

    echo.setParameters (read (values.echo.amount), proportion (read (values.echo.mix)));
    space.setParameters (proportion (read (values.space.amount)), proportion (read (values.space.mix)));
    chorus.setParameters (proportion (read (values.chorus.amount)), proportion (read (values.chorus.mix)));
    warmth.setParameters (read (values.warmth.amount), proportion (read (values.warmth.mix)));
}

void EffectRack::process (juce::AudioBuffer<float>& buffer, TransposedSignal transposed, bool atStep)
{
    if (! isEquipped())
    {
        pitch.alignOnly (buffer);
        return;
    }

    // Counted from the last audible sample itself, so that the count is the same however the
    // input was cut into blocks.
    const auto numSamples = buffer.getNumSamples();
    int lastAudible = -1;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        for (int i = numSamples - 1; i > lastAudible; --i)
        {
            if (std::abs (x[i]) >= EchoFX::audibleLevel)
            {
                lastAudible = i;
                break;
            }
        }
    }
    samplesSinceAudibleInput =
        lastAudible >= 0 ? numSamples - 1 - lastAudible
                         : juce::jmin (samplesSinceAudibleInput + numSamples, std::numeric_limits<int>::max() / 2);

    pitch.process (buffer, transposed, atStep);

    echo.process (buffer);
    space.process (buffer);
    chorus.process (buffer);
    warmth.process (buffer);
}

bool EffectRack::mayStillSound() const noexcept
{
    if (! isEquipped())
        return pitch.holdsDrySound();

    if (echo.isRinging())
        return true;

    if (pitch.holdsDrySound())
        return true;

    int hold = 0;
    if (const auto* shifter = pitch.getShifter(); shifter != nullptr && pitch.isShifting() && pitch.isShifterRunning())
        hold += (int) (shifter->getLatency() + shifter->getBufferSize());
    if (space.mix != 0.0f || chorus.getMix() != 0.0f)
        hold += (int) (0.1 * spec.sampleRate);

    return samplesSinceAudibleInput < hold;
}

} // namespace marvoli::dsp
