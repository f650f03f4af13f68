// Loading a long file through the window: how long the message thread is held at a time, against
// the old way (the button decodes on the message thread, then the sample store decodes again).
// The files are made here with sox and lame (60 s and 10 min of stereo at 48 kHz) and deleted.

#include "audiofile/AudioFileDecoder.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/MessageLoop.h"

#include <benchmark/benchmark.h>

namespace
{
// Makes the test audio on construction and deletes the whole folder, with every file in it, on
// destruction. For each length, sox writes a 48 kHz stereo 16-bit WAV of two mixed sines, and lame
// encodes that WAV to an MP3 at 192 kbps, so both formats carry the same sound.
struct TestFiles
{
    TestFiles()
    {
        folder.createDirectory();
        for (int seconds : { 60, 600 })
        {
            const auto wav = file (seconds, "wav");
            run ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.getFullPathName(), "synth",
                   juce::String (seconds), "sine", "220", "sine", "330", "vol", "0.5" });
            run ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), file (seconds, "mp3").getFullPathName() });
        }
    }

    ~TestFiles() { folder.deleteRecursively(); }

    juce::File file (int seconds, const char* extension) const
    {
        return folder.getChildFile (juce::String (seconds) + "s." + extension);
    }

    // If the tool cannot be started, nothing is waited for and its output file is simply not made.
    // Otherwise this waits up to 600000 ms, ten minutes, for the tool to finish.
    static void run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (process.start (command))
            process.waitForProcessToFinish (600000);
    }

    // The millisecond clock in the name gives runs started at different times different folders.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marvoli-load-benchmark-"
                                           + juce::String (juce::Time::currentTimeMillis())) };
};

// A function-local static, so the files are made on the first call only, when a case first needs
// them, and are shared by every later case.
const TestFiles& testFiles()
{
    static TestFiles files;
    return files;
}

// Argument 1 picks the format: 0 gives "wav", any other value gives "mp3".
const char* extensionOf (int64_t which)
{
    return which == 0 ? "wav" : "mp3";
}

// Builds the label from the three arguments; for example { 600, 1, 1 } gives "600 s mp3 into a
// slot".
std::string caseName (const benchmark::State& state)
{
    return (juce::String (state.range (0)) + " s " + extensionOf (state.range (1))
            + (state.range (2) != 0 ? " into a slot" : " as main sample"))
        .toStdString();
}

// Through the window: the target's drop, then the message loop until the load has ended.
void loadThroughWindow (benchmark::State& state)
{
    const int seconds = (int) state.range (0);
    const bool slot = state.range (2) != 0;
    const auto file = testFiles().file (seconds, extensionOf (state.range (1)));

    for (auto _ : state)
    {
        TarnikAudioProcessor processor;
        TarnikAudioProcessorEditor editor (processor);
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (slot)
            editor.getDashboard().getVariationBox (0).getSlot (0).filesDropped ({ file.getFullPathName() }, 30, 30);
        else
            editor.getDashboard().getMainSampleButton().filesDropped ({ file.getFullPathName() }, 10, 10);

        // This must be the target the drop above started loading. The loop then runs until the
        // loader no longer reports that target loading, or until 600000 ms have passed.
        const int target = slot ? marvoli::SampleLoader::slotTarget (0, 0) : marvoli::SampleLoader::mainSampleTarget;
        const auto run = marvoli::test::runMessageLoopUntil (
            [&] { return ! processor.getSampleStore().getSampleLoader().isLoading (target); }, 600000);
        // The timed span covers the drop call itself as well as every message-loop turn that
        // follows it.
        const auto loaded = juce::Time::getMillisecondCounterHiRes() - start;

        state.SetIterationTime (loaded / 1000.0);
        // The longest single dispatch is the figure the benchmark is about: the longest time the
        // message thread was held at once.
        state.counters["longest_message_ms"] = run.longestDispatchMs;
        state.counters["turns"] = run.turns;
        // The frame count stored in the state after the load, from the slot's key or from the main
        // sample's key, shows that the load finished with audio.
        state.counters["frames"] = (double) processor.parameters.state.getProperty (
            slot ? marvoli::StateIds::slotKeys (0, 0).numSm : marvoli::StateIds::mainSampleNumSamples);
    }

    state.SetLabel (caseName (state));
}

// The old way, all on the message thread: one decode in the button and one in the store.
void loadTheOldWay (benchmark::State& state)
{
    const int seconds = (int) state.range (0);
    const bool slot = state.range (2) != 0;
    const auto file = testFiles().file (seconds, extensionOf (state.range (1)));

    for (auto _ : state)
    {
        TarnikAudioProcessor processor;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        // The decoded result is thrown away; DoNotOptimize keeps the decode from being removed.
        // The store then reads the same file again, so the file is decoded twice on this thread
        // and both decodes are timed.
        benchmark::DoNotOptimize (marvoli::AudioFileDecoder::decode (file));
        if (slot)
            processor.getSampleStore().loadVariationFile (0, 0, file);
        else
            processor.getSampleStore().loadMainSample (file);

        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    }

    state.SetLabel (caseName (state));
}

// Registers eight cases: 60 or 600 seconds, WAV or MP3, main sample or slot.
void allCases (benchmark::internal::Benchmark* b)
{
    for (int seconds : { 60, 600 })
        for (int format : { 0, 1 })
            for (int slot : { 0, 1 })
                b->Args ({ seconds, format, slot });
}
} // namespace

// Each case loads once. The reported time is the one passed to SetIterationTime, not the
// benchmark's own clock.
BENCHMARK (loadThroughWindow)->Apply (allCases)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (loadTheOldWay)->Apply (allCases)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The GUI initialiser lives through every case, because both the editor and the message loop
    // need it.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
