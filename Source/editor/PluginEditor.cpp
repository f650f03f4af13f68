#include "PluginEditor.h"

#include "EditorColours.h"
#include "EmbeddedResources.h"
#include "ParameterReadout.h"
#include "PluginProcessor.h"
#include "state/StateIds.h"

using namespace marvoli;

namespace
{
constexpr int editorWidth = 800, editorHeight = 500;

/** "0 dB" near zero, otherwise two decimals and the unit ("-6.00 dB", "50.00 %"). */
juce::String formatGainText (float value, const juce::String& unit)
{
    if (unit == " dB" && std::abs (value) < 0.005f)
        return "0 dB";

    return juce::String (value, 2) + unit;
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

// Any page number other than 0 shows the SEQUENCER page, and a switch leads back to 0.
int storedPage (const juce::ValueTree& state)
{
    return state.hasProperty (StateIds::uiPageNum) && (int) state.getProperty (StateIds::uiPageNum) != 0 ? 1 : 0;
}
} // namespace

TarnikAudioProcessorEditor::TarnikAudioProcessorEditor (TarnikAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      parameters (p.parameters),
      captionFont (
          juce::Font (EmbeddedResources::createDmSansTypeface()).withHeight (16.0f).withExtraKerningFactor (0.1f)),
      dashboard (p, captionFont),
      sequencerPage (p, captionFont),
      pageSwitchButton ("SEQUENCER", 1, captionFont.withHeight (15.0f).withExtraKerningFactor (0.2f)),
      repaintTimer (*this, [this] { return needsRepaint(); })
{
    addChildComponent (dashboard);
    addChildComponent (sequencerPage);
    dashboard.onRewind = sequencerPage.onRewind = [this] { rewind(); };

    pageSwitchButton.onSwitch = [this] { switchPage(); };
    addAndMakeVisible (pageSwitchButton);

    gainSliderLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    gainSliderLookAndFeel.setColour (juce::Slider::backgroundColourId, juce::Colour (EditorColours::disabledGrey));
    gainSliderLookAndFeel.setColour (juce::Slider::trackColourId, juce::Colour (EditorColours::disabledGrey));

    // The gain captions use a bigger cut of the same face, made once for the life of the plug-in.
    const auto gainCaptionFont =
        juce::Font (EmbeddedResources::sharedDmSansTypeface()).withHeight (17.0f).withExtraKerningFactor (0.1f);
    setUpGain (gains[inputGain], ParameterIDs::input, "IN", " dB", gainCaptionFont);
    setUpGain (gains[mixGain], ParameterIDs::mix, "MIX", " %", gainCaptionFont);
    setUpGain (gains[outputGain], ParameterIDs::output, "OUT", " dB", gainCaptionFont);

    showPage (storedPage (parameters.state));

    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    // The background covers every pixel, so nothing behind the editor needs painting.
    setOpaque (EmbeddedResources::image (EmbeddedResources::dashboardBackground).isValid());

    // The lit step and variation follow the notes from here: the audio thread never posts.
    repaintTimer.onTick = [this] { processor.deliverPlaybackNews(); };
    repaintTimer.startTimer (RepaintTimer::periodMs);
}

TarnikAudioProcessorEditor::~TarnikAudioProcessorEditor()
{
    repaintTimer.stopTimer();

    // No slider may point at the look-and-feel while that is being destroyed.
    for (auto& gain : gains)
        gain.slider.setLookAndFeel (nullptr);
}

void TarnikAudioProcessorEditor::setUpGain (GainControl& gain, const juce::String& parameterID,
                                            const juce::String& caption, const juce::String& unit,
                                            const juce::Font& gainCaptionFont)
{
    auto& slider = gain.slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (&gainSliderLookAndFeel);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::white);
    slider.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (slider);
    gain.attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterID, slider);

    auto& label = gain.label;
    label.setFont (gainCaptionFont);
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true, false, false);
    addAndMakeVisible (label);

    auto format = [unit] (float value) { return formatGainText (value, unit); };
    attachParameterReadout (parameters, parameterID, slider, label, caption, format, format);
}

//==============================================================================
void TarnikAudioProcessorEditor::showPage (int page)
{
    currentPage = page;
    dashboard.setVisible (page == 0);
    sequencerPage.setVisible (page == 1);

    // The button leads to the other page, from the corner where it does not cover that page's captions.
    pageSwitchButton.setCaption (page == 1 ? "DASHBOARD" : "SEQUENCER");
    pageSwitchButton.setTargetPage (page == 1 ? 0 : 1);
    pageSwitchButton.setBounds (page == 1 ? 31 : 643, 22, 124, 17);
}

void TarnikAudioProcessorEditor::switchPage()
{
    showPage (currentPage == 0 ? 1 : 0);
    parameters.state.setProperty (StateIds::uiPageNum, currentPage, nullptr);
    repaint();
}

void TarnikAudioProcessorEditor::rewind()
{
    processor.rewindPlayback();
    sequencerPage.clearPlayingStep();
    dashboard.showPlayingVariation (-1);
    repaint();
}

void TarnikAudioProcessorEditor::showPlaybackPosition (int step, int variation)
{
    sequencerPage.showPlayingStep (step);
    dashboard.showPlayingVariation (variation);
    repaint();
}

void TarnikAudioProcessorEditor::stateRestored()
{
    sequencerPage.followPattern();
    dashboard.stateRestored();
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
    return { currentPage, dashboard.currentPaintedState() };
}

bool TarnikAudioProcessorEditor::needsRepaint() const
{
    return ! lastFullPaint.has_value() || *lastFullPaint != currentPaintedState();
}

void TarnikAudioProcessorEditor::paint (juce::Graphics& g)
{
    drawBackground (g);

    // A paint clipped to a child's area leaves the rest of the window as it was, so only a
    // paint of the whole window counts as showing the current state.
    if (g.getClipBounds().contains (getLocalBounds()))
        lastFullPaint = currentPaintedState();
}

void TarnikAudioProcessorEditor::resized()
{
    dashboard.setBounds (getLocalBounds());
    sequencerPage.setBounds (getLocalBounds());

    const int sliderX[] { 16, 311, 605 }, labelX[] { 56, 350, 645 };
    for (size_t i = 0; i < gains.size(); ++i)
    {
        gains[i].slider.setBounds (sliderX[i], 455, 178, 15);
        gains[i].label.setBounds (labelX[i], 473, 100, 20);
    }
}
