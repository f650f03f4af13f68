#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class TarnikAudioProcessor;

/** A new main sample loaded in the window, undone and redone by putting back the sound it replaced
    or brought. Each side keeps the sound as the state stores it (interleaved frames), so undoing
    does not read any file again. The load itself has been made when the action is recorded. */
class MainSampleAction : public juce::UndoableAction
{
public:
    struct Sound
    {
        juce::MemoryBlock interleaved;
        int numChannels = 0, numFrames = 0;
        double rate = 0.0;
        juce::String path;

        bool isEmpty() const noexcept { return interleaved.isEmpty(); }

        /** The main sample as the processor holds it now (a copy of its stored frames). */
        static Sound capture (TarnikAudioProcessor&);

        /** Makes this the processor's main sample. */
        void install (TarnikAudioProcessor&) const;
    };

    /** `shown` is called after undo and redo so the window can draw the sound's picture. */
    MainSampleAction (TarnikAudioProcessor&, Sound before, Sound after, std::function<void()> shown);

    bool perform() override;
    bool undo() override;
    /** In kilobytes, as every step of the window's history counts. */
    int getSizeInUnits() override
    {
        return (int) ((before.interleaved.getSize() + after.interleaved.getSize()) / 1024 + 1);
    }

private:
    TarnikAudioProcessor& processor;
    Sound before, after;
    std::function<void()> shown;
    bool made = true; // the first perform() finds the load made
};
