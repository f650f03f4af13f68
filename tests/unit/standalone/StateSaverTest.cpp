// The Standalone app's state file: a save replaces it whole or not at all, and the saver writes the
// newest state and leaves an unchanged one alone.
#include "StateSaver.h"
#include "StateFile.h"

#include <gtest/gtest.h>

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
