/*
 * Builds a headless snapshot in steps that must run in order. prepareProcessor restores a saved
 * state, then sets parameter values, root state properties and the page on top of it. openEditor
 * builds the editor on that prepared state and lights a playback position. render paints the
 * editor into an image, and writePng saves it.
 */
#include "EditorSnapshot.h"

#include "state/StateIds.h"

namespace marvoli::snapshot
{
bool prepareProcessor (TarnikAudioProcessor& processor, const Options& options)
{
    if (options.stateFile != juce::File())
    {
        juce::MemoryBlock saved;
        if (! options.stateFile.loadFileAsData (saved))
            return false;
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
    }

    auto& parameters = processor.parameters;

    // Values arrive in real units and are mapped to 0..1 before they are set. IDs that name no
    // ranged parameter are skipped without an error.
    for (auto& id : options.parameterValues.getAllKeys())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id)))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (options.parameterValues[id].getFloatValue()));

    for (auto& key : options.stateProperties.getAllKeys())
        parameters.state.setProperty (key, options.stateProperties[key], nullptr);

    if (options.page >= 0)
        parameters.state.setProperty (StateIds::uiPageNum, options.page, nullptr);

    return true;
}

std::unique_ptr<TarnikAudioProcessorEditor> openEditor (TarnikAudioProcessor& processor, const Options& options)
{
    auto editor = std::make_unique<TarnikAudioProcessorEditor> (processor);

    if (options.litVariation >= 0 || options.litStep >= 0)
        editor->showPlaybackPosition (options.litStep, options.litVariation);

    return editor;
}

juce::Image render (TarnikAudioProcessorEditor& editor, float scale)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // Deleting first matters because FileOutputStream appends to an existing file.
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace marvoli::snapshot
