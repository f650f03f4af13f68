#pragma once

#include "VariationTakes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace marvoli::editor
{

/** An edit of one variation's slots made in the window, undone and redone by putting back the
    takes it found or left. The edit itself has already been made when the action is recorded. */
class VariationTakesAction : public juce::UndoableAction
{
public:
    /** `shown` is called after undo and redo so the window can show the slots again. */
    VariationTakesAction (TarnikAudioProcessor&, VariationTakes before, VariationTakes after,
                          std::function<void (int variation)> shown);

    bool perform() override;
    bool undo() override;
    /** In kilobytes, as every step of the window's history counts. */
    int getSizeInUnits() override { return (int) ((before.heldBytes() + after.heldBytes()) / 1024 + 1); }

    /** Makes `edit` on variation v as one step of `history` named `name`: the slots are taken
        before and after, and a step is recorded only when they differ. Without a history the edit
        is just made. */
    static void record (juce::UndoManager* history, const juce::String& name, TarnikAudioProcessor&, int variation,
                        const std::function<void()>& edit, std::function<void (int variation)> shown);

private:
    TarnikAudioProcessor& processor;
    VariationTakes before, after;
    std::function<void (int)> shown;
    bool made = true; // the first perform() finds the edit made
};

} // namespace marvoli::editor
