#pragma once

#include <juce_events/juce_events.h>

class TarnikAudioProcessorEditor;

/** Ticks every 8 ms and repaints the whole editor whenever what it draws has changed, so page,
    slot, highlight and parameter changes show within one tick. */
class RepaintTimer : public juce::Timer
{
public:
    explicit RepaintTimer (TarnikAudioProcessorEditor& editorToRepaint);
    ~RepaintTimer() override;

    void timerCallback() override;

    static constexpr int periodMs = 8;

private:
    TarnikAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE (RepaintTimer)
};
