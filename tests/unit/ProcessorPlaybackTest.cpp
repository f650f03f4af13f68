// What the plug-in as a whole does with notes: a restored pattern plays, and playback news reaches
// the tree and the window only while the processor lives.

#include "support/MarkedVariations.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace marvoli;
using namespace marvoli::test;

namespace
{
constexpr int block = markedBlock;
} // namespace

TEST (ProcessorPlayback, PatternEditsAndRestoredPatternsReachTheNextNote)
{
    Marked<ProcessorHarness> e;
    e.setPad (1, 7);
    EXPECT_EQ (e.playNote(), 6);

    // A saved state whose pattern plays row 3 only, with variation 5 at its first step.
    juce::MemoryBlock saved;
    {
        ProcessorHarness other;
        other.setRows ({ false, false, false, true });
        other.setPad (24, 5);
        other.processor.getStateInformation (saved);
    }
    e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // The restore brought back the default mix and the saved state's slots, all empty.
    e.set (ParameterIDs::mix, 100.0f);
    for (int v = 0; v < numVariations; ++v)
        e.access.installSlot (v, 0, constantSound (2, 64, Marked<ProcessorHarness>::levelOf (v)));
    EXPECT_EQ (e.playNote(), 4);

    e.setPad (25, 3);
    EXPECT_EQ (e.playNote(), 2);
    EXPECT_FALSE (e.processor.getSequencer().isRowEnabled (0));
    EXPECT_TRUE (e.processor.getSequencer().isRowEnabled (3));

    // An older project's pattern carries no row flags: its first row plays, and only that row.
    {
        ProcessorHarness other;
        other.setPad (8, 5);
        auto pattern = other.processor.parameters.state.getChildWithName (StateIds::sequencerState);
        for (int r = 0; r < numRows; ++r)
            pattern.removeProperty (StateIds::rowEnabled (r), nullptr);
        other.processor.getStateInformation (saved);
    }
    e.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    e.set (ParameterIDs::mix, 100.0f);
    for (int v = 0; v < numVariations; ++v)
        e.access.installSlot (v, 0, constantSound (2, 64, Marked<ProcessorHarness>::levelOf (v)));
    for (int step = 1; step < stepsPerRow; ++step)
        EXPECT_EQ (e.playNote(), step) << "step " << step;
    EXPECT_EQ (e.playNote(), 0) << "back to the first step, not on to the second row";
}

TEST (ProcessorPlayback, NotesReachTheTreeWhenTheWindowAsksOrAProjectIsSaved)
{
    for (bool withEditor : { false, true })
    {
        SCOPED_TRACE (withEditor);
        auto p = std::make_unique<TarnikAudioProcessor>();
        p->prepareToPlay (48000.0, block);
        std::unique_ptr<juce::AudioProcessorEditor> editor (withEditor ? p->createEditorIfNeeded() : nullptr);

        juce::AudioBuffer<float> out (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (noteOn (60), 0);
        p->processBlock (out, midi);
        pumpMessages(); // nothing was posted
        p->deliverPlaybackNews(); // what an open window's timer does
        EXPECT_EQ ((int) p->parameters.state.getProperty (StateIds::variationPlaybackIndex), 1);

        // A save carries the count the notes reached, whether or not anyone asked since.
        midi.addEvent (noteOn (60), 0); // the instrument passes no MIDI on: the note is added again
        p->processBlock (out, midi);
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        EXPECT_EQ ((int) p->parameters.state.getProperty (StateIds::variationPlaybackIndex), 2);

        editor.reset();
        p.reset();
        pumpMessages();
    }
}
