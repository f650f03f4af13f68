#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <memory>

/** Renders the plug-in window to an image without a display: the snapshot tool's core, shared
    with the editor tests. */
namespace marvoli::snapshot
{
struct Options
{
    juce::File stateFile; // a saved state to restore first; none when empty
    int page = -1; // 0 or 1 overrides "uiPageNum"; -1 keeps the state's
    int litVariation = -1; // lights this variation box (0..7) ...
    int litStep = -1; // ... and this sequencer step (0..31)
    float scale = 1.0f; // display scale: 2 renders 1600 × 1000
    juce::StringPairArray parameterValues; // parameter ID -> real value
    juce::StringPairArray stateProperties; // state tree root property -> value
};

/** Applies everything in the options that belongs to the processor; false if the state file
    could not be read. */
bool prepareProcessor (TarnikAudioProcessor&, const Options&);

/** Opens an editor on the processor and lights what the options ask for. */
std::unique_ptr<TarnikAudioProcessorEditor> openEditor (TarnikAudioProcessor&, const Options&);

/** Paints the editor and its children into an image at the given display scale. */
juce::Image render (TarnikAudioProcessorEditor&, float scale = 1.0f);

bool writePng (const juce::Image&, const juce::File&);
} // namespace marvoli::snapshot
