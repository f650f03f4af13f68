#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace marvoli::editor
{

/** The window's zoom: a small caption ("100 %") that opens a menu of the zoom steps. */
class ZoomButton : public juce::Component
{
public:
    static constexpr std::array<int, 4> steps { 100, 125, 150, 200 };

    explicit ZoomButton (const juce::Font& font);

    /** The step shown (and ticked in the menu). */
    void setPercent (int percent);
    int getPercent() const noexcept { return percent; }

    /** Where the caption sits in the button. */
    void setJustification (juce::Justification newJustification);

    /** Whether the menu offers a step (one that does not fit on the screen is shown greyed out);
        every step when not set. */
    std::function<bool (int percent)> isOffered;

    /** Called with the step chosen in the menu. */
    std::function<void (int percent)> onChoose;

    /** The menu's answer: a step's percentage chooses it, anything else (0: dismissed) does nothing. */
    void handleMenuResult (int result);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

private:
    juce::Font font;
    juce::Justification justification = juce::Justification::centred;
    int percent = 100;
};

} // namespace marvoli::editor
