#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace marvoli::render
{
enum class HostFormat
{
    vst3,
    lv2
};

/** A file for one take: variation and slot counted from 0, as the saved state counts them. */
struct SlotFile
{
    int variation = 0;
    int slot = 0;
    juce::File file;
};

/** A parameter value in the parameter's own units (dB, %, ms, semitones). */
struct ParameterValue
{
    juce::String id;
    float value = 0.0f;
};

/** Step counted from 0; variation as the pad shows it, 1 to 8. */
struct PadValue
{
    int step = 0;
    int variation = 1;
};

/** Everything the command line asks for. Users count variations, slots, steps and rows from 1;
    the fields here count from 0 where the saved state does. */
struct RenderOptions
{
    std::optional<juce::File> mainSample;
    std::optional<juce::File> midiFile;
    juce::File output;
    std::vector<SlotFile> slots;
    std::vector<ParameterValue> parameters;
    std::vector<PadValue> pads;
    std::optional<std::array<bool, 4>> rowsEnabled;
    std::optional<juce::File> stateFile;
    std::optional<juce::File> saveStateFile;

    HostFormat format = HostFormat::vst3;
    juce::String pluginPath; // empty: the bundle built with this tool
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2; // of the main output
    bool separateOutputs = false; // each variation on its own output, after the main one in the file
    int bitDepth = 24;
    std::optional<double> tailSeconds; // empty: until the sound has rung out
    bool keepLatency = false;
    bool quiet = false;
    bool showHelp = false;
};

/** Reads the arguments (without the program name). Throws RenderError (usage) with a one-line
    message for an unknown option, a missing value, an unknown parameter ID, a value out of its
    range, or a bad slot, pad or row address. Files are only named here, not opened. */
RenderOptions parseOptions (const juce::StringArray& args);

/** Why text is not a value of the parameter id, in the words --param uses ("\"abc\" is not a
    number", "500 is out of range 0 to 100"); nothing when it is one, or when no parameter has that
    ID (the plug-in ignores it). */
std::optional<juce::String> parameterValueProblem (const juce::String& id, const juce::String& text);

/** The text of --help. */
juce::String helpText();
} // namespace marvoli::render
