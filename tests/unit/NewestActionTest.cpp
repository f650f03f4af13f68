// A file dropped just before another action on the same target finishes decoding afterwards: it
// must never install over what the newer action left.

#include "editor/VariationClipboard.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace marvoli;
using namespace marvoli::editor;

TEST (NewestAction, APendingLoadNeverLandsAfterANewerActionOnItsSlot)
{
    enum class Action
    {
        clear,
        paste,
        restore,
        loadAnotherFile
    };
    struct Case
    {
        const char* name;
        Action action;
        int expectedFrames; // what the slot holds in the end: 0 empty, 64 the newer file
    };
    const Case cases[] {
        { "clear", Action::clear, 0 },
        { "paste", Action::paste, 64 },
        { "restore", Action::restore, 64 },
        { "a newer load of another kind", Action::loadAnotherFile, 64 },
    };

    AudioFixtures files;
    const auto pending = files.writeWav ("pending.wav", AudioFixtures::ramp (2, 500));
    const auto newer = files.writeWav ("newer.wav", AudioFixtures::ramp (1, 64));
    const auto marker = files.writeWav ("marker.wav", AudioFixtures::ramp (1, 10));
    constexpr int v = 3, k = 1;

    // A project that holds the newer file in the slot.
    juce::MemoryBlock project;
    TarnikAudioProcessor source;
    source.getSampleStore().loadVariationFile (v, k, newer);
    source.getStateInformation (project);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarnikAudioProcessor p;
        VariationClipboard clipboard (p);
        if (c.action == Action::paste)
        {
            p.getSampleStore().loadVariationFile (0, k, newer); // the variation copied before the drop
            clipboard.copy (0);
        }

        auto& loader = p.getSampleStore().getSampleLoader();
        loader.load (SampleLoader::slotTarget (v, k), pending); // decodes now; lands on the message thread

        switch (c.action)
        {
            case Action::clear:
                p.getSampleStore().clearVariationFile (v, k);
                break;
            case Action::paste:
                clipboard.paste (v);
                break;
            case Action::restore:
                p.setStateInformation (project.getData(), (int) project.getSize());
                break;
            case Action::loadAnotherFile:
                p.getSampleStore().loadVariationFile (v, k, newer);
                break;
        }
        EXPECT_FALSE (loader.isLoading (SampleLoader::slotTarget (v, k))) << "the busy look ends with the action";

        // One worker decodes in order: once a later load has landed, the pending one has come and gone.
        loader.load (SampleLoader::mainSampleTarget, marker);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! loader.isLoading (SampleLoader::mainSampleTarget); })
                         .conditionMet);

        EXPECT_EQ (p.getEngine().getSlotSound (v, k).getNumSamples(), c.expectedFrames);
        const auto path = p.parameters.state.getProperty (StateIds::slotKeys (v, k).filePath).toString();
        EXPECT_EQ (path, c.expectedFrames > 0 ? newer.getFullPathName() : juce::String());
    }
}
