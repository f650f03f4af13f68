#include "SingleBundleLv2.h"

#include "CanonicalFile.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace marvoli
{
namespace
{
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat x, y;
    return ::stat (a.getFullPathName().toRawUTF8(), &x) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &y) == 0
           && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

/** The folders LV2 hosts search for bundles, as this process's environment names them. */
juce::Array<juce::File> searchedFolders()
{
    juce::Array<juce::File> folders;
    if (const char* home = std::getenv ("HOME"))
        folders.add (juce::File (juce::String::fromUTF8 (home)).getChildFile (".lv2"));
    if (const char* path = std::getenv ("LV2_PATH"))
        for (const auto& entry : juce::StringArray::fromTokens (juce::String::fromUTF8 (path), ":", ""))
            if (juce::File::isAbsolutePath (entry))
                folders.add (juce::File (entry));
    for (const auto* system : { "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" })
        folders.add (juce::File (system));
    return folders;
}

/** Sets an environment variable to a folder for its lifetime. */
class ScopedFolderVariable
{
public:
    ScopedFolderVariable (const char* variableName, const juce::File& folder)
        : name (variableName)
    {
        if (const char* value = std::getenv (name))
            saved = value;
        ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedFolderVariable()
    {
        if (saved)
            ::setenv (name, saved->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};
} // namespace

bool SingleBundleLv2::declares (const juce::File& bundle, const juce::String& uri)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    struct stat info;
    // Only a regular file is read: a pipe named manifest.ttl would block the reading.
    if (::stat (manifest.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    return manifest.loadFileAsString().contains ("<" + uri + ">");
}

juce::File SingleBundleLv2::findBundle (const juce::File& path, const juce::String& uri, juce::String& error)
{
    if (! path.isDirectory())
    {
        error = "LV2 bundle not found: " + path.getFullPathName();
        return {};
    }

    if (path.getChildFile ("manifest.ttl").exists())
    {
        if (declares (path, uri))
            return path;
        error = "the LV2 bundle " + path.getFullPathName() + " is not Marvoli (its manifest does not name " + uri + ")";
        return {};
    }

    juce::Array<juce::File> found;
    for (const auto& child : path.findChildFiles (juce::File::findDirectories, false))
        if (declares (child, uri))
            found.add (child);

    if (found.size() == 1)
        return found.getFirst();
    error = found.isEmpty() ? "no Marvoli LV2 bundle in " + path.getFullPathName()
                            : "more than one Marvoli LV2 bundle in " + path.getFullPathName() + ": name one";
    return {};
}

juce::Array<juce::File> SingleBundleLv2::otherBundlesDeclaring (const juce::File& bundle, const juce::String& uri)
{
    juce::Array<juce::File> others;
    for (const auto& folder : searchedFolders())
    {
        if (! folder.isDirectory())
            continue;
        for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
        {
            if (sameFile (child, bundle) || ! declares (child, uri))
                continue;
            bool seen = false;
            for (const auto& other : others)
                seen = seen || sameFile (other, child);
            if (! seen)
                others.add (child);
        }
    }
    return others;
}

SingleBundleLv2::SingleBundleLv2 (const juce::File& bundle)
    : namedBundle (canonicalFile (bundle))
{
    std::random_device random;
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("marvoli-lv2-" + juce::String ((int) ::getpid()) + "-"
                              + juce::String::toHexString ((juce::int64) random() << 32 | random()));
    lv2Folder = root.getChildFile (".lv2");
    emptyFolder = root.getChildFile ("empty");
    link = lv2Folder.getChildFile ("Marvoli.lv2");

    if (::mkdir (root.getFullPathName().toRawUTF8(), 0700) != 0
        || ::mkdir (lv2Folder.getFullPathName().toRawUTF8(), 0700) != 0
        || ::mkdir (emptyFolder.getFullPathName().toRawUTF8(), 0700) != 0
        || ::symlink (namedBundle.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
    {
        root.deleteRecursively (false);
        throw std::runtime_error ("cannot make a private LV2 folder in "
                                  + root.getParentDirectory().getFullPathName().toStdString());
    }
}

SingleBundleLv2::~SingleBundleLv2()
{
    ::unlink (link.getFullPathName().toRawUTF8());
    ::rmdir (lv2Folder.getFullPathName().toRawUTF8());
    ::rmdir (emptyFolder.getFullPathName().toRawUTF8());
    ::rmdir (root.getFullPathName().toRawUTF8());
}

std::unique_ptr<juce::LV2PluginFormat> SingleBundleLv2::createFormat() const
{
    std::unique_ptr<juce::LV2PluginFormat> format;
    {
        // The world reads its folders in the format's constructor, "~" taken from HOME then. The
        // framework copies the LV2 standard's own bundles into a temporary folder of its own
        // there too: made inside the private folder, it goes with it, even after a SIGKILL.
        const ScopedFolderVariable home ("HOME", root), temporary ("TMPDIR", root);
        format = std::make_unique<juce::LV2PluginFormat>();
    }
    // The constructor reads the framework's own copies of the LV2 standard's bundles only after its folders,
    // so the plug-in classes (what makes an instrument an instrument) are known only once the
    // world reads folders again: an empty one, so that no bundle is read twice.
    format->searchPathsForPlugins (juce::FileSearchPath (emptyFolder.getFullPathName()), false, false);
    return format;
}

bool SingleBundleLv2::binaryLoadedFromBundle() const
{
    // Compared by device and inode, as the process's memory map lists them: the dynamic loader
    // hands out a library already loaded under another name (a link since removed, say) when it
    // is the same file.
    std::set<std::pair<juce::uint64, juce::uint64>> bundleFiles;
    for (const auto& file : namedBundle.findChildFiles (juce::File::findFiles, true, "*.so"))
    {
        struct stat info;
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            bundleFiles.insert ({ (juce::uint64) info.st_dev, (juce::uint64) info.st_ino });
    }

    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    for (const auto& line : lines)
    {
        // address perms offset major:minor inode path
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        if (fields.size() < 6)
            continue;
        const auto device = fields[3];
        const auto major = (unsigned) device.upToFirstOccurrenceOf (":", false, false).getHexValue32();
        const auto minor = (unsigned) device.fromFirstOccurrenceOf (":", false, false).getHexValue32();
        const auto inode = (juce::uint64) fields[4].getLargeIntValue();
        if (inode != 0 && bundleFiles.count ({ (juce::uint64) makedev (major, minor), inode }) > 0)
            return true;
    }
    return false;
}

juce::StringArray SingleBundleLv2::temporaryPaths() const
{
    return { root.getFullPathName(), emptyFolder.getFullPathName(), lv2Folder.getFullPathName(),
             link.getFullPathName() };
}
} // namespace marvoli
