#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <cstdlib>

namespace marvoli
{

/** The file with every link and "." or ".." resolved, or the file as given when it cannot be
    resolved (it does not exist). */
inline juce::File canonicalFile (const juce::File& file)
{
    char resolved[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file;
    return juce::File (juce::String::fromUTF8 (resolved));
}

} // namespace marvoli
