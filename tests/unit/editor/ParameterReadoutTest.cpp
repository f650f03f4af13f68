/*
 * Exercises attachParameterReadout and the readout formatters. A slider and label tied to the
 * "input" parameter show a caption at rest, a drag text while dragged and an edit text when the
 * label's editor opens; text typed into the label sets the parameter. Further cases cover gain
 * formatting, each rack knob's unit, and how many text-change messages each kind of label sends as
 * its editor opens.
 */
#include "editor/ParameterReadout.h"
#include "editor/EffectRackPanel.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace marvoli::editor;

namespace
{
struct Readout : ::testing::Test
{
    Readout()
    {
        // The two lambdas supply the drag text and the editor's opening text with distinct
        // prefixes, so the tests can tell which of the two the label shows.
        attachParameterReadout (
            processor.parameters, "input", slider, label, "IN", [] (float v) { return "drag " + juce::String (v, 1); },
            [] (float v) { return "edit " + juce::String (v, 1); });
    }

    // Reads the real, unnormalised value of "input" from the processor's parameter tree.
    float input() const { return processor.parameters.getRawParameterValue ("input")->load(); }

    TarnikAudioProcessor processor;
    juce::Slider slider;
    juce::Label label;
};
} // namespace

TEST (GainReadout, ShowsZeroDecibelsForWhatRoundsToZeroAndTwoDecimalsOtherwise)
{
    // A dB value that rounds to zero prints as a bare "0", so -0.004 also shows "0 dB". Exact zero
    // with " %" still prints "0.00 %".
    const std::tuple<float, const char*, const char*> cases[] {
        { -0.004f, " dB", "0 dB" },   { 0.004f, " dB", "0 dB" },    { 0.0f, " dB", "0 dB" },
        { -6.0f, " dB", "-6.00 dB" }, { 12.5f, " dB", "12.50 dB" }, { 0.0f, " %", "0.00 %" },
        { 50.0f, " %", "50.00 %" },
    };
    for (const auto& [value, unit, shown] : cases)
        EXPECT_EQ (formatGainReadout (value, unit), shown) << value << unit;
}

TEST_F (Readout, ShowsTheCaptionAtRestAndTheValueWhileDragged)
{
    EXPECT_EQ (label.getText(), "IN");

    processor.parameters.getParameter ("input")->setValueNotifyingHost (
        processor.parameters.getParameter ("input")->convertTo0to1 (-6.0f));
    slider.onValueChange(); // moved by the host, not by the mouse: the caption stays
    EXPECT_EQ (label.getText(), "IN");

    // Calls the callbacks directly: a drag start switches the label to the drag text for the
    // current value of -6.
    slider.onDragStart();
    EXPECT_EQ (label.getText(), "drag -6.0");

    slider.onValueChange(); // no mouse button down: not a drag, the text stays
    EXPECT_EQ (label.getText(), "drag -6.0");

    slider.onDragEnd();
    EXPECT_EQ (label.getText(), "IN");
}

TEST_F (Readout, ATypedValueSetsTheParameterAndTheCaptionReturns)
{
    label.setText ("12.5", juce::sendNotificationSync);
    EXPECT_NEAR (input(), 12.5f, 1.0e-4f);
    EXPECT_EQ (label.getText(), "IN");

    // The test expects 100 to be limited to 24.
    label.setText ("100", juce::sendNotificationSync); // beyond the range: limited by the parameter
    EXPECT_NEAR (input(), 24.0f, 1.0e-4f);

    label.setText ("IN", juce::sendNotificationSync); // the caption itself is not a value
    EXPECT_NEAR (input(), 24.0f, 1.0e-4f);
}

TEST_F (Readout, TheEditorOpensWithTheValueSelectedSoThatTypingReplacesIt)
{
    processor.parameters.getParameter ("input")->setValueNotifyingHost (
        processor.parameters.getParameter ("input")->convertTo0to1 (-6.0f));
    label.setEditable (true);
    label.showEditor();
    auto* textEditor = label.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    EXPECT_EQ (textEditor->getText(), "edit -6.0");
    // All 9 characters of "edit -6.0" are highlighted, so the first key typed replaces the whole
    // text.
    EXPECT_EQ (textEditor->getHighlightedRegion(), juce::Range<int> (0, 9));
    label.hideEditor (true);
}

// What a rack knob's read-out says while it is dragged: semitones bare, the echo time in whole
// milliseconds, every other amount and every mix in percent with two decimals.
TEST (ReadoutText, EachRackKnobShowsItsValueInItsOwnUnit)
{
    using marvoli::EffectKind;
    using marvoli::EffectParam;
    using marvoli::ParameterIDs;
    struct Row
    {
        EffectKind kind;
        EffectParam which;
        float value;
        const char* shown;
    };
    // Pitch's attribute has no unit, echo's attribute is in whole milliseconds, and every other
    // row is in percent with two decimals.
    const Row rows[] {
        { EffectKind::pitch, EffectParam::attribute, -7.5f, "-7.50" },
        { EffectKind::pitch, EffectParam::mix, 50.0f, "50.00 %" },
        { EffectKind::echo, EffectParam::attribute, 250.0f, "250 ms" },
        { EffectKind::echo, EffectParam::mix, 12.5f, "12.50 %" },
        { EffectKind::space, EffectParam::attribute, 30.0f, "30.00 %" },
        { EffectKind::space, EffectParam::mix, 40.0f, "40.00 %" },
        { EffectKind::chorus, EffectParam::attribute, 60.0f, "60.00 %" },
        { EffectKind::chorus, EffectParam::mix, 70.0f, "70.00 %" },
        { EffectKind::warmth, EffectParam::attribute, 80.0f, "80.00 %" },
        { EffectKind::warmth, EffectParam::mix, 90.0f, "90.00 %" },
    };
    // The same rows must hold for sound 0 and sound 7, so the unit depends on the effect and knob
    // alone.
    for (int sound : { 0, 7 })
        for (const auto& row : rows)
            EXPECT_EQ (EffectRackPanel::formatValue (row.value, ParameterIDs::effect (sound, row.kind, row.which)),
                       row.shown)
                << ParameterIDs::effect (sound, row.kind, row.which);
}

namespace
{
// Counts every text change the editor reports, whatever its source.
struct TextChangeCounter : juce::TextEditor::Listener
{
    void textEditorTextChanged (juce::TextEditor&) override { ++count; }
    int count = 0;
};

/** Opens the label's text editor and counts the change messages that its opening text sends. */
int changeMessagesWhenOpened (juce::Label& label)
{
    label.showEditor();
    auto* textEditor = label.getCurrentTextEditor();
    // Returns -1 when no editor opened, so that case cannot pass as zero or one messages.
    if (textEditor == nullptr)
        return -1;

    TextChangeCounter counter;
    textEditor->addListener (&counter); // heard before the label, which listened first
    // Pumping the message loop lets any change message posted while the editor opens reach the
    // counter.
    marvoli::test::pumpMessages();

    // The counter is removed before the editor closes, and closing happens only if the editor is
    // still open.
    if (auto* stillOpen = label.getCurrentTextEditor())
    {
        stillOpen->removeListener (&counter);
        label.hideEditor (true);
    }
    return counter.count;
}
} // namespace

TEST (ReadoutEditorText, KnobLabelsAnnounceTheTextTheirEditorOpensWithWhileGainLabelsSetItQuietly)
{
    TarnikAudioProcessor processor;
    TarnikAudioProcessorEditor editor (processor);

    auto& dashboard = editor.getDashboard();
    // Rack knob labels send one change message as their editor opens; gain labels send none.
    EXPECT_EQ (changeMessagesWhenOpened (dashboard.getRackPanel (0).echo.attributeLabel), 1);
    EXPECT_EQ (changeMessagesWhenOpened (dashboard.getRackPanel (3).warmth.mixLabel), 1);
    EXPECT_EQ (changeMessagesWhenOpened (editor.getGainLabel (TarnikAudioProcessorEditor::inputGain)), 0);
    EXPECT_EQ (changeMessagesWhenOpened (editor.getGainLabel (TarnikAudioProcessorEditor::mixGain)), 0);
}
