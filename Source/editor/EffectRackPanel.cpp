/*
 * Builds one variation's effect rack: five groups of an amount knob and a mix knob attached to
 * that variation's parameters, each knob with an editable read-out label under it, and a title
 * above each group. The constructor wires knobs, attachments and labels by walking groups(),
 * titles() and the tables below with one index, so all of them must list the effects in the same
 * order as EffectKind. formatValue picks a read-out's unit by matching parts of the parameter ID,
 * resized places everything at fixed pixel positions, and paint draws only the grey separators.
 */
#include "EffectRackPanel.h"

#include "EmbeddedResources.h"
#include "ParameterReadout.h"
#include "state/Parameters.h"

namespace marvoli::editor
{

namespace
{
struct KnobText
{
    const char* title;
    const char* amountCaption;
};

// Indexed by the effect number e, which is also cast to EffectKind, so this order must match both
// the enum and groups().
constexpr KnobText knobTexts[EffectRackPanel::numEffects] {
    { "PITCH", "RANGE" }, { "ECHO", "TIME" }, { "SPACE", "SIZE" }, { "CHORUS", "DEPTH" }, { "WARMTH", "COLOR" },
};

// Left edges in pixels of each effect's knobs and title; separators sit between neighbouring
// effects, so there is one fewer of them.
constexpr int amountKnobX[EffectRackPanel::numEffects] { 61, 208, 356, 503, 650 };
constexpr int mixKnobX[EffectRackPanel::numEffects] { 112, 260, 407, 554, 701 };
constexpr int titleX[EffectRackPanel::numEffects] { 73, 220, 367, 515, 662 };
constexpr float separatorX[] { 178.2f, 325.4125f, 472.6125f, 619.8125f };

// One typeface for the read-outs of every panel, kept for the life of the plug-in.
juce::Typeface::Ptr dmSansTypeface()
{
    return EmbeddedResources::sharedDmSansTypeface();
}
} // namespace

EffectRackPanel::EffectRackPanel (juce::AudioProcessorValueTreeState& params, int sound, juce::UndoManager* undoHistory)
    : parameters (params),
      soundIndex (sound),
      history (undoHistory)
{
    knobLookAndFeel = std::make_unique<OutlineKnobLookAndFeel>();
    knobLookAndFeel->setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
    knobLookAndFeel->setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    knobLookAndFeel->setColour (juce::Slider::thumbColourId, juce::Colours::white);

    // Each knob is rotary with vertical drag and no built-in text box, because its label shows the
    // value; the attachment keeps knob and parameter in step both ways.
    auto setUpKnob = [this] (juce::Slider& knob,
                             std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment,
                             juce::Label& label, const juce::String& caption, const juce::String& parameterID)
    {
        addAndMakeVisible (knob);
        knob.setLookAndFeel (knobLookAndFeel.get());
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterID, knob);
        addAndMakeVisible (label);
        makeDynamicLabel (label, caption, parameterID, knob);
    };

    auto effectGroups = groups();
    for (int e = 0; e < numEffects; ++e)
    {
        // The loop index doubles as the effect kind when building this panel's parameter IDs from
        // soundIndex.
        const auto kind = (EffectKind) e;
        auto& group = *effectGroups[(size_t) e];
        setUpKnob (group.attributeKnob, group.attributeAttachment, group.attributeLabel, knobTexts[e].amountCaption,
                   ParameterIDs::effect (soundIndex, kind, EffectParam::attribute));
        setUpKnob (group.mixKnob, group.mixAttachment, group.mixLabel, "MIX",
                   ParameterIDs::effect (soundIndex, kind, EffectParam::mix));
    }

    auto titleLabels = titles();
    for (int e = 0; e < numEffects; ++e)
    {
        auto& title = *titleLabels[(size_t) e];
        addAndMakeVisible (title);
        title.setText (knobTexts[e].title, juce::dontSendNotification);
        title.setJustificationType (juce::Justification::centred);
        title.setColour (juce::Label::textColourId, juce::Colours::white);
        title.setFont (juce::Font (14.0f).withExtraKerningFactor (0.1f));
    }
}

EffectRackPanel::~EffectRackPanel()
{
    // Each knob points at knobLookAndFeel, which as the last-declared member is destroyed before
    // the groups; clearing the pointers first keeps the sliders from referring to a deleted look
    // and feel.
    for (auto* group : groups())
    {
        group->attributeKnob.setLookAndFeel (nullptr);
        group->mixKnob.setLookAndFeel (nullptr);
    }
}

juce::String EffectRackPanel::formatValue (float value, const juce::String& parameterID)
{
    static const char* const percentKinds[] { "echo_mix",   "space_attribute",  "space_mix", "chorus_attribute",
                                              "chorus_mix", "warmth_attribute", "warmth_mix" };
    juce::String suffix;
    // pitch_attribute shows a bare number, pitch_mix a percent, echo_attribute milliseconds and
    // the listed IDs a percent; any other ID gets no unit.
    if (parameterID.containsIgnoreCase ("pitch_attribute"))
        suffix = {};
    else if (parameterID.containsIgnoreCase ("pitch_mix"))
        suffix = " %";
    else if (parameterID.containsIgnoreCase ("echo_attribute"))
        suffix = " ms";
    else
        for (auto* kind : percentKinds)
            if (parameterID.containsIgnoreCase (kind))
            {
                suffix = " %";
                break;
            }

    // Only echo time is shown whole: 250 for echo_attribute gives "250 ms", while 0.5 for
    // chorus_mix gives "0.50 %".
    const int decimals = parameterID.containsIgnoreCase ("echo_attribute") ? 0 : 2;
    return juce::String (value, decimals) + suffix;
}

void EffectRackPanel::makeDynamicLabel (juce::Label& label, const juce::String& caption,
                                        const juce::String& parameterID, juce::Slider& knob)
{
    // Editable on a single click, not a double click, and losing focus keeps the typed text; the
    // editor's outlines are made transparent.
    label.setEditable (true, false, false);
    label.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (dmSansTypeface()).withHeight (15.0f).withExtraKerningFactor (0.1f));

    attachParameterReadout (
        parameters, parameterID, knob, label, caption,
        [parameterID] (float value) { return formatValue (value, parameterID); },
        [] (float value) { return juce::String (value, 2); }, true, history);
}

void EffectRackPanel::paint (juce::Graphics& g)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).
    g.setColour (juce::Colour::fromString ("FF8a8a8a"));

    // Separators are 78.55 pixels tall, centred 35 pixels above the middle: for a height of 200,
    // top = 100 − 39.275 − 35 = 25.725.
    const auto top = (float) getHeight() * 0.5f - 39.275f - 35.0f;
    for (auto x : separatorX)
        g.fillRect (x, top, 2.0f, 78.55f);
}

void EffectRackPanel::resized()
{
    constexpr int knobSize = 38, knobY = 40;

    // Centres a 53-pixel label 4.25 pixels under its knob: the first amount knob at x 61, y 40,
    // size 38 gives x = round (61 − 7.45) = 54 and y = round (82.25) = 82.
    auto placeLabel = [] (juce::Label& label, const juce::Slider& knob)
    {
        const auto k = knob.getBounds().toFloat();
        label.setBounds (juce::roundToInt (k.getX() + (k.getWidth() - 52.9f) * 0.5f),
                         juce::roundToInt (k.getY() + k.getHeight() + 4.25f), 53, 12);
    };

    auto effectGroups = groups();
    auto titleLabels = titles();
    for (int e = 0; e < numEffects; ++e)
    {
        auto& group = *effectGroups[(size_t) e];
        group.attributeKnob.setBounds (amountKnobX[e], knobY, knobSize, knobSize);
        group.mixKnob.setBounds (mixKnobX[e], knobY, knobSize, knobSize);
        placeLabel (group.attributeLabel, group.attributeKnob);
        placeLabel (group.mixLabel, group.mixKnob);
        titleLabels[(size_t) e]->setBounds (titleX[e], 16, 65, 16);
    }
}

} // namespace marvoli::editor
