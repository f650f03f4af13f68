/*
 * Tests the feedback the editor window gives for loaded files and for what it shows. Each test
 * opens a fresh window over the fixture's processor in SetUp. The tests cover four behaviours: a
 * refused file is named in a notice banner while the slot's or main sample's sound stays in the
 * engine; file names reach slot tooltips and the main sample button; the chosen rack survives
 * reopening and a state restore; and a volume read-out appears only while a knob is dragged.
 */
#include "EditorTestSupport.h"
#include "state/Parameters.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace marvoli;

namespace
{
class WindowFeedback : public EditorTest
{
protected:
    void SetUp() override { open(); }

    // The old editor is destroyed before the processor is asked for its active editor again, so
    // the new window builds itself from the processor's state alone. The ASSERT returns only from
    // this helper, not from the calling test.
    void reopen()
    {
        editor.reset();
        editor = openActiveEditor (processor);
        ASSERT_NE (editor, nullptr);
    }

    // A zero-byte file in the fixture's directory; it is the case that must be refused with the
    // "empty file" reason.
    juce::File emptyFile() const
    {
        const auto file = files.directory().getChildFile ("empty.wav");
        file.create();
        return file;
    }

    // This must stay declared before kick, since members are initialised in declaration order and
    // kick is written through files.
    AudioFixtures files;
    const juce::File kick = files.writeWav ("kick.wav", AudioFixtures::ramp (1, 3000));
};
} // namespace

TEST_F (WindowFeedback, ARefusedFileIsNamedWithItsReasonAndTheSoundThereStays)
{
    // sizeof counts the terminating zero, so each of these files holds 18 bytes of plain text.
    const char text[] = "not audio at all\n";
    const struct
    {
        bool main;
        juce::File file;
        const char* reason;
    } cases[] {
        { false, files.writeBytes ("notes.wav", text, sizeof (text)), "not an audio file" },
        { false, emptyFile(), "empty file" },
        { true, files.writeBytes ("readme.flac", text, sizeof (text)), "not an audio file" },
    };

    // Both targets get a sound first, so every refusal below has something that must stay.
    slot (*editor, 0, 0).loadAudioFile (kick);
    editor->getDashboard().getMainSampleButton().loadAudioFile (kick);
    waitForLoads (processor);
    // Kept to compare by identity: a refused file must leave this exact audio object in place, not
    // merely an equal one.
    const auto mainBefore = processor.getEngine().shareSounds().main.audio;
    ASSERT_NE (mainBefore, nullptr);
    auto& notice = editor->getNoticeBanner();
    EXPECT_FALSE (notice.isVisible());

    // The same banner is reused for every case, so each check reads the message left by the latest
    // refusal.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        if (c.main)
            editor->getDashboard().getMainSampleButton().loadAudioFile (c.file);
        else
            slot (*editor, 0, 0).loadAudioFile (c.file);
        waitForLoads (processor);

        EXPECT_TRUE (shownIn (*editor, notice));
        EXPECT_TRUE (notice.getMessage().contains (c.file.getFileName())) << notice.getMessage();
        EXPECT_TRUE (notice.getMessage().contains (c.reason)) << notice.getMessage();
        EXPECT_TRUE (notice.getMessage().contains ("stays")) << "the message does not say the sound stays";
        EXPECT_EQ (slotPath (processor, 0, 0), kick.getFullPathName());
        EXPECT_EQ (processor.getEngine().shareSounds().main.audio, mainBefore) << "the main sample was replaced";
    }

    // An empty slot has no sound to keep, and the message does not promise one.
    slot (*editor, 4, 0).loadAudioFile (cases[0].file);
    waitForLoads (processor);
    // With no sound to keep, the message is the file name followed by the reason, with no promise
    // added.
    EXPECT_TRUE (notice.getMessage().startsWith ("notes.wav: not an audio file")) << notice.getMessage();
    EXPECT_FALSE (notice.getMessage().contains ("stays")) << notice.getMessage();

    // The message is drawn over the window, above everything else.
    const auto picture = render ("refused");
    // The banner's bounds are inset by 20 horizontally and 10 vertically, so the sampled pixels
    // lie in its text and not on its edges.
    const auto area = notice.getBounds();
    EXPECT_GT (brightestRed (picture, area.reduced (20, 10)), 200) << "the message's text is not drawn";
}

TEST_F (WindowFeedback, TakesAndTheMainSampleShowTheirFileNames)
{
    slot (*editor, 1, 0).loadAudioFile (kick);
    editor->getDashboard().getMainSampleButton().loadAudioFile (
        files.writeWav ("piano.wav", AudioFixtures::ramp (2, 500)));
    waitForLoads (processor);
    // The tooltip joins the file name and the volume with one decimal: -6.0f becomes "kick.wav,
    // -6.0 dB".
    setParameter (ParameterIDs::slotVolume (1, 0), -6.0f);

    auto& knob = slot (*editor, 1, 0).volumeSlider;
    EXPECT_EQ (knob.getTooltip(), "kick.wav, -6.0 dB");
    EXPECT_EQ (editor->getDashboard().getMainSampleButton().getFileName(), "piano.wav");

    // A window opened later reads the names from the state, as does a restored project.
    reopen();
    EXPECT_EQ (slot (*editor, 1, 0).volumeSlider.getTooltip(), "kick.wav, -6.0 dB");
    EXPECT_EQ (editor->getDashboard().getMainSampleButton().getFileName(), "piano.wav");

    // The state is saved, the window is closed, and the state is loaded into a new processor. The
    // names must come from the saved state, not from the old window.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    editor.reset();
    TarnikAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    auto other = openActiveEditor (restored);
    EXPECT_EQ (other->getDashboard().getMainSampleButton().getFileName(), "piano.wav");
    EXPECT_EQ (slot (*other, 1, 0).volumeSlider.getTooltip(), "kick.wav, -6.0 dB");
}

TEST_F (WindowFeedback, TheChosenRackIsKeptWithTheInstance)
{
    editor->getDashboard().getRackSelectorButton (5).triggerClick();
    // The click's effects are handled through the message loop, so it is pumped before the
    // selection is read.
    test::pumpMessages();
    EXPECT_EQ (editor->getDashboard().getSelectedRack(), 5);

    reopen();
    EXPECT_EQ (editor->getDashboard().getSelectedRack(), 5);
    EXPECT_TRUE (editor->getDashboard().getRackPanel (5).isVisible());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    TarnikAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    auto other = openActiveEditor (restored);
    EXPECT_EQ (other->getDashboard().getSelectedRack(), 5);

    // A rack number that no rack has shows the first.
    restored.parameters.state.setProperty (StateIds::uiSelectedRack, 12, nullptr);
    // The old window is closed before reopening, so the new one reads the out-of-range value 12
    // and falls back to rack 0.
    other.reset();
    other = openActiveEditor (restored);
    EXPECT_EQ (other->getDashboard().getSelectedRack(), 0);
}

TEST_F (WindowFeedback, ATurnedKnobShowsItsVolumeWhole)
{
    slot (*editor, 0, 0).loadAudioFile (kick);
    waitForLoads (processor);
    setParameter (ParameterIDs::slotVolume (0, 0), -12.0f);

    auto& button = slot (*editor, 0, 0);
    // The slider's drag callbacks are called directly, so no mouse events are needed.
    button.volumeSlider.onDragStart();
    EXPECT_TRUE (button.volumeLabel.isVisible());
    EXPECT_EQ (button.volumeLabel.getText(), "-12.0 dB");
    // The read-out must fit inside the slot's own bounds, or the slot would clip it.
    EXPECT_TRUE (button.getLocalBounds().contains (button.volumeLabel.getBounds()))
        << "the read-out reaches outside its slot and is cut off";

    button.volumeSlider.onDragEnd();
    EXPECT_FALSE (button.volumeLabel.isVisible());
}
