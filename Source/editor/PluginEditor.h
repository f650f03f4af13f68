#pragma once

#include "AudioFileButton.h"
#include "BurgerButton.h"
#include "ChainSelectorLookAndFeel.h"
#include "EffectChain.h"
#include "HorizontalSliderLookAndFeel.h"
#include "PageSwitchButton.h"
#include "PlaybackDisplay.h"
#include "RepaintTimer.h"
#include "RewindButton.h"
#include "VariationClipboard.h"
#include "VariationFileButton.h"
#include "editor/sequencer/Sequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

class TarnikAudioProcessor;

/** The plug-in window: 800 × 500, with a DASHBOARD page (main sample, variation boxes with their
    slots, effect chains) and a SEQUENCER page (the step grid). The gain sliders and the page
    button show on both. The page shown is kept in the state tree as "uiPageNum". */
class TarnikAudioProcessorEditor : public juce::AudioProcessorEditor, public PlaybackDisplay
{
public:
    explicit TarnikAudioProcessorEditor (TarnikAudioProcessor&);
    ~TarnikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Lights the sequencer step and the variation box that the engine just triggered
        (the handler of the engine's playback message, on the message thread). */
    void showPlaybackPosition (int step, int variation) override;

    /** Follows a state the processor restored: the sequencer grid shows and edits the restored
        pattern, and the main sample's picture shows the restored sound (message thread). */
    void stateRestored() override;

    void initializeControls();
    void updateEffectsUIState();
    void handleRewindClick();
    void resetAllEffectChainsToDefaults();
    void setupChainSelectorButtons();
    void refreshChainSelection();
    void refreshSlotVisibility (int variation);

    /** Whether the state names a file for slot k of variation v: its button then shows a knob. */
    bool slotHasFile (int variation, int slot) const;

    /** The slot handler: slot k of variation v holds a new file; shows its knob and the next slot. */
    void slotLoaded (int variation, int slot);
    void switchPage();
    void selectChain (int chain);

    /** Opens the menu of variation v at the mouse (its burger button's click). */
    void showVariationMenu (int variation);

    /** The menu's answer for variation v: 1 copies, 2 pastes, 3 clears; anything else does nothing. */
    void handleVariationMenuResult (int variation, int result);

    /** Puts the variation's loaded slots (file, volume, stored audio) on the clipboard. */
    void copyVariation (int variation);

    /** Replaces the variation's slots with the clipboard's; does nothing without a valid clipboard. */
    void pasteVariation (int variation);

    /** Empties the variation's three slots; their volumes stay. */
    void clearVariation (int variation);

    /** True when something the editor draws itself (page, captions, lit boxes, slot and chain
        visibility, the main sample's picture) differs from what its last full paint showed.
        The repaint timer asks this every tick, so changes show within one tick while an idle
        window costs next to nothing. */
    bool needsRepaint() const;

    /** "0 dB" near zero, otherwise two decimals and the unit ("-6.00 dB", "50.00 %"). */
    static juce::String formatGainText (float value, const juce::String& unit);

    static constexpr int editorWidth = 800, editorHeight = 500;
    static constexpr int variationBoxWidth = 114, variationBoxHeight = 63;
    static constexpr juce::uint32 highlightPurple = 0xFF3A104A;
    static constexpr juce::uint32 disabledGrey = 0xFF8A8A8A;

    std::unique_ptr<AudioFileButton> mainSampleButton;
    juce::AudioProcessorValueTreeState& parameters;
    TarnikAudioProcessor& processor;
    std::unique_ptr<RepaintTimer> repaintTimer;
    int currentPage = 0;
    std::unique_ptr<PageSwitchButton> pageSwitchButton;
    juce::Font editorFont;
    juce::Point<int> variationOrigins[8];
    std::unique_ptr<BurgerButton> burgerButtons[8];
    std::unique_ptr<VariationFileButton> slotButtons[8][3];
    bool variationLit[8] {};
    std::unique_ptr<Sequencer> sequencerPanel;
    std::unique_ptr<RewindButton> dashboardRewindButton;
    std::unique_ptr<RewindButton> sequencerRewindButton;
    std::unique_ptr<ChainSelectorLookAndFeel> chainSelectorLookAndFeel;
    juce::TextButton chainSelectorButtons[8];
    int selectedChain = 0;
    std::unique_ptr<EffectChain> effectChains[8];
    bool clipboardValid = false;
    juce::File clipboardFiles[3];
    bool clipboardHasSlot[3] {};
    float clipboardVolumes[3] {};
    StoredSlotAudio clipboardStoredAudio[3];
    juce::Label variationNumberLabels[8];
    juce::Slider inputSlider, mixSlider, outputSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment, mixAttachment,
        outputAttachment;
    juce::Label inputLabel, mixLabel, outputLabel;
    std::unique_ptr<HorizontalSliderLookAndFeel> horizontalSliderLookAndFeel;
    std::unique_ptr<juce::ImageButton> effectsOnButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> effectsOnAttachment;
    int lastLitStep = -1;
    int lastLitVariation = -1;
    std::unique_ptr<juce::ImageButton> resetButton;
    bool controlsInitialized = false;

private:
    /** Marks a sequencer step as sounding or not; indices outside the grid are ignored. */
    void setStepLit (int step, bool lit);

    /** The page background at the size and pixel scale it was last drawn at: the 3200 × 2000
        picture is scaled down once, not on every 8 ms repaint. */
    struct BackgroundCache
    {
        juce::Image image;
        int page = -1;
        int pixelWidth = 0, pixelHeight = 0;
    };

    void drawBackground (juce::Graphics&);
    void paintDashboard (juce::Graphics&);
    void paintSequencerPage (juce::Graphics&);
    void setUpGain (juce::Slider&, juce::Label&, std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>&,
                    const juce::String& parameterID, const juce::String& caption, const juce::String& unit,
                    const juce::Font& captionFont);
    void redrawMainSampleFromStoredData();
    bool effectsOn() const;

    /** Everything that decides what paint() draws and shows, in one comparable value. */
    struct PaintedState
    {
        int page = -1;
        bool effectsOn = false;
        juce::uint32 litVariations = 0;
        juce::uint32 slotsWithFiles = 0;
        int selectedChain = -1;
        bool mainSampleHasFile = false;
        const void* mainSamplePicture = nullptr;

        bool operator== (const PaintedState&) const = default;
    };

    PaintedState currentPaintedState() const;

    BackgroundCache backgroundCache;
    std::optional<PaintedState> lastFullPaint;
    bool variationMenuOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessorEditor)
};
