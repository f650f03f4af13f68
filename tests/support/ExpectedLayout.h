/*
 * Lists the host parameter layout as plain data in host order: six global parameters, then 24
 * variation-slot volumes, then 80 per-sound attribute and mix entries, then velocity, 111 in all.
 * Each entry gives id, display name, kind, range and default.
 */
#pragma once

#include <string>
#include <vector>

// The host parameter layout written out independently of the code that builds it.
namespace expected
{
enum class Kind
{
    stepped,
    continuous,
    integer
};

struct Expected
{
    std::string id, name;
    Kind kind;
    float min, max, def;
};

inline std::vector<Expected> expectedLayout()
{
    std::vector<Expected> e {
        { "effectsOn", "Effects On", Kind::stepped, 0, 1, 0.5f },
        { "sequencerOn", "Sequencer On", Kind::stepped, 0, 1, 0.5f },
        { "sequencerLength", "Sequencer Length", Kind::stepped, 0, 1, 0.5f },
        { "input", "Input", Kind::stepped, -24, 24, 0 },
        { "mix", "Mix", Kind::stepped, 0, 100, 50 },
        { "output", "Output", Kind::stepped, -24, 24, 0 },
    };

    // Ids and names are both 1-based here: variation_1_slot_1_volume is named "Variation 1 Slot 1
    // Volume".
    for (int v = 1; v <= 8; ++v)
        for (int s = 1; s <= 3; ++s)
            e.push_back ({ "variation_" + std::to_string (v) + "_slot_" + std::to_string (s) + "_volume",
                           "Variation " + std::to_string (v) + " Slot " + std::to_string (s) + " Volume",
                           Kind::continuous, -12, 12, 0 });

    struct K
    {
        const char* id;
        // The attribute and mix labels start with a space because they are appended directly after
        // "Sound N".
        const char* attr;
        const char* mix;
        Kind kind;
        float min, max, def;
    };
    const K kinds[] {
        { "pitch", " Pitch Range", " Pitch Mix", Kind::continuous, -12, 12, 0 },
        { "echo", " Echo Time", " Echo Mix", Kind::integer, 5, 2000, 200 },
        { "space", " Space Size", " Space Mix", Kind::continuous, 0, 100, 50 },
        { "chorus", " Chorus Depth", " Chorus Mix", Kind::continuous, 0, 100, 50 },
        { "warmth", " Warmth Color", " Warmth Mix", Kind::continuous, 0, 100, 50 },
    };

    // Ids use the 0-based n while names add one: sound_0_echo_attribute is named "Sound 1 Echo
    // Time".
    for (int n = 0; n < 8; ++n)
        for (const auto& k : kinds)
        {
            const auto prefix = "sound_" + std::to_string (n) + "_" + k.id;
            const auto title = "Sound " + std::to_string (n + 1);
            e.push_back ({ prefix + "_attribute", title + k.attr, k.kind, k.min, k.max, k.def });
            // Every mix is continuous 0 to 100 with default 0, whatever the attribute's kind.
            e.push_back ({ prefix + "_mix", title + k.mix, Kind::continuous, 0, 100, 0 });
        }

    // Added later, after every original parameter, so that their host indices stay.
    e.push_back ({ "velocity", "Velocity", Kind::stepped, 0, 100, 0 });

    return e;
}
} // namespace expected
