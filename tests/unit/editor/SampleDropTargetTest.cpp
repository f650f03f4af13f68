/*
 * Tests the two kinds of audio drop target: the main sample button on the dashboard and the
 * variation slot buttons. The tests check which drags a target accepts, which file of a multi-file
 * drop is loaded, how a loaded slot reveals the next slot, and that loading through the window
 * saves the same state as loading through the sample store directly. They also check that decoding
 * happens while the message loop keeps turning, that a load started before the window closes or
 * reopens still completes, and where the file chooser opens. Most tests start a load, call
 * waitForLoads on the processor, and only then inspect the buttons and the state tree.
 */
#include "EditorTestSupport.h"
#include "editor/AudioFileChooser.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace marvoli;
using namespace marvoli::editor;
using editortest::loaderIdle;
using editortest::slotPath;
using editortest::waitForLoads;

namespace
{
// Fixture shared by the drop tests: an editor from EditorTest plus a stereo take of 4000 frames
// written to disk before each test.
class SampleDropTargets : public editortest::EditorTest
{
protected:
    AudioFixtures files;
    // Members initialise in declaration order, so files must stay declared above wav, which writes
    // into it.
    const juce::File wav = files.writeWav ("take.wav", AudioFixtures::ramp (2, 4000));
};
} // namespace

TEST_F (SampleDropTargets, DragTestTakesTheAudioExtensionsInAnyCase)
{
    auto& e = open();
    struct Case
    {
        juce::StringArray paths;
        bool interested;
    };
    // Matching is case-insensitive and uses only the final extension, so "take.wav.txt" and the
    // dotless "/a/wav" are refused. An empty list is refused. One audio path anywhere in a list is
    // enough to accept the drag.
    const Case cases[] {
        { { "/a/take.wav" }, true },
        { { "/a/TAKE.WAV" }, true },
        { { "/a/take.Flac" }, true },
        { { "/a/take.aiff" }, true },
        { { "/a/take.aif" }, true },
        { { "/a/take.ogg" }, true },
        { { "/a/take.mp3" }, true },
        { { "/a/notes.txt" }, false },
        { { "/a/wav" }, false },
        { { "/a/take.wav.txt" }, false },
        { {}, false },
        { { "/a/notes.txt", "/a/take.wav" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paths.joinIntoString (" "));
        // The main sample button and a variation slot must agree on every case in the table.
        EXPECT_EQ (e.getDashboard().getMainSampleButton().isInterestedInFileDrag (c.paths), c.interested);
        EXPECT_EQ (editortest::slot (e, 3, 0).isInterestedInFileDrag (c.paths), c.interested);
    }
}

TEST_F (SampleDropTargets, TheFirstExistingFileOfADropIsTheOneTried)
{
    // Nine bytes of text, used as an existing file that cannot be decoded.
    const auto text = files.writeBytes ("notes.txt", "not audio", 9);
    const auto upperCase = files.writeWav ("LOUD.WAV", AudioFixtures::ramp (1, 3000));
    // A directory named with an audio extension passes the extension test but is not a file, so
    // the drop must skip it.
    const auto folder = files.directory().getChildFile ("folder.wav");
    folder.createDirectory();
    const auto missing = files.directory().getChildFile ("gone.wav");

    struct Case
    {
        const char* name;
        juce::StringArray paths;
        int loadedFrames;
        bool refused;
    };
    // Case 1: the first existing file is unreadable, so the drop is refused and the readable wav
    // after it is never tried. Case 2: the folder and the missing file are skipped and LOUD.WAV
    // loads with 3000 frames. Case 3: nothing in the drop exists, so the button stays idle without
    // a refusal.
    const Case cases[] {
        { "text file first", { text.getFullPathName(), wav.getFullPathName() }, 0, true },
        { "folder and missing file skipped",
          { folder.getFullPathName(), missing.getFullPathName(), upperCase.getFullPathName() },
          3000,
          false },
        { "nothing that exists", { folder.getFullPathName(), missing.getFullPathName() }, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor and editor for each case, so a load from one case cannot show up in
        // the next.
        TarnikAudioProcessor p;
        auto ed = editortest::openActiveEditor (p);
        auto& button = ed->getDashboard().getMainSampleButton();

        // Stdout is captured because a successful load prints one confirmation line naming the
        // file; a refused or empty drop must print nothing.
        testing::internal::CaptureStdout();
        // Enter comes before the drop, as in a real drag.
        button.fileDragEnter (c.paths, 10, 10);
        button.filesDropped (c.paths, 10, 10);
        ASSERT_TRUE (waitForLoads (p).conditionMet);
        const auto printed = testing::internal::GetCapturedStdout();

        // The expected loaded flag is derived from the frame count: only case 2, with 3000 frames,
        // counts as loaded.
        const bool loaded = c.loadedFrames > 0;
        EXPECT_EQ (button.hasFile, loaded);
        EXPECT_EQ (button.displayState,
                   loaded ? AudioFileButton::DisplayState::loaded : AudioFileButton::DisplayState::idle);
        EXPECT_EQ (button.refusal.isShowing(), c.refused);
        EXPECT_EQ ((bool) p.parameters.state.getProperty (StateIds::mainSampleLoaded, false), loaded);
        EXPECT_EQ ((int) p.parameters.state.getProperty (StateIds::mainSampleNumSamples, 0), c.loadedFrames);
        EXPECT_EQ (printed,
                   loaded ? "File loaded successfully: " + upperCase.getFullPathName().toStdString() + "\n" : "");
    }
}

TEST_F (SampleDropTargets, ASlotLoadShowsItsKnobAndRevealsTheNextSlot)
{
    auto& e = open();
    auto& box = editortest::box (e, 4);
    VariationFileButton* slots[] { &box.getSlot (0), &box.getSlot (1), &box.getSlot (2) };
    const auto other = files.writeWav ("other.wav", AudioFixtures::ramp (1, 500));

    // Before any load only the first slot of the variation is shown.
    ASSERT_FALSE (slots[1]->isVisible());
    slots[0]->filesDropped ({ wav.getFullPathName() }, 30, 30);
    // The drop only starts the load; decoding finishes later, inside waitForLoads.
    EXPECT_TRUE (slots[0]->isLoading());
    ASSERT_TRUE (waitForLoads (processor).conditionMet);

    EXPECT_FALSE (slots[0]->isLoading());
    EXPECT_TRUE (slots[0]->hasFile);
    EXPECT_TRUE (slots[0]->volumeSlider.isVisible());
    // Loading slot 0 shows its knob and reveals slot 1 as an empty target without a knob. Slot 2
    // stays hidden until slot 1 is loaded.
    EXPECT_TRUE (slots[1]->isVisible());
    EXPECT_FALSE (slots[1]->volumeSlider.isVisible());
    EXPECT_FALSE (slots[2]->isVisible());
    EXPECT_EQ (slotPath (processor, 4, 0), wav.getFullPathName());

    slots[1]->filesDropped ({ wav.getFullPathName() }, 30, 30);
    ASSERT_TRUE (waitForLoads (processor).conditionMet);
    EXPECT_TRUE (slots[2]->isVisible());

    // A file dropped on a loaded slot's knob replaces its file.
    slots[0]->filesDropped ({ other.getFullPathName() }, 30, 30);
    ASSERT_TRUE (waitForLoads (processor).conditionMet);
    EXPECT_EQ (slotPath (processor, 4, 0), other.getFullPathName());
    // 500 frames is the length of other.wav, so the replacement's audio reached the state, not
    // just its path.
    EXPECT_EQ ((int) processor.parameters.state.getProperty (StateIds::slotKeys (4, 0).numSm), 500);

    // An unreadable file leaves the loaded slot as it was and flashes it.
    const auto text = files.writeBytes ("notes.wav", "not audio", 9);
    slots[0]->filesDropped ({ text.getFullPathName() }, 30, 30);
    ASSERT_TRUE (waitForLoads (processor).conditionMet);
    EXPECT_TRUE (slots[0]->refusal.isShowing());
    EXPECT_EQ (slotPath (processor, 4, 0), other.getFullPathName());
    EXPECT_TRUE (slots[0]->volumeSlider.isVisible());
}

TEST_F (SampleDropTargets, LoadingThroughTheWindowSavesTheSameBytesAsLoadingDirectly)
{
    auto& e = open();
    e.getDashboard().getMainSampleButton().loadAudioFile (wav);
    editortest::slot (e, 2, 0).loadAudioFile (wav);
    ASSERT_TRUE (waitForLoads (processor).conditionMet);

    // A second processor with no editor loads the same file into the same targets through the
    // sample store.
    TarnikAudioProcessor direct;
    direct.getSampleStore().loadMainSample (wav);
    direct.getSampleStore().loadVariationFile (2, 0, wav);

    juce::MemoryBlock throughWindow, directly;
    processor.getStateInformation (throughWindow);
    direct.getStateInformation (directly);
    // 2 × 4000 × 4 × 2 = 64,000 bytes. The take has 2 channels of 4000 frames and was loaded into
    // two targets, and the saved state must be larger than that product.
    EXPECT_GT (throughWindow.getSize(), 2u * 4000u * 4u * 2u);
    // The two states must match byte for byte, so the window's load path must not change what is
    // saved.
    EXPECT_TRUE (throughWindow == directly);
}

TEST_F (SampleDropTargets, ALongFileLoadsWithoutHoldingUpTheMessageLoop)
{
    // 60 s of stereo at 48 kHz, on both kinds of target at once.
    const auto longFile = files.writeWav ("long.wav", AudioFixtures::ramp (2, 60 * 48000), 48000.0, 16);
    auto& mainSample = open().getDashboard().getMainSampleButton();

    mainSample.filesDropped ({ longFile.getFullPathName() }, 10, 10);
    // Variation 0's first slot loads the same long file at the same time as the main sample.
    editortest::slot (*editor, 0, 0).filesDropped ({ longFile.getFullPathName() }, 30, 30);
    EXPECT_TRUE (mainSample.isLoading());
    EXPECT_FALSE (mainSample.hasFile); // nothing decoded on this thread yet

    // waitForLoads also reports the longest single message dispatch and how many turns the loop
    // took; both are printed for diagnosis.
    const auto run = waitForLoads (processor);
    ASSERT_TRUE (run.conditionMet);
    std::cout << "longest message while loading: " << run.longestDispatchMs << " ms over " << run.turns
              << " turns of the loop\n";

    // Generous against a loaded machine and sanitizers: the decode alone takes far longer.
    EXPECT_LT (run.longestDispatchMs, 250.0);
    EXPECT_TRUE (mainSample.hasFile);
    // 60 × 48000 = 2,880,000 frames per channel.
    EXPECT_EQ ((int) processor.parameters.state.getProperty (StateIds::mainSampleNumSamples), 60 * 48000);
    EXPECT_EQ (slotPath (processor, 0, 0), longFile.getFullPathName());
}

TEST_F (SampleDropTargets, ClosingTheWindowMidLoadStillLeavesAWholeLoadBehind)
{
    const auto main = files.writeWav ("main.wav", AudioFixtures::ramp (2, 20 * 48000), 48000.0, 16);
    auto& e = open();
    e.getDashboard().getMainSampleButton().loadAudioFile (main);
    editortest::slot (e, 1, 0).loadAudioFile (wav);
    editor.reset(); // closed before the decodes end

    // Waiting needs only the processor, since the loads continue without an editor.
    ASSERT_TRUE (waitForLoads (processor).conditionMet);
    const auto& state = processor.parameters.state;
    EXPECT_EQ ((int) state.getProperty (StateIds::mainSampleNumCh), 2);
    EXPECT_EQ ((int) state.getProperty (StateIds::mainSampleNumSamples), 20 * 48000);
    EXPECT_EQ (processor.getEngine().getMainSample().getNumSamples(), 20 * 48000);
    // The main sample overview is built even though no window was open when the decode finished.
    EXPECT_NE (processor.getSampleStore().getMainSampleOverview(), nullptr);
    EXPECT_EQ (slotPath (processor, 1, 0), wav.getFullPathName());

    // Opened again, the window shows both.
    auto& reopened = open();
    EXPECT_TRUE (reopened.getDashboard().getMainSampleButton().hasFile);
    EXPECT_TRUE (editortest::slot (reopened, 1, 0).volumeSlider.isVisible());
}

TEST_F (SampleDropTargets, AWindowOpenedMidLoadShowsTheLoadAndItsEnd)
{
    const auto main = files.writeWav ("main.wav", AudioFixtures::ramp (2, 20 * 48000), 48000.0, 16);
    open().getDashboard().getMainSampleButton().loadAudioFile (main);
    editor.reset();

    auto& reopened = open().getDashboard().getMainSampleButton();
    // Whether the load is still running at reopen depends on timing. The expected button state is
    // therefore read from the loader itself rather than fixed in advance.
    const bool stillLoading = processor.getSampleStore().getSampleLoader().isLoading (SampleLoader::mainSampleTarget);
    EXPECT_EQ (reopened.isLoading(), stillLoading);

    ASSERT_TRUE (waitForLoads (processor).conditionMet);
    // The reopened button must also see the end of a load it did not start.
    EXPECT_FALSE (reopened.isLoading());
    EXPECT_TRUE (reopened.hasFile);
}

TEST (AudioFileChooserFolder, ADialogOpensWhereTheLastChosenFileWas)
{
    // Never the folder the host was started from: the user's own folders at first, then the
    // folder of the file chosen last, in any window of the process.
    const auto first = AudioFileChooser::startFolder();
    // Before anything has been chosen, the start folder is the user's music folder or home folder.
    EXPECT_TRUE (first == juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                 || first == juce::File::getSpecialLocation (juce::File::userHomeDirectory))
        << first.getFullPathName();

    // getBrowser is only checked when the framework's own browser is used, which needs a display
    // and no native dialog.
    if (! editortest::haveDisplay() || juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the framework's own browser needs a display, and no desktop dialog installed";

    AudioFixtures files;
    const auto wav = files.writeWav ("chosen.wav", AudioFixtures::ramp (1, 100));
    {
        // The scope destroys the chooser before startFolder is read again, so the remembered
        // folder must outlive the chooser that set it.
        AudioFileChooser chooser ("*.wav");
        juce::File chosen;
        chooser.launch ([&] (const juce::File& f) { chosen = f; });
        ASSERT_NE (chooser.getBrowser(), nullptr);
        EXPECT_EQ (chooser.getBrowser()->getRoot(), first);
        chooser.getBrowser()->setRoot (wav.getParentDirectory());
        chooser.getBrowser()->setFileName (wav.getFullPathName());
        ASSERT_TRUE (chooser.getBrowser()->getSelectedFile (0) == wav);
        // Walks up from the browser to its top-level dialog. The SafePointer becomes null if a
        // component is deleted during the walk.
        juce::Component::SafePointer<juce::Component> dialog (chooser.getBrowser()->getParentComponent());
        while (dialog != nullptr && dialog->getParentComponent() != nullptr)
            dialog = dialog->getParentComponent();
        ASSERT_NE (dialog, nullptr);
        // Result 1 confirms the dialog with the selected file.
        dialog->exitModalState (1);
        // The choice reaches the callback through the message loop, so the loop runs until it
        // arrives or 2000 ms pass.
        marvoli::test::runMessageLoopUntil ([&] { return chosen == wav; }, 2000);
        EXPECT_EQ (chosen, wav);
    }
    EXPECT_EQ (AudioFileChooser::startFolder(), wav.getParentDirectory());

    // A new chooser in the same process opens in the remembered folder.
    AudioFileChooser next ("*.wav");
    next.launch ([] (const juce::File&) {});
    ASSERT_NE (next.getBrowser(), nullptr);
    EXPECT_EQ (next.getBrowser()->getRoot(), wav.getParentDirectory());
}
