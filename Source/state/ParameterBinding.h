#pragma once

#include "engine/EngineParameters.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace marvoli
{

/** Finds the live value of a parameter by its ID, or null when there is none. */
using RawParameterLookup = std::function<const std::atomic<float>*(const juce::String& parameterID)>;

/** Binds every value the engine and its racks read, once, by the IDs of the parameter table. */
EngineParameters bindEngineParameters (const RawParameterLookup& lookup);

} // namespace marvoli
