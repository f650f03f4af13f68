/*
 * Checks that a main sample saved in a project reaches the window's picture. A donor processor
 * loads a fixture ramp from a WAV file and saves its state. A second processor then restores that
 * state, either with its window already open or before opening one. One test overwrites the
 * restored channel and sample counts with extreme values before the window opens.
 */
#include "EditorTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using editortest::openActiveEditor;

namespace
{
// Builds a separate donor on each call, so the returned block holds the state after loading the
// fixture's main.wav.
juce::MemoryBlock stateWithMainSample (const AudioFixtures& files)
{
    TarnikAudioProcessor donor;
    donor.getSampleStore().loadMainSample (files.writeWav ("main.wav", AudioFixtures::ramp (2, 3000)));
    juce::MemoryBlock saved;
    donor.getStateInformation (saved);
    return saved;
}
} // namespace

TEST (MainSamplePicture, RestoringAMainSampleRedrawsTheOpenWindow)
{
    AudioFixtures files;
    const auto saved = stateWithMainSample (files);

    TarnikAudioProcessor processor;
    auto editor = openActiveEditor (processor);
    ASSERT_NE (editor, nullptr);
    auto& mainSample = editor->getDashboard().getMainSampleButton();
    ASSERT_FALSE (mainSample.hasFile);

    // The restore happens while the window is open, and the button must pick up the file and build
    // its waveform image without reopening.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_TRUE (mainSample.hasFile);
    EXPECT_TRUE (mainSample.waveformImage.isValid());
}

TEST (MainSamplePicture, AbsurdCountsInTheTreeDrawAPictureWithoutAHugeBuffer)
{
    AudioFixtures files;
    const auto saved = stateWithMainSample (files);

    TarnikAudioProcessor processor;
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    // A damaged project may carry any counts; the window opened on it reads them back.
    processor.parameters.state.setProperty (marvoli::StateIds::mainSampleNumCh, 64, nullptr);
    processor.parameters.state.setProperty (marvoli::StateIds::mainSampleNumSamples, std::numeric_limits<int>::max(),
                                            nullptr);

    auto editor = openActiveEditor (processor); // would ask for 64 × 2^31 floats if the counts were trusted
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->getDashboard().getMainSampleButton().hasFile);
}
