#pragma once

#include <juce_events/juce_events.h>

class TarnikAudioProcessorEditor;

/** Repaints the whole editor on every tick, so page, slot and parameter changes show at once. */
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
