// Save and restore of a heavy project (a 60 s stereo 48 kHz main sample and 24 slots of 10 s
// stereo), timed against coreutils' base64 encoding and decoding the same raw audio bytes in the
// same run, plus the peak memory each step adds, against the size of the state.
#include "plugin/PluginProcessor.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;

// Builds the heavy project once. A 60 s noise main sample and one 10 s noise take are loaded; the
// take goes into each of the 8 × 3 = 24 slots. The source WAVs are then deleted and the state is
// saved. The raw audio is pulled back out of that state into raw.bin, and coreutils base64 turns
// it into raw.b64, the two inputs of the reference timings.
struct Project
{
    AudioFixtures files;
    std::unique_ptr<TarnikAudioProcessor> processor = std::make_unique<TarnikAudioProcessor>();
    juce::MemoryBlock state;
    juce::File rawFile, base64File;
    size_t rawBytes = 0;

    Project()
    {
        // Uniform noise in [-1, 1) on both channels. A fixed seed makes the audio the same in
        // every run: 1 for the main sample, 2 for the take.
        auto noise = [] (int frames, int seed)
        {
            juce::AudioBuffer<float> audio (2, frames);
            juce::Random random (seed);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    audio.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            return audio;
        };

        processor->getSampleStore().loadMainSample (files.writeWav ("main.wav", noise ((int) (60 * sampleRate), 1)));
        const auto take = files.writeWav ("take.wav", noise ((int) (10 * sampleRate), 2));
        for (int v = 0; v < 8; ++v)
            for (int k = 0; k < 3; ++k)
                processor->getSampleStore().loadVariationFile (v, k, take);

        // The files are gone when the project is reopened: restores use the saved audio only.
        files.directory().getChildFile ("take.wav").deleteFile();
        files.directory().getChildFile ("main.wav").deleteFile();

        // The state is saved after the WAVs are gone, so it has to carry the audio itself.
        processor->getStateInformation (state);

        // The same raw bytes the state carries: the main sample's block and every slot's block.
        juce::MemoryBlock raw;
        const auto tree = processor->parameters.state;
        auto appendBase64Property = [&] (const juce::String& text)
        {
            // The stream is opened in append mode, so each decoded block lands after the ones
            // before it instead of overwriting them.
            juce::MemoryOutputStream out (raw, true);
            juce::Base64::convertFromBase64 (out, text);
        };
        // Skips an 8-byte prefix and the final byte of the saved block, and parses the text
        // between them as XML.
        auto xml = juce::parseXML (
            juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9));
        // The main sample's bytes come from the saved XML's attribute. The slots' bytes come from
        // the live tree's properties, appended in order: variation 0 slots 0 to 2, then variation
        // 1, and so on.
        appendBase64Property (xml->getStringAttribute ("mainSampleBinary"));
        for (int v = 0; v < 8; ++v)
            for (int k = 0; k < 3; ++k)
                appendBase64Property (
                    tree["variation" + juce::String (v) + "_slot" + juce::String (k) + "_binary"].toString());

        rawBytes = raw.getSize();
        rawFile = files.directory().getChildFile ("raw.bin");
        rawFile.replaceWithData (raw.getData(), raw.getSize());
        base64File = files.directory().getChildFile ("raw.b64");
        // -w0 writes one unwrapped line. That file is what the decode reference reads.
        std::system (
            ("base64 -w0 '" + rawFile.getFullPathName() + "' > '" + base64File.getFullPathName() + "'").toRawUTF8());
    }
};

Project& project()
{
    static Project p;
    return p;
}

// Mean seconds per iteration, keyed by step name. timeRuns fills it and main reads it to print the
// ratios.
std::map<std::string, double> secondsPerRun;

// Times each call with the steady clock and reports that as the manual iteration time. It also
// stores the mean, for example the total of 10 runs divided by 10. Each step reports the same
// raw-audio byte count per iteration, so all four throughputs are over the same bytes.
template <typename Fn>
void timeRuns (benchmark::State& state, const std::string& name, Fn&& fn)
{
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        total += seconds;
    }
    secondsPerRun[name] = total / (double) state.iterations();
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) project().rawBytes);
}

// A non-zero exit status is only printed; the run is still timed and counted.
void runShell (const juce::String& command)
{
    if (std::system (command.toRawUTF8()) != 0)
        std::fprintf (stderr, "failed: %s\n", command.toRawUTF8());
}

void CoreutilsEncode (benchmark::State& state)
{
    auto& p = project();
    // The encoded text goes to /dev/null, so no output file is written.
    timeRuns (state, "coreutils encode",
              [&] { runShell ("base64 -w0 '" + p.rawFile.getFullPathName() + "' > /dev/null"); });
}

void CoreutilsDecode (benchmark::State& state)
{
    auto& p = project();
    timeRuns (state, "coreutils decode",
              [&] { runShell ("base64 -d '" + p.base64File.getFullPathName() + "' > /dev/null"); });
}

void Save (benchmark::State& state)
{
    auto& p = project();
    timeRuns (state, "save",
              [&]
              {
                  juce::MemoryBlock block;
                  p.processor->getStateInformation (block);
                  benchmark::DoNotOptimize (block.getData());
              });
}

void Restore (benchmark::State& state)
{
    auto& p = project();
    // Each iteration restores into the same processor, replacing the state the previous iteration
    // restored.
    timeRuns (state, "restore", [&] { p.processor->setStateInformation (p.state.getData(), (int) p.state.getSize()); });
}

// Peak resident memory during a step, sampled from /proc/self/statm every 100 µs by a watcher
// thread (the kernel's own high-water mark cannot be reset in every container).
long long residentBytes()
{
    // The second field of statm is resident pages; for example, 10000 pages of 4096 bytes is about
    // 39 MiB.
    std::ifstream statm ("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (long long) sysconf (_SC_PAGESIZE);
}

// The watcher polls resident size while the step runs on this thread. One more sample is taken
// once the step returns, so a peak right at the end still counts. Because the peak starts at the
// resident size from before the step, the result is never negative.
double peakMegabytesAddedBy (const std::function<void()>& step)
{
    const auto before = residentBytes();
    std::atomic<bool> done { false };
    std::atomic<long long> peak { before };

    std::thread watcher (
        [&]
        {
            while (! done.load())
            {
                peak = std::max (peak.load(), residentBytes());
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });

    step();
    peak = std::max (peak.load(), residentBytes());
    done = true;
    watcher.join();
    return (double) (peak.load() - before) / 1048576.0;
}

// Runs once. Save is measured into a fresh block. Restore is measured into a new processor, and
// each peak is also divided by the saved state's size in MiB.
void PeakMemory (benchmark::State& state)
{
    auto& p = project();
    const auto stateMegabytes = (double) p.state.getSize() / (1024.0 * 1024.0);
    double saveMegabytes = 0.0, restoreMegabytes = 0.0;

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        saveMegabytes = peakMegabytesAddedBy ([&] { p.processor->getStateInformation (block); });
        // Frees the saved copy before the restore is measured.
        block.reset();

        // A fresh processor, so the previous project's memory is not counted as replaced.
        auto fresh = std::make_unique<TarnikAudioProcessor>();
        restoreMegabytes =
            peakMegabytesAddedBy ([&] { fresh->setStateInformation (p.state.getData(), (int) p.state.getSize()); });
    }

    state.counters["state_MB"] = stateMegabytes;
    state.counters["save_peak_MB"] = saveMegabytes;
    state.counters["restore_peak_MB"] = restoreMegabytes;
    state.counters["save_peak_per_state"] = saveMegabytes / stateMegabytes;
    state.counters["restore_peak_per_state"] = restoreMegabytes / stateMegabytes;
}

// Memory first, while the allocator holds no freed memory from earlier runs.
BENCHMARK (PeakMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
// Each coreutils reference runs just before the step it is compared with, ten timed iterations
// each.
BENCHMARK (CoreutilsEncode)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (Save)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (CoreutilsDecode)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (Restore)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    // Builds the project before any case runs, so making the files and the first save fall outside
    // every timed step.
    project();
    std::printf ("state: %.1f MB, raw audio: %.1f MB\n", (double) project().state.getSize() / 1048576.0,
                 (double) project().rawBytes / 1048576.0);
    benchmark::RunSpecifiedBenchmarks();

    // A ratio is printed only when both of its steps ran, which may not happen when a filter
    // selects only some cases.
    if (secondsPerRun.count ("save") && secondsPerRun.count ("coreutils encode"))
        std::printf ("save / coreutils base64 encode    = %.2f\n",
                     secondsPerRun["save"] / secondsPerRun["coreutils encode"]);
    if (secondsPerRun.count ("restore") && secondsPerRun.count ("coreutils decode"))
        std::printf ("restore / coreutils base64 decode = %.2f\n",
                     secondsPerRun["restore"] / secondsPerRun["coreutils decode"]);

    // Destroys the processor here, while main's JUCE initialiser still exists, rather than with
    // the static Project after main returns.
    project().processor.reset();
    return 0;
}
