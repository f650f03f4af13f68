// The Standalone app's state file: a save replaces it whole or not at all, and the saver writes the
// newest state and leaves an unchanged one alone.
#include "StateSaver.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <sys/resource.h>

using namespace marvoli::standalone;

namespace
{
juce::MemoryBlock bytes (const juce::String& text, size_t repeat = 1)
{
    juce::MemoryOutputStream out;
    for (size_t i = 0; i < repeat; ++i)
        out << text;
    return out.getMemoryBlock();
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

int entriesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
           + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
}

/** Files may grow to `bytes` only, as on a full disk; the write fails instead of killing us. */
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { bytes, saved.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST (StandaloneStateFile, ASaveThatFailsHalfwayLeavesThePreviousOneWhole)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Marvoli.state");

    const auto first = bytes ("first save ", 100);
    ASSERT_TRUE (StateFile::write (file, first.getData(), first.getSize()));
    EXPECT_EQ (contentOf (file), first);
    EXPECT_EQ (StateFile::read (file), std::optional (first));

    const auto larger = bytes ("a larger second save ", 100000); // 2 MB against a 64 KiB limit
    {
        FileSizeLimit limit (64 * 1024);
        EXPECT_FALSE (StateFile::write (file, larger.getData(), larger.getSize()));
    }
    EXPECT_EQ (contentOf (file), first);
    EXPECT_EQ (entriesIn (folder), 1) << "a temporary was left behind";

    EXPECT_TRUE (StateFile::write (file, larger.getData(), larger.getSize()));
    EXPECT_EQ (contentOf (file), larger);
    EXPECT_EQ (entriesIn (folder), 1);
    EXPECT_FALSE (StateFile::read (folder.getChildFile ("missing.state")).has_value());
    folder.deleteRecursively();
}

TEST (StandaloneStateFile, ASaveMakesItsFolderOrSaysWhyItCannot)
{
    // A new account has no settings folder yet: the first save makes it. Where no folder can be
    // made (a file stands where it would go), the save fails and says why, and the saver tells.
    juce::TemporaryFile homeName;
    const auto home = homeName.getFile();
    ASSERT_TRUE (home.createDirectory());
    const auto file = home.getChildFile (".config").getChildFile ("Marvoli.state");
    const auto state = bytes ("a first project ", 100);

    juce::String failure;
    ASSERT_TRUE (StateFile::write (file, state.getData(), state.getSize(), &failure)) << failure;
    EXPECT_EQ (contentOf (file), state);

    const auto blocked = home.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file, not a folder"));
    const auto unreachable = blocked.getChildFile ("Marvoli.state");
    EXPECT_FALSE (StateFile::write (unreachable, state.getData(), state.getSize(), &failure));
    EXPECT_TRUE (failure.isNotEmpty());

    StateSaver saver (unreachable);
    saver.save (juce::MemoryBlock (state));
    EXPECT_FALSE (saver.waitUntilDone());
    EXPECT_TRUE (saver.lastFailure().isNotEmpty());

    StateSaver working (file);
    working.save (bytes ("a second project ", 100));
    EXPECT_TRUE (working.waitUntilDone());
    EXPECT_TRUE (working.lastFailure().isEmpty());
    home.deleteRecursively();
}

TEST (StandaloneStateSaver, WritesTheNewestStateAndLeavesAnUnchangedOneAlone)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Marvoli.state");

    StateSaver saver (file);
    const auto opened = bytes ("the project as opened ", 1000);
    ASSERT_TRUE (StateFile::write (file, opened.getData(), opened.getSize()));
    saver.noteWritten (opened);
    // Dated in the past: a rewrite would date it now.
    const auto longAgo = juce::Time (2001, 0, 1, 0, 0);
    ASSERT_TRUE (file.setLastModificationTime (longAgo));

    // The same bytes again (nothing changed since the project was opened): not written.
    saver.save (juce::MemoryBlock (opened));
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (file.getLastModificationTime(), longAgo);

    // States handed over in a row: the last one is what the file holds, taken on the saver's
    // thread when handed over as a function.
    saver.save (bytes ("an edit ", 1000));
    saver.save (StateSaver::Snapshot ([] { return bytes ("the newest edit ", 1000); }));
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (contentOf (file), bytes ("the newest edit ", 1000));
    EXPECT_NE (file.getLastModificationTime(), longAgo);

    // An empty state (the plug-in saved nothing) never replaces a project.
    saver.save (juce::MemoryBlock());
    EXPECT_FALSE (saver.waitUntilDone());
    EXPECT_EQ (contentOf (file), bytes ("the newest edit ", 1000));
    folder.deleteRecursively();
}

TEST (StandaloneStateSaver, AStateWhoseFingerprintMatchesTheFilesIsNeitherTakenNorWritten)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Marvoli.state");

    auto fingerprint = [] (const juce::String& small, std::shared_ptr<const void> sound) {
        return marvoli::StateFingerprint { bytes (small), { sound } };
    };
    const auto sound = std::make_shared<const int> (1);

    StateSaver saver (file);
    const auto opened = bytes ("the project as opened ", 1000);
    ASSERT_TRUE (StateFile::write (file, opened.getData(), opened.getSize()));
    saver.noteWritten (fingerprint ("opened", sound));

    int taken = 0;
    auto take = [&taken] (const juce::String& text)
    {
        return StateSaver::Snapshot (
            [&taken, text]
            {
                ++taken;
                return bytes (text, 1000);
            });
    };

    // Unchanged since it was opened: the state is not even made.
    saver.save (take ("never made "), [&] { return fingerprint ("opened", sound); });
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (taken, 0);
    EXPECT_EQ (contentOf (file), opened);

    // Another sound with the same small part: made and written; from then on the file holds it.
    const auto otherSound = std::make_shared<const int> (1);
    saver.save (take ("with another sound "), [&] { return fingerprint ("opened", otherSound); });
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (taken, 1);
    EXPECT_EQ (contentOf (file), bytes ("with another sound ", 1000));

    saver.save (take ("never made either "), [&] { return fingerprint ("opened", otherSound); });
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (taken, 1);

    // A save without a fingerprint is made, and the file's fingerprint is no longer known.
    saver.save (take ("without a fingerprint "));
    EXPECT_TRUE (saver.waitUntilDone());
    saver.save (take ("after it "), [&] { return fingerprint ("opened", otherSound); });
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (taken, 3);
    EXPECT_EQ (contentOf (file), bytes ("after it ", 1000));

    // A save that fails (a full disk) leaves the file as it was: the same state is written again.
    const auto thirdSound = std::make_shared<const int> (3);
    {
        FileSizeLimit limit (1024);
        saver.save (take ("too large for the disk "), [&] { return fingerprint ("opened", thirdSound); });
        EXPECT_FALSE (saver.waitUntilDone());
    }
    EXPECT_EQ (contentOf (file), bytes ("after it ", 1000));
    saver.save (take ("too large for the disk "), [&] { return fingerprint ("opened", thirdSound); });
    EXPECT_TRUE (saver.waitUntilDone());
    EXPECT_EQ (contentOf (file), bytes ("too large for the disk ", 1000));
    folder.deleteRecursively();
}

TEST (StandaloneStateSaver, AFingerprintNeverTakesANewSoundForAFreedOneAtTheSameAddress)
{
    auto first = std::shared_ptr<const std::array<float, 64>> (new std::array<float, 64>());
    const auto* firstAddress = first.get();
    const marvoli::StateFingerprint named { bytes ("small"), { first } };
    EXPECT_EQ (named, (marvoli::StateFingerprint { bytes ("small"), { first } }));

    first.reset(); // freed, as a replaced sound is; the allocator may hand its address out again
    auto second = std::shared_ptr<const std::array<float, 64>> (new std::array<float, 64>());
    EXPECT_NE (named, (marvoli::StateFingerprint { bytes ("small"), { second } }))
        << (second.get() == firstAddress ? "the address was reused" : "another address");
}
