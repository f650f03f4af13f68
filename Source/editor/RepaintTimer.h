#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class TarnikAudioProcessorEditor;

/** Ticks every 8 ms: first runs `onTick` (the window's reading of what the audio thread published),
    then repaints the whole editor whenever what it draws has changed, so page, slot, highlight and
    parameter changes show within one tick. */
class RepaintTimer : public juce::Timer
{
public:
    explicit RepaintTimer (TarnikAudioProcessorEditor& editorToRepaint);
    ~RepaintTimer() override;

    void timerCallback() override;

    static constexpr int periodMs = 8;

    std::function<void()> onTick;

private:
    TarnikAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE (RepaintTimer)
};
