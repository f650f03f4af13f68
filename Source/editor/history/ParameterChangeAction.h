#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace marvoli::editor
{

/** One undoable edit of host parameters made in the window (a reset, a typed value): every
    parameter's value before and after, normalised. Undo and redo set the values as the edit did,
    telling the host. */
class ParameterChangeAction : public juce::UndoableAction
{
public:
    struct Change
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float before = 0.0f, after = 0.0f; // normalised
    };

    explicit ParameterChangeAction (std::vector<Change> changes);

    bool perform() override;
    bool undo() override;
    /** In kilobytes, as every step of the window's history counts. */
    int getSizeInUnits() override { return (int) (changes.size() * sizeof (Change) / 1024 + 1); }

    /** A wanted value for one parameter, normalised. */
    struct Target
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float value = 0.0f;
    };

    /** Sets the parameters to the targets as one step of `history` named `name` (or directly without
        a history). Parameters already at their target are left alone; an edit that changes
        nothing leaves no step to undo. */
    static void apply (juce::UndoManager* history, const juce::String& name, const std::vector<Target>& targets);

private:
    static void set (juce::RangedAudioParameter&, float value);

    std::vector<Change> changes;
};

} // namespace marvoli::editor
