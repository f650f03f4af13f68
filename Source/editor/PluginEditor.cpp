#include "PluginEditor.h"

#include "EmbeddedResources.h"
#include "ParameterReadout.h"
#include "PluginProcessor.h"
#include "state/StateIds.h"

using namespace marvoli;

namespace
{
const juce::Colour white { juce::Colours::white };

// The gain captions use a bigger cut of the same face, made once for the life of the plug-in.
juce::Typeface::Ptr regularBigTypeface()
{
    return EmbeddedResources::sharedDmSansTypeface();
}

// One picture serves every button state, scaled with the button and keeping its proportions.
void setSingleImage (juce::ImageButton& button, const juce::Image& image)
{
    button.setImages (false, true, true, image, 1.0f, juce::Colours::transparentBlack, image, 1.0f,
                      juce::Colours::transparentBlack, image, 1.0f, juce::Colours::transparentBlack, 0.0f);
}

// Halving steps keep the downscaled picture smooth (each step averages 2 × 2 pixels),
// where one large bilinear step would skip most source pixels.
juce::Image scaleSmoothly (juce::Image source, int width, int height)
{
    while (source.getWidth() >= width * 2 && source.getHeight() >= height * 2)
        source =
            source.rescaled (source.getWidth() / 2, source.getHeight() / 2, juce::Graphics::mediumResamplingQuality);

    if (source.getWidth() != width || source.getHeight() != height)
        source = source.rescaled (width, height, juce::Graphics::highResamplingQuality);

    return source;
}
} // namespace

TarnikAudioProcessorEditor::TarnikAudioProcessorEditor (TarnikAudioProcessor& p)
    : AudioProcessorEditor (p),
      parameters (p.parameters),
      processor (p),
      variationOrigins { { 260, 119 }, { 384, 119 }, { 508, 119 }, { 633, 119 },
                         { 260, 192 }, { 384, 192 }, { 508, 192 }, { 633, 192 } }
{
    initializeControls();
    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    // The background covers every pixel, so nothing behind the editor needs painting.
    setOpaque (EmbeddedResources::image (EmbeddedResources::dashboardBackground).isValid());

    repaintTimer = std::make_unique<RepaintTimer> (*this);
    // The lit step and variation follow the notes from here: the audio thread never posts.
    repaintTimer->onTick = [this] { processor.deliverPlaybackNews(); };
    repaintTimer->startTimer (RepaintTimer::periodMs);
}

TarnikAudioProcessorEditor::~TarnikAudioProcessorEditor()
{
    if (repaintTimer != nullptr)
        repaintTimer->stopTimer();

    // A variation menu still open goes with its window.
    if (variationMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    // No component may point at a look-and-feel while that is being destroyed.
    for (auto* slider : { &inputSlider, &mixSlider, &outputSlider })
        slider->setLookAndFeel (nullptr);
    for (auto* label : { &inputLabel, &mixLabel, &outputLabel })
        label->setLookAndFeel (nullptr);
    for (auto& button : chainSelectorButtons)
        button.setLookAndFeel (nullptr);
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

bool TarnikAudioProcessorEditor::effectsOn() const
{
    // The parameter itself, not the tree's raw value: the power button's attachment hears of a
    // change before the tree's copy is updated.
    auto* parameter = parameters.getParameter (ParameterIDs::effectsOn);
    return parameter != nullptr && parameter->convertFrom0to1 (parameter->getValue()) >= 0.5f;
}

//==============================================================================
void TarnikAudioProcessorEditor::initializeControls()
{
    if (controlsInitialized)
        return;

    // Any page number other than 0 shows the SEQUENCER page, and a switch leads back to 0.
    const auto& state = parameters.state;
    currentPage = state.hasProperty (StateIds::uiPageNum) && (int) state.getProperty (StateIds::uiPageNum) != 0 ? 1 : 0;

    effectsOnButton = std::make_unique<juce::ImageButton> ("effectsOnButton");
    effectsOnButton->setClickingTogglesState (true);
    effectsOnButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSingleImage (*effectsOnButton, EmbeddedResources::image (EmbeddedResources::powerIcon));
    effectsOnButton->onClick = [this]
    {
        effectsOnButton->setAlpha (effectsOnButton->getToggleState() ? 1.0f : 0.5f);
        updateEffectsUIState();
    };
    effectsOnButton->setToggleState (effectsOn(), juce::dontSendNotification);
    effectsOnButton->setAlpha (effectsOn() ? 1.0f : 0.5f);
    effectsOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        parameters, ParameterIDs::effectsOn, *effectsOnButton);
    addAndMakeVisible (*effectsOnButton);

    resetButton = std::make_unique<juce::ImageButton> ("resetButton");
    setSingleImage (*resetButton, EmbeddedResources::image (EmbeddedResources::resetIcon));
    resetButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    resetButton->onClick = [this] { resetAllEffectChainsToDefaults(); };
    addAndMakeVisible (*resetButton);

    editorFont =
        juce::Font (EmbeddedResources::createDmSansTypeface()).withHeight (16.0f).withExtraKerningFactor (0.1f);

    const auto idleIcon = EmbeddedResources::get (EmbeddedResources::importIconGrey);
    const auto hoverIcon = EmbeddedResources::get (EmbeddedResources::importIconWhite);

    mainSampleButton = std::make_unique<AudioFileButton> (juce::Rectangle<int> (33, 78, 196, 196), idleIcon.data,
                                                          idleIcon.size, hoverIcon.data, hoverIcon.size);
    mainSampleButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (*mainSampleButton);
    // The loader decodes the file once, in the background, and hands the sound to the sample
    // store itself; the button draws the picture from the same decode. So the main-sample handler
    // has nothing left to do with the processor.
    mainSampleButton->setLoader (&processor.getSampleLoader());
    redrawMainSampleFromStoredData();

    for (int v = 0; v < 8; ++v)
    {
        burgerButtons[v] = std::make_unique<BurgerButton>();
        burgerButtons[v]->onMenuClick = [this, v] { showVariationMenu (v); };
        addAndMakeVisible (*burgerButtons[v]);

        auto& label = variationNumberLabels[v];
        label.setText (juce::String (v + 1), juce::dontSendNotification);
        label.setFont (editorFont);
        label.setColour (juce::Label::textColourId, white);
        label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }

    for (int v = 0; v < 8; ++v)
    {
        const auto origin = variationOrigins[v];
        for (int k = 0; k < 3; ++k)
        {
            auto& slot = slotButtons[v][k];
            slot = std::make_unique<VariationFileButton> (
                juce::Rectangle<int> (origin.x + 9 + 34 * k, origin.y + 28, 60, 96), idleIcon.data, idleIcon.size,
                hoverIcon.data, hoverIcon.size, parameters, ParameterIDs::slotVolume (v, k));
            slot->setLoader (&processor.getSampleLoader(), SampleLoader::slotTarget (v, k));
            slot->onFileLoaded = [this, v, k] (const juce::File&) { slotLoaded (v, k); };
            addAndMakeVisible (*slot);

            if (slotHasFile (v, k))
                slot->markLoaded();
        }
        refreshSlotVisibility (v);
    }

    for (auto& row : slotButtons)
        for (auto& slot : row)
            slot->volumeSlider.setVisible (slot->hasFile);

    setupChainSelectorButtons();

    for (int i = 0; i < 8; ++i)
    {
        effectChains[i] = std::make_unique<EffectChain> (parameters, i);
        addAndMakeVisible (*effectChains[i]);
    }

    refreshChainSelection();

    sequencerPanel = std::make_unique<Sequencer> (parameters);
    addChildComponent (*sequencerPanel);
    // The grid's row switches reach the pattern the processor plays.
    sequencerPanel->onRowEnabledChanged = [this] (int row, bool enabled)
    { processor.getSequencer().setRowEnabled (row, enabled); };

    pageSwitchButton = std::make_unique<PageSwitchButton> ("SEQUENCER", 1,
                                                           editorFont.withHeight (15.0f).withExtraKerningFactor (0.2f));
    pageSwitchButton->setCaption (currentPage == 1 ? "DASHBOARD" : "SEQUENCER");
    pageSwitchButton->setTargetPage (currentPage == 1 ? 0 : 1);
    pageSwitchButton->onSwitch = [this] { switchPage(); };
    addAndMakeVisible (*pageSwitchButton);

    dashboardRewindButton = std::make_unique<RewindButton>();
    sequencerRewindButton = std::make_unique<RewindButton>();
    for (auto* rewind : { dashboardRewindButton.get(), sequencerRewindButton.get() })
    {
        rewind->onRewind = [this] { handleRewindClick(); };
        addAndMakeVisible (*rewind);
    }

    const auto gainCaptionFont = juce::Font (regularBigTypeface()).withHeight (17.0f).withExtraKerningFactor (0.1f);

    horizontalSliderLookAndFeel = std::make_unique<HorizontalSliderLookAndFeel>();
    horizontalSliderLookAndFeel->setColour (juce::Slider::thumbColourId, white);
    horizontalSliderLookAndFeel->setColour (juce::Slider::backgroundColourId, juce::Colour (disabledGrey));
    horizontalSliderLookAndFeel->setColour (juce::Slider::trackColourId, juce::Colour (disabledGrey));

    setUpGain (inputSlider, inputLabel, inputAttachment, ParameterIDs::input, "IN", " dB", gainCaptionFont);
    setUpGain (mixSlider, mixLabel, mixAttachment, ParameterIDs::mix, "MIX", " %", gainCaptionFont);
    setUpGain (outputSlider, outputLabel, outputAttachment, ParameterIDs::output, "OUT", " dB", gainCaptionFont);

    updateEffectsUIState();
    controlsInitialized = true;
}

void TarnikAudioProcessorEditor::setUpGain (
    juce::Slider& slider, juce::Label& label,
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment, const juce::String& parameterID,
    const juce::String& caption, const juce::String& unit, const juce::Font& captionFont)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (horizontalSliderLookAndFeel.get());
    slider.setColour (juce::Slider::thumbColourId, white);
    slider.setColour (juce::Slider::trackColourId, white);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (slider);
    attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterID, slider);

    label.setFont (captionFont);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true, false, false);
    addAndMakeVisible (label);

    auto format = [unit] (float value) { return formatGainText (value, unit); };
    attachParameterReadout (parameters, parameterID, slider, label, caption, format, format);
}

juce::String TarnikAudioProcessorEditor::formatGainText (float value, const juce::String& unit)
{
    if (unit == " dB" && std::abs (value) < 0.005f)
        return "0 dB";

    return juce::String (value, 2) + unit;
}

void TarnikAudioProcessorEditor::setupChainSelectorButtons()
{
    chainSelectorLookAndFeel = std::make_unique<ChainSelectorLookAndFeel>();

    for (auto& button : chainSelectorButtons)
    {
        button.setLookAndFeel (chainSelectorLookAndFeel.get());
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (highlightPurple));
    }

    for (int i = 0; i < 8; ++i)
    {
        auto& button = chainSelectorButtons[i];
        addAndMakeVisible (button);
        button.setButtonText (juce::String (i + 1));
        button.setClickingTogglesState (false);
        button.setColour (juce::TextButton::textColourOffId, white);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button.onClick = [this, i] { selectChain (i); };
    }
}

void TarnikAudioProcessorEditor::selectChain (int chain)
{
    selectedChain = chain;
    refreshChainSelection();
    repaint();
}

void TarnikAudioProcessorEditor::refreshChainSelection()
{
    for (int j = 0; j < 8; ++j)
    {
        const bool selected = j == selectedChain;
        if (effectChains[j] != nullptr)
            effectChains[j]->setVisible (selected);

        chainSelectorButtons[j].setColour (juce::TextButton::textColourOffId, white);
        chainSelectorButtons[j].setColour (juce::TextButton::buttonColourId,
                                           selected ? juce::Colour (highlightPurple) : juce::Colours::transparentBlack);
    }
}

void TarnikAudioProcessorEditor::slotLoaded (int v, int k)
{
    // The sample loader has handed the sound to the processor; the window follows.
    slotButtons[v][k]->markLoaded();
    refreshSlotVisibility (v);
}

bool TarnikAudioProcessorEditor::slotHasFile (int v, int k) const
{
    return parameters.state.getProperty (StateIds::slotKeys (v, k).filePath).toString().isNotEmpty();
}

void TarnikAudioProcessorEditor::refreshSlotVisibility (int v)
{
    if (! juce::isPositiveAndBelow (v, 8) || slotButtons[v][2] == nullptr)
        return;

    // A slot shows only once every slot before it holds a file.
    const auto& slots = slotButtons[v];
    slots[0]->setVisible (true);
    slots[1]->setVisible (slots[0]->hasFile);
    slots[2]->setVisible (slots[0]->hasFile && slots[1]->hasFile);
}

void TarnikAudioProcessorEditor::updateEffectsUIState()
{
    const bool on = effectsOn();
    const float alpha = on ? 1.0f : 0.5f;
    const auto pointer = on ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;

    for (auto& chain : effectChains)
        if (chain != nullptr)
        {
            chain->setEnabled (on);
            chain->setAlpha (alpha);
        }

    for (auto& button : chainSelectorButtons)
    {
        button.setEnabled (on);
        button.setAlpha (alpha);
        button.setMouseCursor (pointer);
    }

    if (resetButton != nullptr)
    {
        resetButton->setEnabled (on);
        resetButton->setAlpha (alpha);
        resetButton->setMouseCursor (pointer);
    }
}

void TarnikAudioProcessorEditor::resetAllEffectChainsToDefaults()
{
    for (int sound = 0; sound < numVariations; ++sound)
        for (int kind = 0; kind < numEffectKinds; ++kind)
            for (auto which : { EffectParam::attribute, EffectParam::mix })
                if (auto* parameter = parameters.getParameter (ParameterIDs::effect (sound, (EffectKind) kind, which)))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void TarnikAudioProcessorEditor::switchPage()
{
    const bool toSequencer = currentPage == 0;
    currentPage = toSequencer ? 1 : 0;
    parameters.state.setProperty (StateIds::uiPageNum, currentPage, nullptr);

    pageSwitchButton->setCaption (toSequencer ? "DASHBOARD" : "SEQUENCER");
    pageSwitchButton->setTargetPage (toSequencer ? 0 : 1);
    pageSwitchButton->setBounds (toSequencer ? 31 : 643, 22, 124, 17);
    repaint();
}

void TarnikAudioProcessorEditor::handleRewindClick()
{
    processor.rewindPlayback();

    setStepLit (lastLitStep, false);
    setStepLit (sequencerPanel->currentStep, false);
    sequencerPanel->currentStep = -1;
    lastLitStep = lastLitVariation = -1;

    std::fill (std::begin (variationLit), std::end (variationLit), false);
    repaint();
}

void TarnikAudioProcessorEditor::showPlaybackPosition (int step, int variation)
{
    setStepLit (lastLitStep, false);
    if (juce::isPositiveAndBelow (lastLitVariation, numVariations))
        variationLit[lastLitVariation] = false;

    setStepLit (step, true);
    if (juce::isPositiveAndBelow (variation, numVariations))
        variationLit[variation] = true;

    lastLitStep = step;
    lastLitVariation = variation;
    repaint();
}

void TarnikAudioProcessorEditor::setStepLit (int step, bool lit)
{
    auto& steps = sequencerPanel->steps;
    if (! juce::isPositiveAndBelow (step, steps.size()))
        return;

    steps[step]->isCurrent = lit;
    steps[step]->repaint();
}

void TarnikAudioProcessorEditor::stateRestored()
{
    sequencerPanel->followPattern();

    // The slots show what the restored state holds, as they would in a window opened now.
    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
        {
            if (auto& slot = slotButtons[v][k]; slot != nullptr)
            {
                if (slotHasFile (v, k))
                    slot->markLoaded();
                else
                    slot->markEmpty();
            }
        }
        refreshSlotVisibility (v);
    }

    // A restore empties the main sample when the state holds none.
    if (processor.getMainSampleData().isEmpty())
        mainSampleButton->clearPicture();
    else
        redrawMainSampleFromStoredData();
}

void TarnikAudioProcessorEditor::redrawMainSampleFromStoredData()
{
    // The picture shows the main sample that plays: the stored audio, whatever the flags say.
    const auto& state = parameters.state;
    const auto& stored = processor.getMainSampleData();

    if (mainSampleButton != nullptr && stored.getSize() > 0)
        mainSampleButton->loadFromBinary (stored, state.getProperty (StateIds::mainSampleNumCh, 0),
                                          state.getProperty (StateIds::mainSampleNumSamples, 0));
}

//==============================================================================
void TarnikAudioProcessorEditor::drawBackground (juce::Graphics& g)
{
    const int page = currentPage == 1 ? 1 : 0;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pixelWidth = juce::jmax (1, juce::roundToInt ((float) getWidth() * scale));
    const int pixelHeight = juce::jmax (1, juce::roundToInt ((float) getHeight() * scale));

    auto& cache = backgroundCache;
    if (cache.page != page || cache.pixelWidth != pixelWidth || cache.pixelHeight != pixelHeight)
    {
        const auto source = EmbeddedResources::image (page == 1 ? EmbeddedResources::sequencerBackground
                                                                : EmbeddedResources::dashboardBackground);
        // The pictures are opaque; kept as RGB they are copied, not blended, onto the window.
        cache.image = source.isValid()
                          ? scaleSmoothly (source, pixelWidth, pixelHeight).convertedToFormat (juce::Image::RGB)
                          : juce::Image();
        cache.page = page;
        cache.pixelWidth = pixelWidth;
        cache.pixelHeight = pixelHeight;
    }

    if (! cache.image.isValid())
        return;

    // At the display's own pixel scale this is a plain copy of the cached pixels.
    g.drawImageTransformed (cache.image, juce::AffineTransform::scale ((float) getWidth() / (float) pixelWidth,
                                                                       (float) getHeight() / (float) pixelHeight));
}

TarnikAudioProcessorEditor::PaintedState TarnikAudioProcessorEditor::currentPaintedState() const
{
    PaintedState state;
    state.page = currentPage;
    state.effectsOn = effectsOn();
    state.selectedChain = selectedChain;

    for (int v = 0; v < 8; ++v)
    {
        if (variationLit[v])
            state.litVariations |= 1u << v;

        for (int k = 0; k < 3; ++k)
            if (slotButtons[v][k] != nullptr && slotButtons[v][k]->hasFile)
                state.slotsWithFiles |= 1u << (v * 3 + k);
    }

    if (mainSampleButton != nullptr)
    {
        state.mainSampleHasFile = mainSampleButton->hasFile;
        state.mainSamplePicture = mainSampleButton->waveformImage.getPixelData(); // new picture, new pixels
    }

    return state;
}

bool TarnikAudioProcessorEditor::needsRepaint() const
{
    return ! lastFullPaint.has_value() || *lastFullPaint != currentPaintedState();
}

void TarnikAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawBackground (g);

    if (! controlsInitialized)
        return;

    // A paint clipped to a child's area leaves the rest of the window as it was, so only a
    // paint of the whole window counts as showing the current state.
    if (g.getClipBounds().contains (getLocalBounds()))
        lastFullPaint = currentPaintedState();

    if (currentPage == 1)
        paintSequencerPage (g);
    else
        paintDashboard (g);

    dashboardRewindButton->setVisible (currentPage == 0);
    sequencerRewindButton->setVisible (currentPage == 1);
}

void TarnikAudioProcessorEditor::paintDashboard (juce::Graphics& g)
{
    // The slots are shown by the visibility rule below and nowhere else: showing all three first
    // and hiding some again would repaint them, and so the window, on every paint.
    mainSampleButton->setVisible (true);
    refreshChainSelection();
    sequencerPanel->setVisible (false);
    for (auto& button : chainSelectorButtons)
        button.setVisible (true);

    g.setFont (editorFont);
    g.setColour (white);
    g.drawText ("MAIN SAMPLE", 53, 92, 120, 17, juce::Justification::centredLeft, false);
    g.drawText ("VARIATIONS", 260, 92, 104, 17, juce::Justification::centredLeft, false);

    g.setColour (effectsOn() ? white : juce::Colour (disabledGrey));
    g.drawText ("EFFECTS", 71, 300, 120, 17, juce::Justification::left, false);

    effectsOnButton->setVisible (true);
    resetButton->setVisible (true);
    for (auto& label : variationNumberLabels)
        label.setVisible (true);

    g.setColour (white);
    g.setFont (editorFont);

    for (int v = 0; v < 8; ++v)
    {
        const auto box =
            juce::Rectangle<int> (variationOrigins[v].x, variationOrigins[v].y, variationBoxWidth, variationBoxHeight)
                .toFloat();

        if (variationLit[v])
        {
            g.setColour (juce::Colour (highlightPurple));
            g.fillRoundedRectangle (box, 2.0f);
        }

        burgerButtons[v]->setVisible (true);
        refreshSlotVisibility (v);

        g.setColour (white);
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
    }
}

void TarnikAudioProcessorEditor::paintSequencerPage (juce::Graphics& g)
{
    mainSampleButton->setVisible (false);
    for (int v = 0; v < 8; ++v)
    {
        burgerButtons[v]->setVisible (false);
        for (auto& slot : slotButtons[v])
            slot->setVisible (false);
    }
    for (auto& chain : effectChains)
        chain->setVisible (false);
    for (auto& button : chainSelectorButtons)
        button.setVisible (false);
    effectsOnButton->setVisible (false);
    resetButton->setVisible (false);
    for (auto& label : variationNumberLabels)
        label.setVisible (false);
    sequencerPanel->setVisible (true);

    g.setFont (editorFont);
    g.setColour (white);
    g.drawText ("SEQUENCER", 52, 99, 104, 17, juce::Justification::centredLeft, false);
}

void TarnikAudioProcessorEditor::resized()
{
    if (! controlsInitialized)
        return;

    inputSlider.setBounds (16, 455, 178, 15);
    inputLabel.setBounds (56, 473, 100, 20);
    mixSlider.setBounds (311, 455, 178, 15);
    mixLabel.setBounds (350, 473, 100, 20);
    outputSlider.setBounds (605, 455, 178, 15);
    outputLabel.setBounds (645, 473, 100, 20);

    pageSwitchButton->setBounds (currentPage == 1 ? 31 : 643, 22, 124, 17);

    for (int v = 0; v < 8; ++v)
    {
        const auto [x, y] = std::pair (variationOrigins[v].x, variationOrigins[v].y);
        variationNumberLabels[v].setBounds (x + 2, y + 4, 18, 15);
        burgerButtons[v]->setBounds (x + 98, y + 8, 10, 10);

        for (int k = 0; k < 3; ++k)
            slotButtons[v][k]->setBounds (x - 7 + 34 * k, y + 8, 60, 48);
    }

    for (int i = 0; i < 8; ++i)
    {
        chainSelectorButtons[i].setBounds (237 + 41 * i, 302, 38, 17);
        effectChains[i]->setBounds (0, 315, getWidth(), getHeight() - 315);
    }

    sequencerPanel->setBounds (0, 0, 800, 500);
    effectsOnButton->setBounds (52, 302, 13, 13);
    dashboardRewindButton->setBounds (721, 94, 24, 13);
    sequencerRewindButton->setBounds (724, 101, 24, 13);
    resetButton->setBounds (731, 301, 13, 13);

    redrawMainSampleFromStoredData();
}
