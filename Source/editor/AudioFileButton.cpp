/*
 * Shows the main sample's target and its loading as a picture. A file arrives by click, chooser or
 * drop and goes to loadAudioFile. With a loader set, the load runs elsewhere and returns through
 * sampleLoadFinished or sampleLoadAbandoned, with `loading` set meanwhile. Without one, the file
 * is decoded here. Both paths end in finishLoad: it flashes a refusal when there are no columns,
 * and otherwise stores the name and draws the columns into waveformImage. paint chooses, in order,
 * the busy ring, the loaded picture, then the icon for displayState.
 */
#include "AudioFileButton.h"

#include "EmbeddedResources.h"
#include "audiofile/AudioFileDecoder.h"

#include <iostream>

namespace marvoli::editor
{

AudioFileButton::AudioFileButton (juce::Rectangle<int> bounds, const void* idleIconData, int idleIconSize,
                                  const void* hoverIconData, int hoverIconSize)
    : hoverIcon (hoverIconData, hoverIconSize)
{
    // Decoded once for all buttons and windows: the cache keys the pictures by their embedded data.
    idleIcon = juce::ImageCache::getFromMemory (idleIconData, idleIconSize);
    setInterceptsMouseClicks (true, true);
    setBounds (bounds);
}

AudioFileButton::~AudioFileButton()
{
    // Removes this button from the loader's listeners, so no load result reaches a destroyed
    // button.
    setLoader (nullptr);
}

void AudioFileButton::setLoader (marvoli::SampleLoader* newLoader)
{
    if (loader != nullptr)
        loader->removeListener (this);

    loader = newLoader;
    // A load of the main sample already running when the loader is attached shows the busy ring at
    // once.
    loading = loader != nullptr && loader->isLoading (marvoli::SampleLoader::mainSampleTarget);

    if (loader != nullptr)
        loader->addListener (this);
}

void AudioFileButton::loadAudioFile (const juce::File& file)
{
    if (loader != nullptr)
    {
        // Only the busy state is set here; the picture and name follow in sampleLoadFinished, or
        // are dropped in sampleLoadAbandoned.
        loading = true;
        repaint();
        loader->load (marvoli::SampleLoader::mainSampleTarget, file);
        return;
    }

    // Without a loader the decode runs on the calling thread before this returns.
    if (const auto decoded = marvoli::AudioFileDecoder::decode (file))
    {
        const auto columns = marvoli::WaveformOverview::compute (*decoded, waveformWidth);
        finishLoad (file, &columns);
    }
    else
    {
        finishLoad (file, nullptr);
    }
}

void AudioFileButton::sampleLoadAbandoned (int target)
{
    // The loader reports every target, including slot loads, which this button ignores.
    if (target != marvoli::SampleLoader::mainSampleTarget)
        return;

    loading = false;
    repaint();
}

void AudioFileButton::sampleLoadFinished (int target, const juce::File& file, const marvoli::PreparedSample* sample)
{
    if (target != marvoli::SampleLoader::mainSampleTarget)
        return;

    loading = false;

    // The prepared columns are used only when their count matches this picture's width; otherwise
    // they are recomputed from the audio.
    if (sample != nullptr && (int) sample->overview.size() != waveformWidth)
    {
        // Columns made for another width: draw from the sound itself.
        const auto columns = marvoli::WaveformOverview::compute (sample->audio, waveformWidth);
        finishLoad (file, &columns);
    }
    else
    {
        finishLoad (file, sample != nullptr ? &sample->overview : nullptr);
    }

    repaint();
}

void AudioFileButton::finishLoad (const juce::File& file, const std::vector<marvoli::WaveformOverview::Column>* columns)
{
    // Null columns mean the decode failed: hasFile, fileName and the picture keep their earlier
    // values.
    if (columns == nullptr)
    {
        refusal.show();
        if (onRefused)
            onRefused (file);
        return;
    }

    // The sound itself goes to the sample store; the window keeps only its picture and name.
    hasFile = true;
    fileName = file.getFileName();
    updateWaveformImage (*columns);
    displayState = DisplayState::loaded;

    if (onFileLoaded)
        onFileLoaded (file);

    std::cout << "File loaded successfully: " << file.getFullPathName() << std::endl;
}

void AudioFileButton::openFileChooser()
{
    // The chooser is kept in `chooser`, so a new click replaces a dialog that is still open.
    AudioFileTarget::openChooser (chooser, *this, [this] (const juce::File& file) { loadAudioFile (file); });
}

// The file name is left as it is; callers set it separately through setFileName.
void AudioFileButton::showOverview (const std::vector<marvoli::WaveformOverview::Column>& columns)
{
    updateWaveformImage (columns);
    hasFile = true;
    displayState = DisplayState::loaded;
    repaint();
}

void AudioFileButton::clearPicture()
{
    // Nothing is shown, so the repaint is skipped.
    if (! hasFile && ! waveformImage.isValid())
        return;

    waveformImage = {};
    waveformColumns.clear();
    hasFile = false;
    displayState = DisplayState::idle;
    repaint();
}

void AudioFileButton::updateWaveformImage (const juce::AudioBuffer<float>& buffer)
{
    updateWaveformImage (marvoli::WaveformOverview::compute (buffer, waveformWidth));
}

void AudioFileButton::updateWaveformImage (const std::vector<marvoli::WaveformOverview::Column>& columns)
{
    waveformColumns = columns;
    // The last argument clears the new image, so pixels outside each line stay transparent.
    waveformImage = juce::Image (juce::Image::ARGB, waveformWidth, waveformHeight, true);
    juce::Graphics g (waveformImage);
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colours::white);

    // A sample at +1 reaches row 0, one at -1 row H; an empty column spans the full height.
    const float half = (float) waveformHeight * 0.5f;
    // With fewer columns than the width, the right-hand side stays empty; columns beyond the width
    // are not drawn.
    for (int x = 0; x < juce::jmin (waveformWidth, (int) columns.size()); ++x)
    {
        const auto& column = columns[(size_t) x];
        // The row is truncated toward zero. With a height of 100, half is 50: a maximum of 0.33
        // gives 50 − 16.5 = 33.5, drawn at row 33, and a minimum of −0.5 gives row 75.
        g.drawLine ((float) x, (float) (int) (half - column.maximum * half), (float) x,
                    (float) (int) (half - column.minimum * half));
    }
}

void AudioFileButton::paint (juce::Graphics& g)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).

    const auto centred = juce::RectanglePlacement::centred;

    if (refusal.isShowing())
    {
        g.setColour (AudioFileTarget::RefusalFlash::colour());
        g.drawRoundedRectangle (waveformArea.toFloat().expanded (6.0f), 4.0f, 2.0f);
    }

    if (loading)
    {
        // Busy: what was there stays, dimmed, under a ring with a gap.
        g.setOpacity (0.35f);
        // With no picture, the dimmed idle icon sits in the small icon area instead of the
        // waveform area.
        g.drawImage (hasFile && waveformImage.isValid() ? waveformImage : idleIcon,
                     (hasFile ? waveformArea : iconArea).toFloat(), centred);

        juce::Path ring;
        const auto centre = getLocalBounds().getCentre().toFloat();
        // The arc runs from 0 to 1.5π, so a quarter of the 20-pixel circle around the component's
        // centre is left open.
        ring.addCentredArc (centre.x, centre.y, 20.0f, 20.0f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
        g.setColour (juce::Colours::white);
        g.strokePath (ring, juce::PathStrokeType (2.0f));
        return;
    }

    // A loaded picture takes priority over displayState, so hovering or dragging over a loaded
    // target does not swap in the icons.
    if (hasFile && waveformImage.isValid())
    {
        paintWaveform (g);
        paintFileName (g);
        return;
    }

    // Reached only without a valid picture, so the loaded case draws nothing unless an image
    // exists.
    switch (displayState)
    {
        case DisplayState::idle:
            g.drawImage (idleIcon, iconArea.toFloat(), centred);
            break;
        case DisplayState::highlighted:
            g.drawImage (hoverIcon.get(), iconArea.toFloat(), centred);
            break;
        case DisplayState::loaded:
            if (waveformImage.isValid())
                g.drawImage (waveformImage, waveformArea.toFloat(), centred);
            break;
    }
}

void AudioFileButton::paintWaveform (juce::Graphics& g)
{
    // At the display's own pixels the picture is copied as it was drawn; a window drawn larger
    // (zoom, a high-density screen) gets the same lines drawn at its pixels, so they stay sharp.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() <= 1.0f || waveformColumns.empty())
    {
        g.drawImage (waveformImage, waveformArea.toFloat(), juce::RectanglePlacement::centred);
        return;
    }

    // These lines are drawn on the component itself, so each one is offset by the waveform area's
    // position, unlike the lines drawn into the image.
    g.setColour (juce::Colours::white);
    const float half = (float) waveformHeight * 0.5f;
    const auto origin = waveformArea.getPosition().toFloat();
    for (int x = 0; x < juce::jmin (waveformWidth, (int) waveformColumns.size()); ++x)
    {
        const auto& column = waveformColumns[(size_t) x];
        g.drawLine (origin.x + (float) x, origin.y + (float) (int) (half - column.maximum * half), origin.x + (float) x,
                    origin.y + (float) (int) (half - column.minimum * half));
    }
}

void AudioFileButton::setFileName (const juce::String& name)
{
    // An unchanged name causes no repaint.
    if (name == fileName)
        return;

    fileName = name;
    repaint();
}

void AudioFileButton::paintFileName (juce::Graphics& g)
{
    if (fileName.isEmpty())
        return;

    // Under the picture, in the panel's lower margin, cut short with an ellipsis when too long.
    g.setFont (juce::Font (marvoli::EmbeddedResources::sharedDmSansTypeface()).withHeight (13.0f));
    g.setColour (juce::Colour (0xFFB8B8B8));
    // The text spans the width less 8 pixels on each side, in a 16-pixel row starting 16 pixels
    // below the picture's bottom edge.
    const auto area = juce::Rectangle<int> (8, waveformArea.getBottom() + 16, getWidth() - 16, 16);
    g.drawText (fileName, area, juce::Justification::centred, true);
}

void AudioFileButton::resized()
{
    const int w = getWidth(), h = getHeight();
    // Both areas are centred with integer division. For example, a 196-pixel-wide button with a
    // 26-pixel icon puts the icon at x = 98 − 13 = 85.
    iconArea = { w / 2 - iconWidth / 2, h / 2 - iconHeight / 2, iconWidth, iconHeight };
    waveformArea = { w / 2 - waveformWidth / 2, h / 2 - waveformHeight / 2, waveformWidth, waveformHeight };
}

void AudioFileButton::mouseEnter (const juce::MouseEvent&)
{
    // Once a sample is loaded, hovering changes neither the cursor nor the picture.
    if (hasFile)
        return;

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    displayState = DisplayState::highlighted;
    repaint();
}

void AudioFileButton::mouseExit (const juce::MouseEvent&)
{
    if (hasFile)
        return;

    displayState = DisplayState::idle;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void AudioFileButton::mouseUp (const juce::MouseEvent&)
{
    // Also with a sample loaded, so that it can be replaced.
    openFileChooser();
}

void AudioFileButton::showRestingState()
{
    // Ends a drag: whatever state the drag set is replaced by loaded or idle, and the cursor
    // returns to the pointing hand.
    displayState = hasFile ? DisplayState::loaded : DisplayState::idle;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

bool AudioFileButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return AudioFileTarget::anyAccepted (files);
}

void AudioFileButton::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Drags with no accepted extension leave the target unhighlighted.
    if (! isInterestedInFileDrag (files))
        return;

    displayState = DisplayState::highlighted;
    setMouseCursor (juce::MouseCursor::CopyingCursor);
    repaint();
}

void AudioFileButton::fileDragExit (const juce::StringArray&)
{
    showRestingState();
}

void AudioFileButton::filesDropped (const juce::StringArray& files, int, int)
{
    // The first existing file is the one tried, audio or not.
    if (const auto file = AudioFileTarget::firstExistingFile (files); file != juce::File())
        loadAudioFile (file);

    // Runs even when no file was found, so the drag highlight is always cleared.
    showRestingState();
}

} // namespace marvoli::editor
