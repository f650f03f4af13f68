#include "EditorTestSupport.h"
#include "editor/VariationMenu.h"
#include "plugin/PluginProcessor.h"
#include "state/Parameters.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace marvoli::editor;

using editortest::box;
using editortest::slot;
using marvoli::test::noteOn;
using marvoli::test::pumpMessages;

// The window opened and closed many times while the audio thread plays notes and the window follows
// them, with a variation menu or a file chooser left open at every close and the
// clipboard in use.
// Run under AddressSanitizer this shows that closing leaves nothing behind that is reached later.
TEST (EditorLifetime, WindowOpenedAndClosedAHundredTimesWhileAudioPlaysWithMenusAndChoosersOpenAtClose)
{
    AudioFixtures files;
    const auto take = files.writeWav ("take.wav", AudioFixtures::ramp (2, 4000));

    TarnikAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.getSampleStore().loadMainSample (take);
    for (int v = 0; v < marvoli::numVariations; ++v)
        processor.getSampleStore().loadVariationFile (v, 0, take);

    const bool haveDisplay = editortest::haveDisplay();

    std::atomic<bool> playing { true };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> out (2, 256);
            juce::MidiBuffer midi;
            for (int n = 0; playing.load(); ++n)
            {
                midi.clear();
                if (n % 3 == 0)
                    midi.addEvent (noteOn (48 + n % 24), n % 256);
                {
                    // As the plug-in wrappers call it: under the processor's callback lock.
                    const juce::ScopedLock sl (processor.getCallbackLock());
                    processor.processBlock (out, midi);
                }
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (5)); // about real time
            }
        });

    for (int round = 0; round < 100; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<TarnikAudioProcessorEditor*> (window.get());
        ASSERT_NE (editor, nullptr);

        if (haveDisplay && round % 10 == 0)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }

        // Clipboard traffic while the audio thread plays the slots it replaces.
        const int from = round % marvoli::numVariations, to = (round + 3) % marvoli::numVariations;
        box (*editor, from).handleMenuResult (VariationMenu::copy);
        box (*editor, to).handleMenuResult (VariationMenu::paste);
        pumpMessages();
        processor.deliverPlaybackNews(); // as the window's timer does: the notes reach it

        // Left open at close: a variation menu, or a slot's or the main sample's file chooser.
        if (haveDisplay)
        {
            if (round % 2 == 0)
                box (*editor, round % marvoli::numVariations).getBurgerButton().onMenuClick();
            else if (round % 4 == 1)
                slot (*editor, round % marvoli::numVariations, 1).openFileChooser();
            else
                editor->getDashboard().getMainSampleButton().openFileChooser();
        }

        window.reset();
        pumpMessages(); // messages posted for the closed window find none
    }

    playing = false;
    audio.join();
    pumpMessages();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    for (int v = 0; v < marvoli::numVariations; ++v)
        EXPECT_TRUE (processor.parameters.state.hasProperty (marvoli::StateIds::slotKeys (v, 0).filePath)) << v;
}
