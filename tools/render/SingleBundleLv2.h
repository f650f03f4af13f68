#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace marvoli
{
/** Loads one named LV2 bundle through the framework's LV2 hosting, whatever else is installed.

    The framework's LV2 host reads "~/.lv2" and the system's LV2 folders as soon as it is made
    (it does not read LV2_PATH), and of two bundles with the same plug-in URI the LV2 world keeps
    the first it read, or the one with the higher version. So a world made the usual way hands
    out the user's installed copy instead of the bundle named. Here the world is made while HOME
    names a private folder whose ".lv2" holds only a link to the named bundle: that bundle is
    read first and the user's own folder not at all. The system's folders, which cannot be
    hidden, are checked after loading: binaryLoadedFromBundle() tells whether the plug-in that
    runs came from the named bundle.

    Both hosts (the host test and marvoli-render) use it. */
class SingleBundleLv2
{
public:
    /** The bundle at path: path itself when it holds a manifest.ttl, else the one bundle in the
        folder path whose manifest names uri. Empty, with error set, when there is none or more
        than one, or when the bundle's manifest does not name uri. */
    static juce::File findBundle (const juce::File& path, const juce::String& uri, juce::String& error);

    /** True when the bundle's manifest names the plug-in uri. */
    static bool declares (const juce::File& bundle, const juce::String& uri);

    /** Other bundles that name uri in the folders LV2 hosts search: the user's "~/.lv2", the
        folders in LV2_PATH and the system's LV2 folders. */
    static juce::Array<juce::File> otherBundlesDeclaring (const juce::File& bundle, const juce::String& uri);

    /** Makes the private folder, "marvoli-lv2-<pid>-<hex>" in the temporary folder (the process's
        ID in its name, so that a later run can tell one left by a killed process); throws
        std::runtime_error when it cannot. */
    explicit SingleBundleLv2 (const juce::File& bundle);
    ~SingleBundleLv2(); // removes the private folder

    /** A format whose world has read the named bundle before any other folder. */
    std::unique_ptr<juce::LV2PluginFormat> createFormat() const;

    /** Whether a shared object this process has loaded is one of the named bundle's files. */
    bool binaryLoadedFromBundle() const;

    /** The private folder's entries, innermost last (for removal in reverse order). */
    juce::StringArray temporaryPaths() const;

    const juce::File& bundle() const { return namedBundle; }

private:
    juce::File namedBundle, root, lv2Folder, emptyFolder, link;

    JUCE_DECLARE_NON_COPYABLE (SingleBundleLv2)
};
} // namespace marvoli
