/*
 * Binds the engine's live parameter pointers once from the host's parameter state; velocity is not
 * bound here and stays null, so read returns its fallback.
 */
#include "EngineParameters.h"

namespace marvoli
{

EngineParameters::EngineParameters (juce::AudioProcessorValueTreeState& parameters)
    : input (parameters.getRawParameterValue (ParameterIDs::input)),
      mix (parameters.getRawParameterValue (ParameterIDs::mix)),
      output (parameters.getRawParameterValue (ParameterIDs::output)),
      effectsOn (parameters.getRawParameterValue (ParameterIDs::effectsOn))
{
    // One volume pointer per slot of each variation, looked up by its generated ID.
    for (int v = 0; v < numVariations; ++v)
        for (int k = 0; k < numSlots; ++k)
            slotVolume[v][k] = parameters.getRawParameterValue (ParameterIDs::slotVolume (v, k));
}

} // namespace marvoli
