/*
 * Drives the editor's undo history against a live processor: a reset of every effect rack,
 * clearing and pasting variations, loading and removing takes, replacing the main sample, the undo
 * and redo keys, and a state restore. The fixture opens the window in SetUp and loads files
 * through the window's own buttons, waiting for the processor's loads so the engine, the stored
 * state and the window have all caught up before anything is checked. takes() turns a variation
 * into a string of file names while checking that the window and the engine agree with the stored
 * paths, and firstSample and volume tell takes apart by their audio and their volume parameter.
 * Each test undoes and redoes step by step, so the order of its actions decides what each undo
 * reverses.
 */
#include "EditorTestSupport.h"
#include "editor/VariationMenu.h"
#include "state/Parameters.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace marvoli;
using namespace marvoli::editor;

namespace
{
/** An open window whose sounds are loaded through the window's own loader, as a user loads them. */
class EditHistory : public EditorTest
{
protected:
    // Every test body starts with the window open, so the helpers below can reach it through
    // editor.
    void SetUp() override { open(); }

    void loadTake (int v, int k, const juce::File& file)
    {
        slot (*editor, v, k).loadAudioFile (file);
        // Without this wait the next check could see the slot before the processor has installed
        // the take.
        waitForLoads (processor);
    }

    void loadMain (const juce::File& file)
    {
        editor->getDashboard().getMainSampleButton().loadAudioFile (file);
        waitForLoads (processor);
    }

    juce::String name (int v, int k) const
    {
        // Only the file name of the stored path is kept, so names compare the same whatever
        // directory the fixtures live in.
        return juce::File::createFileWithoutCheckingPath (slotPath (processor, v, k)).getFileName();
    }

    /** The names of a variation's takes, "-" for an empty slot; and whether the window agrees. */
    juce::String takes (int v)
    {
        juce::StringArray names;
        for (int k = 0; k < numSlots; ++k)
        {
            // A slot counts as held when its stored path is not empty; the window's hasFile flag
            // and the engine's sound length must agree with that, so a mismatch fails here as well
            // as in the returned string.
            const bool held = slotPath (processor, v, k).isNotEmpty();
            names.add (held ? name (v, k) : "-");
            EXPECT_EQ (slot (*editor, v, k).hasFile, held) << "the window shows slot " << k << " otherwise";
            EXPECT_EQ (processor.getEngine().getSlotSound (v, k).getNumSamples() > 0, held)
                << "the engine plays slot " << k << " otherwise";
        }
        // For example, two takes in the first two slots and an empty third give "kick.wav
        // snare.wav -".
        return names.joinIntoString (" ");
    }

    /** The first sample the engine plays for a slot: each fixture's ramp starts at its own value. */
    float firstSample (int v, int k) const
    {
        const auto& sound = processor.getEngine().getSlotSound (v, k);
        // -1 marks an empty slot, a value no fixture's ramp can start at.
        return sound.getNumSamples() > 0 ? sound.getSample (0, 0) : -1.0f;
    }

    float volume (int v, int k) const
    {
        auto* parameter = processor.parameters.getParameter (ParameterIDs::slotVolume (v, k));
        // Converts back from the normalised value into the range setParameter takes, so -6 set is
        // -6 read.
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    /** A short mono take whose first sample is `start`, so takes are told apart by their audio. */
    juce::File take (const juce::String& fileName, float start)
    {
        juce::AudioBuffer<float> audio (1, 2000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, start + (float) i / 65536.0f);
        return files.writeWav (fileName, audio);
    }

    AudioFixtures files;
};
} // namespace

TEST_F (EditHistory, TheRoundResetIsOneStepThatPutsBackEveryRack)
{
    // Effects in racks 0 and 7 show that one reset reaches racks far apart.
    const auto pitchMix = ParameterIDs::effect (0, EffectKind::pitch, EffectParam::mix);
    const auto spaceSize = ParameterIDs::effect (7, EffectKind::space, EffectParam::attribute);
    setParameter (pitchMix, 40.0f);
    setParameter (spaceSize, 75.0f);

    editor->getDashboard().getResetButton().triggerClick();
    // Lets the work the click posts run before the parameters are read.
    test::pumpMessages();
    auto* p = processor.parameters.getParameter (pitchMix);
    EXPECT_EQ (p->getValue(), p->getDefaultValue());

    ASSERT_TRUE (editor->undo());
    EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), 40.0f);
    auto* s = processor.parameters.getParameter (spaceSize);
    EXPECT_FLOAT_EQ (s->convertFrom0to1 (s->getValue()), 75.0f);
    // The setParameter calls above left nothing on the history, so a single undo empties it.
    EXPECT_FALSE (editor->getUndoManager().canUndo()) << "the reset of all racks was one step";

    ASSERT_TRUE (editor->redo());
    EXPECT_EQ (s->getValue(), s->getDefaultValue());

    // A reset that changes nothing leaves nothing new to undo.
    editor->getDashboard().getResetButton().triggerClick();
    test::pumpMessages();
    ASSERT_TRUE (editor->undo());
    EXPECT_FLOAT_EQ (s->convertFrom0to1 (s->getValue()), 75.0f);
}

TEST_F (EditHistory, ClearPasteAndLoadsOfTakesUndoAndRedoWithTheirAudioAndVolumes)
{
    loadTake (0, 0, take ("kick.wav", 0.1f));
    loadTake (0, 1, take ("snare.wav", 0.2f));
    setParameter (ParameterIDs::slotVolume (0, 1), -6.0f);
    loadTake (1, 0, take ("hat.wav", 0.3f));
    ASSERT_EQ (takes (0), "kick.wav snare.wav -");
    ASSERT_EQ (takes (1), "hat.wav - -");

    // Paste variation 1 over variation 2, then clear variation 1.
    box (*editor, 0).handleMenuResult (VariationMenu::copy);
    box (*editor, 1).handleMenuResult (VariationMenu::paste);
    box (*editor, 0).handleMenuResult (VariationMenu::clear);
    EXPECT_EQ (takes (0), "- - -");
    EXPECT_EQ (takes (1), "kick.wav snare.wav -");

    ASSERT_TRUE (editor->undo()); // the clear
    EXPECT_EQ (takes (0), "kick.wav snare.wav -");
    EXPECT_FLOAT_EQ (firstSample (0, 1), 0.2f);
    EXPECT_FLOAT_EQ (volume (0, 1), -6.0f);

    ASSERT_TRUE (editor->undo()); // the paste
    EXPECT_EQ (takes (1), "hat.wav - -");
    EXPECT_FLOAT_EQ (firstSample (1, 0), 0.3f);

    ASSERT_TRUE (editor->undo()); // the load of hat.wav
    EXPECT_EQ (takes (1), "- - -");

    // The redo reinstalls the take's audio as well as its name, as the first sample shows.
    ASSERT_TRUE (editor->redo()); // the load again, with the audio it installed
    EXPECT_EQ (takes (1), "hat.wav - -");
    EXPECT_FLOAT_EQ (firstSample (1, 0), 0.3f);
    ASSERT_TRUE (editor->redo());
    EXPECT_EQ (takes (1), "kick.wav snare.wav -");
    EXPECT_FLOAT_EQ (firstSample (1, 1), 0.2f);
    EXPECT_FLOAT_EQ (volume (1, 1), -6.0f);
    ASSERT_TRUE (editor->redo());
    EXPECT_EQ (takes (0), "- - -");

    // A take put back is saved as it was: same path, stored audio of the same length.
    ASSERT_TRUE (editor->undo());
    const auto& keys = StateIds::slotKeys (0, 0);
    EXPECT_TRUE (processor.parameters.state.hasProperty (keys.binary)) << "the save writes its audio";
    EXPECT_EQ ((int) processor.parameters.state.getProperty (keys.numSm), 2000);
    EXPECT_EQ (processor.getEngine().getSlotSound (0, 0).getNumSamples(), 2000);
}

TEST_F (EditHistory, RemovingATakeMovesTheLaterTakesUpAndUndoPutsItBack)
{
    loadTake (2, 0, take ("a.wav", 0.1f));
    loadTake (2, 1, take ("b.wav", 0.2f));
    loadTake (2, 2, take ("c.wav", 0.3f));
    setParameter (ParameterIDs::slotVolume (2, 2), -12.0f);

    // Removing take 0 moves b.wav and c.wav up one slot each, and c.wav's -12 volume moves with it
    // into slot 1.
    box (*editor, 2).handleTakeMenuResult (0, VariationMenu::removeTake);
    EXPECT_EQ (takes (2), "b.wav c.wav -");
    EXPECT_FLOAT_EQ (firstSample (2, 1), 0.3f);
    EXPECT_FLOAT_EQ (volume (2, 1), -12.0f) << "a take keeps its volume when it moves";
    EXPECT_TRUE (slot (*editor, 2, 2).isVisible()) << "the slot after the last take takes the next file";

    box (*editor, 2).handleTakeMenuResult (1, VariationMenu::removeTake);
    EXPECT_EQ (takes (2), "b.wav - -");

    // Two undos, one for each removal.
    ASSERT_TRUE (editor->undo());
    ASSERT_TRUE (editor->undo());
    EXPECT_EQ (takes (2), "a.wav b.wav c.wav");
    EXPECT_FLOAT_EQ (firstSample (2, 0), 0.1f);
    EXPECT_FLOAT_EQ (volume (2, 2), -12.0f);

    // Removing an empty slot's take (a stale menu) changes nothing.
    box (*editor, 3).handleTakeMenuResult (0, VariationMenu::removeTake);
    EXPECT_EQ (takes (3), "- - -");
    ASSERT_TRUE (editor->redo());
    EXPECT_EQ (takes (2), "b.wav c.wav -");
}

TEST_F (EditHistory, ReplacingTheMainSampleIsUndoneFromTheStoredSound)
{
    loadMain (take ("piano.wav", 0.1f));
    loadMain (take ("organ.wav", 0.5f));
    // Reads the engine's copy, not the file, so the check holds after piano.wav is deleted.
    const auto mainSample = [this] { return processor.getEngine().getMainSample().getSample (0, 0); };
    ASSERT_FLOAT_EQ (mainSample(), 0.5f);
    auto& button = editor->getDashboard().getMainSampleButton();
    EXPECT_EQ (button.getFileName(), "organ.wav");

    // piano.wav is gone from the disk: undo does not need it.
    files.directory().getChildFile ("piano.wav").deleteFile();

    ASSERT_TRUE (editor->undo());
    EXPECT_FLOAT_EQ (mainSample(), 0.1f);
    EXPECT_EQ (button.getFileName(), "piano.wav");
    // The first load had no main sample to replace, so it left no step behind.
    EXPECT_FALSE (editor->getUndoManager().canUndo()) << "the first main sample replaced nothing";

    ASSERT_TRUE (editor->redo());
    EXPECT_FLOAT_EQ (mainSample(), 0.5f);
    EXPECT_EQ (button.getFileName(), "organ.wav");
}

TEST_F (EditHistory, KeysUndoAndRedoAndARestoreStartsAfresh)
{
    editor.reset();
    // Reopened through the processor's active editor, the window a state restore reaches.
    editor = openActiveEditor (processor); // the window a restore reaches
    const auto id = ParameterIDs::effect (1, EffectKind::warmth, EffectParam::mix);
    setParameter (id, 30.0f);
    // Called directly rather than through the button, yet still recorded, as the undo key below
    // shows.
    editor->getDashboard().resetAllEffectsToDefaults();
    auto* p = processor.parameters.getParameter (id);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), 30.0f);
    // Command-shift-z redoes, putting the value back to its default.
    EXPECT_TRUE (editor->keyPressed (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (p->getValue(), p->getDefaultValue());
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', 0, 'z'))) << "a plain z is not a command";

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // A full save and restore round trip; afterwards the history starts empty.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    test::pumpMessages();
    EXPECT_FALSE (editor->getUndoManager().canUndo());
}
