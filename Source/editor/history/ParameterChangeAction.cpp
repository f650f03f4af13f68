/*
 * Records a set of normalised parameter edits as one undoable step. apply snaps each target to its
 * parameter's steps and keeps only the values that differ. It then either performs the changes
 * directly or hands one action to the undo manager.
 */
#include "ParameterChangeAction.h"

namespace marvoli::editor
{

ParameterChangeAction::ParameterChangeAction (std::vector<Change> changesToMake)
    : changes (std::move (changesToMake))
{
}

void ParameterChangeAction::set (juce::RangedAudioParameter& parameter, float value)
{
    // Equal values are skipped, so the host is only told about real changes.
    if (parameter.getValue() != value)
        parameter.setValueNotifyingHost (value);
}

bool ParameterChangeAction::perform()
{
    for (auto& change : changes)
        set (*change.parameter, change.after);
    return true;
}

bool ParameterChangeAction::undo()
{
    // Undo restores the values in reverse order of perform.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        set (*it->parameter, it->before);
    return true;
}

void ParameterChangeAction::apply (juce::UndoManager* history, const juce::String& name,
                                   const std::vector<Target>& targets)
{
    std::vector<Change> changes;
    for (const auto& target : targets)
    {
        if (target.parameter == nullptr)
            continue;

        // What the host will read back: the value snapped to the parameter's steps.
        const float after = target.parameter->convertTo0to1 (target.parameter->convertFrom0to1 (target.value));
        const float before = target.parameter->getValue();
        if (before != after)
            changes.push_back ({ target.parameter, before, after });
    }

    if (changes.empty())
        return;

    if (history == nullptr)
    {
        ParameterChangeAction (std::move (changes)).perform();
        return;
    }

    // Starts a new transaction so this edit undoes as its own step; the manager calls the action's
    // perform.
    history->beginNewTransaction (name);
    history->perform (new ParameterChangeAction (std::move (changes)), name);
}

} // namespace marvoli::editor
