#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

/** marvoli-render run as its own process, as a user or a script runs it. */
struct ToolRun
{
    int exitCode;
    juce::String output; // standard output and standard error together
};

/** Runs the tool with args; prefix goes before it on the command line (an "env" call, a shell
    that sets limits). A run that outlasts timeoutMs is killed and reported as exit -1. */
inline ToolRun runTool (const juce::StringArray& args, const juce::StringArray& prefix = {}, int timeoutMs = 120000)
{
    juce::StringArray command (prefix);
    command.add (MARVOLI_RENDER_TOOL);
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command.joinIntoString (" ") };

    // A tool that hangs (reading a pipe, say) is killed, so that the test fails instead.
    std::atomic<bool> finished { false }, timedOut { false };
    std::thread watchdog (
        [&]
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (! finished && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (20);
            if (! finished)
            {
                timedOut = true;
                process.kill();
            }
        });
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    finished = true;
    watchdog.join();
    if (timedOut)
        return { -1, "timed out after " + juce::String (timeoutMs) + " ms: " + output };
    return { (int) process.getExitCode(), output };
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
