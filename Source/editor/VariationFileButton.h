#pragma once

#include "VariationKnobLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** One slot's target: a thin circle with the import icon while empty, the slot's volume knob once
    it holds a file. Only the 28 × 28 square at its bottom centre takes the pointer.

    This holds the face, the knob and the loaded/empty switch; loading from files (click, drop)
    joins it with the sample drop targets. */
class VariationFileButton : public juce::Component
{
public:
    enum class DisplayState { idle = 0, highlighted = 1, loaded = 2 };

    VariationFileButton (const juce::Rectangle<int>& bounds, const void* idleIconData, int idleIconSize,
                         const void* hoverIconData, int hoverIconSize,
                         juce::AudioProcessorValueTreeState& parameters, const juce::String& volumeParameterID);
    ~VariationFileButton() override;

    void markLoaded();
    void markEmpty();
    void updateVolumeLabel();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    static constexpr int knobSize = 28;

    std::function<void (const juce::File&)> onFileLoaded;

    juce::Image idleIcon, hoverIcon;
    DisplayState displayState = DisplayState::idle;
    juce::AudioFormatManager formatManager;
    bool hasFile = false;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    juce::AudioProcessorValueTreeState& parameters;
    VariationKnobLookAndFeel knobLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariationFileButton)
};
