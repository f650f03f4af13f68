#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marvoli::editor
{

/** Ticks every 8 ms: first runs `onTick` (a window reads there what the audio thread published),
    then repaints the whole of a component whenever what it draws has changed, so page, slot,
    highlight and parameter changes show within one tick. */
class RepaintTimer : public juce::Timer
{
public:
    /** `hasChanged` tells whether the component's last full paint no longer shows its state. */
    RepaintTimer (juce::Component& componentToRepaint, std::function<bool()> hasChanged);
    ~RepaintTimer() override;

    void timerCallback() override;

    static constexpr int periodMs = 8;

    std::function<void()> onTick;

private:
    juce::Component& component;
    std::function<bool()> hasChanged;

    JUCE_DECLARE_NON_COPYABLE (RepaintTimer)
};

} // namespace marvoli::editor
