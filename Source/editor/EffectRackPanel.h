#pragma once

#include "OutlineKnobLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace marvoli::editor
{

/** One variation's effect rack on screen: pitch, echo, space, chorus and warmth side by side,
    each with a title, an amount knob and a mix knob. The knobs are attached to the variation's
    effect parameters, so the panel holds no effect state of its own. */
class EffectRackPanel : public juce::Component
{
public:
    /** Typed values become steps of `history` when one is given. */
    EffectRackPanel (juce::AudioProcessorValueTreeState& parameters, int soundIndex,
                     juce::UndoManager* history = nullptr);
    ~EffectRackPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Turns a label into the caption / live value read-out of one knob. */
    void makeDynamicLabel (juce::Label& label, const juce::String& caption, const juce::String& parameterID,
                           juce::Slider& knob);

    /** The read-out of a parameter's current value with its unit ("250 ms", "50.00 %", "5.00"). */
    static juce::String formatValue (float value, const juce::String& parameterID);

    struct EffectGroup
    {
        juce::Slider attributeKnob, mixKnob;
        juce::Label attributeLabel, mixLabel;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attributeAttachment, mixAttachment;
    };

    static constexpr int numEffects = 5;

    juce::AudioProcessorValueTreeState& parameters;
    int soundIndex;
    juce::UndoManager* history = nullptr;
    EffectGroup pitch, echo, space, chorus, warmth;
    juce::Label pitchTitle, echoTitle, spaceTitle, chorusTitle, warmthTitle;
    std::unique_ptr<OutlineKnobLookAndFeel> knobLookAndFeel;

private:
    std::array<EffectGroup*, numEffects> groups() { return { &pitch, &echo, &space, &chorus, &warmth }; }
    std::array<juce::Label*, numEffects> titles()
    {
        return { &pitchTitle, &echoTitle, &spaceTitle, &chorusTitle, &warmthTitle };
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRackPanel)
};

} // namespace marvoli::editor
