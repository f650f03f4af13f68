#pragma once

#include "engine/PlaybackEngine.h"
#include "state/PatternMirror.h"
#include "state/SequencerModel.h"
#include "state/StateIds.h"
#include "support/NotesAndSounds.h"
#include "support/PlaybackEngineTestAccess.h"
#include "support/StandaloneParameters.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace marvoli::test
{

/** A playback engine on its own, prepared and driven block by block with real MIDI as a host drives
    the plug-in: its parameters are plain values, its pattern a state tree mirrored as the plug-in
    mirrors its own. No processor, no window. */
struct EngineHarness
{
    /** A rate of `notPrepared` leaves the engine as a host finds it before its first prepare. */
    static constexpr double notPrepared = 0.0;

    explicit EngineHarness (int blockSize = 256, int numChannels = 2, double sampleRate = 48000.0)
        : channels (numChannels)
    {
        if (sampleRate != notPrepared)
            engine.prepare (sampleRate, blockSize, channels);
    }

    ~EngineHarness() { pumpMessages(); }

    /** Sets a parameter by its real-world value, as an automation move would. */
    void set (const juce::String& id, float value) { parameters.set (id, value); }

    /** Plays `length` samples in blocks whose sizes `blockSizeAt` gives (by block index), each
        event at its absolute position; `beforeBlock` runs before each block with its start. */
    juce::AudioBuffer<float> render (
        const std::vector<TimedMessage>& events, int length, const std::function<int (int)>& blockSizeAt,
        const std::function<void (int)>& beforeBlock = [] (int) {})
    {
        juce::AudioBuffer<float> all (channels, length);
        all.clear();
        for (int start = 0, b = 0; start < length; ++b)
        {
            beforeBlock (start);
            const int size = std::min (blockSizeAt (b), length - start);
            juce::AudioBuffer<float> out (channels, size);
            juce::MidiBuffer midi;
            for (const auto& event : events)
                if (event.position >= start && event.position < start + size)
                    midi.addEvent (event.message, event.position - start);
            engine.process (out, midi);
            for (int ch = 0; ch < channels; ++ch)
                all.copyFrom (ch, start, out, ch, 0, size);
            start += size;
        }
        return all;
    }

    juce::AudioBuffer<float> run (int numSamples, std::initializer_list<TimedMessage> events = {})
    {
        juce::AudioBuffer<float> out (channels, numSamples);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);
        engine.process (out, midi);
        return out;
    }

    juce::ValueTree pattern() { return state.getChildWithName (StateIds::sequencerState); }
    void setPad (int step, int value) { pattern().getChild (step).setProperty (StateIds::value, value, nullptr); }
    void setRows (std::initializer_list<bool> rows)
    {
        int r = 0;
        for (bool on : rows)
            sequencer.setRowEnabled (r++, on);
    }

    /** How many notes triggered since the start or the last rewind. */
    int playbackIndex() const { return engine.getTriggerCount(); }

    const int channels;
    StandaloneParameters parameters;
    juce::ValueTree state { StateIds::parameters };
    SequencerModel sequencer { state };
    PlaybackEngine engine { parameters.bind() };
    PatternMirror patternMirror { state, engine.getPatternView() };
    PlaybackEngineTestAccess access { engine };
};

} // namespace marvoli::test
