#pragma once

#include "DashboardPage.h"
#include "HorizontalSliderLookAndFeel.h"
#include "NoticeBanner.h"
#include "PageSwitchButton.h"
#include "RepaintTimer.h"
#include "SequencerPage.h"
#include "ZoomButton.h"
#include "plugin/PlaybackDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

class TarnikAudioProcessor;

/** The plug-in window: 800 × 500, showing the DASHBOARD page or the SEQUENCER page, with the gain
    sliders and the page button on both. The page shown is kept in the state tree as "uiPageNum".
    The window draws the page's background and passes on what the processor tells it. */
class TarnikAudioProcessorEditor : public juce::AudioProcessorEditor, public marvoli::PlaybackDisplay
{
public:
    explicit TarnikAudioProcessorEditor (TarnikAudioProcessor&);
    ~TarnikAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;

    /** The window's edits (resets, typed values, loads, clears, pastes, removed takes), newest
        last. Ctrl+Z undoes, Ctrl+Shift+Z (or Ctrl+Y) redoes; a restored state starts afresh. */
    juce::UndoManager& getUndoManager() noexcept { return history; }
    bool undo();
    bool redo();

    /** The host's scale; the window is drawn at this times the user's zoom. (The Standalone app
        draws all of itself at the desktop's scale, this window with it, and calls no such thing.) */
    void setScaleFactor (float newScale) override;
    float getHostScale() const noexcept { return hostScale; }

    /** The user's zoom in percent (100, 125, 150, 200; anything else is ignored), kept in the state.
        The window shows the largest step up to it that fits the work area of its screen, so that
        no control ends up off the screen; the state keeps the user's choice. */
    void setZoomPercent (int percent);
    int getZoomPercent() const noexcept { return zoomPercent; }

    /** True when the window the editor sits in, grown to this zoom, fits the work area of its
        screen (always while the editor is in no window on the desktop). */
    bool zoomFits (int percent) const;
    marvoli::editor::ZoomButton& getZoomButton() noexcept { return zoomButton; }

    /** Shows a message over the window for a few seconds (the Standalone app also prints it). */
    void showNotice (const juce::String& message);
    marvoli::editor::NoticeBanner& getNoticeBanner() noexcept { return notice; }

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

    marvoli::editor::DashboardPage& getDashboard() noexcept { return dashboard; }
    marvoli::editor::SequencerPage& getSequencerPage() noexcept { return sequencerPage; }
    marvoli::editor::PageSwitchButton& getPageSwitchButton() noexcept { return pageSwitchButton; }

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
        marvoli::editor::DashboardPage::PaintedState dashboard;

        bool operator== (const PaintedState&) const = default;
    };

    void applyScale();
    void followStoredZoom();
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
    float hostScale = 1.0f;
    int zoomPercent = 100;

    // Before the pages, which record into it; kept to about 512 MB of sounds (in kilobytes), and
    // at least the last step whatever its size.
    juce::UndoManager history { 512 * 1024, 1 };

    marvoli::editor::HorizontalSliderLookAndFeel gainSliderLookAndFeel;
    marvoli::editor::DashboardPage dashboard;
    marvoli::editor::SequencerPage sequencerPage;
    marvoli::editor::PageSwitchButton pageSwitchButton;
    std::array<GainControl, numGains> gains;
    marvoli::editor::ZoomButton zoomButton;
    marvoli::editor::NoticeBanner notice;
    juce::TooltipWindow tooltips { this, 500 };

    // One per page, so that switching back and forth decodes each picture once.
    BackgroundCache backgroundCaches[2];
    std::optional<PaintedState> lastFullPaint;
    marvoli::editor::RepaintTimer repaintTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikAudioProcessorEditor)
};
