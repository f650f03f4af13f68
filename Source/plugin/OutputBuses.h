#pragma once

#include "engine/Counts.h"
#include "engine/PlaybackEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace marvoli
{

/** The instrument's outputs: the main output ("Output", mono or stereo) and, where the host chooses
    its buses, eight optional stereo outputs "Variation 1" … "Variation 8", off until the host switches
    one on. A block's buffer is split here into the main output and the variation outputs switched on,
    by reference: nothing is allocated or copied (audio thread). */
class OutputBuses
{
public:
    /** Whether a wrapper gets the variation outputs. The LV2 wrapper switches every bus on and cannot
        tell which ports its host connected (a variation would leave the main output of a host that
        records only that one), and the Standalone plays the main output alone: both get the main
        output only. */
    static bool offersVariationOutputs (juce::AudioProcessor::WrapperType wrapper) noexcept
    {
        return wrapper != juce::AudioProcessor::wrapperType_LV2
               && wrapper != juce::AudioProcessor::wrapperType_Standalone;
    }

    /** "Variation 1" … "Variation 8", for v from 0. */
    static juce::String variationOutputName (int v) { return "Variation " + juce::String (v + 1); }

    /** Main mono or stereo; each variation's output off or stereo; no inputs. */
    static bool isSupported (const juce::AudioProcessor::BusesLayout& layouts, int numOutputBuses);

    /** Refers to the channels of `buffer` as the processor's layout places them. Only channels the
        buffer holds are handed on, whatever the host sends. */
    OutputBuses (const juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer);

    /** Silences the channels no output was given. */
    void clearUnused();

    juce::AudioBuffer<float> main;
    PlaybackEngine::VariationOutputs routes {}; // null: the variation plays in the main output

private:
    juce::AudioBuffer<float>& buffer;
    std::array<juce::AudioBuffer<float>, numVariations> own;
    int firstUnused = 0;
};

} // namespace marvoli
