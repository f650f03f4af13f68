#include "editor/ParameterReadout.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
struct Readout : ::testing::Test
{
    Readout()
    {
        attachParameterReadout (
            processor.parameters, "input", slider, label, "IN", [] (float v) { return "drag " + juce::String (v, 1); },
            [] (float v) { return "edit " + juce::String (v, 1); });
    }

    float input() const { return processor.parameters.getRawParameterValue ("input")->load(); }

    TarnikAudioProcessor processor;
    juce::Slider slider;
    juce::Label label;
};
} // namespace

TEST_F (Readout, ShowsTheCaptionAtRestAndTheValueWhileDragged)
{
    EXPECT_EQ (label.getText(), "IN");

    processor.parameters.getParameter ("input")->setValueNotifyingHost (
        processor.parameters.getParameter ("input")->convertTo0to1 (-6.0f));
    slider.onValueChange(); // moved by the host, not by the mouse: the caption stays
    EXPECT_EQ (label.getText(), "IN");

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
    EXPECT_EQ (textEditor->getHighlightedRegion(), juce::Range<int> (0, 9));
    label.hideEditor (true);
}

namespace
{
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
    if (textEditor == nullptr)
        return -1;

    TextChangeCounter counter;
    textEditor->addListener (&counter); // heard before the label, which listened first
    marvoli::test::pumpMessages();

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
    EXPECT_EQ (changeMessagesWhenOpened (dashboard.getRackPanel (0).echo.attributeLabel), 1);
    EXPECT_EQ (changeMessagesWhenOpened (dashboard.getRackPanel (3).warmth.mixLabel), 1);
    EXPECT_EQ (changeMessagesWhenOpened (editor.getGainLabel (TarnikAudioProcessorEditor::inputGain)), 0);
    EXPECT_EQ (changeMessagesWhenOpened (editor.getGainLabel (TarnikAudioProcessorEditor::mixGain)), 0);
}
