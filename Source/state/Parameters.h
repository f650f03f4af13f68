#pragma once

#include "engine/Counts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace marvoli
{

/** The five stages of every variation's effect rack, in processing and host order. */
enum class EffectKind
{
    pitch,
    echo,
    space,
    chorus,
    warmth
};
constexpr int numEffectKinds = 5;

/** Which of an effect's two parameters: its amount or its dry/wet mix. */
enum class EffectParam
{
    attribute,
    mix
};

/** How a parameter's range is built. */
enum class ParameterClass
{
    steppedFloat, // float from min, max and default: step 0.01
    continuousFloat, // float over a NormalisableRange with interval 0
    integer // AudioParameterInt
};

/** Everything that defines one host parameter. */
struct ParameterSpec
{
    juce::String id;
    juce::String name;
    ParameterClass kind;
    float minimum;
    float maximum;
    float defaultValue;
};

/** The first 110 parameters keep the order and IDs every saved project and host automation knows;
    parameters added since come after them. */
constexpr int numOriginalParameters = 6 + numVariations * numSlots + numVariations * numEffectKinds * 2;
constexpr int numParameters = numOriginalParameters + 1; // + velocity

/** Every parameter ID, built once and shared by the layout, the engine and the editor.
    The strings live for the whole program; callers keep references, never rebuild them. */
struct ParameterIDs
{
    static const juce::String effectsOn;
    static const juce::String sequencerOn;
    static const juce::String sequencerLength;
    static const juce::String input;
    static const juce::String mix;
    static const juce::String output;
    static const juce::String velocity; // how far a note's velocity sets its level, 0-100 %

    /** "variation_<v+1>_slot_<k+1>_volume" for variation v 0..7 and slot k 0..2. */
    static const juce::String& slotVolume (int variation, int slot);

    /** "sound_<n>_<kind>_attribute" or "..._mix" for sound n 0..7. */
    static const juce::String& effect (int sound, EffectKind kind, EffectParam which);
};

/** Every parameter in host order: the original 110, then velocity. */
const std::array<ParameterSpec, numParameters>& parameterTable();

/** Builds the host parameters from parameterTable(), in its order. */
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();

} // namespace marvoli
