#pragma once

#include "DashboardPage.h"
#include "HorizontalSliderLookAndFeel.h"
#include "PageSwitchButton.h"
#include "PlaybackDisplay.h"
#include "RepaintTimer.h"
#include "SequencerPage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

class TarnikAudioProcessor;

/** The plug-in window: 800 × 500, showing the DASHBOARD page or the SEQUENCER page, with the gain
    sliders and the page button on both. The page shown is kept in the state tree as "uiPageNum".
    The window draws the page's background and passes on what the processor tells it. */
class TarnikAudioProcessorEditor : public juce::AudioProcessorEditor, public PlaybackDisplay
{
public:
    explicit TarnikAudioProcessorEditor (TarnikAudioProcessor&);
    ~TarnikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Lights the sequencer step and the variation box that the engine just triggered
        (from the processor's playback news, which the window's timer asks for). */
    void showPlaybackPosition (int step, int variation) override;

    /** Follows a state the processor restored: the sequencer grid shows and edits the restored
        pattern, and the slots and the main sample's picture show the restored sounds (message thread). */
    void stateRestored() override;

    /** True when something the window draws itself or through its pages' own painting (page,
        captions, lit boxes, slot and rack visibility, the main sample's picture) differs from what
        its last full paint showed. The repaint timer asks this every tick, so changes show within
        one tick while an idle window costs next to nothing. */
    bool needsRepaint() const;

    /** 0 while the DASHBOARD page shows, 1 for the SEQUENCER page. */
    int getCurrentPage() const noexcept { return currentPage; }

    DashboardPage& getDashboard() noexcept { return dashboard; }
    SequencerPage& getSequencerPage() noexcept { return sequencerPage; }
    PageSwitchButton& getPageSwitchButton() noexcept { return pageSwitchButton; }

    /** The gain sliders along the bottom, each with its caption / read-out below. */
    enum Gain
    {
        inputGain,
        mixGain,
        outputGain,
        numGains
    };

    juce::Slider& getGainSlider (Gain gain) { return gains[(size_t) gain].slider; }
    juce::Label& getGainLabel (Gain gain) { return gains[(size_t) gain].label; }

private:
    struct GainControl
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    /** The page background at the size and pixel scale it was last drawn at: the 3200 × 2000
        picture is scaled down once, not on every 8 ms repaint. */
    struct BackgroundCache
    {
        juce::Image image;
        int page = -1;
        int pixelWidth = 0, pixelHeight = 0;
    };

    /** Everything that decides what a paint shows, in one comparable value. */
    struct PaintedState
    {
        int page = -1;
        DashboardPage::PaintedState dashboard;

        bool operator== (const PaintedState&) const = default;
    };

    void showPage (int page);
    void switchPage();
    void rewind();
    void setUpGain (GainControl&, const juce::String& parameterID, const juce::String& caption,
                    const juce::String& unit, const juce::Font& captionFont);
    void drawBackground (juce::Graphics&);
    PaintedState currentPaintedState() const;

    TarnikAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    const juce::Font captionFont;
    int currentPage = 0;

    HorizontalSliderLookAndFeel gainSliderLookAndFeel;
    DashboardPage dashboard;
    SequencerPage sequencerPage;
    PageSwitchButton pageSwitchButton;
    std::array<GainControl, numGains> gains;

    BackgroundCache backgroundCache;
    std::optional<PaintedState> lastFullPaint;
    RepaintTimer repaintTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessorEditor)
};
