#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class TarnikAudioProcessor;

namespace marvoli::editor
{

/** A new main sample loaded in the window, undone and redone by putting back the sound it replaced
    or brought. Each side shares the sound the engine played (no copy while it plays, and no file is
    read again); the sound a load brought is taken when the load is first undone. The load itself
    has been made when the action is recorded. */
class MainSampleAction : public juce::UndoableAction
{
public:
    struct Sound
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        double rate = 0.0;
        juce::String path;

        bool isEmpty() const noexcept { return audio == nullptr; }
        size_t bytes() const noexcept
        {
            return audio == nullptr
                       ? 0
                       : (size_t) audio->getNumChannels() * (size_t) audio->getNumSamples() * sizeof (float);
        }

        /** The main sample as the processor holds it now (shared, not copied). */
        static Sound capture (TarnikAudioProcessor&);

        /** Makes this the processor's main sample. */
        void install (TarnikAudioProcessor&) const;
    };

    /** `shown` is called after undo and redo so the window can draw the sound's picture. */
    MainSampleAction (TarnikAudioProcessor&, Sound before, std::function<void()> shown);

    bool perform() override;
    bool undo() override;
    /** In kilobytes, as every step of the window's history counts. */
    int getSizeInUnits() override { return (int) ((before.bytes() + after.bytes()) / 1024 + 1); }

private:
    TarnikAudioProcessor& processor;
    Sound before, after;
    std::function<void()> shown;
    bool made = true; // the first perform() finds the load made
};

} // namespace marvoli::editor
