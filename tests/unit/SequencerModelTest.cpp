/*
 * Tests the sequencer pattern shared by the processor, its SequencerModel, the editor's Sequencer
 * panel, PadFollower and the engine's pattern view. The pattern is one sequencerState child of the
 * parameter tree, holding one pad per step, and each pad's value names a variation from 1 to 8.
 * The processor adds the pattern with row flags; a model built on a tree without a pattern creates
 * the pads but no flags. Because all of these read the same tree, a change made through one must
 * show in the others. This covers row switches, clamped typed values, undo, pads removed or added,
 * and a root replaced by a restored one.
 */
#include "editor/sequencer/Sequencer.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"

#include <gtest/gtest.h>

#include <thread>

using namespace marvoli;
using namespace marvoli::editor;

namespace
{
// Counts direct children of type sequencerState. A count above one means the pattern was created
// twice.
int countSequencerStates (const juce::ValueTree& root)
{
    int n = 0;
    for (const auto& child : root)
        n += child.hasType (StateIds::sequencerState) ? 1 : 0;
    return n;
}

// A parameter tree on its own, without the processor's constructor creating the pattern.
struct BareTree
{
    // params is built with a reference to processor. processor is declared first, so it exists
    // before params is constructed.
    BareTree()
        : params (processor, nullptr, "Parameters", {})
    {
    }
    juce::AudioProcessorGraph processor; // any AudioProcessor will do as the tree's owner
    juce::AudioProcessorValueTreeState params;
};
} // namespace

TEST (SequencerModel, FreshProcessorHoldsTheInitialPattern)
{
    TarnikAudioProcessor processor;
    const auto root = processor.parameters.state;
    ASSERT_EQ (countSequencerStates (root), 1);

    const auto state = root.getChildWithName (StateIds::sequencerState);
    // 32 steps make four rows of eight.
    ASSERT_EQ (state.getNumChildren(), 32);
    EXPECT_TRUE (state.getParent() == root);
    EXPECT_EQ (root.indexOf (state), root.getNumChildren() - 1); // appended last

    for (int i = 0; i < 32; ++i)
    {
        const auto pad = state.getChild (i);
        EXPECT_TRUE (pad.hasType (StateIds::pad));
        EXPECT_EQ ((int) pad[StateIds::index], i);
        // Each row repeats the values 1..8, so pad i holds i % 8 + 1.
        EXPECT_EQ ((int) pad[StateIds::value], i % 8 + 1);
    }

    // 13 = 1 × 8 + 5, and 13 % 8 + 1 = 6.
    EXPECT_EQ ((int) state.getChild (13)[StateIds::value], 6); // row 1, column 5
    EXPECT_TRUE ((bool) state["rowEnabled0"]);
    for (auto* row : { "rowEnabled1", "rowEnabled2", "rowEnabled3" })
    {
        ASSERT_TRUE (state.hasProperty (row));
        EXPECT_FALSE ((bool) state[row]);
    }

    auto& model = processor.getSequencer();
    EXPECT_EQ (model.getNumSteps(), 32);
    EXPECT_EQ (processor.getEngine().getCurrentStep(), 0);
    EXPECT_TRUE (model.isRowEnabled (0));
    EXPECT_FALSE (model.isRowEnabled (1) || model.isRowEnabled (2) || model.isRowEnabled (3));
    EXPECT_TRUE (model.getPad (13) == state.getChild (13));
    // getPad gives an invalid tree for indices outside 0..31 rather than failing.
    EXPECT_FALSE (model.getPad (32).isValid());
    EXPECT_FALSE (model.getPad (-1).isValid());
}

TEST (SequencerModel, BuiltOnATreeWithoutPatternCreatesItWithDefaultRows)
{
    BareTree tree;
    ASSERT_EQ (countSequencerStates (tree.params.state), 0);

    // Constructing the model is what adds the pattern to the bare tree.
    SequencerModel model (tree.params.state);
    Sequencer seq (model);
    ASSERT_EQ (countSequencerStates (tree.params.state), 1);
    const auto pattern = tree.params.state.getChildWithName (StateIds::sequencerState);
    EXPECT_EQ (pattern.getNumChildren(), 32);
    EXPECT_FALSE (pattern.hasProperty ("rowEnabled0")); // only the processor writes the flags
    // With no flags stored, the panel shows row 0 on and rows 1..3 off.
    EXPECT_TRUE (seq.rowEnabled[0]);
    EXPECT_FALSE (seq.rowEnabled[1] || seq.rowEnabled[2] || seq.rowEnabled[3]);

    for (int s = 0; s < 32; ++s)
    {
        // Steps 0..7 form row 0, the only row on. Disabled steps draw at half alpha.
        EXPECT_EQ (seq.steps[s]->isEnabled(), s < 8);
        EXPECT_NEAR (seq.steps[s]->getAlpha(), s < 8 ? 1.0f : 0.5f, 0.01f); // alpha is kept in 8 bits
        EXPECT_FALSE (seq.steps[s]->isCurrent);
    }

    // A second model on the same tree finds the existing pattern instead of adding another, so
    // both panels' pads share one parent.
    SequencerModel secondModel (tree.params.state);
    Sequencer second (secondModel);
    EXPECT_EQ (countSequencerStates (tree.params.state), 1);
    EXPECT_TRUE (second.steps[0]->pad.getTree().getParent() == seq.steps[0]->pad.getTree().getParent());
}

TEST (SequencerModel, SetRowEnabledSwitchesStepsTreeAndCallback)
{
    TarnikAudioProcessor processor;
    Sequencer seq (processor.getSequencer());

    std::vector<std::pair<int, bool>> calls;
    // Records each callback, so both the order and the arguments can be checked.
    seq.onRowEnabledChanged = [&] (int row, bool on) { calls.emplace_back (row, on); };

    seq.setRowEnabled (2, true);
    seq.setRowEnabled (0, false);

    EXPECT_TRUE (seq.rowEnabled[2]);
    EXPECT_FALSE (seq.rowEnabled[0]);
    for (int s = 0; s < 32; ++s)
    {
        // After the two calls only row 2 is on, so exactly steps 16..23 are enabled.
        const bool on = s / 8 == 2;
        EXPECT_EQ (seq.steps[s]->isEnabled(), on) << "step " << s;
        EXPECT_NEAR (seq.steps[s]->getAlpha(), on ? 1.0f : 0.5f, 0.01f) << "step " << s;
    }

    const auto state = processor.parameters.state.getChildWithName (StateIds::sequencerState);
    EXPECT_TRUE ((bool) state["rowEnabled2"]);
    EXPECT_FALSE ((bool) state["rowEnabled0"]);
    EXPECT_EQ (calls, (std::vector<std::pair<int, bool>> { { 2, true }, { 0, false } }));

    // The panel and the processor's model share the pattern: the model reads what the panel wrote.
    auto& model = processor.getSequencer();
    EXPECT_FALSE (model.isRowEnabled (0));
    EXPECT_TRUE (model.isRowEnabled (2));

    seq.setRowEnabled (7, true); // outside 0..3: refused without harm
    // The refused call adds nothing to the list, which still holds the two earlier calls.
    EXPECT_EQ (calls.size(), 2u);
}

TEST (SequencerModel, PatternWithFewerPadsGivesFewerSteps)
{
    TarnikAudioProcessor processor;
    auto state = processor.parameters.state.getChildWithName (StateIds::sequencerState);
    // Drops pads from the end until 13 remain, leaving row 1 with only steps 8..12.
    while (state.getNumChildren() > 13)
        state.removeChild (state.getNumChildren() - 1, nullptr);

    Sequencer seq (processor.getSequencer());
    EXPECT_EQ (seq.steps.size(), 13);
    seq.setRowEnabled (1, true);
    // Step 12 belongs to row 1 (12 / 8 = 1), so switching that row on enables it.
    EXPECT_TRUE (seq.steps[12]->isEnabled());
    seq.setSize (800, 500); // layout skips the missing positions
}

TEST (SequencerModel, StepLabelFollowsItsPadAndClampsTypedNumbers)
{
    TarnikAudioProcessor processor;
    Sequencer seq (processor.getSequencer());
    auto* step = seq.steps[4];
    // Step 4's pad starts at 4 % 8 + 1 = 5.
    EXPECT_EQ (step->valueLabel.getText(), "5");

    // Writing the tree directly updates the label, so the label follows its pad instead of keeping
    // its own copy.
    step->pad.getTree().setProperty (StateIds::value, 7, nullptr);
    EXPECT_EQ (step->valueLabel.getText(), "7");

    // Typed text is clamped into 1..8: 12 becomes 8, 0 and -3 become 1, abc gives 1, and the
    // spaces around 5 are ignored.
    const std::pair<const char*, int> typed[] { { "12", 8 },  { "0", 1 },   { "-3", 1 },
                                                { "abc", 1 }, { " 5 ", 5 }, { "8", 8 } };
    for (const auto& [text, expected] : typed)
    {
        step->valueLabel.setText (text, juce::sendNotificationSync);
        EXPECT_EQ ((int) step->pad.getTree()[StateIds::value], expected) << "typed '" << text << "'";
        EXPECT_EQ (step->valueLabel.getText(), juce::String (expected));
    }
}

TEST (SequencerModel, ModelIsPlainDataThatAnyThreadBuildsFollowsAndDestroys)
{
    // Hosts build, restore and destroy the processor on threads of their own.
    std::thread host (
        []
        {
            // Nothing but a plain ValueTree and the model is built on this thread.
            juce::ValueTree root ("Parameters");
            auto model = std::make_unique<SequencerModel> (root);
            ASSERT_EQ (countSequencerStates (root), 1);
            EXPECT_EQ (model->getNumSteps(), 32);
            EXPECT_EQ ((int) model->getPad (13)[StateIds::value], 6);

            std::vector<std::pair<int, bool>> calls;
            model->onRowEnabledChanged = [&] (int row, bool on) { calls.emplace_back (row, on); };
            model->setRowEnabled (3, true);
            model->setRowEnabled (4, true); // outside 0..3: refused
            EXPECT_TRUE ((bool) root.getChildWithName (StateIds::sequencerState)[StateIds::rowEnabled (3)]);
            EXPECT_EQ (calls, (std::vector<std::pair<int, bool>> { { 3, true } }));

            // The root replaced by another (a restored state) with a pattern of its own: the model
            // reads the new pattern.
            juce::ValueTree restored ("Parameters");
            // findOrCreateState gives the restored root a pattern of its own. It is then edited so
            // its values differ from the old pattern's.
            auto pattern = SequencerModel::findOrCreateState (restored);
            pattern.setProperty (StateIds::rowEnabled (0), false, nullptr);
            pattern.setProperty (StateIds::rowEnabled (2), true, nullptr);
            pattern.getChild (13).setProperty (StateIds::value, 2, nullptr);
            // Assigning to root changes the tree the model was built on, and the reads below
            // expect the model to follow the new tree.
            root = restored;
            EXPECT_EQ ((int) model->getPad (13)[StateIds::value], 2);
            EXPECT_FALSE (model->isRowEnabled (0) || model->isRowEnabled (1) || model->isRowEnabled (3));
            EXPECT_TRUE (model->isRowEnabled (2));

            // The model is destroyed on this thread as well, before the thread ends.
            model.reset();
        });
    host.join();
}

TEST (SequencerModel, PadFollowerWritesChangesAsOneUndoStepAndHearsEveryChangeOfItsPad)
{
    juce::ValueTree root ("Parameters");
    SequencerModel model (root);
    juce::UndoManager history;
    PadFollower pad (model.getPad (4));
    int heard = 0;
    pad.onValueChanged = [&heard] { ++heard; };
    // Pad 4 starts at 4 % 8 + 1 = 5.
    ASSERT_EQ (pad.getValue(), 5);

    // The value already stored writes nothing and leaves nothing to undo.
    EXPECT_FALSE (pad.setValue (5, &history, "Type a pad"));
    EXPECT_FALSE (history.canUndo());
    EXPECT_EQ (heard, 0);

    // setValue returns true only when it writes a different value. The write becomes one undo step
    // under the given description.
    EXPECT_TRUE (pad.setValue (2, &history, "Type a pad"));
    EXPECT_EQ ((int) model.getPad (4)[StateIds::value], 2);
    EXPECT_EQ (history.getUndoDescription(), "Type a pad");
    EXPECT_EQ (heard, 1);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (pad.getValue(), 5);
    EXPECT_EQ (heard, 2); // an undo is a change too

    // A pad that names no variation reads as 1 and takes a 1 typed into it.
    model.getPad (4).removeProperty (StateIds::value, nullptr);
    EXPECT_EQ (pad.getValue(), 1);
    // With no undo manager passed, the write is still made.
    EXPECT_TRUE (pad.setValue (1, nullptr, {}));
    EXPECT_EQ ((int) model.getPad (4)[StateIds::value], 1);

    // Following another pad: only that pad's changes are heard.
    EXPECT_FALSE (pad.follow (model.getPad (4)));
    EXPECT_TRUE (pad.follow (model.getPad (9)));
    heard = 0;
    // Pad 4 is no longer followed, so this change goes unheard.
    model.getPad (4).setProperty (StateIds::value, 8, nullptr);
    model.getPad (9).setProperty (StateIds::index, 99, nullptr); // not the variation
    EXPECT_EQ (heard, 0);
    model.getPad (9).setProperty (StateIds::value, 3, nullptr);
    EXPECT_EQ (heard, 1);
    EXPECT_EQ (pad.getValue(), 3);
}

TEST (SequencerModel, InitialPatternWritesRowFlagsOnlyIntoATreeWithoutPattern)
{
    juce::ValueTree fresh ("Parameters");
    // The new pattern gets a flag for every row, with only row 0 on.
    SequencerModel::withInitialPattern (fresh);
    const auto pattern = fresh.getChildWithName (StateIds::sequencerState);
    for (int r = 0; r < numRows; ++r)
    {
        ASSERT_TRUE (pattern.hasProperty (StateIds::rowEnabled (r)));
        EXPECT_EQ ((bool) pattern[StateIds::rowEnabled (r)], r == 0);
    }

    // A pattern already there (restored, or made by a model) keeps its flags and pads as they are.
    juce::ValueTree existing ("Parameters");
    SequencerModel model (existing);
    model.getPad (0).setProperty (StateIds::value, 4, nullptr);
    // A deep copy to compare against, so any change withInitialPattern makes will show.
    const auto before = existing.createCopy();
    SequencerModel::withInitialPattern (existing);
    EXPECT_TRUE (existing.isEquivalentTo (before));

    // A restored tree without a pattern gets a fresh one when the model is asked for it.
    existing.removeChild (existing.getChildWithName (StateIds::sequencerState), nullptr);
    // With the pattern removed, the model counts zero steps until ensurePattern builds a fresh
    // one.
    EXPECT_EQ (model.getNumSteps(), 0);
    model.ensurePattern();
    EXPECT_EQ (model.getNumSteps(), 32);
    EXPECT_EQ (countSequencerStates (existing), 1);
}

// A project may rebuild its pattern pad by pad (a restore, an edit from elsewhere): what the engine
// plays follows every pad taken away and every pad added.
TEST (SequencerModel, TheEnginesPatternFollowsPadsTakenAwayAndAdded)
{
    TarnikAudioProcessor processor;
    auto state = processor.parameters.state.getChildWithName (StateIds::sequencerState);
    // Removing every pad empties the engine's pattern. The pads below are then appended one at a
    // time, and the view must follow each one.
    state.removeAllChildren (nullptr);
    EXPECT_EQ (processor.getEngine().getPatternView().getNumSteps(), 0);

    for (int step = 0; step < 20; ++step)
    {
        // These pads carry only a value. The view is expected to read them in the order they were
        // appended.
        juce::ValueTree pad (StateIds::pad);
        pad.setProperty (StateIds::value, 1 + step % 8, nullptr);
        state.appendChild (pad, nullptr);
    }
    const auto& view = processor.getEngine().getPatternView();
    ASSERT_EQ (view.getNumSteps(), 20);
    for (int step = 0; step < 20; ++step)
        EXPECT_EQ (view.getPadValue (step), 1 + step % 8) << step;
}

TEST (SequencerModel, APadFollowerWithNoOneListeningFollowsQuietly)
{
    juce::ValueTree pad (StateIds::pad);
    pad.setProperty (StateIds::value, 2, nullptr);
    PadFollower follower (pad);
    // No onValueChanged is set here, yet the change must still be taken and read back.
    EXPECT_NO_THROW (pad.setProperty (StateIds::value, 6, nullptr));
    EXPECT_EQ (follower.getValue(), 6);
}

TEST (SequencerModel, TheEnginesPatternGoesWithAPatternTakenOutOfTheProject)
{
    TarnikAudioProcessor processor;
    auto& root = processor.parameters.state;
    ASSERT_EQ (processor.getEngine().getPatternView().getNumSteps(), 32);
    // Removing the whole pattern from the root empties the engine's view as well.
    root.removeChild (root.getChildWithName (StateIds::sequencerState), nullptr);
    EXPECT_EQ (processor.getEngine().getPatternView().getNumSteps(), 0);
}
