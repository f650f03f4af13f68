#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One step of the sequencer: the face and listener of one "Pad" of the pattern. */
class SequencerStep : public juce::Component, public juce::ValueTree::Listener
{
public:
    explicit SequencerStep (juce::ValueTree pad);
    ~SequencerStep() override;

    /** Shows and edits another pad from now on (the pattern was replaced by a restore). */
    void setPad (juce::ValueTree newPad);

    void paint (juce::Graphics&) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree pad;
    juce::Label valueLabel;
    bool isCurrent = false;

private:
    void showPadValue();
    static int clampTypedValue (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerStep)
};
