/*
 * Looks up each parameter the engine reads by its ID, once, and keeps the live-value pointers in
 * one EngineParameters: the global controls, every variation's slot volumes, and each variation's
 * five effect stages. Whatever the lookup returns, null included, is stored unchecked.
 */
#include "ParameterBinding.h"

#include "Parameters.h"

namespace marvoli
{

EngineParameters bindEngineParameters (const RawParameterLookup& lookup)
{
    EngineParameters bound;
    bound.input = lookup (ParameterIDs::input);
    bound.mix = lookup (ParameterIDs::mix);
    bound.output = lookup (ParameterIDs::output);
    bound.effectsOn = lookup (ParameterIDs::effectsOn);
    bound.velocity = lookup (ParameterIDs::velocity);

    for (int v = 0; v < numVariations; ++v)
    {
        for (int k = 0; k < numSlots; ++k)
            bound.slotVolume[v][k] = lookup (ParameterIDs::slotVolume (v, k));

        // Pairs one effect kind's attribute and mix for variation v, both found through
        // ParameterIDs::effect.
        auto stage = [&lookup, v] (EffectKind kind)
        {
            return dsp::RackParameters::Stage { lookup (ParameterIDs::effect (v, kind, EffectParam::attribute)),
                                                lookup (ParameterIDs::effect (v, kind, EffectParam::mix)) };
        };

        auto& rack = bound.racks[v];
        rack.pitch = stage (EffectKind::pitch);
        rack.echo = stage (EffectKind::echo);
        rack.space = stage (EffectKind::space);
        rack.chorus = stage (EffectKind::chorus);
        rack.warmth = stage (EffectKind::warmth);
    }

    return bound;
}

} // namespace marvoli
