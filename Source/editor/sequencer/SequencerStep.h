#pragma once

#include "state/SequencerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace marvoli::editor
{

/** One step of the sequencer: the face of one pad of the pattern, which it follows. */
class SequencerStep : public juce::Component
{
public:
    explicit SequencerStep (juce::ValueTree pad);
    ~SequencerStep() override;

    /** Shows and edits another pad from now on (the pattern was replaced by a restore). */
    void setPad (juce::ValueTree newPad);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Typed values become steps of `history` from now on (none: not undoable). */
    void setUndoManager (juce::UndoManager* history) noexcept { undoManager = history; }

    /** The pad value typed text asks for: its leading number limited to 1…8, or nothing when the
        text holds no number (the pad then keeps its value). */
    static std::optional<int> typedPadValue (const juce::String& text);

    marvoli::PadFollower pad;
    juce::Label valueLabel;
    bool isCurrent = false;

private:
    void showPadValue();

    juce::UndoManager* undoManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerStep)
};

} // namespace marvoli::editor
