#pragma once

#include "state/ParameterBinding.h"
#include "state/Parameters.h"

#include <atomic>
#include <map>
#include <memory>

namespace marvoli::test
{

/** Every parameter of the plug-in's table as a plain atomic at its default, bound the way the
    plug-in binds its host parameters: an engine or a rack runs on these without a processor. */
class StandaloneParameters
{
public:
    StandaloneParameters()
    {
        for (const auto& spec : parameterTable())
            values.emplace (spec.id, Value { spec, std::make_unique<std::atomic<float>> (spec.defaultValue) });
    }

    /** Sets a parameter by its real-world value, limited and snapped to its range as a host's
        automation move would be. */
    void set (const juce::String& id, float value)
    {
        auto& v = values.at (id);
        const auto& spec = v.spec;
        float snapped = juce::jlimit (spec.minimum, spec.maximum, value);
        if (spec.kind == ParameterClass::integer)
            snapped = (float) juce::roundToInt (snapped);
        else if (spec.kind == ParameterClass::steppedFloat)
            snapped = juce::NormalisableRange<float> (spec.minimum, spec.maximum, 0.01f).snapToLegalValue (snapped);
        v.value->store (snapped);
    }

    float get (const juce::String& id) const { return values.at (id).value->load(); }

    const std::atomic<float>* find (const juce::String& id) const
    {
        const auto it = values.find (id);
        return it != values.end() ? it->second.value.get() : nullptr;
    }

    EngineParameters bind() const
    {
        return bindEngineParameters ([this] (const juce::String& id) { return find (id); });
    }

private:
    struct Value
    {
        ParameterSpec spec;
        std::unique_ptr<std::atomic<float>> value;
    };

    std::map<juce::String, Value> values;
};

} // namespace marvoli::test
