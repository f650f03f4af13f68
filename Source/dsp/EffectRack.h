#pragma once

#include "EchoFX.h"
#include "PitchFX.h"
#include "SpaceFX.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <limits>

/** One variation's chain of effects: pitch, echo, space, chorus, warmth, in that order. */
class EffectRack
{
public:
    EffectRack() = default;

    /** Stores the process settings (rate, block size, channels) and prepares every effect for
        them; the pitch shifter is built when the sample rate changed. Racks that run side by side
        pass their index (`slot` of `slotCount`) so that their pitch shifters take their heavy steps
        in different audio blocks; every rack keeps the same latency. Racks that run in the same
        blocks share `stepBudget` (null for a rack on its own), which spreads those steps while
        pitches change. Not for the audio thread. */
    void prepare (const juce::dsp::ProcessSpec& newSpec, int slot = 0, int slotCount = 1,
                  PitchStepBudget* stepBudget = nullptr);

    /** Prepares every effect again with the stored process settings, silencing all tails (audio
        thread: nothing is built or allocated). */
    void reset();

    /** Reads rack v's ten effect parameters and sets the effects from them (audio thread). The
        parameters' value pointers are looked up once per tree and variation. */
    void updateFromTree (juce::AudioProcessorValueTreeState& parameters, int v);

    /** Runs the variation's work buffer through the five stages in place (audio thread). */
    void process (juce::AudioBuffer<float>& buffer);

    /** True while sound that went in may still come out although the last output was silent: within
        the pitch stage's delay, the reverb's and chorus's pre-delays, or an echo's gap. */
    bool mayStillSound() const noexcept;

    /** The pitch stage's latency in samples, 0 without a pitch shifter. */
    int getLatencySamples() const { return pitch.getLatency(); }

    /** Percent to proportion: x * 0.01 limited to 0..1. */
    static float proportion (float percent) noexcept { return juce::jlimit (0.0f, 1.0f, percent * 0.01f); }

    PitchFX pitch;
    EchoFX echo;
    SpaceFX space;
    juce::dsp::Chorus<float> chorus;
    float warmthDrive = 1.0f;
    float warmthMix = 0.0f;
    juce::dsp::ProcessSpec spec {};

private:
    void applyChorusSettings();
    void bind (juce::AudioProcessorValueTreeState& parameters, int v);
    void applyWarmth (juce::AudioBuffer<float>& buffer) noexcept;

    enum Slot
    {
        pitchAmount,
        pitchMix,
        echoAmount,
        echoMix,
        spaceAmount,
        spaceMix,
        chorusAmount,
        chorusMixValue,
        warmthAmount,
        warmthMixValue,
        numSlots
    };

    std::array<std::atomic<float>*, numSlots> values {};
    const juce::AudioProcessorValueTreeState* boundTree = nullptr;
    int boundVariation = -1;
    bool chorusJustCleared = true;
    float chorusMix = 0.0f;
    int samplesSinceAudibleInput = std::numeric_limits<int>::max() / 2;

    JUCE_DECLARE_NON_COPYABLE (EffectRack)
};
