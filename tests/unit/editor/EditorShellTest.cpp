/*
 * Drives the plugin window through the EditorTest fixture. Each test prepares a processor's state,
 * opens the editor on it and then acts on it as a host, a timer or a click would. It then checks
 * component bounds, visibility through every parent, the stored state and pixels of rendered
 * snapshots. Every render is kept under its label, so a failing test leaves its pictures behind.
 * Two tests build their own processors instead: one renders each page at several display scales,
 * and one runs real audio blocks.
 */
#include "EditorTestSupport.h"
#include "editor/EmbeddedResources.h"
#include "support/ProcessorHarness.h"

using namespace editortest;
using marvoli::snapshot::Options;

namespace
{
// Snapshot options that differ from the defaults only in the stored page, so onPage (1) opens the
// window on the sequencer page.
Options onPage (int page)
{
    Options options;
    options.page = page;
    return options;
}

// The top-left corner of variation box v's outline, in the window.
juce::Point<int> boxOrigin (TarnikAudioProcessorEditor& editor, int v)
{
    // Uses the outline rectangle rather than the box component's own bounds, so offsets added to
    // this point are measured from the drawn frame.
    return box (editor, v).getOutlineBounds().getPosition();
}

// A point inside variation box v that no child draws over while the box's later slots are empty.
juce::Point<int> insideBox (TarnikAudioProcessorEditor& editor, int v)
{
    // The (80, 50) offset is taken from the outline corner. The playback test compares the pixel
    // here with purple to tell a lit box from an unlit one.
    return boxOrigin (editor, v) + juce::Point<int> (80, 50);
}
} // namespace

// A default state opens the fixed 800 by 500 window on page 0, with the switch button at the right
// end offering page 1.
TEST_F (EditorTest, FreshInstanceOpensOnTheDashboard)
{
    auto& e = open();
    auto& dashboard = e.getDashboard();
    auto& sequencer = e.getSequencerPage();

    EXPECT_EQ (e.getWidth(), 800);
    EXPECT_EQ (e.getHeight(), 500);
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.getCurrentPage(), 0);

    EXPECT_EQ (e.getPageSwitchButton().getBounds(), juce::Rectangle<int> (643, 22, 124, 17));
    EXPECT_EQ (e.getPageSwitchButton().getCaption(), "SEQUENCER");
    EXPECT_EQ (e.getPageSwitchButton().getTargetPage(), 1);
    EXPECT_EQ (dashboard.getRewindButton().getBounds(), juce::Rectangle<int> (721, 94, 24, 13));

    // Rendered so that a failure keeps the picture. The visibility checks below read component
    // flags, not pixels.
    render ("dashboard");

    EXPECT_TRUE (shownIn (e, dashboard.getRewindButton()));
    EXPECT_FALSE (shownIn (e, sequencer.getRewindButton()));
    EXPECT_FALSE (shownIn (e, sequencer.getGrid()));
    EXPECT_TRUE (shownIn (e, dashboard.getMainSampleButton()));
    for (int i = 0; i < 8; ++i)
    {
        // Only the first rack panel shows on the dashboard. Each of the eight boxes numbers itself
        // from 1, so box 0 reads "1" and box 7 reads "8".
        EXPECT_EQ (shownIn (e, dashboard.getRackPanel (i)), i == 0) << i;
        EXPECT_EQ (box (e, i).getNumberLabel().getText(), juce::String (i + 1));
        EXPECT_TRUE (shownIn (e, box (e, i).getNumberLabel()));
    }
}

TEST_F (EditorTest, SavedSequencerPageOpensWithItsCaptionButtonAndGrid)
{
    auto& e = open (onPage (1));
    auto& dashboard = e.getDashboard();
    auto& sequencer = e.getSequencerPage();
    const auto image = render ("sequencer");

    EXPECT_EQ (e.getCurrentPage(), 1);
    // With page 1 stored, the switch button moves to the left end and targets page 0.
    EXPECT_EQ (e.getPageSwitchButton().getBounds(), juce::Rectangle<int> (31, 22, 124, 17));
    EXPECT_EQ (e.getPageSwitchButton().getCaption(), "DASHBOARD");
    EXPECT_EQ (e.getPageSwitchButton().getTargetPage(), 0);
    // The sequencer page has its own rewind button, placed a little apart from the dashboard's
    // (724, 101 against 721, 94).
    EXPECT_EQ (sequencer.getRewindButton().getBounds(), juce::Rectangle<int> (724, 101, 24, 13));

    EXPECT_TRUE (shownIn (e, sequencer.getGrid()));
    EXPECT_TRUE (shownIn (e, sequencer.getRewindButton()));
    EXPECT_FALSE (shownIn (e, dashboard.getRewindButton()));
    EXPECT_FALSE (shownIn (e, dashboard.getMainSampleButton()));
    EXPECT_FALSE (shownIn (e, dashboard.getEffectsOnButton()));
    EXPECT_FALSE (shownIn (e, dashboard.getResetButton()));
    // Every per-rack and per-box control of the dashboard is hidden on this page.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (shownIn (e, dashboard.getRackPanel (i))) << i;
        EXPECT_FALSE (shownIn (e, dashboard.getRackSelectorButton (i))) << i;
        EXPECT_FALSE (shownIn (e, box (e, i).getBurgerButton())) << i;
        EXPECT_FALSE (shownIn (e, box (e, i).getNumberLabel())) << i;
    }
    // The three gain sliders belong to the window itself rather than to either page, and they show
    // here as well.
    for (auto gain : { TarnikAudioProcessorEditor::inputGain, TarnikAudioProcessorEditor::mixGain,
                       TarnikAudioProcessorEditor::outputGain })
        EXPECT_TRUE (shownIn (e, e.getGainSlider (gain)));

    EXPECT_GT (brightestRed (image, { 52, 99, 104, 17 }), 200) << "the SEQUENCER caption is drawn in white";
    EXPECT_GT (pixel (image, 39, 30).getRed(), 200) << "the left-pointing arrow sits at the button's left end";
}

TEST_F (EditorTest, EachPageShowsItsOwnBackgroundAtAnyDisplayScale)
{
    // Points where the two pictures differ: gaps between the DASHBOARD panels that lie inside
    // the SEQUENCER page's one panel.
    const juce::Point<int> points[] { { 234, 150 }, { 400, 280 }, { 600, 283 } };
    // Both embedded pictures are checked as 3200 wide and 2000 high, four times the 800 by 500
    // window, which is why window points are multiplied by 4 below.
    const auto dashboard = marvoli::EmbeddedResources::image (marvoli::EmbeddedResources::dashboardBackground);
    const auto sequencer = marvoli::EmbeddedResources::image (marvoli::EmbeddedResources::sequencerBackground);
    ASSERT_EQ (dashboard.getWidth(), 3200);
    ASSERT_EQ (sequencer.getHeight(), 2000);

    struct Case
    {
        int page;
        float scale;
    };
    for (const auto& c : { Case { 0, 1.0f }, Case { 1, 1.0f }, Case { 0, 2.0f }, Case { 1, 1.5f } })
    {
        // Each case builds its own processor and window from the page alone, apart from the
        // fixture's processor.
        TarnikAudioProcessor p;
        marvoli::snapshot::prepareProcessor (p, onPage (c.page));
        auto e = marvoli::snapshot::openEditor (p, onPage (c.page));
        const auto label = "page" + juce::String (c.page) + "_scale" + juce::String (c.scale);
        const auto image = renderEditor (*e, label, c.scale);
        // The snapshot scales the whole window: at 1.5 the image is 1200 wide, at 2.0 it is 1600
        // wide.
        ASSERT_EQ (image.getWidth(), juce::roundToInt (800 * c.scale));

        const auto& expected = c.page == 1 ? sequencer : dashboard;
        const auto& other = c.page == 1 ? dashboard : sequencer;
        for (auto pt : points)
        {
            // Maps a window point to the middle of its 4 by 4 block in the picture. For example,
            // (234, 150) becomes (938, 602).
            const auto source = pt * 4 + juce::Point<int> (2, 2);
            // Guards the test itself: if the two pictures agreed at this point, the check below
            // could not tell which one was drawn.
            ASSERT_FALSE (near (expected.getPixelAt (source.x, source.y), other.getPixelAt (source.x, source.y), 6));

            // The point is scaled and rounded the same way as the image width, so (400, 280) at
            // scale 1.5 is read at (600, 420).
            const auto shown =
                pixel (image, juce::roundToInt ((float) pt.x * c.scale), juce::roundToInt ((float) pt.y * c.scale));
            EXPECT_TRUE (near (shown, expected.getPixelAt (source.x, source.y), 6))
                << label << " at " << pt.toString() << ": " << shown.toDisplayString (true);
        }
    }
}

TEST_F (EditorTest, PageSwitchFlipsPageButtonAndStoredPage)
{
    auto& e = open();
    auto& state = processor.parameters.state;
    const auto& grid = e.getSequencerPage().getGrid();
    const auto& mainSample = e.getDashboard().getMainSampleButton();

    // Calls onSwitch directly, as a click would. The new page must land in the state tree's
    // uiPageNum property.
    e.getPageSwitchButton().onSwitch();
    EXPECT_EQ ((int) state.getProperty (marvoli::StateIds::uiPageNum), 1);
    EXPECT_EQ (e.getPageSwitchButton().getBounds(), juce::Rectangle<int> (31, 22, 124, 17));
    EXPECT_EQ (e.getPageSwitchButton().getCaption(), "DASHBOARD");
    render ("after_first_switch");
    EXPECT_TRUE (shownIn (e, grid));
    EXPECT_FALSE (shownIn (e, mainSample));

    e.getPageSwitchButton().onSwitch();
    EXPECT_EQ ((int) state.getProperty (marvoli::StateIds::uiPageNum), 0);
    EXPECT_EQ (e.getPageSwitchButton().getBounds(), juce::Rectangle<int> (643, 22, 124, 17));
    EXPECT_EQ (e.getPageSwitchButton().getCaption(), "SEQUENCER");
    render ("after_second_switch");
    EXPECT_FALSE (shownIn (e, grid));
    EXPECT_TRUE (shownIn (e, mainSample));

    // A reopened window shows the page last shown.
    e.getPageSwitchButton().onSwitch();
    // A third switch has left uiPageNum at 1. A new editor on the same processor must read it back
    // and open on page 1.
    editor.reset();
    EXPECT_EQ (open().getCurrentPage(), 1);
}

TEST_F (EditorTest, VelocitySliderSitsOnTheVariationsCaptionRowAndMovesItsParameter)
{
    auto& e = open();
    auto& dashboard = e.getDashboard();
    auto& slider = dashboard.getVelocitySlider();
    auto& label = dashboard.getVelocityLabel();
    auto velocity = [this]
    { return processor.parameters.getRawParameterValue (marvoli::ParameterIDs::velocity)->load(); };

    render ("dashboard");
    EXPECT_TRUE (shownIn (e, slider));
    EXPECT_TRUE (shownIn (e, label));
    EXPECT_EQ (label.getText(), "VELOCITY");

    // Within the variations panel, above the boxes, clear of the caption, the rewind button and
    // each other.
    const juce::Rectangle<int> captionRow (240, 82, 523, 37);
    // The area of the variations caption, which neither control may overlap.
    const juce::Rectangle<int> variationsCaption (260, 92, 104, 17);
    // Both controls get the same placement checks, so they are cast to a common pointer type to
    // share one initializer list.
    for (const juce::Component* control : { (juce::Component*) &slider, (juce::Component*) &label })
    {
        const auto bounds = control->getBounds();
        EXPECT_TRUE (captionRow.contains (bounds)) << bounds.toString();
        EXPECT_FALSE (bounds.intersects (variationsCaption)) << bounds.toString();
        EXPECT_FALSE (bounds.intersects (dashboard.getRewindButton().getBounds())) << bounds.toString();
        for (int v = 0; v < 8; ++v)
            EXPECT_FALSE (bounds.intersects (box (e, v).getOutlineBounds())) << bounds.toString() << " box " << v;
    }
    EXPECT_FALSE (slider.getBounds().intersects (label.getBounds()));

    // The slider moves the host parameter and follows it; a typed value is one step to undo.
    slider.setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (velocity(), 100.0f);
    // Moving the parameter from the host side must move the slider to the same value.
    setParameter (marvoli::ParameterIDs::velocity, 25.0f);
    EXPECT_DOUBLE_EQ (slider.getValue(), 25.0);
    // Typing into the label sets the parameter to 40 and puts the caption back. A single undo then
    // returns the value to 25.
    label.setText ("40", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (velocity(), 40.0f);
    EXPECT_EQ (label.getText(), "VELOCITY");
    EXPECT_TRUE (e.undo());
    EXPECT_FLOAT_EQ (velocity(), 25.0f);

    // The sequencer page has no place for it.
    e.getPageSwitchButton().onSwitch();
    EXPECT_FALSE (shownIn (e, slider));
}

TEST_F (EditorTest, UnknownStoredPageShowsSequencerAndOneSwitchReturnsToDashboard)
{
    Options options;
    // The key is given as a plain string. Page 5 is neither 0 nor 1.
    options.stateProperties.set ("uiPageNum", "5");
    auto& e = open (options);

    // An unknown page opens the sequencer. The first switch then goes to page 0 and stores 0.
    EXPECT_EQ (e.getCurrentPage(), 1);
    e.getPageSwitchButton().onSwitch();
    EXPECT_EQ (e.getCurrentPage(), 0);
    EXPECT_EQ ((int) processor.parameters.state.getProperty (marvoli::StateIds::uiPageNum), 0);
}

TEST_F (EditorTest, PlaybackMessagesMoveTheLitBoxAndStep)
{
    auto& e = open();
    auto& steps = e.getSequencerPage().getGrid().steps;

    struct Message
    {
        int step, variation;
    };
    // The messages cover the first step, steps further along, a -1 variation that lights no box,
    // and a -1 step paired with variation 12, which is past the eight boxes, so no box lights.
    const Message messages[] { { 0, 2 }, { 9, 5 }, { 40, 7 }, { 3, -1 }, { -1, 12 } };

    for (const auto& m : messages)
    {
        e.showPlaybackPosition (m.step, m.variation);
        const auto label = "step" + juce::String (m.step) + "_variation" + juce::String (m.variation);
        const auto image = render (label);

        for (int v = 0; v < 8; ++v)
        {
            const bool lit = v == m.variation;
            EXPECT_EQ (box (e, v).isLit(), lit) << label << " box " << v;

            const auto inside = insideBox (e, v);
            // The pixel inside a box matches purple within 3 exactly when that box is lit.
            EXPECT_EQ (near (pixel (image, inside.x, inside.y), purple, 3), lit) << label << " box " << v;

            // The white outline shows over a lit box's fill as over the background.
            const auto top = boxOrigin (e, v) + juce::Point<int> (57, 0);
            // A 1 by 2 strip across the outline's top edge, 57 pixels in from the corner, must
            // stay bright whether or not the box is filled.
            EXPECT_GT (brightestRed (image, { top.x, top.y - 1, 1, 2 }), 110) << label << " outline of box " << v;
        }

        // Only the step the message names is current; for step -1 none is.
        for (int s = 0; s < steps.size(); ++s)
            EXPECT_EQ (steps[s]->isCurrent, s == m.step) << label << " step " << s;
    }

    // Rewind after a shown position must clear both the playing step and the playing variation to
    // -1.
    e.showPlaybackPosition (4, 1);
    e.getDashboard().getRewindButton().onRewind();
    EXPECT_EQ (e.getSequencerPage().getPlayingStep(), -1);
    EXPECT_EQ (e.getDashboard().getPlayingVariation(), -1);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (box (e, v).isLit());
    for (auto* step : steps)
        EXPECT_FALSE (step->isCurrent);
}

// Instead of calling showPlaybackPosition, sends notes through processBlock, so the position
// travels from the audio path through deliverPlaybackNews to the window.
TEST (PlaybackMessage, ANoteWhosePadNamesNoVariationStillMovesTheLitStepAndUnlightsTheBoxes)
{
    TarnikAudioProcessor processor;
    // Prepared before any block runs, with the same block size of 256 that playNote's buffers use.
    processor.prepareToPlay (48000.0, 256);
    auto editor = openActiveEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& steps = editor->getSequencerPage().getGrid().steps;

    // A fresh sequencer plays step 1 first, then step 2, which holds a value no window types (as a
    // damaged project may): its note plays the main sample only and is posted as (2, -1).
    processor.parameters.state.getChildWithName (marvoli::StateIds::sequencerState)
        .getChild (2)
        .setProperty (marvoli::StateIds::value, 0, nullptr);

    // Each call plays one note-on at sample 0 of a 256-sample block and then posts the news. The
    // test expects each call to advance the sequencer by one step.
    auto playNote = [&processor]
    {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (marvoli::test::noteOn (60), 0);
        processor.processBlock (out, midi);
        processor.deliverPlaybackNews(); // as the window's timer does
    };

    playNote();
    ASSERT_TRUE (box (*editor, 1).isLit());
    ASSERT_TRUE (steps[1]->isCurrent);

    playNote();
    EXPECT_TRUE (steps[2]->isCurrent);
    EXPECT_FALSE (steps[1]->isCurrent);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (box (*editor, v).isLit()) << v;
    EXPECT_EQ (editor->getSequencerPage().getPlayingStep(), 2);
    // A step whose value names no variation still moves the step marker, but it reports variation
    // -1 and unlights every box.
    EXPECT_EQ (editor->getDashboard().getPlayingVariation(), -1);
}

TEST_F (EditorTest, EffectsCaptionAndControlsFollowTheEffectsParameter)
{
    auto& e = open();
    auto& dashboard = e.getDashboard();
    const juce::Rectangle<int> caption (71, 300, 120, 17);

    struct Case
    {
        float value;
        bool on;
    };
    // 0.49 and 0.5 sit on either side of where the toggle is expected to switch, so in these cases
    // 0.5 and above count as on.
    for (const auto& c : { Case { 0.0f, false }, Case { 0.5f, true }, Case { 0.49f, false }, Case { 1.0f, true } })
    {
        // Set through the parameter rather than the button, so the window has to follow a value it
        // did not set itself.
        setParameter (marvoli::ParameterIDs::effectsOn, c.value); // as host automation would
        const auto label = "effectsOn_" + juce::String (c.value);
        const auto image = render (label);

        // When off, the brightest red must fall in a band rather than match one value, which tells
        // grey caption text from white.
        const int brightest = brightestRed (image, caption);
        if (c.on)
            EXPECT_GT (brightest, 220) << label;
        else
            EXPECT_TRUE (brightest >= 100 && brightest <= 0x8a + 4) << label << ": " << brightest;

        // Off dims the toggle, the rack selectors and the panels to half opacity. The toggle stays
        // enabled so it can be switched back on, while reset and the panels are disabled.
        const float alpha = c.on ? 1.0f : 0.5f;
        EXPECT_EQ (dashboard.getEffectsOnButton().getToggleState(), c.on) << label;
        EXPECT_NEAR (dashboard.getEffectsOnButton().getAlpha(), alpha, 0.01f) << label;
        EXPECT_TRUE (dashboard.getEffectsOnButton().isEnabled()) << label;
        EXPECT_EQ (dashboard.getResetButton().isEnabled(), c.on) << label;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (dashboard.getRackPanel (i).isEnabled(), c.on) << label;
            EXPECT_NEAR (dashboard.getRackSelectorButton (i).getAlpha(), alpha, 0.01f) << label;
            EXPECT_NEAR (dashboard.getRackPanel (i).getAlpha(), alpha, 0.01f) << label;
        }
    }
}

TEST_F (EditorTest, SlotsShowOnlyAfterEveryEarlierSlotHoldsAFile)
{
    // Variation v gets the files of pattern v (bit k set: slot k holds a file).
    Options options;
    // Example: v = 5 is binary 101, so slots 0 and 2 get a path and slot 1 stays empty.
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k)
            if ((v >> k) & 1)
                options.stateProperties.set ("variation" + juce::String (v) + "slot" + juce::String (k) + "FilePath",
                                             "/gone/take.wav");

    auto& e = open (options);
    render ("slots");

    for (int v = 0; v < 8; ++v)
    {
        // Slot 0 always shows. Slot 1 shows only when slot 0 holds a file, and slot 2 only when
        // both earlier slots do, so v = 5 shows slots 0 and 1 but not 2.
        const bool has0 = v & 1, has1 = v & 2;
        EXPECT_TRUE (slot (e, v, 0).isVisible()) << v;
        EXPECT_EQ (slot (e, v, 1).isVisible(), has0) << v;
        EXPECT_EQ (slot (e, v, 2).isVisible(), has0 && has1) << v;
        // The volume slider follows the slot's own bit, whether or not the slot itself is shown.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (slot (e, v, k).volumeSlider.isVisible(), ((v >> k) & 1) != 0) << v << "/" << k;
    }

    // A slot loaded while the window is open reveals the next one within a repaint; variation 4's
    // third slot holds a file but waits for the second.
    slot (e, 4, 0).markLoaded();
    // Visibility is checked after a render, since the reveal is expected by the next paint.
    render ("after_first_load");
    EXPECT_TRUE (slot (e, 4, 1).isVisible());
    EXPECT_FALSE (slot (e, 4, 2).isVisible());

    slot (e, 4, 1).markLoaded();
    render ("after_second_load");
    EXPECT_TRUE (slot (e, 4, 2).isVisible());

    // Slot 1 of box 2 in window coordinates, given as a sum of offsets: 508 - 7 + 34 = 535 across
    // and 119 + 8 = 127 down, 60 by 48.
    EXPECT_EQ (slot (e, 2, 1).getBounds() + box (e, 2).getPosition(),
               juce::Rectangle<int> (508 - 7 + 34, 119 + 8, 60, 48));
}

TEST_F (EditorTest, StoredMainSampleIsDrawnWhenTheWindowOpensAndAfterARestore)
{
    // One channel: a full-scale square wave whose second half is silent.
    auto writeSample = [this] (int numSamples, float level)
    {
        // The sign flips every 50 samples: samples 0–49 are at +level and 50–99 at -level. From
        // numSamples / 2 onward, here 15000, the signal is silent.
        juce::AudioBuffer<float> sound (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            sound.setSample (0, i, i < numSamples / 2 ? ((i / 50) % 2 ? -level : level) : 0.0f);

        // Loads the audio into the sample store and writes the matching loaded flag, channel count
        // and length into the state tree.
        processor.getSampleStore().loadMainSample (
            marvoli::PreparedSample::mainSampleFromAudio ({}, std::move (sound)));
        auto& state = processor.parameters.state;
        state.setProperty (marvoli::StateIds::mainSampleLoaded, true, nullptr);
        state.setProperty (marvoli::StateIds::mainSampleNumCh, 1, nullptr);
        state.setProperty (marvoli::StateIds::mainSampleNumSamples, numSamples, nullptr);
    };

    // Written before the window opens, so the picture has to come from what the window finds when
    // it opens.
    writeSample (30000, 1.0f);
    auto& e = open();
    ASSERT_TRUE (e.getDashboard().getMainSampleButton().hasFile);
    auto image = render ("opened");

    // The waveform fills (23, 48, 150, 100) inside the button at (33, 78): full height on the
    // left, a flat line on the right.
    const int left = 33 + 23 + 20, right = 33 + 23 + 130, top = 78 + 48 + 2, middle = 78 + 48 + 50;
    // left lies 20 pixels into the 150-wide drawing area, over the loud half, and right lies 130
    // pixels in, over the silent half. top is 2 pixels below the area's top edge.
    EXPECT_GT (pixel (image, left, top).getRed(), 150);
    EXPECT_LT (pixel (image, right, top).getRed(), 80);

    // Half the level reaches a quarter of the height from the middle, not the top.
    writeSample (30000, 0.5f);
    // Called by hand so that the open window redraws from the replaced sample.
    e.stateRestored();
    image = render ("restored_half_level");
    EXPECT_LT (pixel (image, left, top).getRed(), 80);
    // middle - 20 is 20 pixels above the centre line, inside the 25 pixels a half-level wave
    // reaches in a 100-high area.
    EXPECT_GT (pixel (image, left, middle - 20).getRed(), 150);
}

TEST_F (EditorTest, AskedToRepaintExactlyWhenWhatItDrawsHasChanged)
{
    auto& e = open();
    auto& dashboard = e.getDashboard();
    // A window that has never been painted reports that it needs a repaint.
    EXPECT_TRUE (e.needsRepaint()) << "never painted";
    render ("first");
    EXPECT_FALSE (e.needsRepaint()) << "nothing changed since the last paint";

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // Each change alters something the window draws. They run in order, so "effects on" follows
    // "effects off" and "slot cleared" undoes "slot loaded".
    const Change changes[] {
        { "effects off", [this] { setParameter (marvoli::ParameterIDs::effectsOn, 0.0f); } },
        { "effects on", [this] { setParameter (marvoli::ParameterIDs::effectsOn, 1.0f); } },
        { "lit variation", [&e] { e.showPlaybackPosition (3, 2); } },
        { "rewind", [&dashboard] { dashboard.getRewindButton().onRewind(); } },
        { "slot loaded", [&e] { slot (e, 6, 0).markLoaded(); } },
        { "slot cleared", [&e] { slot (e, 6, 0).markEmpty(); } },
        { "rack chosen", [&dashboard] { dashboard.selectRack (5); } },
        { "main sample drawn",
          [&dashboard]
          {
              dashboard.getMainSampleButton().showOverview (
                  marvoli::WaveformOverview::compute (juce::AudioBuffer<float> (1, 10), 150));
          } },
        { "page switched", [&e] { e.getPageSwitchButton().onSwitch(); } },
    };

    for (const auto& change : changes)
    {
        change.apply();
        EXPECT_TRUE (e.needsRepaint()) << change.what;

        // A paint clipped to one child's area doesn't show the change everywhere.
        juce::Image partial (juce::Image::RGB, 800, 500, true);
        {
            // The clip is limited to the reset button's bounds. The Graphics is scoped so its
            // drawing finishes before the flag is checked.
            juce::Graphics g (partial);
            g.reduceClipRegion (dashboard.getResetButton().getBounds());
            e.paintEntireComponent (g, true);
        }
        EXPECT_TRUE (e.needsRepaint()) << change.what << " after a partial paint";

        render (change.what);
        // Only a full render clears the repaint request.
        EXPECT_FALSE (e.needsRepaint()) << change.what << " after a full paint";
    }
}
