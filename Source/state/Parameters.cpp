/*
 * Builds one table of every parameter's ID, name, class, range and default, and derives from it
 * both the host's parameter layout and the IDs that other code looks up. makeTable fills the table
 * in a fixed order: six global controls, then the slot volumes variation by variation, then each
 * variation's attribute and mix per effect kind, and velocity last. slotVolume and effect compute
 * table indices from that order, so reordering the table changes the IDs they return.
 * parameterTable builds the table once, on its first call.
 */
#include "Parameters.h"

namespace marvoli
{

const juce::String ParameterIDs::effectsOn { "effectsOn" };
const juce::String ParameterIDs::sequencerOn { "sequencerOn" };
const juce::String ParameterIDs::sequencerLength { "sequencerLength" };
const juce::String ParameterIDs::input { "input" };
const juce::String ParameterIDs::mix { "mix" };
const juce::String ParameterIDs::output { "output" };
const juce::String ParameterIDs::velocity { "velocity" };

namespace
{
struct KindInfo
{
    EffectKind kind;
    const char* id;
    const char* attributeTitle;
    const char* mixTitle;
    ParameterClass attributeClass;
    float attributeMin, attributeMax, attributeDefault;
};

constexpr std::array<KindInfo, numEffectKinds> kindInfos { {
    { EffectKind::pitch, "pitch", " Pitch Range", " Pitch Mix", ParameterClass::continuousFloat, -12.0f, 12.0f, 0.0f },
    { EffectKind::echo, "echo", " Echo Time", " Echo Mix", ParameterClass::integer, 5.0f, 2000.0f, 200.0f },
    { EffectKind::space, "space", " Space Size", " Space Mix", ParameterClass::continuousFloat, 0.0f, 100.0f, 50.0f },
    { EffectKind::chorus, "chorus", " Chorus Depth", " Chorus Mix", ParameterClass::continuousFloat, 0.0f, 100.0f,
      50.0f },
    { EffectKind::warmth, "warmth", " Warmth Color", " Warmth Mix", ParameterClass::continuousFloat, 0.0f, 100.0f,
      50.0f },
} };

// The six global entries added first fill indices 0 to 5. Velocity is added after everything else,
// so it is not among them.
constexpr int firstSlotVolumeIndex = 6;
constexpr int firstEffectIndex = firstSlotVolumeIndex + numVariations * numSlots;

std::array<ParameterSpec, numParameters> makeTable()
{
    std::array<ParameterSpec, numParameters> table;
    int i = 0;

    // Writes at i and advances it. The jasserts below check the final counts.
    auto add = [&] (juce::String id, juce::String name, ParameterClass kind, float lo, float hi, float def)
    { table[(size_t) i++] = ParameterSpec { std::move (id), std::move (name), kind, lo, hi, def }; };

    add (ParameterIDs::effectsOn, "Effects On", ParameterClass::steppedFloat, 0.0f, 1.0f, 0.5f);
    add (ParameterIDs::sequencerOn, "Sequencer On", ParameterClass::steppedFloat, 0.0f, 1.0f, 0.5f);
    add (ParameterIDs::sequencerLength, "Sequencer Length", ParameterClass::steppedFloat, 0.0f, 1.0f, 0.5f);
    add (ParameterIDs::input, "Input", ParameterClass::steppedFloat, -24.0f, 24.0f, 0.0f);
    add (ParameterIDs::mix, "Mix", ParameterClass::steppedFloat, 0.0f, 100.0f, 50.0f);
    add (ParameterIDs::output, "Output", ParameterClass::steppedFloat, -24.0f, 24.0f, 0.0f);

    // These IDs count from 1, while slotVolume takes zero-based arguments: slotVolume (0, 0) gives
    // "variation_1_slot_1_volume".
    for (int v = 1; v <= numVariations; ++v)
        for (int s = 1; s <= numSlots; ++s)
            add ("variation_" + juce::String (v) + "_slot_" + juce::String (s) + "_volume",
                 "Variation " + juce::String (v) + " Slot " + juce::String (s) + " Volume",
                 ParameterClass::continuousFloat, -12.0f, 12.0f, 0.0f);

    // Effect IDs count sounds from 0 and titles count them from 1. For n = 0 and pitch, this gives
    // "sound_0_pitch_attribute", titled "Sound 1 Pitch Range".
    for (int n = 0; n < numVariations; ++n)
    {
        for (const auto& k : kindInfos)
        {
            const auto prefix = "sound_" + juce::String (n) + "_" + k.id + "_";
            const auto title = "Sound " + juce::String (n + 1);
            add (prefix + "attribute", title + k.attributeTitle, k.attributeClass, k.attributeMin, k.attributeMax,
                 k.attributeDefault);
            add (prefix + "mix", title + k.mixTitle, ParameterClass::continuousFloat, 0.0f, 100.0f, 0.0f);
        }
    }

    // Added after the original layout: a project saved before it has no value for it and plays
    // at 0, where velocity changes nothing (ProjectState::restore).
    jassert (i == numOriginalParameters);
    add (ParameterIDs::velocity, "Velocity", ParameterClass::steppedFloat, 0.0f, 100.0f, 0.0f);

    jassert (i == numParameters);
    return table;
}
} // namespace

const std::array<ParameterSpec, numParameters>& parameterTable()
{
    // A function-local static, so the first call builds the table and later calls share it.
    static const auto table = makeTable();
    return table;
}

const juce::String& ParameterIDs::slotVolume (int variation, int slot)
{
    jassert (juce::isPositiveAndBelow (variation, numVariations) && juce::isPositiveAndBelow (slot, numSlots));
    // Variation 1, slot 2 sits at 6 + numSlots + 2.
    return parameterTable()[(size_t) (firstSlotVolumeIndex + variation * numSlots + slot)].id;
}

const juce::String& ParameterIDs::effect (int sound, EffectKind kind, EffectParam which)
{
    jassert (juce::isPositiveAndBelow (sound, numVariations));
    // Each sound owns numEffectKinds × 2 entries, with attribute before mix for each kind. The
    // formula requires (int) kind to equal that kind's position in kindInfos. Example: sound 0,
    // the kind at position 1, mix gives firstEffectIndex + 3.
    const auto index =
        firstEffectIndex + sound * numEffectKinds * 2 + (int) kind * 2 + (which == EffectParam::mix ? 1 : 0);
    return parameterTable()[(size_t) index].id;
}

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& p : parameterTable())
    {
        // Every parameter carries version hint 1.
        const juce::ParameterID id { p.id, 1 };

        switch (p.kind)
        {
            case ParameterClass::steppedFloat:
                layout.add (
                    std::make_unique<juce::AudioParameterFloat> (id, p.name, p.minimum, p.maximum, p.defaultValue));
                break;
            // An interval of 0 makes the value continuous, and a skew of 1 keeps it linear across
            // the range.
            case ParameterClass::continuousFloat:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, p.name, juce::NormalisableRange<float> (p.minimum, p.maximum, 0.0f, 1.0f, false),
                    p.defaultValue));
                break;
            // Range and default are cast to int. Echo Time, for example, runs 5 to 2000 with
            // default 200.
            case ParameterClass::integer:
                layout.add (std::make_unique<juce::AudioParameterInt> (id, p.name, (int) p.minimum, (int) p.maximum,
                                                                       (int) p.defaultValue));
                break;
        }
    }

    return layout;
}

} // namespace marvoli
