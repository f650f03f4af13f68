#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace marvoli::render
{
class MidiTimeline;
class ProgressBar;

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool keepLatency = false;
    std::optional<double> tailSeconds; // empty: until the output has rung out
    // The main output's channels when the plug-in has outputs of its own for its variations
    // beside it (stereo each, after the main output's channels), 0 otherwise: the silence test then
    // hears them mixed into the main output, so the result is as long as a render of the mix.
    int mainChannels = 0;
};

/** Takes the rendered audio as it comes: count frames of the buffer from frame start. */
using AudioSink = std::function<void (const juce::AudioBuffer<float>& audio, int start, int count)>;

struct RenderResult
{
    juce::int64 frames = 0; // handed to the sink
    int numChannels = 0;
    float peak = 0.0f; // the largest magnitude handed to the sink
    int latencySamples = 0; // as the plug-in reported it after preparing
    bool latencyRemoved = false;
    juce::int64 samplesProcessed = 0; // everything the plug-in produced, tail and latency included
    double wallSeconds = 0.0; // time spent in the plug-in's preparation and blocks
};

/** Plays the timeline through a prepared-from-scratch processor, blocks back to back as a DAW's
    offline export does: non-realtime, full blocks of the given size, no waiting anywhere.

    The plug-in's reported latency is cut from the start unless keepLatency is set, so that an
    event at time t sounds at t in the result. Without a fixed tail the render goes on until
    the output has stayed below silenceThreshold for silenceWindowSeconds after the last event
    (an echo's gap may be up to two seconds), at most maxTailSeconds, and the result ends at the
    last sample above the threshold (or at the last event, if that is later).

    The result goes to the sink block by block as it is rendered; only a quiet stretch after the
    last event is held back (at most silenceWindowSeconds and a block), until a louder sample
    shows it belongs to the result or the end shows it does not. */
class OfflineRenderer
{
public:
    static constexpr float silenceThreshold = 3.1623e-5f; // -90 dBFS
    static constexpr double silenceWindowSeconds = 3.0;
    static constexpr double maxTailSeconds = 60.0;

    static RenderResult render (juce::AudioProcessor& plugin, MidiTimeline& midi, const RenderSettings& settings,
                                ProgressBar& progress, const AudioSink& sink);
};
} // namespace marvoli::render
