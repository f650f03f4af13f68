#pragma once

#include "EditorSnapshot.h"
#include "state/StateIds.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace editortest
{
using namespace marvoli::editor;
/** A lit variation box's fill and a loaded slot's knob disc. */
const juce::Colour purple { 0xFF3A104A };

/** Menus and file choosers open windows of their own, which needs a display. */
inline bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** The file the state names for slot k of variation v; empty if none. */
inline juce::String slotPath (const TarnikAudioProcessor& processor, int v, int k)
{
    return processor.parameters.state.getProperty (marvoli::StateIds::slotKeys (v, k).filePath).toString();
}

/** The window as a host opens it: the processor's active editor, owned by the caller. */
inline std::unique_ptr<TarnikAudioProcessorEditor> openActiveEditor (TarnikAudioProcessor& processor)
{
    return std::unique_ptr<TarnikAudioProcessorEditor> (
        dynamic_cast<TarnikAudioProcessorEditor*> (processor.createEditorIfNeeded()));
}

inline VariationBox& box (TarnikAudioProcessorEditor& editor, int variation)
{
    return editor.getDashboard().getVariationBox (variation);
}

inline VariationFileButton& slot (TarnikAudioProcessorEditor& editor, int variation, int slot)
{
    return box (editor, variation).getSlot (slot);
}

/** Whether a control shows in the window: it and every part it sits in are visible. */
inline bool shownIn (const juce::Component& window, const juce::Component& control)
{
    if (! window.isParentOf (&control))
        return false;

    for (auto* c = &control; c != &window; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

/** Brightest red channel in an area: tells white text from grey text. */
inline int brightestRed (const juce::Image& image, juce::Rectangle<int> area)
{
    int brightest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed());
    return brightest;
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Renders components and keeps every picture it made; a failing test writes them into the
    build folder's test-artefacts/ for CI to keep. */
class RenderingTest : public ::testing::Test
{
protected:
    juce::Image keep (juce::Image image, const juce::String& label)
    {
        rendered.emplace_back (label, image);
        return image;
    }

    juce::Image renderComponent (juce::Component& component, const juce::String& label, float scale = 1.0f)
    {
        return keep (component.createComponentSnapshot (component.getLocalBounds(), true, scale), label);
    }

    juce::Image renderEditor (TarnikAudioProcessorEditor& editor, const juce::String& label, float scale = 1.0f)
    {
        return keep (marvoli::snapshot::render (editor, scale), label);
    }

    /** Where a failing test leaves its pictures: the folder ctest names, or test-artefacts beside
        the test program's folder when it runs on its own. */
    static juce::File artefactsFolder()
    {
        if (const auto* named = std::getenv ("MARVOLI_TEST_ARTEFACTS_DIR"); named != nullptr && *named != 0)
            return juce::File (juce::String::fromUTF8 (named));

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
            .getParentDirectory()
            .getSiblingFile ("test-artefacts");
    }

    void TearDown() override
    {
        if (! HasFailure())
            return;

        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto stem = (juce::String (info->test_suite_name()) + "_" + info->name()).replaceCharacters ("/", "_");
        const juce::File folder (artefactsFolder());

        for (auto& [label, image] : rendered)
        {
            const auto file = folder.getChildFile (stem + "_" + label.replaceCharacters ("/ ", "__") + ".png");
            if (marvoli::snapshot::writePng (image, file))
                std::cout << "rendered picture kept: " << file.getFullPathName() << "\n";
        }
    }

    std::vector<std::pair<juce::String, juce::Image>> rendered;
};

/** A processor and its editor, with the state set up before the editor opens. */
/** Whether the processor's loader has no load under way. */
inline bool loaderIdle (TarnikAudioProcessor& processor)
{
    auto& loader = processor.getSampleStore().getSampleLoader();
    for (int target = marvoli::SampleLoader::mainSampleTarget; target < marvoli::SampleLoader::numTargets - 1; ++target)
        if (loader.isLoading (target))
            return false;
    return true;
}

/** Runs the message loop until no load through the window is under way. */
inline marvoli::test::MessageLoopRun waitForLoads (TarnikAudioProcessor& processor)
{
    return marvoli::test::runMessageLoopUntil ([&] { return loaderIdle (processor); }, 60000);
}

class EditorTest : public RenderingTest
{
protected:
    TarnikAudioProcessorEditor& open (const marvoli::snapshot::Options& options = {})
    {
        marvoli::snapshot::prepareProcessor (processor, options);
        editor = marvoli::snapshot::openEditor (processor, options);
        return *editor;
    }

    juce::Image render (const juce::String& label, float scale = 1.0f) { return renderEditor (*editor, label, scale); }

    void setParameter (const juce::String& id, float realValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    TarnikAudioProcessor processor;
    std::unique_ptr<TarnikAudioProcessorEditor> editor;
};
} // namespace editortest
