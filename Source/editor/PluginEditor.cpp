#include "PluginEditor.h"

#include "EditorColours.h"
#include "EmbeddedResources.h"
#include "ParameterReadout.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <iostream>

using namespace marvoli;
using namespace marvoli::editor;

namespace
{
constexpr int editorWidth = 800, editorHeight = 500;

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

// A zoom the window does not offer shows at 100 %.
int storedZoom (const WindowSettings& settings)
{
    const int percent = settings.getZoomPercent();
    return std::find (ZoomButton::steps.begin(), ZoomButton::steps.end(), percent) != ZoomButton::steps.end() ? percent
                                                                                                              : 100;
}
} // namespace

TarnikAudioProcessorEditor::TarnikAudioProcessorEditor (TarnikAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      parameters (p.parameters),
      captionFont (
          juce::Font (EmbeddedResources::createDmSansTypeface()).withHeight (16.0f).withExtraKerningFactor (0.1f)),
      dashboard (p, captionFont, history),
      sequencerPage (p, captionFont, history),
      pageSwitchButton ("SEQUENCER", 1, captionFont.withHeight (15.0f).withExtraKerningFactor (0.2f)),
      zoomButton (captionFont.withHeight (13.0f).withExtraKerningFactor (0.05f)),
      notice (captionFont.withHeight (14.0f).withExtraKerningFactor (0.0f)),
      repaintTimer (*this, [this] { return needsRepaint(); })
{
    addChildComponent (dashboard);
    addChildComponent (sequencerPage);
    dashboard.onRewind = sequencerPage.onRewind = [this] { rewind(); };
    dashboard.onRefused = [this] (const juce::File& file, const juce::String& reason, bool kept)
    { showNotice (file.getFileName() + ": " + reason + (kept ? ". The sound that was there stays." : ".")); };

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

    zoomButton.onChoose = [this] (int percent) { setZoomPercent (percent); };
    zoomButton.isOffered = [this] (int percent) { return zoomFits (percent); };
    addAndMakeVisible (zoomButton);
    addChildComponent (notice);

    showPage (processor.getWindowSettings().getPage());

    // Ctrl+Z and Ctrl+Shift+Z reach the window from any of its parts that take no keys themselves.
    setWantsKeyboardFocus (true);

    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    // The window keeps its 800 × 500 layout and is drawn larger as a whole: by the host's scale
    // (which hosts set through setScaleFactor) and the user's zoom. The Standalone app draws all of
    // itself, this window with it, at the desktop's scale.
    followStoredZoom();

    // The background covers every pixel, so nothing behind the editor needs painting.
    setOpaque (EmbeddedResources::get (EmbeddedResources::dashboardBackground).data != nullptr);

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

    auto format = [unit] (float value) { return formatGainReadout (value, unit); };
    attachParameterReadout (parameters, parameterID, slider, label, caption, format, format, false, &history);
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

    // The zoom stays where it is on both pages, between the title and the page button's corner
    // on the right, so that two clicks at one place never choose a zoom twice.
    zoomButton.setBounds (566, 22, 60, 17);
    zoomButton.setJustification (juce::Justification::centredRight);
}

void TarnikAudioProcessorEditor::switchPage()
{
    showPage (currentPage == 0 ? 1 : 0);
    processor.getWindowSettings().setPage (currentPage);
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
    // The steps recorded so far were made on sounds and values the restore replaced.
    history.clearUndoHistory();

    // The window shows the restored project as it was saved: its page and its zoom (the Standalone
    // app opens its project after the window is on screen).
    showPage (processor.getWindowSettings().getPage());
    followStoredZoom();

    sequencerPage.followPattern();
    dashboard.stateRestored();
    repaint();
}

bool TarnikAudioProcessorEditor::undo()
{
    return history.undo();
}

bool TarnikAudioProcessorEditor::redo()
{
    return history.redo();
}

bool TarnikAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const bool z = code == 'Z' || code == 'z', y = code == 'Y' || code == 'y';

    if (z && ! mods.isShiftDown())
    {
        undo();
        return true;
    }

    if ((z && mods.isShiftDown()) || (y && ! mods.isShiftDown()))
    {
        redo();
        return true;
    }

    return false;
}

void TarnikAudioProcessorEditor::parentHierarchyChanged()
{
    // Now in a window on a screen: the stored zoom may not fit there.
    if (isShowing())
        followStoredZoom();

    // Keys go to the window from the moment it is on screen, before anything is clicked.
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

void TarnikAudioProcessorEditor::setScaleFactor (float newScale)
{
    if (! (newScale > 0.0f) || ! std::isfinite (newScale))
        return;

    hostScale = newScale;
    followStoredZoom();
}

void TarnikAudioProcessorEditor::setZoomPercent (int percent)
{
    if (std::find (ZoomButton::steps.begin(), ZoomButton::steps.end(), percent) == ZoomButton::steps.end())
        return;

    processor.getWindowSettings().setZoomPercent (percent);
    followStoredZoom();
}

void TarnikAudioProcessorEditor::followStoredZoom()
{
    const int stored = storedZoom (processor.getWindowSettings());
    int shown = ZoomButton::steps.front();
    for (const auto step : ZoomButton::steps)
        if (step <= stored && zoomFits (step))
            shown = step;
    zoomPercent = shown;
    zoomButton.setPercent (shown);
    applyScale();
}

bool TarnikAudioProcessorEditor::zoomFits (int percent) const
{
    const auto* window = getTopLevelComponent();
    if (window == this || ! window->isOnDesktop())
        return true;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    if (display == nullptr)
        return true;

    // What the window adds around the editor (a title bar, a keyboard, borders) stays as it is.
    const auto drawn = getScreenBounds();
    const double scale = hostScale * percent / 100.0;
    const int width = window->getWidth() - drawn.getWidth() + juce::roundToInt (editorWidth * scale);
    const int height = window->getHeight() - drawn.getHeight() + juce::roundToInt (editorHeight * scale);
    return width <= display->userArea.getWidth() && height <= display->userArea.getHeight();
}

void TarnikAudioProcessorEditor::applyScale()
{
    // The framework's own scaling: a transform of the whole window, which the plug-in wrappers and
    // the Standalone app follow when they size their windows.
    AudioProcessorEditor::setScaleFactor (hostScale * (float) zoomPercent / 100.0f);
}

void TarnikAudioProcessorEditor::showNotice (const juce::String& message)
{
    notice.show (message);

    // The Standalone app also says it where it was started.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        std::cerr << "Marvoli: " << message << std::endl;
}

//==============================================================================
void TarnikAudioProcessorEditor::drawBackground (juce::Graphics& g)
{
    const int page = currentPage == 1 ? 1 : 0;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pixelWidth = juce::jmax (1, juce::roundToInt ((float) getWidth() * scale));
    const int pixelHeight = juce::jmax (1, juce::roundToInt ((float) getHeight() * scale));

    auto& cache = backgroundCaches[page];
    if (cache.page != page || cache.pixelWidth != pixelWidth || cache.pixelHeight != pixelHeight)
    {
        // The pictures are drawn for the largest scale (a 2x display at 200 %): decoded here only to
        // be scaled, and let go at once rather than kept in the image cache (25 MB each).
        const auto blob = EmbeddedResources::get (page == 1 ? EmbeddedResources::sequencerBackground
                                                            : EmbeddedResources::dashboardBackground);
        const auto source =
            blob.data != nullptr ? juce::ImageFileFormat::loadFrom (blob.data, (size_t) blob.size) : juce::Image();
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

    // Over the title strip, clear of the page button and the panels' captions.
    notice.setBounds (170, 36, 460, 40);
}
