#pragma once

#include "AudioFileButton.h"
#include "EffectRackPanel.h"
#include "HorizontalSliderLookAndFeel.h"
#include "RackSelectorLookAndFeel.h"
#include "RewindButton.h"
#include "VariationBox.h"
#include "VariationClipboard.h"
#include "history/VariationTakes.h"
#include "state/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class TarnikAudioProcessor;

namespace marvoli::editor
{

/** The DASHBOARD page, as large as the window: the main sample's target, the eight variation boxes
    (sharing one clipboard), the effect racks with their selector buttons, power and reset buttons,
    the rewind button, and the velocity slider with its caption (how far a note's velocity sets its
    level) on the variations' caption row. The page draws its captions; the window draws the background. */
class DashboardPage : public juce::Component, private marvoli::SampleLoader::Listener
{
public:
    /** The window's edits of sounds and effect values made here become steps of `history`. */
    DashboardPage (TarnikAudioProcessor&, const juce::Font& captionFont, juce::UndoManager& history);
    ~DashboardPage() override;

    /** Lights the box of the variation that just played and no other (none for -1 or any index
        outside the boxes). */
    void showPlayingVariation (int variation);

    /** The variation last shown as playing (as it was given), or -1. */
    int getPlayingVariation() const noexcept { return playingVariation; }

    /** Shows the effect rack of one variation; the others hide. The choice is kept in the state. */
    void selectRack (int rack);
    int getSelectedRack() const noexcept { return selectedRack; }

    /** Follows a restored state: the slots show its takes and the main sample's picture its sound. */
    void stateRestored();

    /** Called by the rewind button. */
    std::function<void()> onRewind;

    /** A file given to the main sample or a slot could not be read: the file, why in words, and
        whether the target still plays the sound it had. */
    std::function<void (const juce::File&, const juce::String& reason, bool kept)> onRefused;

    /** Everything the page's own drawing and its boxes show, in one comparable value. */
    struct PaintedState
    {
        bool effectsOn = false;
        juce::uint32 litVariations = 0;
        juce::uint32 slotsWithFiles = 0;
        int selectedRack = -1;
        bool mainSampleHasFile = false;
        const void* mainSamplePicture = nullptr;

        bool operator== (const PaintedState&) const = default;
    };

    PaintedState currentPaintedState() const;

    VariationBox& getVariationBox (int variation) { return *boxes[(size_t) variation]; }
    AudioFileButton& getMainSampleButton() noexcept { return *mainSampleButton; }
    EffectRackPanel& getRackPanel (int rack) { return *rackPanels[(size_t) rack]; }
    juce::TextButton& getRackSelectorButton (int rack) { return rackSelectorButtons[(size_t) rack]; }
    juce::ImageButton& getEffectsOnButton() noexcept { return effectsOnButton; }
    juce::ImageButton& getResetButton() noexcept { return resetButton; }
    RewindButton& getRewindButton() noexcept { return rewindButton; }
    juce::Slider& getVelocitySlider() noexcept { return velocitySlider; }
    juce::Label& getVelocityLabel() noexcept { return velocityLabel; }
    VariationClipboard& getClipboard() noexcept { return clipboard; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sets every effect of every rack to its default, as one step to undo. */
    void resetAllEffectsToDefaults();

private:
    void sampleLoadFinished (int target, const juce::File& file, const marvoli::PreparedSample* sample) override;
    void sampleLoadInstalled (int target, const juce::File& file) override;
    void refused (const juce::File& file, bool kept);
    void showMainSampleFromStoredData();
    bool effectsOn() const;
    void showEffectsState();
    void redrawMainSampleFromStoredData();

    TarnikAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& history;
    const juce::Font captionFont;
    int playingVariation = -1;
    int selectedRack = 0;
    // A take's slots as a load found them, between the load's end and its sound's installing.
    std::optional<VariationTakes> takesBeforeLoad;

    VariationClipboard clipboard;
    RackSelectorLookAndFeel rackSelectorLookAndFeel;

    juce::ImageButton effectsOnButton { "effectsOnButton" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> effectsOnAttachment;
    juce::ImageButton resetButton { "resetButton" };
    std::unique_ptr<AudioFileButton> mainSampleButton;
    std::array<std::unique_ptr<VariationBox>, marvoli::numVariations> boxes;
    std::array<juce::TextButton, marvoli::numVariations> rackSelectorButtons;
    std::array<std::unique_ptr<EffectRackPanel>, marvoli::numVariations> rackPanels;
    RewindButton rewindButton;

    // Drawn as the window's gain sliders, smaller; its caption shows the value while it is dragged
    // and takes a typed one.
    HorizontalSliderLookAndFeel velocitySliderLookAndFeel;
    juce::Slider velocitySlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> velocityAttachment;
    juce::Label velocityLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DashboardPage)
};

} // namespace marvoli::editor
