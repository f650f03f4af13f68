#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace marvoli::editor
{

/** A loaded take's volume knob. Its tooltip tells the take's file and volume as they are when the
    pointer rests on it, and a right-click (or the platform's pop-up-menu click) asks for the
    take's own menu instead of turning the knob. */
class TakeKnob : public juce::Slider
{
public:
    /** The tooltip's text, asked each time it shows. */
    std::function<juce::String()> describe;

    /** Called on a pop-up-menu click. */
    std::function<void()> onMenuRequested;

    juce::String getTooltip() override { return describe ? describe() : juce::String(); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu() && onMenuRequested)
        {
            onMenuRequested();
            return;
        }
        juce::Slider::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::Slider::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::Slider::mouseUp (e);
    }
};

} // namespace marvoli::editor
