// marvoli-render as a careless or hostile user meets it: inputs that are not regular files,
// outputs that name inputs, devices, pipes, folders and links, writes that fail, signals,
// non-finite and clipping audio, odd options, and bundles other than the one named.
#include "../support/AudioFixtures.h"
#include "MidiBytes.h"
#include "RenderToolRun.h"

#include "state/Base64Codec.h"
#include "state/StateFormat.h"
#include "state/StateIds.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using F = const AudioFixtures&;

// Resolves a name inside the fixtures' folder without creating anything there, so every case's
// inputs, outputs and checks refer to the one folder that the snapshots compare.
juce::File fixture (F f, const juce::String& name)
{
    return f.directory().getChildFile (name);
}

// Full path as text, in the form the tool's command line takes.
juce::String pathOf (F f, const juce::String& name)
{
    return fixture (f, name).getFullPathName();
}

// Hands the raw bytes of a built MIDI file to the fixtures' writer and returns the file it wrote.
juce::File writeBytes (F f, const juce::String& name, const MidiBytes::Bytes& bytes)
{
    return f.writeBytes (name, bytes.data(), bytes.size());
}

/** One note at the start of a format 0 file: a render of about a second. */
juce::File songMidi (F f)
{
    using namespace MidiBytes;
    // The name is fixed, so every case's MIDI input is song.mid in the fixture folder. Output
    // cases rely on this when they name that same path, or another spelling of it, as an output.
    return writeBytes (f, "song.mid", file (0, { track ({ 0x00, 0x90, 0x30, 0x64, 0x83, 0x60, 0x80, 0x30, 0x00 }) }));
}

// Writes 4800 mono frames of a sine scaled by level, always as sound.wav. Cases can therefore name
// that path again as an output, or link to it. A level of 1.0 puts the peaks at full scale, which
// the clipping test then turns up.
juce::File shortSound (F f, float level = 0.5f)
{
    juce::AudioBuffer<float> audio (1, 4800);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, level * std::sin ((float) i * 0.05f));
    return f.writeWav ("sound.wav", audio);
}

// Makes a named pipe readable and writable by the owner only. The pipe is never opened here, so
// making it cannot block.
juce::File makeFifo (F f, const juce::String& name)
{
    const auto file = fixture (f, name);
    ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    return file;
}

// Makes a symbolic link whose target is the full path of target. The target need not exist, which
// the dead-link case relies on.
juce::File makeLink (F f, const juce::String& name, const juce::File& target)
{
    const auto link = fixture (f, name);
    ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
    return link;
}

/** Every entry of a folder with what it is: a link's target, a file's content digest, or its
    kind; special files are never opened. */
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    // Keyed by path relative to the folder, so two snapshots of the same folder compare with plain
    // std::map equality, entry by entry.
    std::map<juce::String, juce::String> entries;
    // Recursive, and not following links: a link to a folder counts as one entry, and nothing
    // outside the folder is walked.
    for (const auto& child :
         folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        // lstat, not stat, so a link is seen as a link rather than as whatever it leads to, and a
        // dead link still gets an entry.
        struct stat info;
        ::lstat (child.getFullPathName().toRawUTF8(), &info);
        juce::String what;
        // A link is recorded by its target, so a link that was replaced or retargeted changes the
        // snapshot.
        if (S_ISLNK (info.st_mode))
            what = "link to " + child.getLinkedTarget().getFullPathName();
        else if (S_ISREG (info.st_mode))
        {
            // A regular file is recorded by size and by a std::hash of its bytes, so rewriting a
            // file's content changes its entry even when the size stays the same.
            juce::MemoryBlock content;
            child.loadFileAsData (content);
            what = juce::String (content.getSize()) + " bytes, hash "
                   + juce::String::toHexString (std::hash<std::string_view>() (
                       std::string_view (static_cast<const char*> (content.getData()), content.getSize())));
        }
        else
            what = S_ISDIR (info.st_mode) ? "folder" : "special";
        // Pipes, devices and sockets are recorded only as special. They are never opened, so a
        // snapshot cannot hang on a pipe with no writer.
        entries[child.getRelativePathFrom (folder)] = what;
    }
    return entries;
}

// Checks the exit code, the message as a substring and the tool's name prefix. After trailing
// whitespace is trimmed there must be no newline left: "marvoli-render: x\n" passes, while a
// second line fails. Each failed check prints the whole output.
void expectOneLineFailure (const ToolRun& run, int exitCode, const juce::String& message)
{
    EXPECT_EQ (run.exitCode, exitCode) << run.output;
    EXPECT_TRUE (run.output.contains (message)) << run.output;
    EXPECT_TRUE (run.output.startsWith ("marvoli-render: ")) << run.output;
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << run.output;
}

//==============================================================================
struct FileCase
{
    // Used both as the test's name suffix and by PrintTo, so it must be a valid, unique test name
    // made of letters, digits and underscores.
    const char* name;
    std::function<juce::StringArray (F)> args; // everything but -o when the case names no output
    // The process exit code the case expects; the suites use 2, 3, 4 and 5.
    int exitCode;
    // Only a substring of the output, so one case can check a message's key words without its full
    // paths.
    const char* message;
};

// GoogleTest prints a parameter through this when a case fails; only the name is printed, since
// the std::function member cannot be shown.
void PrintTo (const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Base for the parameterised file suites. GoogleTest makes a new test object for each case, so
// each case gets its own AudioFixtures object.
class RenderToolFileCase : public ::testing::TestWithParam<FileCase>
{
protected:
    // Built anew with each test object, before the case's lambda makes its files.
    AudioFixtures fixtures;

    /** Runs the case and checks that the folder is exactly as it was: no input changed, no
        link or special file replaced, nothing left behind. */
    void runAndExpectNothingTouched()
    {
        // The case description, shared by reference with GoogleTest's parameter list.
        const auto& c = GetParam();
        // The lambda runs here, before the snapshot, so the pipes, links and copies it makes count
        // as the state the tool must leave alone.
        auto args = c.args (fixtures);
        // A case that names its own -o is not given a second one; any other case writes to
        // out.wav, which must not exist afterwards.
        if (! args.contains ("-o"))
            args.addArray ({ "-o", pathOf (fixtures, "out.wav") });
        // -q is added to every case, so any output at all must be the one failure line.
        args.add ("-q");

        // The tool's temporary folders go to a private TMPDIR, which the snapshot covers.
        const auto tmp = fixture (fixtures, "tmp");
        // Made inside the fixture folder, so any temporary folder the tool leaves under TMPDIR
        // shows up as a change in the second snapshot.
        tmp.createDirectory();
        // Taken after the arguments are built, so the folder's expected state includes every file
        // the case made.
        const auto before = snapshot (fixtures.directory());
        // The tool runs under env with TMPDIR set, so its temporaries land in the folder being
        // watched.
        const auto run = runTool (args, { "env", "TMPDIR=" + tmp.getFullPathName() }, 30000);
        // The failure must be exactly one line with the case's code and message.
        expectOneLineFailure (run, c.exitCode, c.message);
        // Any added, removed, retyped or rewritten entry makes the two maps unequal.
        EXPECT_EQ (snapshot (fixtures.directory()), before) << "the folder changed";
    }
};

//==============================================================================
// Inputs: regular files only, refused at once with the audio inputs' message and code.
class RenderToolInputs : public RenderToolFileCase
{
};

// One parameterised test; the case list decides what is checked.
TEST_P (RenderToolInputs, AreRegularFilesOnly)
{
    // An input that is refused must leave the folder exactly as it was, and no output may be made.
    runAndExpectNothingTouched();
}

// Each case's lambda builds its arguments against the test's own fixtures; all of them expect exit
// 3.
std::vector<FileCase> inputCases()
{
    return {
        { "MidiFileIsANamedPipe", [] (F f) { return juce::StringArray { makeFifo (f, "pipe.mid").getFullPathName() }; },
          3, "MIDI file is not a regular file (it is a named pipe)" },
        { "StateIsANamedPipe",
          [] (F f)
          {
              // The state file is a pipe with no writer, while the MIDI file is a real song. The
              // refusal is therefore about the state's kind, not about a missing input.
              return juce::StringArray { "--state", makeFifo (f, "pipe.state").getFullPathName(),
                                         songMidi (f).getFullPathName() };
          },
          3, "state file is not a regular file (it is a named pipe)" },
        { "MainSampleIsANamedPipe",
          [] (F f) {
              // Main sample given as a pipe; opening it for reading would wait for a writer that
              // never comes.
              return juce::StringArray { "--main", makeFifo (f, "pipe.wav").getFullPathName(),
                                         songMidi (f).getFullPathName() };
          },
          3, "main sample is not a regular file (it is a named pipe)" },
        { "MidiFileIsAFolder",
          [] (F f)
          {
              // A folder with a MIDI file's name: the message must name the kind as a folder.
              fixture (f, "folder.mid").createDirectory();
              return juce::StringArray { pathOf (f, "folder.mid") };
          },
          3, "MIDI file is not a regular file (it is a folder)" },
        { "StateIsADevice",
          [] (F f) {
              // /dev/zero is a character device that can be read without end, so it must be
              // refused by its kind rather than read.
              return juce::StringArray { "--state", "/dev/zero", songMidi (f).getFullPathName() };
          },
          3, "state file is not a regular file (it is a device)" },
        { "SlotSoundIsMissing",
          [] (F f) {
              // gone.wav is never created, so the slot's sound is missing. The message names the
              // slot as the user wrote it, 3.2.
              return juce::StringArray { "--slot", "3.2=" + pathOf (f, "gone.wav"), songMidi (f).getFullPathName() };
          },
          3, "slot 3.2 not found" },
    };
}

// Test names come from each case's name field instead of an index, so a failing case reads as, for
// example, Cases/RenderToolInputs.AreRegularFilesOnly/StateIsADevice.
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolInputs, ::testing::ValuesIn (inputCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Outputs: never an input (however spelt), a device, a pipe, a folder or a dead link; the two
// outputs never the same file.
class RenderToolOutputs : public RenderToolFileCase
{
};

// Output clashes; every case but the trailing slash expects exit 5.
TEST_P (RenderToolOutputs, NeverReplaceAnInputOrASpecialFile)
{
    // A refused output must leave every input, link and special file as it was, and must not leave
    // a temporary behind.
    runAndExpectNothingTouched();
}

std::vector<FileCase> outputCases()
{
    // Appends the song's path last, after the case's options. Calling it also writes song.mid, so
    // the MIDI file exists before the snapshot is taken.
    const auto withSong = [] (F f, juce::StringArray args)
    {
        args.add (songMidi (f).getFullPathName());
        return args;
    };
    return {
        { "OutputIsTheMidiFile",
          [=] (F f) {
              // The output path is the very string the MIDI file was given as.
              return withSong (f, { "-o", pathOf (f, "song.mid") });
          },
          5, "it is the MIDI file (inputs are never written)" },
        { "OutputIsTheMidiFileSpeltAnotherWay",
          [=] (F f)
          {
              // A detour through "." and ".." leads back to the same file: for a folder /t/fx the
              // output reads /t/fx/./../fx/song.mid. Comparing the strings alone would not show
              // that it is the MIDI file.
              return withSong (
                  f, { "-o", f.directory().getFullPathName() + "/./../" + f.directory().getFileName() + "/song.mid" });
          },
          5, "it is the MIDI file" },
        { "OutputIsAHardLinkToTheMidiFile",
          [=] (F f)
          {
              // The arguments are built first, so song.mid exists when link() gives it a second
              // name. hard.wav and song.mid are then one file under two names, and the message
              // must still call it the MIDI file.
              auto args = withSong (f, { "-o", pathOf (f, "hard.wav") });
              ::link (pathOf (f, "song.mid").toRawUTF8(), pathOf (f, "hard.wav").toRawUTF8());
              return args;
          },
          5, "it is the MIDI file" },
        { "OutputIsALinkToTheMainSample",
          [=] (F f)
          {
              // Elements of a braced list are evaluated left to right, so sound.wav is written
              // before link.wav is made to point at it.
              return withSong (f, { "--main", shortSound (f).getFullPathName(), "-o",
                                    makeLink (f, "link.wav", fixture (f, "sound.wav")).getFullPathName() });
          },
          5, "it is the main sample" },
        { "OutputIsASlotSound",
          [=] (F f) {
              // The slot's sound is sound.wav, and the output names sound.wav directly.
              return withSong (f,
                               { "--slot", "1.1=" + shortSound (f).getFullPathName(), "-o", pathOf (f, "sound.wav") });
          },
          5, "it is the sound of slot 1.1" },
        { "OutputIsTheStateFile",
          [=] (F f)
          {
              // The state holds only "x". Exit 5 with the clash message shows that the clash is
              // what gets reported, not the state's content.
              fixture (f, "old.state").replaceWithText ("x");
              return withSong (f, { "--state", pathOf (f, "old.state"), "-o", pathOf (f, "old.state") });
          },
          5, "it is the state file" },
        { "SavedStateIsTheMidiFile",
          [=] (F f) {
              // --save-state is an output too, and it must not name an input.
              return withSong (f, { "--save-state", pathOf (f, "song.mid") });
          },
          5, "it is the MIDI file" },
        { "SavedStateIsTheOutput",
          [=] (F f) {
              // The two outputs given the same path.
              return withSong (f, { "-o", pathOf (f, "same.wav"), "--save-state", pathOf (f, "same.wav") });
          },
          5, "--save-state names the same file as the audio output" },
        { "SavedStateIsALinkToTheOutput",
          [=] (F f)
          {
              fixture (f, "old.wav").replaceWithText ("old");
              // The saved state is written through a link to the audio output, so the two outputs
              // are one file under different names.
              return withSong (f, { "-o", pathOf (f, "old.wav"), "--save-state",
                                    makeLink (f, "state-link", fixture (f, "old.wav")).getFullPathName() });
          },
          5, "--save-state names the same file as the audio output" },
        { "OutputIsADevice",
          [=] (F f) {
              // /dev/null as output: a character device, refused by its kind.
              return withSong (f, { "-o", "/dev/null" });
          },
          5, "it is a device" },
        { "OutputIsANamedPipe",
          [=] (F f) {
              // Writing to a pipe with no reader would block, so a pipe is refused as an output.
              return withSong (f, { "-o", makeFifo (f, "pipe.wav").getFullPathName() });
          },
          5, "it is a named pipe" },
        { "OutputIsAFolder",
          [=] (F f) {
              // The fixture folder itself, which exists, is named as the output.
              return withSong (f, { "-o", f.directory().getFullPathName() });
          },
          5, "it is a folder" },
        { "OutputIsALinkToNothing",
          [=] (F f) {
              // Neither nowhere nor nowhere/x.wav exists, so the link dangles. Writing through it
              // would create a file elsewhere.
              return withSong (f, { "-o", makeLink (f, "dead.wav", fixture (f, "nowhere/x.wav")).getFullPathName() });
          },
          5, "it is a symbolic link that leads nowhere" },
        { "OutputIsStandardOutputOnAPipe",
          [=] (F f) {
              // Read in the tool's own process, this names its standard output. The expected
              // message shows that here it is a pipe, which is refused like any other pipe.
              return withSong (f, { "-o", "/proc/self/fd/1" });
          },
          5, "it is a named pipe" },
        { "OutputNameEndsWithASlash",
          [=] (F f) {
              // A trailing slash is refused with exit 2 as a usage error, before anything is
              // looked up on disk.
              return withSong (f, { "-o", pathOf (f, "o.wav") + "/" });
          },
          2, "ends with /: it names a folder, not a file" },
        { "OutputIsALinkToADevice",
          [=] (F f) {
              // A link whose target is a device is refused like the device itself.
              return withSong (f, { "-o", makeLink (f, "null.wav", juce::File ("/dev/null")).getFullPathName() });
          },
          5, "it is a device" },
    };
}

// Named like the other suites, from each case's name.
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolOutputs, ::testing::ValuesIn (outputCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

// A symbolic link as output is followed: the link stays a link to the same target, and the target
// receives the WAV.
TEST (RenderToolOutput, ALinkIsWrittenThroughAndStays)
{
    AudioFixtures f;
    // The target exists with text that is not a WAV, so a WAV read back from it afterwards can
    // only have come from the render.
    fixture (f, "take.wav").replaceWithText ("an older take");
    const auto link = makeLink (f, "latest.wav", fixture (f, "take.wav"));

    // The render must succeed through the link with exit 0.
    const auto run = runTool ({ songMidi (f).getFullPathName(), "-o", link.getFullPathName(), "-q" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The link must not have been replaced by a regular file.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), fixture (f, "take.wav"));
    // The new audio is in take.wav, reached by its own name.
    EXPECT_GT (readWav (fixture (f, "take.wav")).getNumSamples(), 0);
    // The first count leaves out hidden entries and the second includes them. They are equal only
    // when no dot-file, such as a leftover temporary, remains in the folder.
    EXPECT_EQ (
        f.directory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
        f.directory().getNumberOfChildFiles (juce::File::findFilesAndDirectories))
        << "a hidden temporary was left";
}

// A name holding a newline keeps the summary's first line one line.
TEST (RenderToolOutput, ControlCharactersInANameAreEscapedInTheSummary)
{
    AudioFixtures f;
    // No -q, so the tool prints its summary, which includes the output's name.
    const auto run = runTool ({ songMidi (f).getFullPathName(), "-o", pathOf (f, "a\nb.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The newline inside the name is shown as the two characters backslash and n, so the "wrote"
    // line stays a single line.
    EXPECT_TRUE (run.output.startsWith ("wrote " + pathOf (f, "a\\nb.wav") + ": ")) << run.output;
    // After trimming the output is exactly two lines. An unescaped newline in the name would make
    // a third.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 2) << run.output;
    // Escaping applies only to the printed name: the file on disk keeps the real newline.
    EXPECT_TRUE (fixture (f, "a\nb.wav").existsAsFile());
}

// The hidden temporary's name holds the output's cut to fit: names up to the limit work.
TEST (RenderToolOutput, NamesUpToTheLimitWork)
{
    AudioFixtures f;
    const auto song = songMidi (f).getFullPathName();
    // Two name lengths in bytes; the larger, 255, is the usual limit for a single name on Linux
    // file systems.
    for (const int bytes : { 234, 255 })
    {
        // bytes minus 4 'o's plus ".wav" gives exactly bytes: for 255 that is 251 + 4.
        const auto name = juce::String::repeatedString ("o", bytes - 4) + ".wav";
        // Each length is rendered into the same fixture folder.
        const auto run = runTool ({ song, "-o", pathOf (f, name), "-q" });
        // bytes is printed on failure, so the message shows which length failed.
        ASSERT_EQ (run.exitCode, 0) << bytes << " bytes: " << run.output;
        EXPECT_GT (readWav (fixture (f, name)).getNumSamples(), 0) << bytes;
    }
    // No dot-file may remain after either render.
    EXPECT_EQ (f.directory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "a hidden temporary was left";
}

//==============================================================================
// Writes that fail (here: a file-size limit, as a full disk would) fail the render.
struct FailedWrite
{
    // The parameterised case's name.
    const char* name;
    bool savesState; // the state is written first, before the render
    // Appended to every run of the case, before the state options.
    juce::StringArray extraArgs;
};

// Each parameter runs with fresh fixtures, made inside the test body.
class RenderToolFailedWrite : public ::testing::TestWithParam<FailedWrite>
{
};

// The file-size limit must turn into one failure line and leave the folder as it was.
TEST_P (RenderToolFailedWrite, IsReportedAndLeavesNothing)
{
    // Fresh folder for this parameter.
    AudioFixtures f;
    // A 10-second stereo main sample makes a state of several megabytes (which the tool writes
    // beside the output before the plug-in reads it); a 10-second tail a WAV file of about three.
    juce::AudioBuffer<float> loud (2, 480000);
    // 480000 frames on each of 2 channels; the sine's amplitude is 0.3.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (ch, i, 0.3f * std::sin ((float) i * 0.01f));
    // Base command: one song, out.wav, quiet.
    juce::StringArray args { songMidi (f).getFullPathName(), "-o", pathOf (f, "out.wav"), "-q" };
    // The Wav case adds a 10-second tail here, which makes the output WAV too large.
    args.addArray (GetParam().extraArgs);
    // The SavedState case adds the long main sample and a saved state. That state, written first,
    // is what exceeds the limit.
    if (GetParam().savesState)
        args.addArray (
            { "--main", f.writeWav ("long.wav", loud).getFullPathName(), "--save-state", pathOf (f, "out.state") });
    // Taken after long.wav is written, so that file is part of what must stay.
    const auto before = snapshot (f.directory());

    // 512 blocks of 1 KiB: enough for a short WAV file, not for these. The limit is inherited,
    // as a full disk would be; the tool itself must not die of the signal that it raises.
    const auto run = runTool (args, { "bash", "-c", "ulimit -f 512; exec \"$0\" \"$@\"" });
    // "File too large" is the system's text for a write refused by the size limit. It can appear
    // only if the tool reports the failed write instead of being ended by the signal.
    expectOneLineFailure (run, 5, "writing failed (File too large)");
    // Nothing may be left behind: no out.wav, no out.state, no temporary beside them.
    EXPECT_EQ (snapshot (f.directory()), before);
}

// The two ways a write can fail: the state written before the render, or the WAV written as the
// render goes.
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolFailedWrite,
                          ::testing::Values (FailedWrite { "SavedState", true, {} },
                                             FailedWrite { "Wav", false, { "--tail", "10" } }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// The MIDI reader's faults reach the user with their place.
TEST (RenderToolMidi, MalformedFilesAreRefusedWithTheirPlace)
{
    using namespace MidiBytes;
    // name labels the trace; message is the place and reason expected inside parentheses.
    struct Row
    {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Each row is a file built by MidiBytes, with the place (track and byte, or header and byte)
    // that the tool must print after the path.
    const Row rows[] {
        { "sysex without end", file (0, { track ({ 0x00, 0xf0, 0x01, 0x43, 0x00, 0x90, 0x3c, 0x64 }) }),
          "(track 1, byte 23: the sysex message that starts here has no end byte" },
        { "tempo of two bytes", file (0, { track ({ 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1 }) }),
          "(track 1, byte 23: tempo event (meta 0x51) of 2 bytes; it must be 3)" },
        { "time division 0", file (0, { track ({}) }, 0), "(header, byte 12: time division of 0 ticks" },
    };
    // Rows run one after another, each with its own fixtures.
    for (const auto& row : rows)
    {
        // Each failure is labelled with the row's name.
        SCOPED_TRACE (row.name);
        // A fresh folder per row, so an x.wav left by one row cannot affect another row's check.
        AudioFixtures f;
        // The file is always named bad.mid, and its full path is part of the expected message.
        const auto run =
            runTool ({ writeBytes (f, "bad.mid", row.bytes).getFullPathName(), "-o", pathOf (f, "x.wav") });
        // Exit 3, as for other inputs; the path follows the fixed wording.
        expectOneLineFailure (run, 3, "not a readable standard MIDI file: " + pathOf (f, "bad.mid"));
        // The place and reason, checked apart from the first part.
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        // A refused MIDI file means that no output is made.
        EXPECT_FALSE (fixture (f, "x.wav").exists());
    }
}

//==============================================================================
// Signals: the tool stops, removes what it made and exits with 128 + the signal's number.
struct SignalCase
{
    // Also the source of the name expected after "interrupted by": everything before "While".
    const char* name;
    // Sent to the tool's PID with kill().
    int signal;
    // Picks which temporary the test waits for before sending the signal.
    bool whileWriting; // else while rendering
};

// GoogleTest prints only the case's name when a case fails.
void PrintTo (const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case builds its own fixtures and command.
class RenderToolSignal : public ::testing::TestWithParam<SignalCase>
{
};

// The tool must be caught at a known point, signalled, and must leave only the MIDI file behind.
TEST_P (RenderToolSignal, RemovesTemporariesAndExitsWithItsCode)
{
    const auto& c = GetParam();
    // Fresh folder per case; the final count assumes that only song.mid was in it to begin with.
    AudioFixtures f;
    // Ten minutes of 32-bit stereo: a render of some seconds, and a file of 230 MB whose
    // writing takes long enough to be caught at it.
    juce::StringArray command { "bash",
                                "-c",
                                "echo $$; exec \"$0\" \"$@\"",
                                MARVOLI_RENDER_TOOL,
                                songMidi (f).getFullPathName(),
                                "-o",
                                pathOf (f, "out.wav"),
                                "--save-state",
                                pathOf (f, "out.state"),
                                "--tail",
                                "600",
                                "--bits",
                                "32",
                                "-q" };
    // bash prints its own PID and then execs the tool, which keeps that PID. The first line read
    // is therefore the tool's process ID, and signals reach the tool rather than a shell.
    juce::ChildProcess process;
    // Output and errors are captured, so the final "interrupted by" line can be checked.
    ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Holds the PID line printed by bash.
    juce::String firstLine;
    char ch = 0;
    // Read one byte at a time and stop at the newline, so that none of the tool's later output is
    // taken into the PID line.
    while (process.readProcessOutput (&ch, 1) == 1 && ch != '\n')
        firstLine += ch;
    // getIntValue turns, for example, "12345" into 12345; text without a number gives 0, which the
    // next check refuses.
    const int pid = firstLine.getIntValue();
    ASSERT_GT (pid, 0) << firstLine;

    // The saved state's temporary is made before the render starts, the output's once it ends.
    const auto temporary = c.whileWriting ? ".out.wav.marvoli-*" : ".out.state.marvoli-*";
    // Set once the awaited temporary is seen.
    bool sawTemporary = false;
    // Up to 120000 ms, i.e. two minutes, to reach the point where the signal is to be sent.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    // The wait also ends if the tool exits early, and the assertion below then reports it.
    while (! sawTemporary && process.isRunning() && juce::Time::getMillisecondCounter() < deadline)
    {
        // The glob matches the hidden name that the tool gives its temporary next to the output or
        // the state.
        sawTemporary = f.directory().getNumberOfChildFiles (juce::File::findFiles, temporary) > 0;
        if (! sawTemporary)
            juce::Thread::sleep (1);
    }
    // Without the temporary in place the signal would land at an unknown point, so the case stops
    // here.
    ASSERT_TRUE (sawTemporary) << temporary << " never appeared";
    ::kill (pid, c.signal);

    // Reads until the tool closes its output, which happens after it has handled the signal.
    const auto output = process.readAllProcessOutput();
    // Waits up to 30000 ms for the process to be gone.
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    // The shell convention for a run ended by a signal: SIGINT, number 2, gives 130, and SIGTERM,
    // number 15, gives 143.
    EXPECT_EQ ((int) process.getExitCode(), 128 + c.signal) << output;
    // "SIGTERMWhileWriting" cut before "While" gives "SIGTERM", so the output must contain
    // "interrupted by SIGTERM".
    EXPECT_TRUE (
        output.contains ("interrupted by " + juce::String (c.name).upToFirstOccurrenceOf ("While", false, false)))
        << output;
    // One entry left: song.mid. out.wav, out.state and both hidden temporaries must all be gone.
    EXPECT_EQ (f.directory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "only the MIDI file may remain";
}

// SIGINT is tried both while rendering and while writing; the other signals are tried at one of
// the two points.
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolSignal,
                          ::testing::Values (SignalCase { "SIGINTWhileRendering", SIGINT, false },
                                             SignalCase { "SIGINTWhileWriting", SIGINT, true },
                                             SignalCase { "SIGTERMWhileWriting", SIGTERM, true },
                                             SignalCase { "SIGHUPWhileWriting", SIGHUP, true },
                                             // Every other signal whose default action ends a process.
                                             SignalCase { "SIGQUITWhileWriting", SIGQUIT, true },
                                             SignalCase { "SIGPIPEWhileWriting", SIGPIPE, true },
                                             SignalCase { "SIGXCPUWhileWriting", SIGXCPU, true },
                                             SignalCase { "SIGUSR1WhileRendering", SIGUSR1, false },
                                             SignalCase { "SIGALRMWhileWriting", SIGALRM, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// SIGKILL cannot be caught: what a killed run leaves (the hidden output, the private LV2
// folder) carries its process's ID, and the next run removes it; a live run's are left alone.
TEST (RenderToolSignal, WhatAKilledRunLeftIsRemovedByTheNextRun)
{
    // Fresh fixtures; TMPDIR below points into them.
    AudioFixtures f;
    // The LV2 run needs the built bundle; without it the case is skipped.
    if (! juce::File (MARVOLI_BUILT_LV2_BUNDLE).isDirectory())
        GTEST_SKIP() << "no LV2 bundle in this build";
    // A private TMPDIR shared by the killed run and the next one, so that the next run can find
    // what the killed one left.
    const auto tmp = fixture (f, "tmp");
    tmp.createDirectory();
    // One song for both runs.
    const auto song = songMidi (f).getFullPathName();
    // One of this (live) process's, which must stay.
    const auto live = fixture (f, ".out.wav.marvoli-" + juce::String ((int) ::getpid()) + "-1234abcd.tmp");
    // Its content does not matter; only its presence is checked at the end.
    live.replaceWithText ("a live run's");

    juce::ChildProcess process;
    // A long tail at 32 bits keeps the run busy long enough to be seen with its temporaries in
    // place.
    ASSERT_TRUE (process.start (juce::StringArray { "env", "TMPDIR=" + tmp.getFullPathName(), MARVOLI_RENDER_TOOL,
                                                    "--format", "lv2", song, "-o", pathOf (f, "out.wav"), "--tail",
                                                    "600", "--bits", "32", "-q" }));
    // Two minutes for the temporaries to appear.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    // Counts the hidden outputs in the fixture folder plus the LV2 folders under TMPDIR. The live
    // decoy is one of these.
    auto leftovers = [&]
    {
        return f.directory().getNumberOfChildFiles (juce::File::findFiles, ".out.wav.marvoli-*.tmp")
               + tmp.getNumberOfChildFiles (juce::File::findDirectories, "marvoli-lv2-*");
    };
    // 3 means the decoy plus the run's hidden output and its private LV2 folder.
    while (leftovers() < 3 && process.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    // If they never appeared, the kill would prove nothing.
    ASSERT_EQ (leftovers(), 3) << "the run's temporaries never appeared";
    // SIGKILL cannot be handled, so the run gets no chance to clean up.
    process.kill(); // SIGKILL
    // Waits for the kill to take effect; a kill cannot be refused.
    process.waitForProcessToFinish (10000);
    // Still 3 after the kill: the killed run did leave both of its temporaries.
    ASSERT_EQ (leftovers(), 3);

    // The next run uses the same TMPDIR but writes a different output, other.wav.
    const auto next = runTool ({ "--format", "lv2", song, "-o", pathOf (f, "other.wav"), "-q" },
                               { "env", "TMPDIR=" + tmp.getFullPathName() });
    // The next run must succeed.
    ASSERT_EQ (next.exitCode, 0) << next.output;
    // Empty: the killed run's LV2 folder is gone, and so is the next run's own. On failure the
    // first entry found is printed.
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << tmp.findChildFiles (juce::File::findFilesAndDirectories, true).getFirst().getFullPathName();
    // Exactly one hidden .tmp file is left: the decoy of the live process.
    EXPECT_EQ (f.directory().getNumberOfChildFiles (juce::File::findFiles, ".*.tmp"), 1);
    // The decoy is the file that remains.
    EXPECT_TRUE (live.existsAsFile());
}

// A reader that has gone away (a pipe to "true") cannot fail a render that succeeded.
TEST (RenderToolSignal, AClosedStandardOutputDoesNotFailAFinishedRender)
{
    // Fresh folder for one render.
    AudioFixtures f;
    // The tool writes into a pipe whose reader closes its input and then waits 0.1 s, so any later
    // write by the tool finds no reader. PIPESTATUS[0] is the exit status of the tool, not of the
    // reader.
    const auto run =
        runTool ({ songMidi (f).getFullPathName(), "-o", pathOf (f, "out.wav") },
                 { "bash", "-c", "\"$0\" \"$@\" | (exec 0<&-; sleep 0.1); echo \"exit ${PIPESTATUS[0]}\"" });
    // The only output is bash's echo, and the tool's status must be 0.
    EXPECT_EQ (run.output.trim(), "exit 0") << run.output;
    // The WAV is complete despite the closed standard output.
    EXPECT_GT (readWav (fixture (f, "out.wav")).getNumSamples(), 0);
}

//==============================================================================
// Audio: nothing non-finite reaches a file, and a peak above full scale is named.
TEST (RenderToolAudio, AStateHoldingNaNIsRefused)
{
    // A real saved state is made first, then damaged.
    AudioFixtures f;
    const auto song = songMidi (f);
    // The first run saves a state that reads back without error.
    ASSERT_EQ (
        runTool ({ song.getFullPathName(), "-o", pathOf (f, "a.wav"), "--save-state", pathOf (f, "a.state"), "-q" })
            .exitCode,
        0);

    juce::MemoryBlock saved;
    ASSERT_TRUE (fixture (f, "a.state").loadFileAsData (saved));
    // Reads the saved state with the same key for the main sample's binary that write uses below.
    auto read = marvoli::StateFormat::read (saved.getData(), saved.getSize(), marvoli::StateIds::mainSampleBinary);
    ASSERT_TRUE (read.has_value());
    // Parameters are children of the tree with an "id" property; mix is one of them.
    auto mix = read->tree.getChildWithProperty ("id", "mix");
    ASSERT_TRUE (mix.isValid());
    // A NaN that the state format can store, but the plug-in could not play.
    mix.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    juce::MemoryBlock broken;
    // Written back with the same key, so the only difference from the good state is the NaN.
    marvoli::StateFormat::write (read->tree, marvoli::StateIds::mainSampleBinary, {}, broken);
    fixture (f, "nan.state").replaceWithData (broken.getData(), broken.getSize());

    // The damaged state is given to a new render.
    const auto run =
        runTool ({ "--state", pathOf (f, "nan.state"), song.getFullPathName(), "-o", pathOf (f, "b.wav") });
    // After the parameter's name comes a quote, the start of the value as stored.
    expectOneLineFailure (run, 3, "holds what cannot be played: parameter mix: \"");
    // The reason given for the quoted value.
    EXPECT_TRUE (run.output.contains ("is not a number")) << run.output;
    // A refused state means that no output is made.
    EXPECT_FALSE (fixture (f, "b.wav").exists());
}

// A state whose part the plug-in would restore silently as something else (or as nothing) is
// refused by the tool, which names the part; an option that replaces the part gets round it.
TEST (RenderToolState, PartsThatCannotBePlayedAreNamed)
{
    // One folder for all rows; out.wav is deleted before each row.
    AudioFixtures f;
    const auto song = songMidi (f).getFullPathName();
    // 4800 mono frames; the same file serves as main sample and as the sound of slot 2.1.
    const auto sound = shortSound (f).getFullPathName(); // 4800 mono frames
    // The good state holds both sounds, so the damage rows have something to corrupt.
    ASSERT_EQ (runTool ({ "--main", sound, "--slot", "2.1=" + sound, song, "-o", pathOf (f, "a.wav"), "--save-state",
                          pathOf (f, "good.state"), "-q" })
                   .exitCode,
               0);
    // Bytes of the good state, read once.
    juce::MemoryBlock saved;
    ASSERT_TRUE (fixture (f, "good.state").loadFileAsData (saved));
    // Parsed once; each row damages a copy of this tree.
    const auto good =
        marvoli::StateFormat::read (saved.getData(), saved.getSize(), marvoli::StateIds::mainSampleBinary);
    ASSERT_TRUE (good.has_value());
    // The main sample's frame count as stored, which the rows change or check against.
    ASSERT_EQ ((int) good->tree.getProperty (marvoli::StateIds::mainSampleNumSamples), 4800);

    using namespace marvoli::StateIds;
    // The damage keys for the row whose message names slot 2.1.
    const auto& slot = slotKeys (1, 0);
    // Makes a damage function that sets one property on the root of the state tree.
    const auto set = [] (const juce::Identifier& key, const juce::var& value)
    { return [=] (juce::ValueTree& tree) { tree.setProperty (key, value, nullptr); }; };
    // Makes a damage function that sets the value of the parameter child with the given id.
    const auto setParam = [] (const char* id, const juce::var& value) {
        return [=] (juce::ValueTree& tree)
        { tree.getChildWithProperty ("id", id).setProperty ("value", value, nullptr); };
    };
    // The good Base64 text of the main sample, used for its length and to cut it short.
    const auto mainText = good->tree.getProperty (mainSampleBinary).toString();
    // 4800 floats of 0.25 with a NaN at index 1234, encoded as 4800 × 4 = 19200 bytes: the same
    // size as the real sample, so only the NaN can be the fault.
    const auto nanText = []
    {
        std::vector<float> values (4800, 0.25f);
        values[1234] = std::numeric_limits<float>::quiet_NaN();
        return marvoli::Base64Codec::encodeToString (values.data(), values.size() * 4);
    }();

    // An empty message means the row must render with exit 0.
    struct Row
    {
        const char* name;
        std::function<void (juce::ValueTree&)> damage;
        juce::String message;
        juce::StringArray extraArgs = {};
    };
    // 2^40 = 1099511627776 frames exceeds 2147483647, the largest int. 4800 mono floats are 19200
    // bytes, which Base64 writes as 19200 / 3 × 4 = 25600 characters, so dropping 400 leaves
    // 25200.
    const Row rows[] {
        { "main sample of 2^40 frames", set (mainSampleNumSamples, "1099511627776"),
          "main sample: it declares \"1099511627776\" frames (1 to 2147483647 can be played)" },
        { "main sample of -5 frames", set (mainSampleNumSamples, -5), "main sample: it declares \"-5\" frames" },
        { "main sample of 0 channels", set (mainSampleNumCh, 0),
          "main sample: it declares \"0\" channels (1 to 64 can be played)" },
        { "main sample of 100000 channels", set (mainSampleNumCh, 100000),
          "main sample: it declares \"100000\" channels" },
        { "main sample of garbage text", set (mainSampleBinary, juce::String::repeatedString ("!", mainText.length())),
          "main sample: its audio text is not Base64 (damaged within characters 0 to" },
        { "main sample's text cut short", set (mainSampleBinary, mainText.dropLastCharacters (400)),
          "main sample: its audio text holds 25200 characters where 1 channels of 4800 frames take 25600" },
        { "main sample holding NaN", set (mainSampleBinary, nanText),
          "main sample: its audio holds values that are not finite numbers" },
        { "take of 2^40 frames", set (slot.numSm, "1099511627776"),
          "sound of slot 2.1: it declares \"1099511627776\"" },
        { "mix of 500", setParam ("mix", 500), "parameter mix: 500 is out of range 0 to 100" },
        { "mix of abc", setParam ("mix", "abc"), "parameter mix: \"abc\" is not a number" },
        { "mix in hexadecimal", setParam ("mix", "0x10"), "parameter mix: \"0x10\" is not a number" },
        // Replaced by an option, the damaged part is not used: the render goes ahead.
        { "main sample of 2^40 frames replaced by --main",
          set (mainSampleNumSamples, "1099511627776"),
          "",
          { "--main", sound } },
        { "mix of 500 replaced by --param", setParam ("mix", 500), "", { "--param", "mix=20" } },
    };
    // Each row is traced by its name.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A deep copy, so damage never reaches the good tree or carries over to the next row.
        auto tree = good->tree.createCopy();
        // Applies the row's one change.
        row.damage (tree);
        juce::MemoryBlock damaged;
        // Written back with the same binary key.
        marvoli::StateFormat::write (tree, mainSampleBinary, {}, damaged);
        // Every row overwrites the one damaged.state file.
        fixture (f, "damaged.state").replaceWithData (damaged.getData(), damaged.getSize());
        // Removed first, so a previous row's successful render cannot hide this row's missing
        // output.
        fixture (f, "out.wav").deleteFile();

        // The damaged state, then the row's extra options.
        juce::StringArray args { "--state", pathOf (f, "damaged.state"), song, "-o", pathOf (f, "out.wav"), "-q" };
        // A row's --main or --param replaces the damaged part.
        args.addArray (row.extraArgs);
        // Runs without a wrapper.
        const auto run = runTool (args);
        // Rows with a replacing option must render.
        if (row.message.isEmpty())
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            continue;
        }
        // Refused rows: one line, exit 3, with the part and the reason.
        expectOneLineFailure (run, 3, "holds what cannot be played: " + row.message);
        // Nothing written when the state is refused.
        EXPECT_FALSE (fixture (f, "out.wav").exists());
    }
}

TEST (RenderToolAudio, NonFiniteSamplesNeverReachAFile)
{
    // Samples near the float maximum, turned up by 24 dB, overflow to infinity in the plug-in.
    AudioFixtures f;
    // 4800 mono frames, all silent except the ten set below.
    juce::AudioBuffer<float> sound (1, 4800);
    sound.clear();
    // 3.0e38 is close to the float maximum of about 3.4e38. A 24 dB gain multiplies by about
    // 15.85, so these samples overflow to infinity.
    for (int i = 100; i < 110; ++i)
        sound.setSample (0, i, 3.0e38f);

    // --bits 32 keeps values above full scale, so only the tool's check can keep an infinity out
    // of the file.
    const auto run = runTool ({ "--main", f.writeWav ("huge.wav", sound).getFullPathName(), "--param", "output=24",
                                "--bits", "32", songMidi (f).getFullPathName(), "-o", pathOf (f, "out.wav") });
    // No pitch in use: nothing waits, so the overflow comes out within the first milliseconds.
    expectOneLineFailure (run, 4, "the plug-in played a non-finite sample (infinity) at 0.00");
    // The failure says plainly that no output was made.
    EXPECT_TRUE (run.output.contains ("nothing was written")) << run.output;
    // Exit 4 comes with no file on disk.
    EXPECT_FALSE (fixture (f, "out.wav").exists());
}

/** A 16-bit stereo WAV whose header claims dataBytes of audio, the file as long as that but
    sparse: no disk is spent on a sound only its size matters for. */
juce::File sparseWav (F f, const juce::String& name, juce::uint32 dataBytes)
{
    // A 44-byte WAV header built by hand; the audio itself is never written.
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: "WAVE", the 24-byte fmt chunk and the
    // 8-byte data chunk header make 36, plus the data.
    header.writeInt ((int) (dataBytes + 36));
    header.write ("WAVEfmt ", 8);
    // The fmt chunk's length: 16 bytes of PCM fields follow.
    header.writeInt (16);
    header.writeShort (1); // PCM
    // Two channels.
    header.writeShort (2);
    // 48000 frames per second.
    header.writeInt (48000);
    // Bytes per second: 2 channels × 2 bytes × 48000.
    header.writeInt (48000 * 4);
    // Bytes per frame: 2 channels × 2 bytes.
    header.writeShort (4);
    // Bits per sample.
    header.writeShort (16);
    header.write ("data", 4);
    // The data size as claimed; the file is then made exactly this long.
    header.writeInt ((int) dataBytes);
    // Only the header is written; the rest comes from the truncate below.
    const auto file = f.writeBytes (name, header.getData(), header.getDataSize());
    // truncate to a greater length extends the file with bytes that read as zero, without writing
    // them.
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) header.getDataSize() + dataBytes), 0);
    return file;
}

// The rendered audio goes to its file as it is made: ten minutes at 384 kHz, 600 MB of floats,
// render within a 1 GB address space (held whole, they ran it out).
TEST (RenderToolAudio, ALongRenderIsWrittenAsItGoes)
{
    // Fresh folder for one long render.
    AudioFixtures f;
    // 400 s at 384000 Hz is 153600000 frames. The ulimit is in KiB, so 1000000 is about 1 GB of
    // address space, well short of the floats for that many frames held at once.
    const auto run = runTool ({ songMidi (f).getFullPathName(), "--tail", "400", "--rate", "384000", "--mono", "--bits",
                                "16", "-o", pathOf (f, "long.wav"), "-q" },
                              { "bash", "-c", "ulimit -v 1000000; exec \"$0\" \"$@\"" });
    // The run must finish within that limit.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The reader is given ownership of the stream and deletes it.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (
        juce::File (pathOf (f, "long.wav")).createInputStream().release(), true));
    // The file must be a readable WAV.
    ASSERT_NE (reader, nullptr);
    // At least the tail's 153600000 frames; the song adds more.
    EXPECT_GE (reader->lengthInSamples, (juce::int64) 400 * 384000);
}

// A sound whose restore the machine (here: a 1 GB address space) or the plug-in's state call
// cannot hold is refused from its header, before anything is decoded: exit 6, one line, no files.
TEST (RenderToolAudio, SoundsTooLargeToRestoreAreRefusedBeforeDecoding)
{
    // what labels the trace; message is the substring of the refusal.
    struct Row
    {
        const char* what;
        juce::uint32 dataBytes;
        bool limitAddressSpace;
        const char* message;
    };
    // 4000000000 data bytes of 16-bit stereo claim 1e9 frames, and 300000000 bytes claim 75e6
    // frames. The address-space row only fails under the 1 GB limit.
    for (const auto& row : { Row { "state call", 4000000000u, false, "more than the plug-in's state call takes" },
                             Row { "address space", 300000000u, true, "the address-space limit (ulimit -v) leaves" } })
    {
        // Each failure shows which limit the row tests.
        SCOPED_TRACE (row.what);
        // Fresh folder per row, for the final count of two.
        AudioFixtures f;
        // Sparse, so the claimed size costs no disk space and no time to write.
        const auto sound = sparseWav (f, "long.wav", row.dataBytes);
        // Timed, to show that the sound was refused from its header alone.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The limit applies only to the address-space row; the other row runs with no wrapper.
        const auto run =
            runTool ({ "--main", sound.getFullPathName(), songMidi (f).getFullPathName(), "-o", pathOf (f, "out.wav") },
                     row.limitAddressSpace ? juce::StringArray { "bash", "-c", "ulimit -v 1000000; exec \"$0\" \"$@\"" }
                                           : juce::StringArray());
        // Exit 6, one line, with the row's reason.
        expectOneLineFailure (run, 6, row.message);
        // Under 10 s; reading the whole claimed audio would take longer.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << "the sound was decoded first";
        // Two entries: the sparse sound and the MIDI file, and no output or temporary.
        EXPECT_EQ (f.directory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2)
            << "only the sound and the MIDI file may remain";
    }
}

/** A 16-bit WAV of the given channels whose header claims claimedBytes of audio, presentBytes of
    which (zeros) follow. */
juce::File pcmWav (F f, const juce::String& name, int channels, juce::uint32 claimedBytes, size_t presentBytes)
{
    // Built in memory and written at once; the file is as long as the present bytes, not the
    // claimed ones.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts only the bytes present, while the data chunk below claims more.
    out.writeInt ((int) (36 + presentBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    // Channel count as given; 256 is past what the instrument takes.
    out.writeShort ((short) channels);
    out.writeInt (48000);
    // Bytes per second: 48000 × 2 bytes × channels.
    out.writeInt (48000 * 2 * channels);
    // Bytes per frame: 2 × channels, e.g. 512 for 256 channels.
    out.writeShort ((short) (2 * channels));
    out.writeShort (16);
    out.write ("data", 4);
    // The claimed data size, which may exceed what follows.
    out.writeInt ((int) claimedBytes);
    // presentBytes zero bytes of audio follow the header.
    out.writeRepeatedByte (0, presentBytes);
    return f.writeBytes (name, out.getData(), out.getDataSize());
}

// What the decoder found is said: why a sound is refused, and that one is cut short.
TEST (RenderToolAudio, ASoundIsRefusedWithItsReasonAndACutOneWithAWarning)
{
    // One folder for both runs; each writes out.wav.
    AudioFixtures f;
    const auto song = songMidi (f).getFullPathName();
    // 5120 bytes at 512 bytes per frame make 10 frames, all present; only the channel count is
    // refused.
    const auto wide = runTool (
        { "--main", pcmWav (f, "wide.wav", 256, 5120, 5120).getFullPathName(), song, "-o", pathOf (f, "out.wav") });
    // Exit 3, with the decoder's reason in parentheses.
    expectOneLineFailure (wide, 3, "(The file has 256 channels; the instrument takes at most 64)");

    // 96000 claimed bytes at 2 per frame make 48000 frames; the 20 bytes present make 10.
    const auto cut = runTool (
        { "--main", pcmWav (f, "cut.wav", 1, 96000, 20).getFullPathName(), song, "-o", pathOf (f, "out.wav"), "-q" });
    // A short sound is still rendered.
    EXPECT_EQ (cut.exitCode, 0) << cut.output;
    // The warning names the file and both frame counts, even with -q.
    EXPECT_TRUE (cut.output.contains ("warning: main sample " + pathOf (f, "cut.wav")
                                      + " is cut short: its header claims 48000 frames and it holds 10"))
        << cut.output;
}

TEST (RenderToolAudio, APeakAboveFullScaleIsReportedAsClippingInIntegerFiles)
{
    // Fresh folder for the three rows.
    AudioFixtures f;
    // A sine with peaks at full scale, raised by 24 dB, goes far above full scale.
    const auto args = juce::StringArray { "--main",
                                          shortSound (f, 1.0f).getFullPathName(),
                                          "--param",
                                          "output=24",
                                          songMidi (f).getFullPathName(),
                                          "-o",
                                          pathOf (f, "loud.wav") };
    // extra is appended to the arguments; clippingNamed says whether the warning must appear.
    struct Row
    {
        juce::StringArray extra;
        bool clippingNamed;
    };
    // By default and with -q, the warning must name clipping in the 24-bit file; with --bits 32
    // the peak is kept, so no clipping is named.
    for (const auto& row : { Row { {}, true }, Row { { "-q" }, true }, Row { { "--bits", "32" }, false } })
    {
        // Each row is traced by its extra options.
        SCOPED_TRACE (row.extra.joinIntoString (" "));
        // A copy, so each row starts from the same base arguments.
        auto rowArgs = args;
        rowArgs.addArray (row.extra);
        // Clipping is a warning: the run still succeeds.
        const auto run = runTool (rowArgs);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Compared as a bool, so the check also fails when the warning appears in the --bits 32
        // row.
        EXPECT_EQ (run.output.contains ("above full scale: clipped in the 24-bit file (--bits 32 keeps it)"),
                   row.clippingNamed)
            << run.output;
        // The full summary is printed only without -q, and this loud render must not be called
        // silent.
        if (! row.extra.contains ("-q"))
            EXPECT_FALSE (run.output.contains ("peak silent")) << run.output;
    }
}

//==============================================================================
// Options: "--" ends them, whole hertz only, and the message says what was wrong.
TEST (RenderToolOptions, AreParsedStrictly)
{
    // One folder; the song's path is used in most rows.
    AudioFixtures f;
    const auto song = songMidi (f).getFullPathName();
    struct Row
    {
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };
    // Exit 2 for usage errors. The last row exits 3, because "--main" after "--" is a file that
    // does not exist.
    const Row rows[] {
        { { "--rate", "44100.5", song }, 2, "sample rate \"44100.5\": expected whole hertz from 8000 to 384000" },
        { { "--rate=4.8e4", song }, 2, "expected whole hertz" },
        { { "--rate", "7999", song }, 2, "expected whole hertz from 8000" },
        { { "--block", "-5", song }, 2, "block size \"-5\": expected a whole number of samples" },
        // Numbers are plain decimal everywhere: no spaces, no hexadecimal.
        { { "--rate", " 48000", song }, 2, "sample rate \" 48000\": expected whole hertz" },
        { { "--rate", "44100.0", song }, 2, "sample rate \"44100.0\": expected whole hertz" },
        { { "--tail", "0x10", song }, 2, "tail \"0x10\": expected seconds from 0 to 600" },
        { { "--param", "mix=0x10", song }, 2, "parameter mix: \"0x10\" is not a number" },
        { { "--param", "mix= 50", song }, 2, "parameter mix: \" 50\" is not a number" },
        { { "--rows=", song }, 2, "--rows expects rows 1-4 separated by commas, or \"none\"" },
        { { "--mono=yes", song }, 2, "--mono takes no value" },
        { { "--main" }, 2, "--main needs a value" },
        { { "--loud", song }, 2, "unknown option --loud" },
        { { song, song }, 2, "only one MIDI file can be rendered" },
        // After "--" a dash begins a file name, not an option.
        { { "--", "--main" }, 3, "MIDI file not found: " + f.directory().getChildFile ("--main").getFullPathName() },
    };
    // Every row must fail with a single line.
    for (const auto& row : rows)
    {
        // Each failure is traced by the row's arguments.
        SCOPED_TRACE (row.args.joinIntoString (" "));
        // Run from the fixture folder, so that a relative name lands there.
        auto args = row.args;
        // env -C runs the tool with the fixture folder as its working directory, so "--main" in
        // the last row is looked up there.
        const auto run = runTool (args, { "env", "-C", f.directory().getFullPathName() });
        // Each row has its own code and message.
        expectOneLineFailure (run, row.exitCode, row.message);
    }
}

//==============================================================================
// Formats: --plugin names the one bundle loaded; a bundle of another plug-in is refused.
juce::File copyOfBuiltLv2Bundle (F f, const juce::String& where)
{
    // The copy always ends in where/Marvoli.lv2, under the fixture folder.
    const auto copy = fixture (f, where).getChildFile ("Marvoli.lv2");
    // Makes the parent folder first, so the copy has somewhere to go.
    copy.getParentDirectory().createDirectory();
    // Copies the bundle built with this project.
    juce::File (MARVOLI_BUILT_LV2_BUNDLE).copyDirectoryTo (copy);
    return copy;
}

/** A copy of the bundle whose binary is not a library: loading it can only fail. */
juce::File damagedLv2Bundle (F f, const juce::String& where)
{
    // A complete copy whose binary is then replaced.
    const auto copy = copyOfBuiltLv2Bundle (f, where);
    // Text in place of the shared library: the bundle's files are all present, but its binary
    // cannot be loaded.
    copy.getChildFile ("libMarvoli.so").replaceWithText ("not a library");
    return copy;
}

//==============================================================================
// Bundles are checked before anything of them is loaded: a binary cut short would fault once
// mapped, and an LV2 bundle's Turtle may name a file anywhere. None of a bundle's files is ever
// an output.
juce::File copyOfBuiltVst3Bundle (F f)
{
    // Always copy/Marvoli.vst3 in the fixture folder.
    const auto copy = fixture (f, "copy/Marvoli.vst3");
    copy.getParentDirectory().createDirectory();
    // Copies the VST3 bundle built with this project.
    juce::File (MARVOLI_BUILT_VST3_BUNDLE).copyDirectoryTo (copy);
    return copy;
}

juce::File vst3BinaryOf (const juce::File& bundle)
{
    // Searches the bundle recursively and takes the first .so file listed.
    return bundle.findChildFiles (juce::File::findFiles, true, "*.so").getFirst();
}

juce::File cutShort (const juce::File& file, juce::int64 bytes)
{
    // Shortens the file to the given length; the test fails if truncate reports an error.
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) bytes), 0);
    return file;
}

juce::StringArray lv2Render (F f, const juce::File& bundle)
{
    // Loads the LV2 format from exactly this bundle and renders the song.
    return { "--format", "lv2", "--plugin", bundle.getFullPathName(), songMidi (f).getFullPathName() };
}

/** The LV2 copy whose manifest names its binary as binaryIri instead. */
juce::File lv2BundleNaming (F f, const juce::String& binaryIri)
{
    // Copies the bundle into copy/Marvoli.lv2.
    const auto copy = copyOfBuiltLv2Bundle (f, "copy");
    const auto manifest = copy.getChildFile ("manifest.ttl");
    // Rewrites every reference to the binary by its relative name, so the manifest points wherever
    // binaryIri says.
    manifest.replaceWithText (manifest.loadFileAsString().replace ("<libMarvoli.so>", "<" + binaryIri + ">"));
    return copy;
}

// Each case builds its bundle inside the fixtures, so the snapshot covers it.
class RenderToolBundles : public RenderToolFileCase
{
};

TEST_P (RenderToolBundles, AreCheckedBeforeLoadingAndNeverWritten)
{
    // LV2 cases need the built LV2 bundle; VST3 cases run either way.
    if (juce::String (GetParam().name).contains ("Lv2") && ! juce::File (MARVOLI_BUILT_LV2_BUNDLE).isDirectory())
        GTEST_SKIP() << "no LV2 bundle in this build";
    // A refused bundle must also leave every file as it was.
    runAndExpectNothingTouched();
}

std::vector<FileCase> bundleCases()
{
    // The built bundle's binary, which lies outside any copy made in the fixtures.
    const juce::String builtLv2Binary = juce::String (MARVOLI_BUILT_LV2_BUNDLE) + "/libMarvoli.so";
    return {
        { "Vst3BinaryCutShort",
          [] (F f)
          {
              // The VST3 copy in copy/Marvoli.vst3.
              const auto bundle = copyOfBuiltVst3Bundle (f);
              // Half the binary's length, so its headers describe content that is missing.
              cutShort (vst3BinaryOf (bundle), vst3BinaryOf (bundle).getSize() / 2);
              // No --format is given in this case.
              return juce::StringArray { "--plugin", bundle.getFullPathName(), songMidi (f).getFullPathName() };
          },
          4, "Marvoli.so is damaged: its headers describe" },
        { "Lv2BinaryCutShort",
          [] (F f)
          {
              // The LV2 copy, to be cut.
              const auto bundle = copyOfBuiltLv2Bundle (f, "copy");
              // Cut to 4000000 bytes; the expected message shows that its headers describe more
              // than this.
              cutShort (bundle.getChildFile ("libMarvoli.so"), 4000000);
              return lv2Render (f, bundle);
          },
          4, "libMarvoli.so is damaged: its headers describe" },
        { "Lv2BinaryCutInItsElfHeader",
          [] (F f)
          {
              // A second LV2 copy, cut further.
              const auto bundle = copyOfBuiltLv2Bundle (f, "copy");
              // Only 40 bytes, fewer than a whole ELF header, so the message names that header.
              cutShort (bundle.getChildFile ("libMarvoli.so"), 40);
              return lv2Render (f, bundle);
          },
          4, "libMarvoli.so is damaged: its ELF header is cut short (40 bytes)" },
        { "Lv2ManifestNamesAnotherBundlesBinaryByPath",
          [=] (F f) { return lv2Render (f, lv2BundleNaming (f, builtLv2Binary)); }, 4,
          "names a file outside itself in manifest.ttl" },
        { "Lv2ManifestNamesAnotherBundlesBinaryAsAFileIri",
          [=] (F f) { return lv2Render (f, lv2BundleNaming (f, "file://" + builtLv2Binary)); }, 4,
          "names a file outside itself in manifest.ttl" },
        { "Lv2ManifestReachesOutOfTheBundle",
          [] (F f)
          {
              // A second copy in other/Marvoli.lv2. From copy/Marvoli.lv2, ../../other/... leads
              // to its binary, which exists, so only the bundle check refuses it.
              copyOfBuiltLv2Bundle (f, "other");
              // The manifest names the other bundle's binary by a relative path that climbs out of
              // the copy.
              return lv2Render (f, lv2BundleNaming (f, "../../other/Marvoli.lv2/libMarvoli.so"));
          },
          4, "names a file outside itself in manifest.ttl" },
        { "Lv2BinaryIsALinkToAnotherBundles",
          [=] (F f)
          {
              // The copy whose binary becomes a link.
              const auto bundle = copyOfBuiltLv2Bundle (f, "copy");
              // The copy's own binary is removed first, so the link takes its name.
              bundle.getChildFile ("libMarvoli.so").deleteFile();
              // The manifest is unchanged, but the name it gives is now a link to the built
              // bundle's binary, so the file reached lies outside the copy.
              juce::File (builtLv2Binary).createSymbolicLink (bundle.getChildFile ("libMarvoli.so"), true);
              // Renders through the linked copy.
              return lv2Render (f, bundle);
          },
          4, "names a file outside itself in manifest.ttl" },
        { "OutputIsTheLoadedVst3Binary",
          [] (F f)
          {
              // The loaded VST3 copy.
              const auto bundle = copyOfBuiltVst3Bundle (f);
              // Writing the output over the binary of the very bundle being loaded.
              return juce::StringArray { "--plugin", bundle.getFullPathName(), songMidi (f).getFullPathName(), "-o",
                                         vst3BinaryOf (bundle).getFullPathName() };
          },
          5, "it is the plug-in bundle's Contents/" },
        { "OutputIsTheLoadedLv2Binary",
          [] (F f)
          {
              // The LV2 copy.
              const auto bundle = copyOfBuiltLv2Bundle (f, "copy");
              // Loads the copy as the LV2 format.
              auto args = lv2Render (f, bundle);
              // Writing the output over the copy's libMarvoli.so.
              args.addArray ({ "-o", bundle.getChildFile ("libMarvoli.so").getFullPathName() });
              return args;
          },
          5, "it is the plug-in bundle's libMarvoli.so (inputs are never written)" },
    };
}

// Named from each case's name field.
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolBundles, ::testing::ValuesIn (bundleCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (RenderToolFormats, PluginNamesTheOnlyBundleLoaded)
{
    // Fresh folder for the rows and the final good render.
    AudioFixtures f;
    // Written before the skip check, like the rest of the fixtures.
    const auto song = songMidi (f).getFullPathName();
    // All rows use the LV2 format.
    if (! juce::File (MARVOLI_BUILT_LV2_BUNDLE).isDirectory())
        GTEST_SKIP() << "no LV2 bundle in this build";

    // A bundle whose one-line manifest declares some plug-in other than Marvoli.
    const auto notMarvoli = fixture (f, "Other.lv2");
    notMarvoli.createDirectory();
    // Only a manifest, with no binary; the message names the plug-in, not a missing file.
    notMarvoli.getChildFile ("manifest.ttl")
        .replaceWithText ("<https://example.org/other> a <http://lv2plug.in/ns/lv2core#Plugin> .\n");

    struct Row
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };
    // Each row points --plugin at exactly one place. Exit 4 shows that no other bundle was tried
    // instead.
    const Row rows[] {
        { "a damaged LV2 copy is the one tried",
          { "--format", "lv2", "--plugin", damagedLv2Bundle (f, "damaged").getFullPathName() },
          4,
          "did not start" },
        { "a folder holding the damaged copy",
          { "--format", "lv2", "--plugin", damagedLv2Bundle (f, "damaged").getParentDirectory().getFullPathName() },
          4,
          "did not start" },
        { "an LV2 bundle of another plug-in",
          { "--format", "lv2", "--plugin", notMarvoli.getFullPathName() },
          4,
          "is not Marvoli" },
        { "a folder without a bundle",
          { "--format", "lv2", "--plugin", f.directory().getFullPathName() },
          4,
          "no Marvoli LV2 bundle in" },
    };
    // Each failure is traced by the row's name.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A copy of the row's arguments, to which the song and output are added.
        auto args = row.args;
        // Every row renders the same song into the same out.wav.
        args.addArray ({ song, "-o", pathOf (f, "out.wav") });
        // One line, exit 4, with the row's reason.
        expectOneLineFailure (runTool (args), row.exitCode, row.message);
        // A plug-in that did not start means no output.
        EXPECT_FALSE (fixture (f, "out.wav").exists());
    }

    // A good copy elsewhere renders.
    const auto good = runTool ({ "--format", "lv2", "--plugin", copyOfBuiltLv2Bundle (f, "good").getFullPathName(),
                                 song, "-o", pathOf (f, "out.wav"), "-q" });
    // A copy in good/Marvoli.lv2 renders, so the rows' failures come from their bundles and not
    // from copying.
    EXPECT_EQ (good.exitCode, 0) << good.output;
}

TEST (RenderToolFormats, Lv2DecoysOfTheSameUriAreIgnoredAndReported)
{
    // Fresh folder holding both decoys.
    AudioFixtures f;
    // The decoys are copies of the built LV2 bundle.
    if (! juce::File (MARVOLI_BUILT_LV2_BUNDLE).isDirectory())
        GTEST_SKIP() << "no LV2 bundle in this build";

    // Damaged copies in the user's LV2 folder and in a folder on LV2_PATH; the user's copy
    // claims a higher version, which the LV2 world would prefer.
    const auto home = fixture (f, "home");
    // The damaged copy lands in home/.lv2/Marvoli.lv2, the user's LV2 folder once HOME points at
    // home.
    const auto inHome = damagedLv2Bundle (f, "home/.lv2");
    // Appends a triple giving the same plug-in a minor version of 99, so this decoy claims to be
    // newer than the built bundle.
    inHome.getChildFile ("manifest.ttl")
        .appendText ("<https://marvoli.example/plugins/marvoli> <http://lv2plug.in/ns/lv2core#minorVersion> 99 .\n");
    // A second damaged copy, in lv2-path/Marvoli.lv2.
    const auto onPath = damagedLv2Bundle (f, "lv2-path");

    // HOME and LV2_PATH are changed for the tool alone, with no --plugin, so the tool finds both
    // decoys itself.
    const auto run = runTool (
        { "--format", "lv2", songMidi (f).getFullPathName(), "-o", pathOf (f, "out.wav"), "-q" },
        { "env", "HOME=" + home.getFullPathName(), "LV2_PATH=" + onPath.getParentDirectory().getFullPathName() });
    // Success shows that neither damaged copy was loaded.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The decoy in the user's folder is named.
    EXPECT_TRUE (run.output.contains ("ignoring another Marvoli LV2 bundle at " + inHome.getFullPathName()))
        << run.output;
    // The decoy on LV2_PATH is named.
    EXPECT_TRUE (run.output.contains ("ignoring another Marvoli LV2 bundle at " + onPath.getFullPathName()))
        << run.output;
    // The render came from the good bundle.
    EXPECT_GT (readWav (fixture (f, "out.wav")).getNumSamples(), 0);
}
TEST (RenderToolFormats, AnLv2DecoyInTheSystemsFolderIsIgnoredAndReported)
{
    // The system's LV2 folders cannot be hidden from the framework's LV2 host: a private mount
    // namespace puts a damaged copy in /usr/local/lib/lv2 for the tool alone.
    AudioFixtures f;
    // This case also needs the built bundle.
    if (! juce::File (MARVOLI_BUILT_LV2_BUNDLE).isDirectory())
        GTEST_SKIP() << "no LV2 bundle in this build";
    // A trial namespace running true. If it cannot be made, the case skips instead of failing.
    juce::ChildProcess probe;
    if (! probe.start (juce::StringArray { "unshare", "-m", "--propagation", "private", "true" })
        || ! probe.waitForProcessToFinish (10000) || probe.getExitCode() != 0)
        GTEST_SKIP() << "this test may not make a mount namespace";

    // Bound over /usr/local/lib below, inside the tool's namespace only.
    const auto system = fixture (f, "usr-local-lib");
    // The decoy is at usr-local-lib/lv2/Marvoli.lv2, which the tool sees as
    // /usr/local/lib/lv2/Marvoli.lv2.
    const auto decoy = damagedLv2Bundle (f, "usr-local-lib/lv2");
    // sh gets the folder as $0, binds it over /usr/local/lib in the private namespace and execs
    // the tool, so the mount ends with the tool's namespace.
    const auto run = runTool ({ "--format", "lv2", songMidi (f).getFullPathName(), "-o", pathOf (f, "out.wav"), "-q" },
                              { "unshare", "-m", "--propagation", "private", "sh", "-c",
                                "mount --bind \"$0\" /usr/local/lib && exec \"$@\"", system.getFullPathName() });
    // Success shows that the decoy was not loaded.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The tool reports the decoy by the path it sees inside the namespace.
    EXPECT_TRUE (run.output.contains ("ignoring another Marvoli LV2 bundle at /usr/local/lib/lv2/Marvoli.lv2"))
        << run.output;
    // The LV2 library's own duplicate warning must not reach the output.
    EXPECT_FALSE (run.output.contains ("Duplicate plugin")) << "the LV2 library's own warning: " << run.output;
    // The output is a readable WAV.
    EXPECT_GT (readWav (fixture (f, "out.wav")).getNumSamples(), 0);
}
} // namespace
