// Feeds arbitrary bytes to the processor's state restore. Besides the sanitizers' checks, a
// state that was accepted must save, restore and save again to the same bytes.
#include "plugin/PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnikAudioProcessor processor;
    juce::MemoryBlock lastSaved;
};

Fixture& fixture()
{
    static auto* f = new Fixture(); // lives for the whole run; libFuzzer exits without teardown
    return *f;
}
} // namespace

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture().processor.prepareToPlay (48000.0, 64);
    fixture().processor.getStateInformation (fixture().lastSaved);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& f = fixture();
    f.processor.setStateInformation (data, (int) size);

    juce::MemoryBlock first, second;
    f.processor.getStateInformation (first);

    if (first != f.lastSaved)
    {
        // The state changed, so the input was taken: it must survive a round trip unchanged.
        f.processor.setStateInformation (first.getData(), (int) first.getSize());
        f.processor.getStateInformation (second);
        if (second != first)
        {
            // Show where the two saves part, then fail.
            const auto a =
                juce::String::fromUTF8 (static_cast<const char*> (first.getData()) + 8, (int) first.getSize() - 9);
            const auto b =
                juce::String::fromUTF8 (static_cast<const char*> (second.getData()) + 8, (int) second.getSize() - 9);
            int at = 0;
            while (at < a.length() && a[at] == b[at])
                ++at;
            std::fprintf (stderr, "saves differ at %d:\n  first:  %s\n  second: %s\n", at,
                          a.substring (at - 80, at + 80).toRawUTF8(), b.substring (at - 80, at + 80).toRawUTF8());
            std::abort();
        }
        f.lastSaved = std::move (first);
    }

    // One block of audio on whatever was installed.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    f.processor.processBlock (buffer, midi);
    return 0;
}
