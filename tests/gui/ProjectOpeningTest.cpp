// A saved project that takes the app a while to open or to write: what the user does meanwhile is
// neither taken nor lost, and an app started while another still writes opens what it wrote.
#include "support/LongProject.h"
#include "support/SavedState.h"
#include "support/StandaloneSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Where things are, in the editor's coordinates (DASHBOARD page).
const juce::Point<int> mainTarget { 33 + 98, 78 + 98 }, toSequencer { 643 + 62, 30 };
const juce::Point<int> whiteKeyC { 9, 500 + 54 }; // the on-screen keyboard's lowest key
const juce::String chooserWindow = "^Select an audio file";

// Five minutes of stereo: about 150 MB of state, a second or more to open or write here.
constexpr int longSeconds = 5 * 60;
} // namespace

// The saved project is read from a named pipe in place of the state file: the app waits there, as
// on a slow disk, until the test lets it go on (with nothing in it).
TEST (RealWindowOpening, AClickOnTheMainSampleWhileTheProjectOpensOpensNoChooser)
{
    juce::TemporaryFile homeFolder;
    const auto home = homeFolder.getFile();
    const juce::ScopeGuard removeHome { [home] { home.deleteRecursively(); } };
    const auto stateFile = home.getChildFile (".config/Marvoli.state");
    ASSERT_TRUE (stateFile.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (stateFile.getFullPathName().toRawUTF8(), 0600), 0);

    StandaloneSession::Options options;
    options.home = home;
    options.waitForTheProject = false;
    StandaloneSession session (options);
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
    ASSERT_TRUE (session.projectIsOpening());

    session.click (mainTarget.x, mainTarget.y);
    EXPECT_FALSE (StandaloneSession::waitFor ([&] { return session.windowShows (chooserWindow); }, 2000))
        << "the click reached the main sample's target while the project opened";

    // The read ends; the window takes input again, and the same click opens the chooser.
    const int writer = ::open (stateFile.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (writer, 0);
    ::close (writer);
    ASSERT_TRUE (StandaloneSession::waitFor ([&] { return ! session.projectIsOpening(); }, 10000));
    session.click (mainTarget.x, mainTarget.y);
    EXPECT_TRUE (StandaloneSession::waitFor ([&] { return session.windowShows (chooserWindow); }, 5000))
        << "the click misses the main sample's target";
}

TEST (RealWindowOpening, AStartWhileTheLastCloseStillWritesOpensWhatItWrote)
{
    // The first app's changes: the sequencer page and a note (the note count is saved).
    StandaloneSession::Options options;
    options.initialState = stateWithLongMainSample (longSeconds);
    StandaloneSession first (options);
    ASSERT_TRUE (first.isReady()) << "the Standalone window did not appear";
    first.click (toSequencer.x, toSequencer.y);
    first.key ("a");
    ASSERT_TRUE (first.closeUntilTheWindowLeaves()) << "the app had ended: its save was not slow";

    // Started at once, while the first one writes: it opens the first one's last project and adds a
    // note to it.
    StandaloneSession::Options again;
    again.home = first.home();
    StandaloneSession second (again);
    ASSERT_TRUE (second.isReady()) << "the Standalone window did not appear again";
    second.click (whiteKeyC.x, whiteKeyC.y);

    const auto firstTree = savedTree (first.waitForExitAndReadState());
    EXPECT_EQ ((int) firstTree.getProperty ("variationPlaybackIndex", -1), 1) << "the first app's note was not saved";
    const auto tree = savedTree (second.quitWithKeysAndReadState());
    ASSERT_TRUE (tree.isValid()) << "Ctrl+Q did not quit with the state saved";
    EXPECT_EQ ((int) tree.getProperty ("uiPageNum", -1), 1) << "the page the first app left was not opened";
    EXPECT_EQ ((int) tree.getProperty ("variationPlaybackIndex", -1), 2) << "the first app's note was not opened";
}
