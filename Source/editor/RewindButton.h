#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marvoli::editor
{

/** The rewind icon that sends playback back to the start. */
class RewindButton : public juce::ImageButton
{
public:
    RewindButton();
    ~RewindButton() override;

    std::function<void()> onRewind;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RewindButton)
};

} // namespace marvoli::editor
