/*
 * Shows one slot as an empty target that turns into a volume knob once it holds a file. A file
 * from the chooser or a drop goes to loadAudioFile, which either hands it to the sample loader and
 * waits for this slot's listener callback, or decodes it at once; both paths end in finishLoad,
 * which either flashes a refusal or marks the slot loaded. While empty, displayState switches
 * between idle and highlighted on hover and drag; markLoaded fixes it at loaded until markEmpty.
 * hitTest limits the pointer to the knob square at the bottom centre.
 */
#include "VariationFileButton.h"

#include "audiofile/AudioFileDecoder.h"

namespace marvoli::editor
{

// Builds a knob and a label that both start hidden; markLoaded reveals the knob, and a drag on the
// knob reveals the label.
VariationFileButton::VariationFileButton (const juce::Rectangle<int>& bounds, const void* idleIconData,
                                          int idleIconSize, const void* hoverIconData, int hoverIconSize,
                                          juce::AudioProcessorValueTreeState& params,
                                          const juce::String& volumeParameterID)
    : hoverIcon (hoverIconData, hoverIconSize),
      parameters (params)
{
    setBounds (bounds);
    // Decoded once for all buttons and windows: the cache keys the pictures by their embedded data.
    idleIcon = juce::ImageCache::getFromMemory (idleIconData, idleIconSize);
    // While empty, the button itself takes clicks so mouseUp can open the chooser; markLoaded
    // passes clicks only to its children.
    setInterceptsMouseClicks (true, true);

    volumeSlider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setLookAndFeel (&knobLookAndFeel);
    addChildComponent (volumeSlider);

    // Keeps the knob and the volume parameter in step in both directions.
    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameters, volumeParameterID, volumeSlider);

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
        // Only a drag by the user refreshes the label; value changes from automation or undo would
        // otherwise update a label that is hidden.
        if (volumeSlider.isMouseButtonDown())
            updateVolumeLabel();
    };
    volumeSlider.onDragEnd = [this] { volumeLabel.setVisible (false); };
    volumeSlider.describe = [this] { return describeTake(); };
    volumeSlider.onMenuRequested = [this]
    {
        if (onTakeMenu)
            onTakeMenu();
    };
    setOpaque (false);

    // The outline and fill arcs are transparent, so only the disc, the rim and the white thumb
    // show.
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
    // Unregisters from the loader so it cannot call back into a destroyed button. It also detaches
    // the knob from knobLookAndFeel, a later member that is destroyed before the slider.
    setLoader (nullptr, -1);
    volumeSlider.setLookAndFeel (nullptr);
}

void VariationFileButton::setLoader (marvoli::SampleLoader* newLoader, int target)
{
    if (loader != nullptr)
        loader->removeListener (this);

    loader = newLoader;
    loaderTarget = target;
    // Takes the busy state from the new loader, so a load already running for this target keeps
    // the busy ring showing.
    loading = loader != nullptr && loader->isLoading (target);

    if (loader != nullptr)
        loader->addListener (this);
}

void VariationFileButton::loadAudioFile (const juce::File& file)
{
    if (loader != nullptr)
    {
        // The busy ring stays until sampleLoadFinished or sampleLoadAbandoned arrives for
        // loaderTarget.
        loading = true;
        repaint();
        loader->load (loaderTarget, file);
        return;
    }

    // Without a loader, decoding runs right here and its audio is discarded; only whether the file
    // reads matters.
    finishLoad (file, marvoli::AudioFileDecoder::decode (file).has_value());
}

void VariationFileButton::sampleLoadAbandoned (int target)
{
    // The loader reports every target, and only this slot's target is handled.
    if (target != loaderTarget)
        return;

    loading = false;
    repaint();
}

void VariationFileButton::sampleLoadFinished (int target, const juce::File& file, const marvoli::PreparedSample* sample)
{
    if (target != loaderTarget)
        return;

    loading = false;
    // A null sample means the file could not be decoded.
    finishLoad (file, sample != nullptr);
    repaint();
}

void VariationFileButton::finishLoad (const juce::File& file, bool readable)
{
    // A refused file leaves hasFile and takeName alone, so a loaded slot keeps its previous take.
    if (! readable)
    {
        refusal.show();
        if (onRefused)
            onRefused (file);
        return;
    }

    hasFile = true;
    takeName = file.getFileName();
    if (onFileLoaded)
        onFileLoaded (file);

    markLoaded();
    // Clears the pointing-hand or copying cursor that hover or drag set while the slot was empty.
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void VariationFileButton::openFileChooser()
{
    AudioFileTarget::openChooser (chooser, *this, [this] (const juce::File& file) { loadAudioFile (file); });
}

void VariationFileButton::markLoaded()
{
    hasFile = true;
    displayState = DisplayState::loaded;
    volumeSlider.setVisible (true);
    setInterceptsMouseClicks (false, true);
    repaint();

    if (onMarked)
        onMarked();
}

void VariationFileButton::markEmpty()
{
    hasFile = false;
    displayState = DisplayState::idle;
    volumeSlider.setVisible (false);
    setInterceptsMouseClicks (true, true);
    repaint();

    if (onMarked)
        onMarked();
}

juce::String VariationFileButton::describeTake() const
{
    // With takeName "kick.wav" and the knob at -6, this gives "kick.wav, -6.0 dB"; with no name it
    // is just "-6.0 dB".
    const auto volume = juce::String (volumeSlider.getValue(), 1) + " dB";
    return takeName.isNotEmpty() ? takeName + ", " + volume : volume;
}

void VariationFileButton::updateVolumeLabel()
{
    volumeLabel.setText (juce::String (volumeSlider.getValue(), 1) + " dB", juce::dontSendNotification);
    // For a knob at x 16, y 40, the 60-wide label starts at 16 + 14 - 30 = 0 and y 20. A knob
    // closer than 20 px to the top is clamped to y 0.
    const auto knob = volumeSlider.getBounds();
    // Just above the knob and inside the slot's area, which would cut off anything higher.
    volumeLabel.setBounds (knob.getX() + knob.getWidth() / 2 - 30, juce::jmax (0, knob.getY() - 20), 60, 20);
}

void VariationFileButton::paint (juce::Graphics& g)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).
    const auto cx = (float) ((getWidth() - knobSize) / 2 + knobSize / 2);
    const auto cy = (float) (getHeight() - knobSize / 2);

    // The refusal ring is drawn first and thicker, and the plain circle further down is skipped
    // while it shows.
    if (refusal.isShowing())
    {
        g.setColour (AudioFileTarget::RefusalFlash::colour());
        g.drawEllipse (cx - 13.5f, cy - 13.5f, 27.0f, 27.0f, 2.0f);
    }

    // Returns before the circle and icon, so only the ring is drawn while busy.
    if (loading)
    {
        // Busy: a ring with a gap in place of the circle and icon (or around the knob).
        juce::Path ring;
        // The arc runs from angle 0 to 1.5π, three quarters of a circle, which leaves the gap.
        ring.addCentredArc (cx, cy, 13.5f, 13.5f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
        g.setColour (juce::Colours::white);
        g.strokePath (ring, juce::PathStrokeType (2.0f));
        return;
    }

    // A loaded slot draws nothing itself; the visible knob child paints the slot.
    if (displayState == DisplayState::loaded)
        return;

    const bool highlighted = displayState == DisplayState::highlighted;
    g.setColour (highlighted ? juce::Colours::white : juce::Colour (0xFF8A8A8A));
    if (! refusal.isShowing())
        g.drawEllipse (cx - 13.5f, cy - 13.5f, 27.0f, 27.0f, 1.0f);

    // The hover icon is used only while highlighted and if it is valid; otherwise the idle icon is
    // drawn.
    const auto& icon = highlighted && hoverIcon.get().isValid() ? hoverIcon.get() : idleIcon;
    if (icon.isValid())
        g.drawImage (icon, { cx - 6.0f, cy - 6.0f, 13.0f, 13.0f }, juce::RectanglePlacement::centred);
}

void VariationFileButton::resized()
{
    // Bottom-centred 28 × 28 square; hitTest and the centre computed in paint both depend on these
    // bounds.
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

void VariationFileButton::mouseUp (const juce::MouseEvent&)
{
    // Only an empty slot opens the chooser; once loaded, clicks go to the knob instead.
    if (displayState != DisplayState::loaded)
        openFileChooser();
}

bool VariationFileButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return AudioFileTarget::anyAccepted (files);
}

void VariationFileButton::fileDragEnter (const juce::StringArray& files, int, int)
{
    // A loaded slot shows no highlight, but a drop on its knob still reaches filesDropped and
    // replaces the take.
    if (displayState == DisplayState::loaded || ! isInterestedInFileDrag (files))
        return;

    displayState = DisplayState::highlighted;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
}

void VariationFileButton::fileDragExit (const juce::StringArray&)
{
    if (displayState == DisplayState::loaded)
        return;

    displayState = DisplayState::idle;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void VariationFileButton::filesDropped (const juce::StringArray& files, int, int)
{
    // The first existing file is the one tried, audio or not; a file dropped on a loaded slot's
    // knob replaces its file. A slot that stays empty keeps its highlight until the pointer leaves.
    if (const auto file = AudioFileTarget::firstExistingFile (files); file != juce::File())
        loadAudioFile (file);

    // Re-marks a slot that held a file before the drop, or that a direct decode has just filled; a
    // background load marks the slot later, through finishLoad.
    if (hasFile)
    {
        markLoaded();
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

} // namespace marvoli::editor
