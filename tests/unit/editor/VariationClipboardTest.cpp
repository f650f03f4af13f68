/*
 * Tests the variation menu's Copy, Paste and Clear commands on slot files and slot volumes. The
 * fixture loads slots through the sample store and marks the buttons, then sends commands through
 * each variation box's menu handler. It checks paths, audio, volumes and saved properties, and
 * checks loaded slots on a rendered image. Paste replaces a whole variation and re-reads files
 * from disk. For a file that has gone, paste falls back to the audio stored in the state; with
 * nothing stored, that slot is left empty. Clear keeps volumes and the clipboard. Other menu
 * results, a new window, and a window closed with its menu open must change nothing. The menu
 * tests need a display.
 */
#include "EditorTestSupport.h"
#include "editor/VariationMenu.h"
#include "state/Parameters.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/SignalMeasures.h"
#include "support/StateRoundTrip.h"

using namespace editortest;
using namespace marvoli;
using namespace marvoli::editor;
using marvoli::test::noteOn;
using marvoli::test::pumpMessages;
using marvoli::test::sameAudio;

namespace
{
/** An open window whose slots are loaded as the slot handler loads them. */
class ClipboardTest : public EditorTest
{
protected:
    void SetUp() override { open(); }

    /** What the slot handler does with a file the slot's drop target loaded. */
    void load (int v, int k, const juce::File& file)
    {
        processor.getSampleStore().loadVariationFile (v, k, file);
        // The store is called directly rather than through the drop target, so the button is
        // marked loaded by hand.
        slotOf (v, k).markLoaded();
    }

    // Sends the command the same way a menu choice arrives, through the box's result handler.
    void command (int v, VariationMenu::Command c) { box (*editor, v).handleMenuResult (c); }

    VariationFileButton& slotOf (int v, int k) { return slot (*editor, v, k); }

    bool clipboardHoldsVariation() { return editor->getDashboard().getClipboard().holdsVariation(); }

    float volume (int v, int k) const
    {
        auto* parameter = processor.parameters.getParameter (ParameterIDs::slotVolume (v, k));
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    juce::String path (int v, int k) const { return slotPath (processor, v, k); }

    juce::String binary (int v, int k)
    {
        // Reads the audio property from a saved-and-reloaded tree, so it reflects what a save
        // writes, not only the live state.
        return marvoli::test::savedTree (processor).getProperty (StateIds::slotKeys (v, k).binary).toString();
    }

    /** The four saved properties of a slot, in the tree's order, as a save writes them. */
    juce::StringArray savedSlot (int v, int k)
    {
        // Properties are collected in tree order, so a comparison also checks their order. The
        // path is labelled "path=" instead of by its key, so only its value takes part.
        const auto& keys = StateIds::slotKeys (v, k);
        juce::StringArray saved;
        const auto state = marvoli::test::savedTree (processor);
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);
            if (name == keys.binary || name == keys.numCh || name == keys.numSm)
                saved.add (name.toString() + "=" + state.getProperty (name).toString());
            else if (name == keys.filePath)
                saved.add ("path=" + state.getProperty (name).toString());
        }
        return saved;
    }

    const juce::AudioBuffer<float>& slotAudio (int v, int k) { return processor.getEngine().getSlotSound (v, k); }

    /** Slot k of variation v shows its knob (loaded) or its empty target, also on screen. */
    void expectLook (int v, int k, bool loaded, const juce::Image& image)
    {
        auto& slot = slotOf (v, k);
        EXPECT_EQ (slot.hasFile, loaded) << v << "/" << k;
        EXPECT_EQ (slot.volumeSlider.isVisible(), loaded) << v << "/" << k;

        // Hidden slots are not drawn, so the pixel is checked only when the slot is visible.
        if (slot.isVisible())
        {
            const auto origin = box (*editor, v).getOutlineBounds().getPosition();
            // For slot 0 the sample point is (23, 42) from the box outline's origin, and each
            // later slot is 34 px further right; slot 2 is sampled at (91, 42).
            const auto centre = origin + juce::Point<int> (23 + 34 * k, 42);
            // The pixel must be close to the knob colour, within a tolerance of 12, exactly when
            // the slot is loaded.
            EXPECT_EQ (near (pixel (image, centre.x, centre.y), purple, 12), loaded) << v << "/" << k << " knob disc";
        }
    }

    // Takes the buffer by value, so only the copy is scaled.
    static juce::AudioBuffer<float> scaled (juce::AudioBuffer<float> audio, float gain)
    {
        audio.applyGain (gain);
        return audio;
    }

    AudioFixtures files;
    // The three takes differ in channel count, length and gain (2×900 at 1, 1×700 at -0.5, 2×500
    // at 0.25), so sameAudio can tell any two apart.
    const juce::AudioBuffer<float> first = AudioFixtures::ramp (2, 900),
                                   second = scaled (AudioFixtures::ramp (1, 700), -0.5f),
                                   third = scaled (AudioFixtures::ramp (2, 500), 0.25f);
};
} // namespace

TEST_F (ClipboardTest, CopiedSlotsAndVolumesReplaceAFullVariation)
{
    const auto a = files.writeWav ("a.wav", first), b = files.writeWav ("b.wav", second),
               c = files.writeWav ("c.wav", third);
    load (0, 0, a);
    load (0, 1, b);
    setParameter (ParameterIDs::slotVolume (0, 0), -3.0f);
    setParameter (ParameterIDs::slotVolume (0, 1), -6.0f);

    // Variation 4 starts with three loaded slots, so the test can see that paste removes the
    // third.
    for (int k = 0; k < 3; ++k)
        load (4, k, c);
    setParameter (ParameterIDs::slotVolume (4, 2), -9.0f);

    command (0, VariationMenu::copy);
    // Paste replaces the whole variation. Slot 2 is emptied because the copy had no third take.
    command (4, VariationMenu::paste);
    const auto image = render ("pasted");

    EXPECT_EQ (path (4, 0), a.getFullPathName());
    EXPECT_EQ (path (4, 1), b.getFullPathName());
    EXPECT_FALSE (processor.parameters.state.hasProperty (StateIds::slotKeys (4, 2).filePath));
    EXPECT_TRUE (sameAudio (slotAudio (4, 0), first));
    EXPECT_TRUE (sameAudio (slotAudio (4, 1), second));
    EXPECT_EQ (slotAudio (4, 2).getNumSamples(), 0);

    EXPECT_FLOAT_EQ (volume (4, 0), -3.0f);
    EXPECT_FLOAT_EQ (volume (4, 1), -6.0f);
    // Only volumes the clipboard holds are written; slot 2 keeps its own -9.
    EXPECT_FLOAT_EQ (volume (4, 2), -9.0f); // the clipboard had nothing for it

    expectLook (4, 0, true, image);
    expectLook (4, 1, true, image);
    expectLook (4, 2, false, image);
    EXPECT_TRUE (slotOf (4, 2).isVisible()); // the next empty target after two loaded slots

    // The copied variation is untouched, and the clipboard pastes again, anywhere.
    EXPECT_EQ (path (0, 0), a.getFullPathName());
    // The clipboard is not consumed, so a second paste into variation 7 works.
    command (7, VariationMenu::paste);
    EXPECT_EQ (path (7, 1), b.getFullPathName());
    EXPECT_FLOAT_EQ (volume (7, 1), -6.0f);
}

TEST_F (ClipboardTest, PastingIntoTheCopiedVariationReadsTheFilesAgainAndUndoesVolumeChanges)
{
    const auto a = files.writeWav ("a.wav", first);
    load (2, 0, a);
    setParameter (ParameterIDs::slotVolume (2, 0), -3.0f);

    command (2, VariationMenu::copy);
    setParameter (ParameterIDs::slotVolume (2, 0), -12.5f);
    // Rewrites a.wav after the copy, so a paste that re-reads the file gets the new audio.
    files.writeWav ("a.wav", third); // the file changed on disk since the copy

    command (2, VariationMenu::paste);

    EXPECT_EQ (path (2, 0), a.getFullPathName());
    // Paste loads the file's current contents, not the audio held when copying.
    EXPECT_TRUE (sameAudio (slotAudio (2, 0), third));
    // The volume returns to the copied -3, undoing the later change to -12.5.
    EXPECT_FLOAT_EQ (volume (2, 0), -3.0f);
    EXPECT_TRUE (slotOf (2, 0).hasFile);
}

TEST_F (ClipboardTest, CopyingAVariationWithoutTakesLeavesNothingToPaste)
{
    const auto a = files.writeWav ("a.wav", first);
    load (1, 0, a);
    command (1, VariationMenu::copy);
    ASSERT_TRUE (clipboardHoldsVariation());

    // Copying a variation with no loaded slots empties the clipboard instead of keeping the
    // previous copy.
    command (3, VariationMenu::copy); // nothing loaded there
    EXPECT_FALSE (clipboardHoldsVariation());

    // With an empty clipboard, paste must leave the whole tree equivalent to this snapshot.
    const auto before = processor.parameters.state.createCopy();
    command (1, VariationMenu::paste);
    command (5, VariationMenu::paste);

    EXPECT_TRUE (processor.parameters.state.isEquivalentTo (before));
    EXPECT_TRUE (slotOf (1, 0).hasFile);
    EXPECT_EQ (path (1, 0), a.getFullPathName());
}

TEST_F (ClipboardTest, AGoneFileIsPastedFromTheAudioItsSlotPlayedWhileTheNextSlotLoadsFromDisk)
{
    // A project saved with two takes; the first take's file is gone when it is opened again. It was
    // recorded at 44.1 kHz and keeps playing at that rate.
    const auto a = files.writeWav ("a.wav", first, 44100.0), b = files.writeWav ("b.wav", second);
    juce::MemoryBlock saved;
    juce::StringArray savedFirstSlot;
    {
        // The donor is scoped so it is gone before its saved project is restored.
        TarnikAudioProcessor donor;
        donor.getSampleStore().loadVariationFile (0, 0, a);
        donor.getSampleStore().loadVariationFile (0, 1, b);
        donor.getStateInformation (saved);
    }
    a.deleteFile();

    editor.reset();
    // Restoring runs with no editor open, then a window is opened on the restored state.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    open();
    ASSERT_TRUE (slotOf (0, 0).hasFile);
    // The file was deleted, so this audio must come from the saved project.
    ASSERT_TRUE (sameAudio (slotAudio (0, 0), first)); // restored from the project
    savedFirstSlot = savedSlot (0, 0);

    setParameter (ParameterIDs::slotVolume (0, 0), -3.0f);
    setParameter (ParameterIDs::slotVolume (0, 1), -6.0f);
    command (0, VariationMenu::copy);
    files.writeWav ("b.wav", third); // the second take is read from disk at paste time

    command (6, VariationMenu::paste);
    const auto image = render ("pasted_from_stored_audio");

    EXPECT_TRUE (sameAudio (slotAudio (6, 0), first));
    // The pasted slot keeps the 44.1 kHz rate of the stored take rather than the 48 kHz the
    // processor is prepared at below.
    EXPECT_EQ (processor.getEngine().getSlotRate (6, 0), 44100.0);
    EXPECT_TRUE (sameAudio (slotAudio (6, 1), third));
    EXPECT_FLOAT_EQ (volume (6, 0), -3.0f);
    EXPECT_FLOAT_EQ (volume (6, 1), -6.0f);
    expectLook (6, 0, true, image);
    expectLook (6, 1, true, image);

    // Saved exactly as the copied slot, under variation 6's keys: what loading that audio gives.
    auto pasted = savedSlot (6, 0);
    // Renames the variation 6 keys to variation 0 keys so the two slots' saved properties can be
    // compared entry by entry.
    for (auto& entry : pasted)
        entry = entry.replace ("variation6_slot0", "variation0_slot0");
    EXPECT_EQ (pasted, savedFirstSlot);

    // Plays: the first note (step 1) set to variation 7 (index 6) sounds the pasted takes.
    processor.prepareToPlay (48000.0, 256);
    setParameter (ParameterIDs::mix, 100.0f);
    processor.parameters.state.getChildWithName (StateIds::sequencerState)
        .getChild (1)
        .setProperty (StateIds::value, 7, nullptr);
    float loudest = 0.0f;
    // Eight blocks of 256 frames, 2048 in all, with the note at the first frame of block 0. Any
    // nonzero output counts as sounding.
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (noteOn (60), 0);
        processor.processBlock (out, midi);
        loudest = juce::jmax (loudest, out.getMagnitude (0, 256));
    }
    EXPECT_GT (loudest, 0.0f);
    // Drains messages posted during processing before the fixture tears down.
    pumpMessages();
}

TEST_F (ClipboardTest, ACopiedTakeGoneWithNothingStoredStaysEmptyAndTheOthersArePasted)
{
    const auto a = files.writeWav ("a.wav", first), b = files.writeWav ("b.wav", second);
    load (0, 0, a);
    load (0, 1, b);
    setParameter (ParameterIDs::slotVolume (0, 1), -6.0f);
    // With the stored audio removed, the slot only names its file, so deleting the file leaves
    // paste nothing to load.
    processor.parameters.state.removeProperty (StateIds::slotKeys (0, 0).binary, nullptr); // only names its file
    command (0, VariationMenu::copy);
    a.deleteFile();

    setParameter (ParameterIDs::slotVolume (3, 0), -10.0f);
    command (3, VariationMenu::paste);
    render ("first_take_missing");

    EXPECT_FALSE (slotOf (3, 0).hasFile);
    // The empty slot keeps variation 3's own volume, since nothing was pasted into it.
    EXPECT_FLOAT_EQ (volume (3, 0), -10.0f);
    EXPECT_TRUE (slotOf (3, 1).hasFile); // loaded and playing ...
    EXPECT_TRUE (sameAudio (slotAudio (3, 1), second));
    EXPECT_FALSE (slotOf (3, 1).isVisible()); // ... but hidden behind the empty first slot
}

TEST_F (ClipboardTest, ClearEmptiesTheSlotsAndKeepsTheirVolumes)
{
    const auto a = files.writeWav ("a.wav", first), b = files.writeWav ("b.wav", second);
    load (5, 0, a);
    load (5, 1, b);
    setParameter (ParameterIDs::slotVolume (5, 0), -3.0f);
    setParameter (ParameterIDs::slotVolume (5, 1), -6.0f);
    command (5, VariationMenu::copy);

    // Clear works on this variation's slots only.
    command (5, VariationMenu::clear);
    const auto image = render ("cleared");

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_TRUE (path (5, k).isEmpty()) << k;
        EXPECT_TRUE (binary (5, k).isEmpty()) << k;
        EXPECT_EQ (slotAudio (5, k).getNumSamples(), 0) << k;
        expectLook (5, k, false, image);
        // After Clear only slot 0, the first empty target, is shown.
        EXPECT_EQ (slotOf (5, k).isVisible(), k == 0) << k;
    }
    EXPECT_FLOAT_EQ (volume (5, 0), -3.0f);
    EXPECT_FLOAT_EQ (volume (5, 1), -6.0f);
    EXPECT_TRUE (clipboardHoldsVariation()); // Clear leaves the clipboard alone

    load (5, 0, b);
    // A slot loaded again after Clear uses the volume it kept.
    EXPECT_FLOAT_EQ (volume (5, 0), -3.0f);
}

TEST_F (ClipboardTest, OtherMenuResultsChangeNothing)
{
    const auto a = files.writeWav ("a.wav", first);
    load (0, 0, a);
    command (0, VariationMenu::copy);
    const auto before = processor.parameters.state.createCopy();

    // None of these values is one of the three command IDs, so the handler must ignore them.
    for (int result : { 0, -1, 4, 100 })
        for (int v : { 0, 1 })
            box (*editor, v).handleMenuResult (result);

    EXPECT_TRUE (processor.parameters.state.isEquivalentTo (before));
    EXPECT_TRUE (slotOf (0, 0).hasFile);
    EXPECT_FALSE (slotOf (1, 0).hasFile);
}

TEST_F (ClipboardTest, ANewWindowStartsWithAnEmptyClipboard)
{
    load (0, 0, files.writeWav ("a.wav", first));
    command (0, VariationMenu::copy);
    ASSERT_TRUE (clipboardHoldsVariation());

    editor.reset();
    open();
    // The clipboard belongs to the window, so a reopened window starts empty even though the
    // processor is the same.
    EXPECT_FALSE (clipboardHoldsVariation());
    command (2, VariationMenu::paste);
    EXPECT_FALSE (slotOf (2, 0).hasFile);
}

//==============================================================================
// The menu itself opens a window of its own, so these need a display.
namespace
{
// Returns the first modal component, the open menu's window, or null when no menu is open.
juce::Component* openMenuWindow()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}
} // namespace

TEST_F (ClipboardTest, BurgerOpensTheThreeCommandsInTheSharedLook)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    const auto menu = VariationMenu::build();
    juce::StringArray texts;
    // Every item must be plain and enabled: no ticks, separators or section headers.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (juce::String (item.itemID) + " " + item.text);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked || item.isSeparator || item.isSectionHeader);
    }
    EXPECT_EQ (texts.joinIntoString (", "), "1 Copy, 2 Paste, 3 Clear");

    // Opens the menu as a click on variation 3's burger button would.
    box (*editor, 3).getBurgerButton().onMenuClick();
    auto* window = openMenuWindow();
    ASSERT_NE (window, nullptr);
    auto& look = window->getLookAndFeel();
    // The menu window uses the single shared look and feel.
    EXPECT_EQ (&look, &VariationMenu::sharedLookAndFeel());
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), juce::Colours::white);
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId), juce::Colours::black);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colours::lightgrey);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colours::black);

    // Choosing "Copy" reaches the handler of variation 3 (index 3) on the message thread.
    load (3, 0, files.writeWav ("a.wav", first));
    // Closing the window with the Copy ID delivers the choice asynchronously; pumpMessages lets it
    // reach the handler.
    window->exitModalState (VariationMenu::copy);
    pumpMessages();
    EXPECT_TRUE (clipboardHoldsVariation());

    // A second window's menu uses the same look.
    TarnikAudioProcessor other;
    TarnikAudioProcessorEditor otherEditor (other);
    box (otherEditor, 0).getBurgerButton().onMenuClick();
    ASSERT_NE (openMenuWindow(), nullptr);
    EXPECT_EQ (&openMenuWindow()->getLookAndFeel(), &look);
    // Closes the second menu so no modal window is left open after the test.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();
}

TEST_F (ClipboardTest, AWindowClosedWithItsMenuOpenIsNotReachedByTheMenu)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    load (1, 0, files.writeWav ("a.wav", first));
    box (*editor, 1).getBurgerButton().onMenuClick();
    ASSERT_NE (openMenuWindow(), nullptr);

    editor.reset(); // closes its menu with it
    pumpMessages();
    EXPECT_EQ (openMenuWindow(), nullptr);
    // Returns false because no menu was still active to dismiss.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // A choice that still arrives after the window closed does nothing.
    bool reached = false;
    auto watched = std::make_unique<juce::Component>();
    // The menu is tied to the watched component, and the callback only records whether it ran.
    VariationMenu::show (*watched, [&reached] (int) { reached = true; });
    auto* window = openMenuWindow();
    ASSERT_NE (window, nullptr);
    // The component is destroyed before the choice arrives.
    watched.reset();
    window->exitModalState (VariationMenu::clear);
    pumpMessages();
    EXPECT_FALSE (reached);
    // Variation 1's first slot still names its file, so the late Clear did not reach variation 1.
    EXPECT_TRUE (processor.parameters.state.hasProperty (StateIds::slotKeys (1, 0).filePath));
}
