#include "OfflineRenderer.h"

#include "Interruption.h"
#include "MidiTimeline.h"
#include "ProgressBar.h"
#include "RenderError.h"

#include <cmath>

namespace marvoli::render
{
namespace
{
/** The quiet frames after the last event not yet known to belong to the result. */
class HeldBack
{
public:
    HeldBack (int numChannels, int capacity)
        : audio (numChannels, capacity)
    {
    }

    int size() const noexcept { return used; }

    void append (const juce::AudioBuffer<float>& block, int from, int count)
    {
        jassert (used + count <= audio.getNumSamples());
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom (ch, used, block, ch, from, count);
        used += count;
    }

    /** Hands the first count held frames on and forgets the rest. */
    void release (int count, const std::function<void (const juce::AudioBuffer<float>&, int, int)>& out)
    {
        out (audio, 0, juce::jmin (count, used));
        used = 0;
    }

private:
    juce::AudioBuffer<float> audio;
    int used = 0;
};

/** Stops the render at the first NaN or infinity: nothing non-finite may reach a file, and a
    peak reading over it would be meaningless. */
void requireFinite (const juce::AudioBuffer<float>& block, int numSamples, juce::int64 position, double sampleRate)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* x = block.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (x[i]))
                throw RenderError (ExitCode::pluginFailed,
                                   ("the plug-in played a non-finite sample ("
                                    + juce::String (std::isnan (x[i]) ? "NaN" : "infinity") + ") at "
                                    + juce::String ((double) (position + i) / sampleRate, 3) + " s in channel "
                                    + juce::String (ch + 1) + "; nothing was written")
                                       .toStdString());
        }
    }
}

/** Index of the last sample above the threshold in any channel, or -1. */
int lastLoudSample (const juce::AudioBuffer<float>& block, int numSamples)
{
    int last = -1;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* x = block.getReadPointer (ch);
        for (int i = numSamples - 1; i > last; --i)
        {
            if (std::abs (x[i]) > OfflineRenderer::silenceThreshold)
            {
                last = i;
                break;
            }
        }
    }
    return last;
}
} // namespace

RenderResult OfflineRenderer::render (juce::AudioProcessor& plugin, MidiTimeline& midi, const RenderSettings& settings,
                                      ProgressBar& progress, const AudioSink& sink)
{
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    plugin.setNonRealtime (true);
    // A plug-in sets its latency while it is being prepared, and JUCE's hosts learn it late: the
    // VST3 host reads it just before it activates the plug-in (the change itself arrives later,
    // as messages), the LV2 host after each block from the latency port. So the plug-in is
    // prepared once and given one silent block, then released and prepared afresh for the render
    // (which resets it, and re-instantiates an LV2 plug-in from its state): the latency is then
    // known without waiting for anything.
    plugin.prepareToPlay (settings.sampleRate, settings.blockSize);
    {
        juce::AudioBuffer<float> silence (
            juce::jmax (plugin.getTotalNumOutputChannels(), plugin.getTotalNumInputChannels()), settings.blockSize);
        silence.clear();
        juce::MidiBuffer none;
        plugin.processBlock (silence, none);
    }
    plugin.releaseResources();
    plugin.prepareToPlay (settings.sampleRate, settings.blockSize);

    RenderResult result;
    result.latencySamples = juce::jmax (0, plugin.getLatencySamples());
    result.latencyRemoved = ! settings.keepLatency;

    const juce::int64 skip = settings.keepLatency ? 0 : result.latencySamples;
    // The moment the last event is heard, in the plug-in's own output.
    const juce::int64 lastHeard = midi.endPosition() + result.latencySamples;
    const auto toSamples = [&] (double seconds) { return (juce::int64) std::llround (seconds * settings.sampleRate); };
    const juce::int64 fixedEnd = settings.tailSeconds ? lastHeard + toSamples (*settings.tailSeconds) : -1;
    const juce::int64 window = toSamples (silenceWindowSeconds);
    const juce::int64 longestEnd = lastHeard + toSamples (maxTailSeconds);

    const int numChannels = plugin.getTotalNumOutputChannels();
    juce::AudioBuffer<float> block (juce::jmax (numChannels, plugin.getTotalNumInputChannels()), settings.blockSize);
    juce::MidiBuffer events;
    result.numChannels = numChannels;

    // Frames are numbered in the result (the latency cut off): frame f is output position f + skip.
    const auto deliver = [&] (const juce::AudioBuffer<float>& audio, int start, int count)
    {
        if (count <= 0)
            return;
        for (int ch = 0; ch < numChannels; ++ch)
            result.peak = juce::jmax (result.peak, audio.getMagnitude (ch, start, count));
        sink (audio, start, count);
        result.frames += count;
    };
    // Output at or after this position may be cut at the end; everything before it is kept.
    const juce::int64 alwaysKept = fixedEnd >= 0 ? fixedEnd : lastHeard;
    HeldBack held (numChannels, (int) window + 2 * settings.blockSize);
    juce::AudioBuffer<float> mixDown (
        settings.mainChannels > 0 && settings.mainChannels < numChannels ? settings.mainChannels : 0,
        settings.blockSize);

    juce::int64 position = 0;
    juce::int64 lastLoud = -1;

    for (;;)
    {
        if (fixedEnd >= 0)
        {
            if (position >= fixedEnd)
                break;
        }
        else if (position >= longestEnd
                 || (position >= lastHeard && position - juce::jmax (lastLoud + 1, lastHeard) >= window))
        {
            break;
        }

        const int n = settings.blockSize;
        Interruption::throwIfRequested();
        events.clear();
        midi.fillBlock (position, n, events);
        block.clear();
        plugin.processBlock (block, events);
        requireFinite (block, n, position, settings.sampleRate);

        int loud = -1;
        if (mixDown.getNumChannels() > 0)
        {
            // Each variation's output back in the main output's channels (a mono main output's
            // variations carry the same in both of theirs).
            const int main = mixDown.getNumChannels();
            for (int ch = 0; ch < main; ++ch)
            {
                mixDown.copyFrom (ch, 0, block, ch, 0, n);
                for (int first = main; first + 1 < numChannels; first += 2)
                    mixDown.addFrom (ch, 0, block, first + ch, 0, n);
            }
            loud = lastLoudSample (mixDown, n);
        }
        else
            loud = lastLoudSample (block, n);
        if (loud >= 0)
            lastLoud = position + loud;

        // The block's frames that the result may hold: after the cut latency, before a fixed end.
        const auto from = juce::jlimit ((juce::int64) 0, (juce::int64) n, skip - position);
        const auto to = fixedEnd >= 0 ? juce::jlimit (from, (juce::int64) n, fixedEnd - position) : (juce::int64) n;
        // Up to here the frames surely belong to the result: before the last event (or the fixed
        // end), or up to the loudest news in this block.
        const auto sure = juce::jlimit (from, to, juce::jmax (alwaysKept, lastLoud + 1) - position);
        if (sure > from)
        {
            held.release (held.size(), deliver);
            deliver (block, (int) from, (int) (sure - from));
        }
        if (to > sure)
            held.append (block, (int) sure, (int) (to - sure));
        position += n;

        if (position < lastHeard)
            progress.update ((double) position / (double) lastHeard, "playing");
        else
            progress.update (1.0, "ringing out");
    }

    plugin.releaseResources();
    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    progress.finish();

    // What was held back is quiet past the last event and the last loud sample: dropped.
    result.samplesProcessed = position;
    return result;
}
} // namespace marvoli::render
