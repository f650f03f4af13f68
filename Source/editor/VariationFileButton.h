#pragma once

#include "AudioFileTarget.h"
#include "LazyIcon.h"
#include "TakeKnob.h"
#include "VariationKnobLookAndFeel.h"
#include "audiofile/SampleLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace marvoli::editor
{

/** One slot's target: a thin circle with the import icon while empty, the slot's volume knob once
    it holds a file. Only the 28 × 28 square at its bottom centre takes the pointer.

    While empty a click opens the file chooser; audio files can be dropped on it, also on the
    knob of a loaded slot to replace its file. With a sample loader set, the file is decoded in the
    background and the loader hands the sound to the processor; without one it is decoded here. */
class VariationFileButton : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            private marvoli::SampleLoader::Listener
{
public:
    enum class DisplayState
    {
        idle = 0,
        highlighted = 1,
        loaded = 2
    };

    VariationFileButton (const juce::Rectangle<int>& bounds, const void* idleIconData, int idleIconSize,
                         const void* hoverIconData, int hoverIconSize, juce::AudioProcessorValueTreeState& parameters,
                         const juce::String& volumeParameterID);
    ~VariationFileButton() override;

    /** Loads files through `loader` into `target` from now on (null: decode here). */
    void setLoader (marvoli::SampleLoader* loader, int target);

    /** Decodes the file; when it reads, marks the slot as holding a file, reports it through
        onFileLoaded and shows the knob. A file that cannot be read changes nothing but a flash. */
    void loadAudioFile (const juce::File& file);

    /** Opens the asynchronous file chooser; a chosen file is loaded. */
    void openFileChooser();

    /** True while a load started here has not ended. */
    bool isLoading() const noexcept { return loading; }

    /** Shows the knob (a take is loaded) or the empty target; both report through onMarked. */
    void markLoaded();
    void markEmpty();
    void updateVolumeLabel();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    static constexpr int knobSize = 28;

    std::function<void (const juce::File&)> onFileLoaded;

    /** The loaded take's file name, for the knob's tooltip. */
    void setTakeName (const juce::String& name) { takeName = name; }
    const juce::String& getTakeName() const noexcept { return takeName; }

    /** "kick.wav, -6.0 dB": the knob's tooltip. */
    juce::String describeTake() const;

    /** A pop-up-menu click on the loaded take's knob. */
    std::function<void()> onTakeMenu;

    /** A file this slot was given could not be read (after the refusal flash started). */
    std::function<void (const juce::File&)> onRefused;

    /** After markLoaded or markEmpty: the slot may now show a knob or an empty target. */
    std::function<void()> onMarked;

    juce::Image idleIcon;
    LazyIcon hoverIcon; // shows only under the mouse
    DisplayState displayState = DisplayState::idle;
    bool hasFile = false;
    TakeKnob volumeSlider;
    juce::Label volumeLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    juce::AudioProcessorValueTreeState& parameters;
    VariationKnobLookAndFeel knobLookAndFeel;

    AudioFileTarget::RefusalFlash refusal { *this };

private:
    void sampleLoadFinished (int target, const juce::File& file, const marvoli::PreparedSample* sample) override;
    void sampleLoadAbandoned (int target) override;
    void finishLoad (const juce::File& file, bool readable);

    juce::String takeName;
    marvoli::SampleLoader* loader = nullptr;
    int loaderTarget = -1;
    bool loading = false;
    std::unique_ptr<AudioFileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariationFileButton)
};

} // namespace marvoli::editor
