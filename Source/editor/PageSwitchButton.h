#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marvoli::editor
{

/** The caption with an arrow at the top of the window that flips between the two pages. The
    arrow points right after the caption when it leads to page 1 and left before it otherwise. */
class PageSwitchButton : public juce::Button
{
public:
    PageSwitchButton (const juce::String& caption, int targetPage, const juce::Font& captionFont);
    ~PageSwitchButton() override;

    void setCaption (const juce::String& newCaption);
    void setTargetPage (int newTargetPage);

    const juce::String& getCaption() const noexcept { return caption; }
    int getTargetPage() const noexcept { return targetPage; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    std::function<void()> onSwitch;

protected:
    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::String caption;
    int targetPage = 1;
    juce::Font captionFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageSwitchButton)
};

} // namespace marvoli::editor
