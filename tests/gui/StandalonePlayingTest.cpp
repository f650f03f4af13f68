// The Standalone app as an instrument of its own: its on-screen keyboard (and the computer's keys)
// play notes that step the sequencer, Ctrl+Q quits and saves, a closed window goes at once while a
// large project is written, and a state kept by an older app in its settings file moves to the
// app's own state file.
#include "support/LongProject.h"
#include "support/SavedState.h"
#include "support/StandaloneSession.h"

#include "plugin/PluginProcessor.h"

#include "state/StateFormat.h"

#include <gtest/gtest.h>

namespace
{
// Where things are, in the editor's coordinates (the keyboard lies below the editor).
const juce::Point<int> toSequencer { 643 + 62, 30 }, sequencerRewind { 736, 107 };

/** A point inside step `column` of the first row, clear of its number and border. */
juce::Point<int> insideStep (int column)
{
    static const int xs[] { 228, 272, 316, 360, 403, 447, 491, 534 };
    return { xs[column] + 6, 157 + 6 };
}

/** The lower half of a white key of the on-screen keyboard, counted from its lowest note. */
juce::Point<int> whiteKey (int index)
{
    constexpr int whiteKeys = 43; // notes 24 to 96
    const float width = (float) StandaloneSession::editorWidth / whiteKeys;
    return { (int) (width * ((float) index + 0.5f)),
             StandaloneSession::editorHeight + StandaloneSession::keyboardHeight * 3 / 4 };
}

/** A saved project whose first slot of variation 1 is at -9 dB. */
const char* const quieterFirstSlot = "variation_1_slot_1_volume";
juce::MemoryBlock stateWithQuieterFirstSlot()
{
    TarnikAudioProcessor donor;
    auto* volume = donor.parameters.getParameter (quieterFirstSlot);
    volume->setValueNotifyingHost (volume->convertTo0to1 (-9.0f));
    donor.parameters.state.getChildWithProperty ("id", quieterFirstSlot).setProperty ("value", -9.0f, nullptr);
    juce::MemoryBlock state;
    donor.getStateInformation (state);
    return state;
}

bool isLit (const juce::Image& image, int column)
{
    const auto p = insideStep (column);
    return StandaloneSession::near (image.getPixelAt (p.x, p.y), juce::Colour (0xFF3A104A), 14);
}

/** The columns of the first row that are lit. */
juce::String litSteps (const juce::Image& image)
{
    juce::String lit;
    for (int column = 0; column < 8; ++column)
        if (isLit (image, column))
            lit << column;
    return lit;
}
} // namespace

TEST (RealWindowPlaying, KeysStepTheSequencerRewindClearsItAndCtrlQSaves)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    session.click (toSequencer.x, toSequencer.y);
    auto shown = session.waitForPixel (
        insideStep (0).x, insideStep (0).y - 6, [] (juce::Colour c) { return c.getBrightness() > 0.8f; },
        "playing-sequencer");
    ASSERT_EQ (litSteps (shown), "") << "a step is lit before any note";

    // Each note moves on one step of the enabled first row (the first note from step 0 to step 1):
    // the on-screen keys C and E, then the computer's 'a' (note 24, the main sample at its own speed).
    const std::function<void()> notes[] { [&] { session.click (whiteKey (0).x, whiteKey (0).y); },
                                          [&] { session.click (whiteKey (2).x, whiteKey (2).y); },
                                          [&] { session.key ("a"); } };
    for (int n = 0; n < 3; ++n)
    {
        notes[n]();
        juce::Image screen;
        const auto expected = juce::String (n + 1);
        EXPECT_TRUE (StandaloneSession::waitFor (
            [&]
            {
                screen = session.screenshot ("playing-note-" + expected);
                return litSteps (screen) == expected;
            }))
            << "after note " << n + 1 << " the lit steps are \"" << litSteps (screen) << "\"";
    }

    session.click (sequencerRewind.x, sequencerRewind.y);
    juce::Image rewound;
    EXPECT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            rewound = session.screenshot ("playing-rewound");
            return litSteps (rewound).isEmpty();
        }))
        << "the rewind left step(s) \"" << litSteps (rewound) << "\" lit";

    const auto tree = savedTree (session.quitWithKeysAndReadState());
    ASSERT_TRUE (tree.isValid()) << "Ctrl+Q did not quit with the state saved";
    EXPECT_EQ ((int) tree.getProperty ("uiPageNum", -1), 1);
}

TEST (RealWindowPlaying, ANewAccountWithoutASettingsFolderKeepsItsWork)
{
    StandaloneSession::Options options;
    options.withoutSettingsFolder = true;
    StandaloneSession session (options);
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
    ASSERT_FALSE (session.stateFile().getParentDirectory().exists());

    session.click (toSequencer.x, toSequencer.y); // the project changes: the sequencer page shows
    session.key ("a"); // and a note plays

    const auto tree = savedTree (session.quitWithKeysAndReadState());
    ASSERT_TRUE (tree.isValid()) << "Ctrl+Q did not save the work of an account without a settings folder";
    EXPECT_EQ ((int) tree.getProperty ("uiPageNum", -1), 1);
}

TEST (RealWindowPlaying, AResetToTheDefaultStateIsUndoneByCtrlZ)
{
    // A project whose first slot of variation 1 is at -9 dB. The Options menu offers Undo and Redo
    // only when there is something to undo or redo: with both greyed out, the fourth item the
    // arrow keys reach is the reset.
    const juce::String id = quieterFirstSlot;
    StandaloneSession::Options options;
    options.initialState = stateWithQuieterFirstSlot();

    StandaloneSession session (options);
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    session.clickOptionsButton();
    juce::Thread::sleep (300);
    for (int i = 0; i < 4; ++i)
        session.key ("Down");
    session.key ("Return");
    juce::Thread::sleep (300);
    session.key ("ctrl+z");
    juce::Thread::sleep (300);

    const auto tree = savedTree (session.quitWithKeysAndReadState());
    ASSERT_TRUE (tree.isValid()) << "Ctrl+Q did not quit with the state saved";
    EXPECT_FLOAT_EQ ((float) tree.getChildWithProperty ("id", id).getProperty ("value", 0.0f), -9.0f)
        << "the project the reset replaced did not come back";
}

TEST (RealWindowPlaying, AStateKeptInTheSettingsFileMovesToTheStateFile)
{
    const juce::String id = quieterFirstSlot;
    StandaloneSession::Options options;
    options.initialState = stateWithQuieterFirstSlot();
    options.stateInSettingsFile = true;

    StandaloneSession session (options);
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    // Moved at start: the settings file no longer holds the state, the state file does.
    EXPECT_TRUE (session.stateFile().existsAsFile());
    EXPECT_FALSE (session.settingsFile().loadFileAsString().contains ("filterState"));

    const auto tree = savedTree (session.closeAndReadState());
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_FLOAT_EQ ((float) tree.getChildWithProperty ("id", id).getProperty ("value", 0.0f), -9.0f);
    EXPECT_FALSE (session.settingsFile().loadFileAsString().contains ("filterState"));
}

TEST (RealWindowPlaying, AClosedWindowGoesAtOnceWhileALargeProjectIsWritten)
{
    // Five minutes of stereo as the main sample: a state of about 150 MB, which takes the app a
    // moment to write, long enough to tell apart from the window's own closing on a loaded machine.
    // The window must not stay on screen, frozen, for that moment.
    StandaloneSession::Options options;
    options.initialState = stateWithLongMainSample (5 * 60);

    StandaloneSession session (options);
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
    // The project is open once the keyboard shows (a note covers it while it opens); a note then
    // changes it (the count the notes reached is saved), so the close must write it.
    session.waitForPixel (
        whiteKey (0).x, whiteKey (0).y, [] (juce::Colour c) { return c.getBrightness() > 0.95f; }, "large-project-open",
        20000);
    session.click (whiteKey (0).x, whiteKey (0).y);

    const auto exit = session.closeWatchingTheWindow();
    EXPECT_TRUE (exit.windowLeftBeforeTheStateWasWritten) << "the window stayed on screen until the state was written";
    const auto tree = savedTree (exit.state);
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_EQ ((int) tree.getProperty ("variationPlaybackIndex", -1), 1);
}

// The computer's keys play wherever the window was last clicked (its background, a knob), but not
// into a read-out being edited. The saved note count tells how many notes were played.
TEST (RealWindowPlaying, ComputerKeysPlayAfterAClickAnywhereButAReadOutBeingEdited)
{
    const struct
    {
        const char* clicked;
        juce::Point<int> where;
        int notes;
    } cases[] {
        { "the editor's background", { 600, 62 }, 1 },
        { "the pitch rack's mix knob", { 131, 374 }, 1 },
        { "the pitch rack's mix read-out", { 131, 403 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clicked);
        StandaloneSession session;
        ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

        session.click (c.where.x, c.where.y);
        session.key ("a");
        session.key ("Escape"); // a read-out's editor closes unchanged

        const auto tree = savedTree (session.quitWithKeysAndReadState());
        ASSERT_TRUE (tree.isValid()) << "Ctrl+Q did not quit with the state saved";
        EXPECT_EQ ((int) tree.getProperty ("variationPlaybackIndex", 0), c.notes);
    }
}
