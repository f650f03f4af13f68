#pragma once

#include "ChorusFX.h"
#include "EchoFX.h"
#include "PitchFX.h"
#include "RackParameters.h"
#include "SpaceFX.h"
#include "WarmthFX.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <limits>

namespace marvoli::dsp
{

/** One variation's effects in a row: pitch, echo, space, chorus, warmth, in that order. */
class EffectRack
{
public:
    EffectRack() = default;

    /** Stores the process settings (rate, block size, channels) and prepares every effect for
        them; the pitch shifter is built when the sample rate changed. Racks that run side by side
        pass their index (`slot` of `slotCount`) so that their pitch shifters take their heavy steps
        in different audio blocks; every rack keeps the same latency. Racks that run in the same
        blocks share `stepBudget` (null for a rack on its own), which spreads those steps while
        pitches change. Not for the audio thread.

        A rack that nothing may play through yet can be prepared without `equipNow`: its pitch
        shifter and echo lines (most of its memory) wait for equip(), and until then it only holds
        its input back by the alignment, as a rack with its effects off does. */
    void prepare (const juce::dsp::ProcessSpec& newSpec, int slot = 0, int slotCount = 1,
                  PitchStepBudget* stepBudget = nullptr, bool equipNow = true);

    /** Builds the pitch shifter and the echo lines for the prepared settings,
        if the rack is prepared and has none; the audio thread plays through them from its next
        block. Not for the audio thread; its owner keeps this from running beside prepare(). */
    void equip();

    /** True once the rack runs its effects: equipped by prepare() or equip() (any thread). */
    bool isEquipped() const noexcept { return equipped.load (std::memory_order_acquire); }

    /** Prepares every effect again with the stored process settings, silencing all tails (audio
        thread: nothing is built or allocated). `keepAlignedInput` keeps the input still held back by
        the alignment on its way out (the effects go off while the takes play on). */
    void reset (bool keepAlignedInput = false);

    /** The values `updateParameters` reads; bound once, before audio runs. */
    void bind (const RackParameters& valuesToRead) noexcept { values = valuesToRead; }

    /** Reads the bound values and sets the effects from them (audio thread). Values that are not
        all bound leave the effects as they were. */
    void updateParameters();

    /** Runs the variation's work buffer through the five stages in place (audio thread), with the
        same sound transposed ahead of time where its owner has it, for the pitch stage (see
        PitchFX::process). */
    void process (juce::AudioBuffer<float>& buffer, TransposedSignal transposed = TransposedSignal(),
                  bool atStep = true);

    /** True while sound that went in may still come out although the last output was silent: within
        the alignment or the pitch stage's delay, the reverb's and chorus's pre-delays, or an echo's gap. */
    bool mayStillSound() const noexcept;

    /** The pitch stage's latency in samples, 0 without a pitch shifter. */
    int getLatencySamples() const { return pitch.getLatency(); }

    /** How long the rack holds its input back: 0, or the pitch stage's latency while the
        instrument plays with it (see PitchFX::setAlignment). Audio thread, while the rack is silent. */
    void setAlignment (int samples) noexcept { pitch.setAlignment (samples); }
    int getAlignment() const noexcept { return pitch.getAlignment(); }

    /** Holds the buffer back by the alignment only, for a variation played with its effects off. */
    void alignOnly (juce::AudioBuffer<float>& buffer) noexcept { pitch.alignOnly (buffer); }

    /** True while input held back by the alignment has not all come out. */
    bool holdsDrySound() const noexcept { return pitch.holdsDrySound(); }

    /** Drops what the alignment holds (a rewind). */
    void clearAlignment() noexcept { pitch.clearAlignment(); }

    /** Percent to proportion: x * 0.01 limited to 0..1. */
    static float proportion (float percent) noexcept { return juce::jlimit (0.0f, 1.0f, percent * 0.01f); }

    PitchFX pitch;
    EchoFX echo;
    SpaceFX space;
    ChorusFX chorus;
    WarmthFX warmth;
    juce::dsp::ProcessSpec spec {};

private:
    RackParameters values;
    // Published by the thread that equips; until it is set the audio thread touches neither the
    // shifter nor the echo lines, which that thread may be building.
    std::atomic<bool> equipped { false };
    int samplesSinceAudibleInput = std::numeric_limits<int>::max() / 2;

    JUCE_DECLARE_NON_COPYABLE (EffectRack)
};

} // namespace marvoli::dsp
