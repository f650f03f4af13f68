/*
 * Tests typed value entry. leadingNumber parses text, and a sequencer pad clamps what is typed
 * into it. Typing into the input gain label, an echo attribute label or a pad's value label must
 * change the value only when the text starts with a number. Each accepted entry must be a single
 * undo step. The fixture opens an editor and reads parameters back in their real units.
 */
#include "EditorTestSupport.h"
#include "editor/TypedNumber.h"
#include "editor/sequencer/SequencerStep.h"
#include "state/Parameters.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace marvoli;
using namespace marvoli::editor;

TEST (TypedNumber, ReadsTheLeadingDecimalNumberAndNothingElse)
{
    // Leading spaces and a sign are allowed and trailing text is ignored. "2e" gives 2 and "0x10"
    // stops at the x and gives 0. Text with no digits, text that begins with letters, "inf",
    // "nan", an overflowing "1e999" and "-.e3" give no value.
    const std::pair<const char*, std::optional<double>> cases[] {
        { "12.5", 12.5 }, { "  -3", -3.0 }, { "+.5", 0.5 }, { "7.", 7.0 }, { "250 ms", 250.0 }, { "1e2", 100.0 },
        { "2e", 2.0 },    { "0x10", 0.0 },  { "abc", {} },  { "", {} },    { "   ", {} },       { "-", {} },
        { ".", {} },      { "ms 12", {} },  { "inf", {} },  { "nan", {} }, { "1e999", {} },     { "-.e3", {} },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (leadingNumber (text), expected) << '"' << text << '"';
}

TEST (TypedNumber, APadTakesTheWholePartWithinTheVariations)
{
    // The whole part is kept and clamped to 1 through 8: 2.7 gives 2, 0 and -4 give 1, 9 and 1e9
    // give 8.
    const std::pair<const char*, std::optional<int>> cases[] {
        { "3", 3 }, { "2.7", 2 }, { "0", 1 }, { "-4", 1 }, { "9", 8 }, { "1e9", 8 }, { "abc", {} }, { "", {} },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (SequencerStep::typedPadValue (text), expected) << '"' << text << '"';
}

namespace
{
class TypedValues : public EditorTest
{
protected:
    void SetUp() override { open(); }

    // Converts the parameter's normalised value back to its real range, so tests compare in dB or
    // ms.
    float value (const juce::String& id) const
    {
        auto* parameter = processor.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }
};
} // namespace

TEST_F (TypedValues, TextWithoutANumberLeavesEveryFieldAsItWas)
{
    const auto echoTime = ParameterIDs::effect (0, EffectKind::echo, EffectParam::attribute);
    setParameter (ParameterIDs::input, -6.0f);
    setParameter (echoTime, 320.0f);

    auto& pad = *editor->getSequencerPage().getGrid().steps[5];
    // Written straight to the tree without an undo manager, so this starting value is not itself
    // undoable.
    pad.pad.getTree().setProperty (StateIds::value, 4, nullptr);

    // None of these texts begins with a number.
    for (const auto* text : { "abc", "", "dB", "-" })
    {
        editor->getGainLabel (TarnikAudioProcessorEditor::inputGain).setText (text, juce::sendNotificationSync);
        editor->getDashboard().getRackPanel (0).echo.attributeLabel.setText (text, juce::sendNotificationSync);
        pad.valueLabel.setText (text, juce::sendNotificationSync);

        EXPECT_FLOAT_EQ (value (ParameterIDs::input), -6.0f) << text;
        EXPECT_FLOAT_EQ (value (echoTime), 320.0f) << text;
        EXPECT_EQ ((int) pad.pad.getTree().getProperty (StateIds::value), 4) << text;
        // A pad that rejects text shows its stored value again.
        EXPECT_EQ (pad.valueLabel.getText(), "4") << "the pad shows its value again";
        // The gain label returns to its caption rather than keeping the rejected text.
        EXPECT_EQ (editor->getGainLabel (TarnikAudioProcessorEditor::inputGain).getText(), "IN");
    }

    EXPECT_FALSE (editor->getUndoManager().canUndo()) << "nothing changed, so there is nothing to undo";
}

TEST_F (TypedValues, ATypedValueIsOneStepToUndoAndRedo)
{
    const auto echoTime = ParameterIDs::effect (2, EffectKind::echo, EffectParam::attribute);
    setParameter (echoTime, 320.0f);
    auto& pad = *editor->getSequencerPage().getGrid().steps[0];

    editor->getDashboard().getRackPanel (2).echo.attributeLabel.setText ("500", juce::sendNotificationSync);
    pad.valueLabel.setText ("6", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value (echoTime), 500.0f);
    EXPECT_EQ ((int) pad.pad.getTree().getProperty (StateIds::value), 6);

    ASSERT_TRUE (editor->undo());
    // Undo restores the pad's starting value of 1, which this test never set. The newer pad edit
    // is undone first.
    EXPECT_EQ ((int) pad.pad.getTree().getProperty (StateIds::value), 1);
    EXPECT_EQ (pad.valueLabel.getText(), "1");
    EXPECT_FLOAT_EQ (value (echoTime), 500.0f) << "one step at a time";

    ASSERT_TRUE (editor->undo());
    EXPECT_FLOAT_EQ (value (echoTime), 320.0f);

    ASSERT_TRUE (editor->redo());
    EXPECT_FLOAT_EQ (value (echoTime), 500.0f);
    ASSERT_TRUE (editor->redo());
    EXPECT_EQ ((int) pad.pad.getTree().getProperty (StateIds::value), 6);
    // After two redos nothing is left to redo, so each typed value was exactly one step.
    EXPECT_FALSE (editor->redo());
}
