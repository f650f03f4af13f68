#pragma once

#include "dsp/TakeTransposer.h"
#include "engine/PlaybackEngine.h"

namespace marvoli
{

/** Reaches what the playback engine keeps to itself (read positions, work buffers),
    for tests that must look behind its public interface. */
struct PlaybackEngineTestAccess
{
    explicit PlaybackEngineTestAccess (PlaybackEngine& e)
        : engine (e)
    {
    }

    int& slotPosition (int v, int k) { return engine.takeVoices[v][k].position; }
    auto& mainVoice() { return engine.mainVoice; }
    auto& mainBus() { return engine.mainBus; }
    auto& variationBus() { return engine.variationBus; }
    auto& variationBuffer (int v = 0) { return engine.variationBuffers[(size_t) v]; }
    auto& mainDelay() { return engine.mainDelay; }
    bool* variationActive() { return engine.variationActive; }
    auto& effectRacks() { return engine.effectRacks; }
    bool& effectsWereOn() { return engine.effectsWereOn; }
    std::atomic<int>& currentStep() { return engine.currentStep; }

    /** Runs f on the audio thread as a block would run: the sounds it reads through `blockSound` and
        `mainVoice().source` stay alive until it returns, whatever other threads hand over. */
    template <typename Function>
    auto readAsABlock (Function&& f)
    {
        engine.sounds.enterBlock();
        engine.takeHandOvers();
        auto result = f();
        engine.sounds.leaveBlock();
        return result;
    }
    const juce::AudioBuffer<float>* blockSound (int v, int k) { return engine.takeVoices[v][k].sound; }

    /** Takes what other threads handed over as the next block will, for tests that look at the
        audio thread's positions without playing a block. */
    void takeHandOvers() { engine.takeHandOvers(); }

    /** Holds the main sample back by `delay` samples (up to the pitch stage's latency) while the
        latency in effect stays as it is (for tests of the main bus's delay line alone). */
    void setMainDelay (int delay) { engine.mainDelay.setDelay (delay); }

    /** Hands sounds over as the loaders do, without files or state properties; a rate of 0 is the
        session's. */
    void installMainSample (juce::AudioBuffer<float> sound, double rate = 0.0)
    {
        engine.installMainSample (sound, rate);
    }
    void installSlot (int v, int k, juce::AudioBuffer<float> sound) { engine.installSlot (v, k, sound); }

    /** Transposes what slot k of variation v plays by `semitones` and hands it over, as the
        plug-in's transposer does once the variation's pitch rests; false when the engine refused it. */
    bool transposeSlot (int v, int k, float semitones);

    PlaybackEngine& engine;
};

inline bool PlaybackEngineTestAccess::transposeSlot (int v, int k, float semitones)
{
    const auto played = engine.sharePlayedTake (v, k);
    if (played.audio == nullptr)
        return false;
    PlaybackEngine::TransposedTake copy { dsp::TakeTransposer::transpose (*played.audio, played.rate, semitones),
                                          semitones, played.rate };
    return engine.installTransposedTake (v, k, copy, played.changes);
}

} // namespace marvoli
