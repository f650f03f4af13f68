#include "VariationFileButton.h"

VariationFileButton::VariationFileButton (const juce::Rectangle<int>& bounds, const void* idleIconData, int idleIconSize,
                                          const void* hoverIconData, int hoverIconSize,
                                          juce::AudioProcessorValueTreeState& params, const juce::String& volumeParameterID)
    : parameters (params)
{
    setBounds (bounds);
    idleIcon = juce::ImageFileFormat::loadFrom (idleIconData, (size_t) idleIconSize);
    hoverIcon = juce::ImageFileFormat::loadFrom (hoverIconData, (size_t) hoverIconSize);
    setInterceptsMouseClicks (true, true);

    formatManager.registerBasicFormats();

    volumeSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setLookAndFeel (&knobLookAndFeel);
    addChildComponent (volumeSlider);

    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, volumeParameterID, volumeSlider);

    volumeLabel.setJustificationType (juce::Justification::centred);
    volumeLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    volumeLabel.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    volumeLabel.setEditable (false);
    volumeLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (volumeLabel);

    volumeSlider.onDragStart = [this]
    {
        volumeLabel.setVisible (true);
        updateVolumeLabel();
    };
    volumeSlider.onValueChange = [this]
    {
        if (volumeSlider.isMouseButtonDown())
            updateVolumeLabel();
    };
    volumeSlider.onDragEnd = [this] { volumeLabel.setVisible (false); };
    setOpaque (false);

    knobLookAndFeel.circleColour = juce::Colour::fromString ("FF3a104a");
    knobLookAndFeel.ringThickness = 1.0f;
    knobLookAndFeel.arcInsetFactor = 0.1f;
    knobLookAndFeel.thumbSizeFactor = 0.2f;
    knobLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    knobLookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    knobLookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);
}

VariationFileButton::~VariationFileButton()
{
    volumeSlider.setLookAndFeel (nullptr);
}

void VariationFileButton::markLoaded()
{
    hasFile = true;
    displayState = DisplayState::loaded;
    volumeSlider.setVisible (true);
    setInterceptsMouseClicks (false, true);
    repaint();
}

void VariationFileButton::markEmpty()
{
    hasFile = false;
    displayState = DisplayState::idle;
    volumeSlider.setVisible (false);
    setInterceptsMouseClicks (true, true);
    repaint();
}

void VariationFileButton::updateVolumeLabel()
{
    volumeLabel.setText (juce::String (volumeSlider.getValue(), 1) + " dB", juce::dontSendNotification);
    const auto knob = volumeSlider.getBounds();
    volumeLabel.setBounds (knob.getX() + knob.getWidth() / 2 - 30, knob.getY() - 25, 60, 20);
}

void VariationFileButton::paint (juce::Graphics& g)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).
    if (displayState == DisplayState::loaded)
        return;

    const bool highlighted = displayState == DisplayState::highlighted;
    g.setColour (highlighted ? juce::Colours::white : juce::Colour (0xFF8A8A8A));

    const auto cx = (float) ((getWidth() - knobSize) / 2 + knobSize / 2);
    const auto cy = (float) (getHeight() - knobSize / 2);
    g.drawEllipse (cx - 13.5f, cy - 13.5f, 27.0f, 27.0f, 1.0f);

    const auto& icon = highlighted && hoverIcon.isValid() ? hoverIcon : idleIcon;
    if (icon.isValid())
        g.drawImage (icon, { cx - 6.0f, cy - 6.0f, 13.0f, 13.0f }, juce::RectanglePlacement::centred);
}

void VariationFileButton::resized()
{
    volumeSlider.setBounds ((getWidth() - knobSize) / 2, getHeight() - knobSize, knobSize, knobSize);
    if (volumeLabel.isVisible())
        updateVolumeLabel();
}

bool VariationFileButton::hitTest (int x, int y)
{
    // The bounds overlap the neighbouring slots; everything outside the knob square passes through.
    return volumeSlider.getBounds().contains (x, y);
}

void VariationFileButton::mouseEnter (const juce::MouseEvent&)
{
    if (displayState == DisplayState::loaded)
        return;

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    displayState = DisplayState::highlighted;
    repaint();
}

void VariationFileButton::mouseExit (const juce::MouseEvent&)
{
    if (displayState == DisplayState::loaded)
        return;

    displayState = DisplayState::idle;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}
