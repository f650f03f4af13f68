/*
 * Checks the host-facing parameter list index by index against expectedLayout: its count, and each
 * parameter's ID, name, class, range, step and default. It then spot-checks special normalised
 * defaults and how the echo time, the global input and a slot volume snap when set. Finally it
 * checks that the ID helpers build the same strings as the layout and hand back one stored string
 * per ID.
 */
#include "plugin/PluginProcessor.h"

#include "support/ExpectedLayout.h"

#include <gtest/gtest.h>

using namespace expected;

TEST (ParameterLayout, MatchesTheHostLayoutParameterByParameter)
{
    TarnikAudioProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = expectedLayout();

    // The original 110 at their indices, then velocity.
    ASSERT_EQ (params.size(), 111);
    // Both counts are asserted before the loop, so expected[i] stays in range for every host
    // index.
    ASSERT_EQ (expected.size(), 111u);

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE ("host index " + std::to_string (i));
        const auto& e = expected[(size_t) i];
        // ASSERT_NE ends the test on failure, so a parameter that is not ranged is never
        // dereferenced.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID().toStdString(), e.id);
        // Asking for up to 100 characters compares the full name, not a shortened one.
        EXPECT_EQ (ranged->getName (100).toStdString(), e.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_TRUE (ranged->getLabel().isEmpty());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.min);
        EXPECT_FLOAT_EQ (range.end, e.max);
        // A skew of 1 makes the mapping linear, so the normalised default below is a plain
        // proportion of the range.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);

        switch (e.kind)
        {
            case Kind::stepped:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.01f);
                break;
            case Kind::continuous:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.0f);
                break;
            case Kind::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 1.0f);
                break;
        }

        // For the echo time, with range 5 to 2000 and default 200, this is (200 - 5) / 1995.
        const auto expectedNormalisedDefault = (e.def - e.min) / (e.max - e.min);
        EXPECT_NEAR (ranged->getDefaultValue(), expectedNormalisedDefault, 1.0e-6f);
        // A freshly made processor still holds each default, so the current value read back in
        // real-world units equals it.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), e.def, 1.0e-4f);

        // Every parameter is reachable in the tree under its ID.
        EXPECT_EQ (processor.parameters.getParameter (e.id), ranged);
    }
}

TEST (ParameterLayout, NormalisedDefaultsOfTheSpecialCases)
{
    TarnikAudioProcessor processor;
    auto normDefault = [&] (const char* id) { return processor.parameters.getParameter (id)->getDefaultValue(); };

    // 0.5 puts the default at the middle of its range.
    EXPECT_FLOAT_EQ (normDefault ("effectsOn"), 0.5f);
    EXPECT_FLOAT_EQ (normDefault ("input"), 0.5f);
    EXPECT_FLOAT_EQ (normDefault ("variation_8_slot_3_volume"), 0.5f);
    EXPECT_FLOAT_EQ (normDefault ("sound_3_pitch_attribute"), 0.5f);
    EXPECT_FLOAT_EQ (normDefault ("sound_7_warmth_mix"), 0.0f);
    EXPECT_NEAR (normDefault ("sound_0_echo_attribute"), 195.0f / 1995.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (normDefault ("velocity"), 0.0f);
}

TEST (ParameterLayout, EchoTimeMovesInWholeMillisecondsAndGlobalsSnapToHundredths)
{
    TarnikAudioProcessor processor;

    auto* echo = processor.parameters.getParameter ("sound_2_echo_attribute");
    // The integer echo time rounds: 200.4 ms is stored as 200, and 200.6 ms as 201.
    echo->setValueNotifyingHost ((200.4f - 5.0f) / 1995.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("sound_2_echo_attribute")->load(), 200.0f);
    echo->setValueNotifyingHost ((200.6f - 5.0f) / 1995.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("sound_2_echo_attribute")->load(), 201.0f);

    auto* input = processor.parameters.getParameter ("input");
    input->setValueNotifyingHost (input->convertTo0to1 (3.14159f));
    // The stepped global keeps hundredths: 3.14159 becomes 3.14.
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("input")->load(), 3.14f, 1.0e-4f);

    auto* volume = processor.parameters.getParameter ("variation_1_slot_1_volume");
    volume->setValueNotifyingHost (volume->convertTo0to1 (3.14159f));
    // A slot volume is continuous, so it keeps the value unrounded.
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("variation_1_slot_1_volume")->load(), 3.14159f, 1.0e-4f);
}

TEST (ParameterLayout, IdHelpersNameTheSameParametersAsTheLayout)
{
    using namespace marvoli;
    // The helpers take zero-based variation and slot numbers and give one-based IDs; the effect
    // helper keeps the sound number zero-based.
    EXPECT_EQ (ParameterIDs::slotVolume (0, 0), "variation_1_slot_1_volume");
    EXPECT_EQ (ParameterIDs::slotVolume (7, 2), "variation_8_slot_3_volume");
    EXPECT_EQ (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::attribute), "sound_0_pitch_attribute");
    EXPECT_EQ (ParameterIDs::effect (4, EffectKind::space, EffectParam::mix), "sound_4_space_mix");
    EXPECT_EQ (ParameterIDs::effect (7, EffectKind::warmth, EffectParam::mix), "sound_7_warmth_mix");

    // The helpers hand out the same string objects every time: nothing is built per call.
    EXPECT_EQ (&ParameterIDs::slotVolume (3, 1), &ParameterIDs::slotVolume (3, 1));
}
