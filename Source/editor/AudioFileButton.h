#pragma once

#include "AudioFileTarget.h"
#include "LazyIcon.h"
#include "audiofile/SampleLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace marvoli::editor
{

/** The main sample's target: an import icon until a sample is loaded, its waveform afterwards.
    A click (any mouse button) opens the file chooser, also to replace a loaded sample; audio
    files can be dropped on it.

    With a sample loader set, a file is decoded in the background: the target looks busy until
    the load ends, and the loader hands the sound to the processor. Without one the file is
    decoded here, at once. */
class AudioFileButton : public juce::Component,
                        public juce::FileDragAndDropTarget,
                        public juce::SettableTooltipClient,
                        private marvoli::SampleLoader::Listener
{
public:
    enum class DisplayState
    {
        idle = 0,
        highlighted = 1,
        loaded = 2
    };

    AudioFileButton (juce::Rectangle<int> bounds, const void* idleIconData, int idleIconSize, const void* hoverIconData,
                     int hoverIconSize);
    ~AudioFileButton() override;

    /** Loads files through `loader` into its main-sample target from now on (null: decode here). */
    void setLoader (marvoli::SampleLoader* loader);

    /** Decodes the file, redraws the picture and reports it through onFileLoaded; a file that
        cannot be read leaves everything as it was and flashes the target. */
    void loadAudioFile (const juce::File& file);

    /** Opens the asynchronous file chooser; a chosen file is loaded. */
    void openFileChooser();

    /** True while a load started here has not ended. */
    bool isLoading() const noexcept { return loading; }

    /** Shows a loaded sound's picture, drawn from its overview's columns (the processor keeps
        them: getMainSampleOverview). */
    void showOverview (const std::vector<marvoli::WaveformOverview::Column>& columns);

    /** Back to the import icon: no sample, no picture. */
    void clearPicture();

    /** Recomputes the waveform picture from the first channel of a buffer. */
    void updateWaveformImage (const juce::AudioBuffer<float>& buffer);

    /** Draws the picture from column extremes made elsewhere (one column per pixel). */
    void updateWaveformImage (const std::vector<marvoli::WaveformOverview::Column>& columns);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    std::function<void (const juce::File&)> onFileLoaded;

    /** A file given here could not be read (after the refusal flash started). */
    std::function<void (const juce::File&)> onRefused;

    /** The name shown under the picture (the loaded file's); empty shows none. */
    void setFileName (const juce::String& name);
    const juce::String& getFileName() const noexcept { return fileName; }

    juce::Image idleIcon;
    LazyIcon hoverIcon; // shows only under the mouse
    juce::Image waveformImage;
    juce::Rectangle<int> iconArea;
    juce::Rectangle<int> waveformArea;
    bool hasFile = false;
    DisplayState displayState = DisplayState::idle;
    int iconWidth = 26, iconHeight = 26;
    int waveformWidth = marvoli::WaveformOverview::defaultColumns, waveformHeight = 100;

    AudioFileTarget::RefusalFlash refusal { *this };

private:
    void sampleLoadFinished (int target, const juce::File& file, const marvoli::PreparedSample* sample) override;
    void sampleLoadAbandoned (int target) override;
    void finishLoad (const juce::File& file, const std::vector<marvoli::WaveformOverview::Column>* columns);
    void showRestingState();
    void paintFileName (juce::Graphics&);
    void paintWaveform (juce::Graphics&);

    marvoli::SampleLoader* loader = nullptr;
    bool loading = false;
    juce::String fileName;
    std::vector<marvoli::WaveformOverview::Column> waveformColumns; // the picture's, for drawing it sharp when scaled
    std::unique_ptr<AudioFileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileButton)
};

} // namespace marvoli::editor
