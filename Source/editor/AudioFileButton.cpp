#include "AudioFileButton.h"

#include "engine/InterleavedSampleBlock.h"

AudioFileButton::AudioFileButton (juce::Rectangle<int> bounds, const void* idleIconData, int idleIconSize,
                                  const void* hoverIconData, int hoverIconSize)
{
    idleIcon = juce::ImageFileFormat::loadFrom (idleIconData, (size_t) idleIconSize);
    hoverIcon = juce::ImageFileFormat::loadFrom (hoverIconData, (size_t) hoverIconSize);
    setInterceptsMouseClicks (true, true);
    setBounds (bounds);
}

AudioFileButton::~AudioFileButton() = default;

void AudioFileButton::loadFromBinary (const juce::MemoryBlock& data, int numChannels, int numSamples)
{
    // The counts come from the state tree, which a damaged or hostile project may fill with
    // anything: the picture is drawn from the same bounded shape the processor would restore,
    // frames past the end of the block staying silent.
    const auto shape = marvoli::InterleavedSampleBlock::limitShape (numChannels, numSamples, data.getSize());
    updateWaveformImage (marvoli::InterleavedSampleBlock::toBuffer (data.getData(), data.getSize(), shape));
    hasFile = true;
    displayState = DisplayState::loaded;
    repaint();
}

void AudioFileButton::clearPicture()
{
    if (! hasFile && ! waveformImage.isValid())
        return;

    waveformImage = {};
    hasFile = false;
    displayState = DisplayState::idle;
    repaint();
}

void AudioFileButton::updateWaveformImage (const juce::AudioBuffer<float>& buffer)
{
    waveformImage = juce::Image (juce::Image::ARGB, waveformWidth, waveformHeight, true);
    juce::Graphics g (waveformImage);
    g.fillAll (juce::Colours::transparentBlack);
    g.setColour (juce::Colours::white);

    const int numSamples = buffer.getNumSamples();
    const int width = waveformWidth;
    const float half = (float) waveformHeight * 0.5f;
    const float* samples = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;

    for (int x = 0; x < width; ++x)
    {
        const int lastIndex = juce::jmax (0, numSamples - 1);
        const int start = juce::jlimit (0, lastIndex, (int) ((juce::int64) x * numSamples / width));
        const int end = juce::jlimit (0, lastIndex, (int) ((juce::int64) (x + 1) * numSamples / width));

        // A column without samples keeps these extremes and spans the full height.
        float maximum = -1.0f, minimum = 1.0f;
        for (int i = start; samples != nullptr && i < end; ++i)
        {
            maximum = juce::jmax (maximum, samples[i]);
            minimum = juce::jmin (minimum, samples[i]);
        }

        g.drawLine ((float) x, (float) (int) (half - maximum * half), (float) x, (float) (int) (half - minimum * half));
    }
}

void AudioFileButton::paint (juce::Graphics& g)
{
    // Not opaque: what lies beneath shows through (blending transparent black would only cost time).

    const auto centred = juce::RectanglePlacement::centred;

    if (hasFile && waveformImage.isValid())
    {
        g.drawImage (waveformImage, waveformArea.toFloat(), centred);
        return;
    }

    switch (displayState)
    {
        case DisplayState::idle:        g.drawImage (idleIcon, iconArea.toFloat(), centred); break;
        case DisplayState::highlighted: g.drawImage (hoverIcon, iconArea.toFloat(), centred); break;
        case DisplayState::loaded:      if (waveformImage.isValid()) g.drawImage (waveformImage, waveformArea.toFloat(), centred); break;
    }
}

void AudioFileButton::resized()
{
    const int w = getWidth(), h = getHeight();
    iconArea = { w / 2 - iconWidth / 2, h / 2 - iconHeight / 2, iconWidth, iconHeight };
    waveformArea = { w / 2 - waveformWidth / 2, h / 2 - waveformHeight / 2, waveformWidth, waveformHeight };
}

void AudioFileButton::mouseEnter (const juce::MouseEvent&)
{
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
