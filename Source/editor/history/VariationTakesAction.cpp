/*
 * Records one undoable step around a slot edit. record captures the variation before and after
 * running the edit, and adds a step only if they differ. undo installs the before snapshot; each
 * later perform installs the after snapshot; both then call shown with the variation.
 */
#include "VariationTakesAction.h"

namespace marvoli::editor
{

VariationTakesAction::VariationTakesAction (TarnikAudioProcessor& p, VariationTakes beforeEdit,
                                            VariationTakes afterEdit, std::function<void (int)> onShown)
    : processor (p),
      before (std::move (beforeEdit)),
      after (std::move (afterEdit)),
      shown (std::move (onShown))
{
}

bool VariationTakesAction::perform()
{
    // The first perform comes from UndoManager::perform inside record, after the edit has already
    // run, so there is nothing to install; every later call is a redo.
    if (made)
    {
        made = false;
        return true;
    }

    after.install (processor);
    if (shown)
        shown (after.variation);
    return true;
}

bool VariationTakesAction::undo()
{
    before.install (processor);
    if (shown)
        shown (before.variation);
    return true;
}

void VariationTakesAction::record (juce::UndoManager* history, const juce::String& name, TarnikAudioProcessor& p,
                                   int variation, const std::function<void()>& edit, std::function<void (int)> shown)
{
    if (history == nullptr)
    {
        edit();
        return;
    }

    auto beforeEdit = VariationTakes::capture (p, variation);
    edit();
    auto afterEdit = VariationTakes::capture (p, variation);
    // An edit that changed nothing leaves no empty step in the history.
    if (beforeEdit == afterEdit)
        return;

    // A new transaction keeps this edit a separate undo step rather than merging it into earlier
    // actions.
    history->beginNewTransaction (name);
    history->perform (new VariationTakesAction (p, std::move (beforeEdit), std::move (afterEdit), std::move (shown)),
                      name);
}

} // namespace marvoli::editor
