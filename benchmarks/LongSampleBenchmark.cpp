// A 10-minute stereo sound at 48 kHz as the main sample and as one take: the resident memory the
// instrument holds for it after loading and after a restore (against the sounds' float size), what
// opening the window adds and how long it holds the message thread, how long the message thread is
// held when a restore on another thread reaches an open window, and what an instance with nothing
// loaded holds. Resident memory is read from /proc/self/statm (Linux); the figures are differences
// between two readings in this one process. The file is made here and deleted.

#include "plugin/PluginProcessor.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace
{
constexpr double sessionRate = 48000.0;

double residentMegabytes()
{
    // Memory the allocator keeps after it was freed is given back first, so that the figure is what
    // is in use.
    malloc_trim (0);
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** A stereo 32-bit float WAV of two sines, written a second at a time. */
juce::File makeWav (const juce::File& folder, int seconds)
{
    const auto file = folder.getChildFile (juce::String (seconds) + "s.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sessionRate, 2, 32, {}, 0));
    juce::AudioBuffer<float> second (2, (int) sessionRate);
    for (int s = 0; s < seconds; ++s)
    {
        for (int i = 0; i < second.getNumSamples(); ++i)
        {
            const double t = (double) (s * second.getNumSamples() + i) / sessionRate;
            second.setSample (0, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
            second.setSample (1, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)));
        }
        writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples());
    }
    return file;
}

std::unique_ptr<TarnikAudioProcessor> preparedInstance()
{
    auto p = std::make_unique<TarnikAudioProcessor>();
    p->prepareToPlay (sessionRate, 512);
    return p;
}

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void line (const char* what, double value, const char* unit)
{
    std::printf ("%-72s %10.1f %s\n", what, value, unit);
}

void ratio (const char* what, double megabytes, double floatMegabytes)
{
    std::printf ("%-72s %10.1f MB = %.2f x float size\n", what, megabytes, megabytes / floatMegabytes);
}

/** Opens the window on the message thread: the time that takes and the memory it adds. */
void openWindow (TarnikAudioProcessor& p, const char* label)
{
    const double before = residentMegabytes();
    juce::AudioProcessorEditor* editor = nullptr;
    const double ms = millisecondsOf ([&] { editor = p.createEditorIfNeeded(); });
    std::printf ("%-72s %10.1f ms, %+.1f MB\n", label, ms, residentMegabytes() - before);
    p.editorBeingDeleted (editor);
    delete editor;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marvoli-long-sample-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    const auto longFile = makeWav (folder, 600);
    const auto minuteFile = makeWav (folder, 60);
    const double longFloat = 600.0 * sessionRate * 2 * 4 / (1024.0 * 1024.0);
    const double minuteFloat = 60.0 * sessionRate * 2 * 4 / (1024.0 * 1024.0);
    std::printf ("float size: 10 min stereo %.1f MB, 60 s stereo %.1f MB\n\n", longFloat, minuteFloat);

    // An instance with nothing loaded: the first pays for what instances share (tables, fonts).
    {
        const double before = residentMegabytes();
        auto first = preparedInstance();
        line ("first instance, nothing loaded (constructed and prepared)", residentMegabytes() - before, "MB");
        const double second = residentMegabytes();
        auto another = preparedInstance();
        line ("another instance, nothing loaded", residentMegabytes() - second, "MB");

        // A variation's pitch shifter and echo lines are built with its first take: a one-second take
        // loaded on the message thread into a variation without takes, then into one that has them.
        const auto second1 = makeWav (folder, 1);
        const double beforeTakes = residentMegabytes();
        line ("first take of a variation, loaded on the message thread",
              millisecondsOf ([&] { another->getSampleStore().loadVariationFile (3, 0, second1); }), "ms");
        line ("another take of that variation",
              millisecondsOf ([&] { another->getSampleStore().loadVariationFile (3, 1, second1); }), "ms");
        line ("what the two takes and one variation's effects add", residentMegabytes() - beforeTakes, "MB");
        another->getSampleStore().clearVariationFile (3, 0);
        another->getSampleStore().clearVariationFile (3, 1);

        // The window's own cost, which the sounds' part below is to be read against.
        openWindow (*another, "opening the window with nothing loaded (first time in the process)");
        openWindow (*another, "opening the window with nothing loaded (again)");
    }

    juce::MemoryBlock saved;
    {
        auto p = preparedInstance();
        const double empty = residentMegabytes();
        p->getSampleStore().loadMainSample (longFile);
        ratio ("after loading the 10-min sound as main sample", residentMegabytes() - empty, longFloat);
        p->getSampleStore().loadVariationFile (0, 0, longFile);
        ratio ("after loading it as one take too (against both sounds)", residentMegabytes() - empty, 2 * longFloat);
        openWindow (*p, "opening the window with both loaded");
        const double saveMs = millisecondsOf ([&] { p->getStateInformation (saved); });
        std::printf ("%-72s %10.1f ms, %.1f MB block\n", "saving both", saveMs,
                     (double) saved.getSize() / (1024.0 * 1024.0));
    }

    // A take whose variation's pitch rests is held once more, transposed at that pitch: a 60-s take
    // at +7, made by an offline render's first block, and let go of once the pitch mix rests at 0.
    {
        auto p = preparedInstance();
        p->getSampleStore().loadVariationFile (0, 0, minuteFile);
        auto set = [&p] (const juce::String& id, float value)
        {
            auto* parameter = p->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        using marvoli::EffectKind, marvoli::EffectParam, marvoli::ParameterIDs;
        set (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::attribute), 7.0f);
        set (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix), 100.0f);
        p->setNonRealtime (true);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer none;
        const double before = residentMegabytes();
        const double makeMs = millisecondsOf ([&] { p->processBlock (block, none); });
        ratio ("a 60-s take transposed at its variation's resting pitch", residentMegabytes() - before, minuteFloat);
        line ("making it (the offline render's first block waits for it)", makeMs, "ms");
        line ("transposed takes as the engine counts them",
              (double) p->getEngine().getTransposedBytes() / (1024.0 * 1024.0), "MB");
        set (ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix), 0.0f);
        for (int i = 0; i < (int) (0.3 * sessionRate) / 512; ++i)
            p->processBlock (block, none);
        line ("the same once the pitch mix rested at 0",
              (double) p->getEngine().getTransposedBytes() / (1024.0 * 1024.0), "MB");
    }

    {
        auto p = preparedInstance();
        const double empty = residentMegabytes();
        const double restoreMs =
            millisecondsOf ([&] { p->setStateInformation (saved.getData(), (int) saved.getSize()); });
        marvoli::test::runMessageLoopUntil ([] { return false; }, 100);
        ratio ("after restoring both (the host's block was held before and after)", residentMegabytes() - empty,
               2 * longFloat);
        const auto& block = saved;
        line ("restoring both (message thread)", restoreMs, "ms");
        openWindow (*p, "opening the window after the restore");

        // A restore on a host thread while the window is open: how long the message thread is held
        // at a time until the window shows it.
        auto* editor = p->createEditorIfNeeded();
        marvoli::test::runMessageLoopUntil ([] { return false; }, 200);
        std::atomic<bool> restored { false };
        std::thread host (
            [&]
            {
                p->setStateInformation (block.getData(), (int) block.getSize());
                restored = true;
            });
        const auto run = marvoli::test::runMessageLoopUntil ([&] { return restored.load(); }, 60000);
        host.join();
        const auto after = marvoli::test::runMessageLoopUntil ([] { return false; }, 300);
        line ("restore on a host thread, window open: longest hold of the message thread",
              juce::jmax (run.longestDispatchMs, after.longestDispatchMs), "ms");
        p->editorBeingDeleted (editor);
        delete editor;
    }

    // The figure that grows with instances: one 60-second main sample restored from a project.
    {
        juce::MemoryBlock minuteProject;
        {
            auto p = preparedInstance();
            p->getSampleStore().loadMainSample (minuteFile);
            p->getStateInformation (minuteProject);
        }
        auto p = preparedInstance();
        const double empty = residentMegabytes();
        p->setStateInformation (minuteProject.getData(), (int) minuteProject.getSize());
        marvoli::test::runMessageLoopUntil ([] { return false; }, 100);
        ratio ("after restoring a 60-s main sample", residentMegabytes() - empty, minuteFloat);
        auto* editor = p->createEditorIfNeeded();
        ratio ("the same with the window open", residentMegabytes() - empty, minuteFloat);
        p->editorBeingDeleted (editor);
        delete editor;
        ratio ("the same after the window closed", residentMegabytes() - empty, minuteFloat);
    }

    folder.deleteRecursively();
    return 0;
}
