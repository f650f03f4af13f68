// A window left open while the host loads another project: the grid and the main sample's
// picture follow the restored state, and edits made afterwards are what plays and saves.
#include "EditorTestSupport.h"
#include "state/StateFormat.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/StateRoundTrip.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace editortest;
using namespace marvoli;
using marvoli::test::pumpMessages;
using marvoli::test::restore;
using marvoli::test::save;

namespace
{
juce::ValueTree patternOf (TarnikAudioProcessor& p)
{
    return p.parameters.state.getChildWithName (StateIds::sequencerState);
}

/** A project whose pattern plays row 1 only; its first two pads name variations 6 and 3. */
juce::MemoryBlock rowOneProject()
{
    TarnikAudioProcessor b;
    auto pattern = patternOf (b);
    pattern.setProperty (StateIds::rowEnabled (0), false, nullptr);
    pattern.setProperty (StateIds::rowEnabled (1), true, nullptr);
    pattern.getChild (8).setProperty (StateIds::value, 6, nullptr);
    pattern.getChild (9).setProperty (StateIds::value, 3, nullptr);
    return save (b);
}

/** The window as the host opens it: the processor's active editor. */
class OpenWindowTest : public EditorTest
{
protected:
    TarnikAudioProcessorEditor& openWindow()
    {
        editor = openActiveEditor (processor);
        return *editor;
    }
};

void playNote (TarnikAudioProcessor& p)
{
    juce::AudioBuffer<float> out (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (test::noteOn (36), 0);
    p.processBlock (out, midi);
    p.deliverPlaybackNews(); // as the window's timer does: the note lights the window
}
} // namespace

TEST_F (OpenWindowTest, SequencerGridShowsAndEditsTheRestoredPattern)
{
    auto& e = openWindow();
    processor.prepareToPlay (48000.0, 128);
    auto& grid = e.getSequencerPage().getGrid();

    restore (processor, rowOneProject());
    pumpMessages();

    EXPECT_EQ (grid.steps[8]->valueLabel.getText(), "6");
    EXPECT_EQ (grid.steps[9]->valueLabel.getText(), "3");
    EXPECT_FALSE (grid.steps[0]->isEnabled());
    EXPECT_TRUE (grid.steps[8]->isEnabled());
    EXPECT_TRUE (grid.rowToggles[1]->getToggleState());

    // A number typed after the restore is what the pattern plays ...
    grid.steps[9]->valueLabel.setText ("4", juce::sendNotificationSync);
    playNote (processor);
    EXPECT_EQ (e.getSequencerPage().getPlayingStep(), 8);
    EXPECT_EQ (e.getDashboard().getPlayingVariation(), 5);
    EXPECT_TRUE (grid.steps[8]->isCurrent);
    playNote (processor);
    EXPECT_EQ (e.getSequencerPage().getPlayingStep(), 9);
    EXPECT_EQ (e.getDashboard().getPlayingVariation(), 3);

    // ... and so is a row switched on with the grid's power button.
    grid.rowToggles[2]->triggerClick();
    pumpMessages();
    EXPECT_TRUE (processor.getSequencer().isRowEnabled (2));
    for (int s = 10; s < 16; ++s)
        playNote (processor);
    playNote (processor);
    EXPECT_EQ (e.getSequencerPage().getPlayingStep(), 16) << "row 2 plays after row 1";

    // Both edits reach the next save.
    TarnikAudioProcessor reopened;
    restore (reopened, save (processor));
    EXPECT_EQ ((int) patternOf (reopened).getChild (9)[StateIds::value], 4);
    EXPECT_TRUE ((bool) patternOf (reopened)[StateIds::rowEnabled (2)]);
}

TEST_F (OpenWindowTest, MainSamplePictureShowsTheRestoredSound)
{
    AudioFixtures files;

    // Saved audio without the "mainSampleLoaded" flag still plays, so it is drawn.
    juce::MemoryBlock withSound;
    {
        TarnikAudioProcessor donor;
        donor.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (1, 3000)));
        donor.parameters.state.removeProperty (StateIds::mainSampleLoaded, nullptr);
        withSound = save (donor);
    }
    juce::MemoryBlock withoutSound;
    {
        TarnikAudioProcessor donor;
        withoutSound = save (donor);
    }

    auto& mainSample = openWindow().getDashboard().getMainSampleButton();
    ASSERT_FALSE (mainSample.hasFile);

    restore (processor, withSound);
    pumpMessages();
    EXPECT_TRUE (mainSample.hasFile);
    EXPECT_TRUE (mainSample.waveformImage.isValid());

    restore (processor, withoutSound);
    pumpMessages();
    EXPECT_FALSE (mainSample.hasFile) << "the picture of a sound no longer there";
}

TEST_F (OpenWindowTest, SlotsShowTheRestoredTakes)
{
    AudioFixtures files;
    const auto take = files.writeWav ("take.wav", AudioFixtures::ramp (1, 500));

    // Project A: variation 2 holds two takes; project B: variation 5 holds one, variation 2 none.
    juce::MemoryBlock projectA, projectB;
    {
        TarnikAudioProcessor donor;
        donor.getSampleStore().loadVariationFile (2, 0, take);
        donor.getSampleStore().loadVariationFile (2, 1, take);
        projectA = save (donor);
    }
    {
        TarnikAudioProcessor donor;
        donor.getSampleStore().loadVariationFile (5, 0, take);
        projectB = save (donor);
    }

    auto& e = openWindow();
    auto shows = [&e] (int v, int k) { return slot (e, v, k).hasFile; };
    auto offers = [&e] (int v, int k) { return slot (e, v, k).isVisible(); };

    restore (processor, projectA);
    pumpMessages();
    EXPECT_TRUE (shows (2, 0) && shows (2, 1));
    EXPECT_TRUE (offers (2, 2)) << "the slot after the last take is offered";
    EXPECT_TRUE (slot (e, 2, 1).volumeSlider.isVisible());

    restore (processor, projectB);
    pumpMessages();
    EXPECT_FALSE (shows (2, 0) || shows (2, 1)) << "takes the restored project does not hold";
    EXPECT_FALSE (offers (2, 1) || offers (2, 2));
    EXPECT_FALSE (slot (e, 2, 0).volumeSlider.isVisible());
    EXPECT_TRUE (shows (5, 0) && offers (5, 1));
}

TEST (WindowFollowsRestore, RestoresOnAHostThreadWhileTheWindowOpensRepaintsAndCloses)
{
    // Hosts restore on threads of their own while the window comes and goes on the message thread
    // and notes play. A thread-sanitizer build shows any state shared without synchronisation.
    AudioFixtures files;
    std::vector<juce::MemoryBlock> projects;
    {
        TarnikAudioProcessor donor;
        donor.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (2, 4000)));
        donor.getSampleStore().loadVariationFile (0, 0, files.writeWav ("take.wav", AudioFixtures::ramp (1, 500)));
        projects.push_back (save (donor));

        // The same project without a pattern: the restore makes a fresh one.
        const auto saved = projects.back();
        auto read = StateFormat::read (saved.getData(), saved.getSize(), StateIds::mainSampleBinary);
        auto withoutPattern = read->tree;
        withoutPattern.removeChild (withoutPattern.getChildWithName (StateIds::sequencerState), nullptr);
        juce::MemoryBlock block;
        StateFormat::write (withoutPattern, StateIds::mainSampleBinary, {}, block);
        projects.push_back (block);
    }
    projects.push_back (rowOneProject());

    TarnikAudioProcessor p;
    p.prepareToPlay (48000.0, 128);

    constexpr int restores = 61; // ends on the first project
    std::atomic<bool> finished { false };

    std::thread host (
        [&]
        {
            for (int i = 0; i < restores; ++i)
                restore (p, projects[(size_t) i % projects.size()]);
            finished = true;
        });

    // Blocks come about as often as a host's (a block per millisecond), each with a note.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> out (2, 128);
            for (int i = 0; ! finished.load(); ++i)
            {
                juce::MidiBuffer midi;
                midi.addEvent (test::noteOn (24 + i % 24), i % 128);
                p.processBlock (out, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    int windows = 0;
    while (! finished.load())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        pumpMessages();
        p.deliverPlaybackNews();
        snapshot::render (*dynamic_cast<TarnikAudioProcessorEditor*> (editor.get()));
        pumpMessages();
        editor.reset();
        pumpMessages();
        ++windows;
    }

    host.join();
    audio.join();
    pumpMessages();
    EXPECT_GT (windows, 0);

    // The last project restored was the first one: its sound and pattern are what a window shows.
    auto editor = openActiveEditor (p);
    auto& steps = editor->getSequencerPage().getGrid().steps;
    EXPECT_TRUE (editor->getDashboard().getMainSampleButton().hasFile);
    EXPECT_TRUE (steps[1]->pad.getTree() == patternOf (p).getChild (1));
    EXPECT_TRUE (steps[0]->isEnabled());
}
