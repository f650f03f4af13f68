#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The main sample's target: an import icon until a sample is loaded, its waveform afterwards.

    This holds the face and the redraw from stored data; loading from files (click, drop) joins
    it with the sample drop targets. */
class AudioFileButton : public juce::Component
{
public:
    enum class DisplayState { idle = 0, highlighted = 1, loaded = 2 };

    AudioFileButton (juce::Rectangle<int> bounds, const void* idleIconData, int idleIconSize,
                     const void* hoverIconData, int hoverIconSize);
    ~AudioFileButton() override;

    /** Redraws the picture from interleaved little-endian 32-bit float frames. */
    void loadFromBinary (const juce::MemoryBlock& data, int numChannels, int numSamples);

    /** Back to the import icon: no sample, no picture. */
    void clearPicture();

    /** Recomputes the waveform picture from the first channel of a buffer. */
    void updateWaveformImage (const juce::AudioBuffer<float>& buffer);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    std::function<void (const juce::File&)> onFileLoaded;

    juce::Image idleIcon;
    juce::Image hoverIcon;
    juce::Image waveformImage;
    juce::Rectangle<int> iconArea;
    juce::Rectangle<int> waveformArea;
    juce::AudioBuffer<float> sampleBuffer;
    bool hasFile = false;
    DisplayState displayState = DisplayState::idle;
    int iconWidth = 26, iconHeight = 26;
    int waveformWidth = 150, waveformHeight = 100;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileButton)
};
