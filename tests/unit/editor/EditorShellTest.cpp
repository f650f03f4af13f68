#include "EditorTestSupport.h"
#include "editor/EmbeddedResources.h"
#include "support/ProcessorHarness.h"

using namespace editortest;
using marvoli::snapshot::Options;

namespace
{
const juce::Colour purple { 0xFF3A104A };

Options onPage (int page)
{
    Options options;
    options.page = page;
    return options;
}

// A point inside variation box v that no child draws over while the box's later slots are empty.
juce::Point<int> insideBox (const TarnikAudioProcessorEditor& editor, int v)
{
    return editor.variationOrigins[v] + juce::Point<int> (80, 50);
}
} // namespace

TEST_F (EditorTest, FreshInstanceOpensOnTheDashboard)
{
    auto& e = open();

    EXPECT_EQ (e.getWidth(), 800);
    EXPECT_EQ (e.getHeight(), 500);
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.currentPage, 0);

    EXPECT_EQ (e.pageSwitchButton->getBounds(), juce::Rectangle<int> (643, 22, 124, 17));
    EXPECT_EQ (e.pageSwitchButton->getCaption(), "SEQUENCER");
    EXPECT_EQ (e.pageSwitchButton->getTargetPage(), 1);
    EXPECT_EQ (e.dashboardRewindButton->getBounds(), juce::Rectangle<int> (721, 94, 24, 13));

    render ("dashboard");

    EXPECT_TRUE (e.dashboardRewindButton->isVisible());
    EXPECT_FALSE (e.sequencerRewindButton->isVisible());
    EXPECT_FALSE (e.sequencerPanel->isVisible());
    EXPECT_TRUE (e.mainSampleButton->isVisible());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (e.effectChains[i]->isVisible(), i == 0) << i;
        EXPECT_EQ (e.variationNumberLabels[i].getText(), juce::String (i + 1));
        EXPECT_TRUE (e.variationNumberLabels[i].isVisible());
    }
}

TEST_F (EditorTest, SavedSequencerPageOpensWithItsCaptionButtonAndGrid)
{
    auto& e = open (onPage (1));
    const auto image = render ("sequencer");

    EXPECT_EQ (e.currentPage, 1);
    EXPECT_EQ (e.pageSwitchButton->getBounds(), juce::Rectangle<int> (31, 22, 124, 17));
    EXPECT_EQ (e.pageSwitchButton->getCaption(), "DASHBOARD");
    EXPECT_EQ (e.pageSwitchButton->getTargetPage(), 0);
    EXPECT_EQ (e.sequencerRewindButton->getBounds(), juce::Rectangle<int> (724, 101, 24, 13));

    EXPECT_TRUE (e.sequencerPanel->isVisible());
    EXPECT_TRUE (e.sequencerRewindButton->isVisible());
    EXPECT_FALSE (e.dashboardRewindButton->isVisible());
    EXPECT_FALSE (e.mainSampleButton->isVisible());
    EXPECT_FALSE (e.effectsOnButton->isVisible());
    EXPECT_FALSE (e.resetButton->isVisible());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (e.effectChains[i]->isVisible()) << i;
        EXPECT_FALSE (e.chainSelectorButtons[i].isVisible()) << i;
        EXPECT_FALSE (e.burgerButtons[i]->isVisible()) << i;
        EXPECT_FALSE (e.variationNumberLabels[i].isVisible()) << i;
    }
    for (auto* slider : { &e.inputSlider, &e.mixSlider, &e.outputSlider })
        EXPECT_TRUE (slider->isVisible());

    EXPECT_GT (brightestRed (image, { 52, 99, 104, 17 }), 200) << "the SEQUENCER caption is drawn in white";
    EXPECT_GT (pixel (image, 39, 30).getRed(), 200) << "the left-pointing arrow sits at the button's left end";
}

TEST_F (EditorTest, EachPageShowsItsOwnBackgroundAtAnyDisplayScale)
{
    // Points where the two pictures differ: gaps between the DASHBOARD panels that lie inside
    // the SEQUENCER page's one panel.
    const juce::Point<int> points[] { { 234, 150 }, { 400, 280 }, { 600, 283 } };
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
        TarnikAudioProcessor p;
        marvoli::snapshot::prepareProcessor (p, onPage (c.page));
        auto e = marvoli::snapshot::openEditor (p, onPage (c.page));
        const auto label = "page" + juce::String (c.page) + "_scale" + juce::String (c.scale);
        const auto image = renderEditor (*e, label, c.scale);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (800 * c.scale));

        const auto& expected = c.page == 1 ? sequencer : dashboard;
        const auto& other = c.page == 1 ? dashboard : sequencer;
        for (auto pt : points)
        {
            const auto source = pt * 4 + juce::Point<int> (2, 2);
            ASSERT_FALSE (near (expected.getPixelAt (source.x, source.y), other.getPixelAt (source.x, source.y), 6));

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

    e.pageSwitchButton->onSwitch();
    EXPECT_EQ ((int) state.getProperty (marvoli::StateIds::uiPageNum), 1);
    EXPECT_EQ (e.pageSwitchButton->getBounds(), juce::Rectangle<int> (31, 22, 124, 17));
    EXPECT_EQ (e.pageSwitchButton->getCaption(), "DASHBOARD");
    render ("after_first_switch");
    EXPECT_TRUE (e.sequencerPanel->isVisible());
    EXPECT_FALSE (e.mainSampleButton->isVisible());

    e.pageSwitchButton->onSwitch();
    EXPECT_EQ ((int) state.getProperty (marvoli::StateIds::uiPageNum), 0);
    EXPECT_EQ (e.pageSwitchButton->getBounds(), juce::Rectangle<int> (643, 22, 124, 17));
    EXPECT_EQ (e.pageSwitchButton->getCaption(), "SEQUENCER");
    render ("after_second_switch");
    EXPECT_FALSE (e.sequencerPanel->isVisible());
    EXPECT_TRUE (e.mainSampleButton->isVisible());

    // A reopened window shows the page last shown.
    e.pageSwitchButton->onSwitch();
    editor.reset();
    EXPECT_EQ (open().currentPage, 1);
}

TEST_F (EditorTest, UnknownStoredPageShowsSequencerAndOneSwitchReturnsToDashboard)
{
    Options options;
    options.stateProperties.set ("uiPageNum", "5");
    auto& e = open (options);

    EXPECT_EQ (e.currentPage, 1);
    e.pageSwitchButton->onSwitch();
    EXPECT_EQ (e.currentPage, 0);
    EXPECT_EQ ((int) processor.parameters.state.getProperty (marvoli::StateIds::uiPageNum), 0);
}

TEST_F (EditorTest, PlaybackMessagesMoveTheLitBoxAndStep)
{
    auto& e = open();
    auto& steps = e.sequencerPanel->steps;

    struct Message
    {
        int step, variation;
    };
    const Message messages[] { { 0, 2 }, { 9, 5 }, { 40, 7 }, { 3, -1 }, { -1, 12 } };

    for (const auto& m : messages)
    {
        e.showPlaybackPosition (m.step, m.variation);
        const auto label = "step" + juce::String (m.step) + "_variation" + juce::String (m.variation);
        const auto image = render (label);

        for (int v = 0; v < 8; ++v)
        {
            const bool lit = v == m.variation;
            EXPECT_EQ (e.variationLit[v], lit) << label << " box " << v;

            const auto inside = insideBox (e, v);
            EXPECT_EQ (near (pixel (image, inside.x, inside.y), purple, 3), lit) << label << " box " << v;

            // The white outline shows over a lit box's fill as over the background.
            const auto top = e.variationOrigins[v] + juce::Point<int> (57, 0);
            EXPECT_GT (brightestRed (image, { top.x, top.y - 1, 1, 2 }), 110) << label << " outline of box " << v;
        }

        for (int s = 0; s < steps.size(); ++s)
            EXPECT_EQ (steps[s]->isCurrent, s == m.step) << label << " step " << s;
    }

    e.showPlaybackPosition (4, 1);
    e.handleRewindClick();
    EXPECT_EQ (e.lastLitStep, -1);
    EXPECT_EQ (e.lastLitVariation, -1);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (e.variationLit[v]);
    for (auto* step : steps)
        EXPECT_FALSE (step->isCurrent);
}

TEST (PlaybackMessage, ANoteWhosePadNamesNoVariationStillMovesTheLitStepAndUnlightsTheBoxes)
{
    TarnikAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::unique_ptr<TarnikAudioProcessorEditor> editor (
        dynamic_cast<TarnikAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    // A fresh sequencer plays step 1 first, then step 2, which holds a value no window types (as a
    // damaged project may): its note plays the main sample only and is posted as (2, -1).
    processor.parameters.state.getChildWithName (marvoli::StateIds::sequencerState)
        .getChild (2)
        .setProperty (marvoli::StateIds::value, 0, nullptr);

    auto playNote = [&processor]
    {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor.processBlock (out, midi);
        processor.deliverPlaybackNews(); // as the window's timer does
    };

    playNote();
    ASSERT_TRUE (editor->variationLit[1]);
    ASSERT_TRUE (editor->sequencerPanel->steps[1]->isCurrent);

    playNote();
    EXPECT_TRUE (editor->sequencerPanel->steps[2]->isCurrent);
    EXPECT_FALSE (editor->sequencerPanel->steps[1]->isCurrent);
    for (int v = 0; v < 8; ++v)
        EXPECT_FALSE (editor->variationLit[v]) << v;
    EXPECT_EQ (editor->lastLitStep, 2);
    EXPECT_EQ (editor->lastLitVariation, -1);
}

TEST_F (EditorTest, EffectsCaptionAndControlsFollowTheEffectsParameter)
{
    auto& e = open();
    const juce::Rectangle<int> caption (71, 300, 120, 17);

    struct Case
    {
        float value;
        bool on;
    };
    for (const auto& c : { Case { 0.0f, false }, Case { 0.5f, true }, Case { 0.49f, false }, Case { 1.0f, true } })
    {
        setParameter (marvoli::ParameterIDs::effectsOn, c.value); // as host automation would
        const auto label = "effectsOn_" + juce::String (c.value);
        const auto image = render (label);

        const int brightest = brightestRed (image, caption);
        if (c.on)
            EXPECT_GT (brightest, 220) << label;
        else
            EXPECT_TRUE (brightest >= 100 && brightest <= 0x8a + 4) << label << ": " << brightest;

        const float alpha = c.on ? 1.0f : 0.5f;
        EXPECT_EQ (e.effectsOnButton->getToggleState(), c.on) << label;
        EXPECT_NEAR (e.effectsOnButton->getAlpha(), alpha, 0.01f) << label;
        EXPECT_TRUE (e.effectsOnButton->isEnabled()) << label;
        EXPECT_EQ (e.resetButton->isEnabled(), c.on) << label;
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (e.effectChains[i]->isEnabled(), c.on) << label;
            EXPECT_NEAR (e.chainSelectorButtons[i].getAlpha(), alpha, 0.01f) << label;
            EXPECT_NEAR (e.effectChains[i]->getAlpha(), alpha, 0.01f) << label;
        }
    }
}

TEST_F (EditorTest, SlotsShowOnlyAfterEveryEarlierSlotHoldsAFile)
{
    // Variation v gets the files of pattern v (bit k set: slot k holds a file).
    Options options;
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k)
            if ((v >> k) & 1)
                options.stateProperties.set ("variation" + juce::String (v) + "slot" + juce::String (k) + "FilePath",
                                             "/gone/take.wav");

    auto& e = open (options);
    render ("slots");

    for (int v = 0; v < 8; ++v)
    {
        const bool has0 = v & 1, has1 = v & 2;
        EXPECT_TRUE (e.slotButtons[v][0]->isVisible()) << v;
        EXPECT_EQ (e.slotButtons[v][1]->isVisible(), has0) << v;
        EXPECT_EQ (e.slotButtons[v][2]->isVisible(), has0 && has1) << v;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (e.slotButtons[v][k]->volumeSlider.isVisible(), ((v >> k) & 1) != 0) << v << "/" << k;
    }

    // A slot loaded while the window is open reveals the next one within a repaint; variation 4's
    // third slot holds a file but waits for the second.
    e.slotButtons[4][0]->markLoaded();
    render ("after_first_load");
    EXPECT_TRUE (e.slotButtons[4][1]->isVisible());
    EXPECT_FALSE (e.slotButtons[4][2]->isVisible());

    e.slotButtons[4][1]->markLoaded();
    render ("after_second_load");
    EXPECT_TRUE (e.slotButtons[4][2]->isVisible());

    EXPECT_EQ (e.slotButtons[2][1]->getBounds(), juce::Rectangle<int> (508 - 7 + 34, 119 + 8, 60, 48));
}

TEST_F (EditorTest, StoredMainSampleIsDrawnWhenTheWindowOpensAndAfterARestore)
{
    // One channel: a full-scale square wave whose second half is silent.
    auto writeSample = [this] (int numSamples, float level)
    {
        juce::AudioBuffer<float> sound (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            sound.setSample (0, i, i < numSamples / 2 ? ((i / 50) % 2 ? -level : level) : 0.0f);

        processor.loadMainSample (marvoli::PreparedSample::mainSampleFromAudio ({}, std::move (sound)));
        auto& state = processor.parameters.state;
        state.setProperty (marvoli::StateIds::mainSampleLoaded, true, nullptr);
        state.setProperty (marvoli::StateIds::mainSampleNumCh, 1, nullptr);
        state.setProperty (marvoli::StateIds::mainSampleNumSamples, numSamples, nullptr);
    };

    writeSample (30000, 1.0f);
    auto& e = open();
    ASSERT_TRUE (e.mainSampleButton->hasFile);
    auto image = render ("opened");

    // The waveform fills (23, 48, 150, 100) inside the button at (33, 78): full height on the
    // left, a flat line on the right.
    const int left = 33 + 23 + 20, right = 33 + 23 + 130, top = 78 + 48 + 2, middle = 78 + 48 + 50;
    EXPECT_GT (pixel (image, left, top).getRed(), 150);
    EXPECT_LT (pixel (image, right, top).getRed(), 80);

    // Half the level reaches a quarter of the height from the middle, not the top.
    writeSample (30000, 0.5f);
    e.stateRestored();
    image = render ("restored_half_level");
    EXPECT_LT (pixel (image, left, top).getRed(), 80);
    EXPECT_GT (pixel (image, left, middle - 20).getRed(), 150);
}

TEST_F (EditorTest, AskedToRepaintExactlyWhenWhatItDrawsHasChanged)
{
    auto& e = open();
    EXPECT_TRUE (e.needsRepaint()) << "never painted";
    render ("first");
    EXPECT_FALSE (e.needsRepaint()) << "nothing changed since the last paint";

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] {
        { "effects off", [this] { setParameter (marvoli::ParameterIDs::effectsOn, 0.0f); } },
        { "effects on", [this] { setParameter (marvoli::ParameterIDs::effectsOn, 1.0f); } },
        { "lit variation", [&e] { e.showPlaybackPosition (3, 2); } },
        { "rewind", [&e] { e.handleRewindClick(); } },
        { "slot loaded", [&e] { e.slotButtons[6][0]->markLoaded(); } },
        { "slot cleared", [&e] { e.slotButtons[6][0]->markEmpty(); } },
        { "chain chosen", [&e] { e.selectChain (5); } },
        { "main sample drawn", [&e] { e.mainSampleButton->loadFromBinary ({}, 1, 10); } },
        { "page switched", [&e] { e.pageSwitchButton->onSwitch(); } },
    };

    for (const auto& change : changes)
    {
        change.apply();
        EXPECT_TRUE (e.needsRepaint()) << change.what;

        // A paint clipped to one child's area doesn't show the change everywhere.
        juce::Image partial (juce::Image::RGB, 800, 500, true);
        {
            juce::Graphics g (partial);
            g.reduceClipRegion (e.resetButton->getBounds());
            e.paintEntireComponent (g, true);
        }
        EXPECT_TRUE (e.needsRepaint()) << change.what << " after a partial paint";

        render (change.what);
        EXPECT_FALSE (e.needsRepaint()) << change.what << " after a full paint";
    }
}
