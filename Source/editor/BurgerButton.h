#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marvoli::editor
{

/** The three-bar button in the corner of a variation box that opens the variation's menu. */
class BurgerButton : public juce::Button
{
public:
    BurgerButton();
    ~BurgerButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    std::function<void()> onMenuClick;

protected:
    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BurgerButton)
};

} // namespace marvoli::editor
