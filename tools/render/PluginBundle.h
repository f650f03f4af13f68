#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

namespace marvoli::render
{
/** The one bundle a render loads, found and checked before any of it is loaded.

    Loading a shared object maps it into memory: a binary cut short (a copy interrupted, a full
    disk) has segments that end past the end of the file, and touching them kills the process
    with SIGBUS before any error can be reported. So every ELF file of the bundle is checked
    against its own headers first. An LV2 bundle's Turtle files may name any file by an absolute
    path, a file: IRI, a base or prefix, or "../": every file they name must lie inside the bundle,
    so that the binary loaded is the bundle's own. */
struct PluginBundle
{
    juce::File location; // the .vst3 bundle, or the .lv2 bundle's folder, links resolved
    juce::Array<juce::File> files; // every regular file inside it (links resolved), for the output checks

    /** The bundle path names (when empty, the one built with this tool, else the installed
        one). Throws RenderError (pluginFailed) when there is none, when it names a file outside
        itself, or when one of its binaries is damaged. */
    static PluginBundle find (HostFormat format, const juce::String& path);
};
} // namespace marvoli::render
