#include "DashboardPage.h"

#include "EditorColours.h"
#include "EmbeddedResources.h"
#include "ParameterReadout.h"
#include "audiofile/AudioFileDecoder.h"
#include "history/MainSampleAction.h"
#include "history/ParameterChangeAction.h"
#include "history/VariationTakesAction.h"
#include "plugin/PluginProcessor.h"

namespace marvoli::editor
{

namespace
{
// Where each variation box's outline starts: two rows of four.
const juce::Point<int> boxOrigins[numVariations] { { 260, 119 }, { 384, 119 }, { 508, 119 }, { 633, 119 },
                                                   { 260, 192 }, { 384, 192 }, { 508, 192 }, { 633, 192 } };

// One picture serves every button state, scaled with the button and keeping its proportions.
void setSingleImage (juce::ImageButton& button, const juce::Image& image)
{
    button.setImages (false, true, true, image, 1.0f, juce::Colours::transparentBlack, image, 1.0f,
                      juce::Colours::transparentBlack, image, 1.0f, juce::Colours::transparentBlack, 0.0f);
}
} // namespace

DashboardPage::DashboardPage (TarnikAudioProcessor& p, const juce::Font& font, juce::UndoManager& undoHistory)
    : processor (p),
      parameters (p.parameters),
      history (undoHistory),
      captionFont (font),
      clipboard (p)
{
    // The page itself is a transparent layer over the window: only its controls take the pointer.
    setInterceptsMouseClicks (false, true);

    effectsOnButton.setClickingTogglesState (true);
    effectsOnButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    effectsOnButton.setTooltip ("Effects on or off");
    setSingleImage (effectsOnButton, EmbeddedResources::image (EmbeddedResources::powerIcon));
    effectsOnButton.onClick = [this]
    {
        effectsOnButton.setAlpha (effectsOnButton.getToggleState() ? 1.0f : 0.5f);
        showEffectsState();
    };
    effectsOnButton.setToggleState (effectsOn(), juce::dontSendNotification);
    effectsOnButton.setAlpha (effectsOn() ? 1.0f : 0.5f);
    effectsOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        parameters, ParameterIDs::effectsOn, effectsOnButton);
    addAndMakeVisible (effectsOnButton);

    setSingleImage (resetButton, EmbeddedResources::image (EmbeddedResources::resetIcon));
    resetButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    resetButton.setTooltip ("Reset the effects of every rack (Ctrl+Z undoes it)");
    resetButton.onClick = [this] { resetAllEffectsToDefaults(); };
    addAndMakeVisible (resetButton);

    const auto idleIcon = EmbeddedResources::get (EmbeddedResources::importIconGrey);
    const auto hoverIcon = EmbeddedResources::get (EmbeddedResources::importIconWhite);
    mainSampleButton = std::make_unique<AudioFileButton> (juce::Rectangle<int> (33, 78, 196, 196), idleIcon.data,
                                                          idleIcon.size, hoverIcon.data, hoverIcon.size);
    mainSampleButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    mainSampleButton->setTooltip ("Main sample: click to choose an audio file, or drop one here");
    addAndMakeVisible (*mainSampleButton);
    // The loader decodes the file once, in the background, and hands the sound to the sample
    // store itself; the button draws the picture from the same decode. So the main-sample handler
    // has nothing left to do with the processor.
    mainSampleButton->setLoader (&processor.getSampleStore().getSampleLoader());
    mainSampleButton->onRefused = [this] (const juce::File& file) { refused (file, mainSampleButton->hasFile); };
    showMainSampleFromStoredData();

    for (int v = 0; v < numVariations; ++v)
    {
        boxes[(size_t) v] = std::make_unique<VariationBox> (processor, clipboard, v, captionFont, history);
        boxes[(size_t) v]->onRefused = [this] (const juce::File& file, bool kept) { refused (file, kept); };
        addAndMakeVisible (*boxes[(size_t) v]);
    }

    // Loads finish here too, to become steps of the history.
    processor.getSampleStore().getSampleLoader().addListener (this);

    for (int i = 0; i < numVariations; ++i)
    {
        auto& button = rackSelectorButtons[(size_t) i];
        button.setLookAndFeel (&rackSelectorLookAndFeel);
        button.setButtonText (juce::String (i + 1));
        button.setClickingTogglesState (false);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onClick = [this, i] { selectRack (i); };
        addAndMakeVisible (button);
    }

    for (int i = 0; i < numVariations; ++i)
    {
        rackPanels[(size_t) i] = std::make_unique<EffectRackPanel> (parameters, i, &history);
        addAndMakeVisible (*rackPanels[(size_t) i]);
    }

    selectRack (processor.getWindowSettings().getSelectedRack());

    rewindButton.onRewind = [this]
    {
        if (onRewind)
            onRewind();
    };
    addAndMakeVisible (rewindButton);

    velocitySliderLookAndFeel.setColour (juce::Slider::backgroundColourId, juce::Colour (EditorColours::disabledGrey));
    velocitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    velocitySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    velocitySlider.setLookAndFeel (&velocitySliderLookAndFeel);
    velocitySlider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    velocitySlider.setColour (juce::Slider::trackColourId, juce::Colours::white);
    velocitySlider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    velocitySlider.setTooltip ("Velocity: at 0 % every note plays at full level; at 100 % soft notes play "
                               "down to -40 dB");
    addAndMakeVisible (velocitySlider);
    velocityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameters, ParameterIDs::velocity, velocitySlider);

    velocityLabel.setFont (captionFont);
    velocityLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    velocityLabel.setJustificationType (juce::Justification::centredRight);
    velocityLabel.setBorderSize ({});
    velocityLabel.setEditable (true, false, false);
    velocityLabel.setMouseCursor (juce::MouseCursor::IBeamCursor);
    addAndMakeVisible (velocityLabel);
    auto format = [] (float value) { return formatGainReadout (value, " %"); };
    attachParameterReadout (parameters, ParameterIDs::velocity, velocitySlider, velocityLabel, "VELOCITY", format,
                            format, false, &history);

    showEffectsState();
}

DashboardPage::~DashboardPage()
{
    processor.getSampleStore().getSampleLoader().removeListener (this);

    // No button may point at the look-and-feel while that is being destroyed.
    for (auto& button : rackSelectorButtons)
        button.setLookAndFeel (nullptr);
    velocitySlider.setLookAndFeel (nullptr);
}

bool DashboardPage::effectsOn() const
{
    // The parameter itself, not the tree's raw value: the power button's attachment hears of a
    // change before the tree's copy is updated.
    auto* parameter = parameters.getParameter (ParameterIDs::effectsOn);
    return parameter != nullptr && parameter->convertFrom0to1 (parameter->getValue()) >= 0.5f;
}

void DashboardPage::showEffectsState()
{
    const bool on = effectsOn();
    const float alpha = on ? 1.0f : 0.5f;
    const auto pointer = on ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;

    // The power button's attachment reports the parameter while the page is still being built.
    for (auto& panel : rackPanels)
        if (panel != nullptr)
        {
            panel->setEnabled (on);
            panel->setAlpha (alpha);
        }

    for (auto& button : rackSelectorButtons)
    {
        button.setEnabled (on);
        button.setAlpha (alpha);
        button.setMouseCursor (pointer);
    }

    resetButton.setEnabled (on);
    resetButton.setAlpha (alpha);
    resetButton.setMouseCursor (pointer);
}

void DashboardPage::resetAllEffectsToDefaults()
{
    std::vector<ParameterChangeAction::Target> defaults;
    for (int sound = 0; sound < numVariations; ++sound)
        for (int kind = 0; kind < numEffectKinds; ++kind)
            for (auto which : { EffectParam::attribute, EffectParam::mix })
                if (auto* parameter = parameters.getParameter (ParameterIDs::effect (sound, (EffectKind) kind, which)))
                    defaults.push_back ({ parameter, parameter->getDefaultValue() });

    ParameterChangeAction::apply (&history, "Reset effects", defaults);
}

void DashboardPage::refused (const juce::File& file, bool kept)
{
    if (onRefused)
        onRefused (file, AudioFileDecoder::describe (AudioFileDecoder::whyRefused (file)), kept);
}

void DashboardPage::sampleLoadFinished (int target, const juce::File&, const PreparedSample* sample)
{
    // Called just before the loader installs the sound: what is there now is what the load replaces.
    if (sample == nullptr)
        return;

    juce::Component::SafePointer<DashboardPage> safe (this);

    if (target == SampleLoader::mainSampleTarget)
    {
        // Only a sound that replaces another can be undone: there is no main sample to go back to.
        auto before = MainSampleAction::Sound::capture (processor);
        if (before.isEmpty())
            return;

        history.beginNewTransaction ("Load main sample");
        history.perform (new MainSampleAction (processor, std::move (before),
                                               [safe]
                                               {
                                                   if (safe != nullptr)
                                                       safe->showMainSampleFromStoredData();
                                               }),
                         "Load main sample");
        return;
    }

    const int v = target / numSlots;
    if (! juce::isPositiveAndBelow (v, numVariations))
        return;

    takesBeforeLoad = VariationTakes::capture (processor, v);
}

void DashboardPage::sampleLoadInstalled (int target, const juce::File&)
{
    if (! takesBeforeLoad.has_value() || takesBeforeLoad->variation != target / numSlots)
        return;

    // The slots after the load share the installed audio: a step of the history copies no sound.
    auto before = std::move (*takesBeforeLoad);
    takesBeforeLoad.reset();
    auto after = VariationTakes::capture (processor, before.variation);

    juce::Component::SafePointer<DashboardPage> safe (this);
    history.beginNewTransaction ("Load take");
    history.perform (new VariationTakesAction (processor, std::move (before), std::move (after),
                                               [safe] (int variation)
                                               {
                                                   if (safe != nullptr)
                                                       safe->getVariationBox (variation).showSlotsFromState();
                                               }),
                     "Load take");
}

void DashboardPage::showMainSampleFromStoredData()
{
    redrawMainSampleFromStoredData();
    mainSampleButton->setFileName (processor.getSlots().getMainSampleFileName());
}

void DashboardPage::selectRack (int rack)
{
    if (! juce::isPositiveAndBelow (rack, numVariations))
        return;

    selectedRack = rack;
    processor.getWindowSettings().setSelectedRack (rack);

    for (int i = 0; i < numVariations; ++i)
    {
        const bool selected = i == selectedRack;
        rackPanels[(size_t) i]->setVisible (selected);
        rackSelectorButtons[(size_t) i].setColour (juce::TextButton::buttonColourId,
                                                   selected ? juce::Colour (EditorColours::highlightPurple)
                                                            : juce::Colours::transparentBlack);
    }

    repaint();
}

void DashboardPage::showPlayingVariation (int variation)
{
    playingVariation = variation;
    for (auto& box : boxes)
        box->setLit (box->getVariation() == variation);
}

void DashboardPage::stateRestored()
{
    // The slots show what the restored state holds, as they would in a window opened now.
    for (auto& box : boxes)
        box->showSlotsFromState();

    // A restore empties the main sample when the state holds none.
    if (processor.getSampleStore().getMainSampleOverview() == nullptr)
        mainSampleButton->clearPicture();
    showMainSampleFromStoredData();

    selectRack (processor.getWindowSettings().getSelectedRack());
}

void DashboardPage::redrawMainSampleFromStoredData()
{
    // The picture shows the main sample that plays, whatever the flags say, from the columns the
    // processor keeps for it: the window never reads the sound itself.
    if (const auto overview = processor.getSampleStore().getMainSampleOverview())
        mainSampleButton->showOverview (*overview);
}

DashboardPage::PaintedState DashboardPage::currentPaintedState() const
{
    PaintedState state;
    state.effectsOn = effectsOn();
    state.selectedRack = selectedRack;

    for (const auto& box : boxes)
    {
        const auto v = box->getVariation();
        if (box->isLit())
            state.litVariations |= 1u << v;
        state.slotsWithFiles |= box->loadedSlotBits() << (v * numSlots);
    }

    state.mainSampleHasFile = mainSampleButton->hasFile;
    state.mainSamplePicture = mainSampleButton->waveformImage.getPixelData(); // new picture, new pixels
    return state;
}

void DashboardPage::paint (juce::Graphics& g)
{
    g.setFont (captionFont);
    g.setColour (juce::Colours::white);
    g.drawText ("MAIN SAMPLE", 53, 92, 120, 17, juce::Justification::centredLeft, false);
    g.drawText ("VARIATIONS", 260, 92, 104, 17, juce::Justification::centredLeft, false);

    g.setColour (effectsOn() ? juce::Colours::white : juce::Colour (EditorColours::disabledGrey));
    g.drawText ("EFFECTS", 71, 300, 120, 17, juce::Justification::left, false);
}

void DashboardPage::resized()
{
    for (auto& box : boxes)
        box->setOutlineOrigin (boxOrigins[box->getVariation()]);

    for (int i = 0; i < numVariations; ++i)
    {
        rackSelectorButtons[(size_t) i].setBounds (237 + 41 * i, 302, 38, 17);
        rackPanels[(size_t) i]->setBounds (0, 315, getWidth(), getHeight() - 315);
    }

    effectsOnButton.setBounds (52, 302, 13, 13);
    resetButton.setBounds (731, 301, 13, 13);
    rewindButton.setBounds (721, 94, 24, 13);

    // On the variations' caption row, between the caption and the rewind button.
    velocityLabel.setBounds (474, 92, 116, 17);
    velocitySlider.setBounds (598, 93, 108, 15);
}

} // namespace marvoli::editor
