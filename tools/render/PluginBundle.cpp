/*
 * Finds the plug-in bundle a render will load and checks it before anything of it is mapped into
 * memory. find takes the given path or a default, resolves links, and for VST3 refuses a bundle
 * whose binary for this machine resolves to a place outside it; for LV2 it leaves the search to
 * SingleBundleLv2::findBundle. It then gathers every regular file inside the bundle and runs each
 * through elfDamage, which compares the bytes an ELF file's headers describe with the file's real
 * size. For LV2 it also scans every .ttl file with namedFilesOutside. Each failure throws
 * RenderError with pluginFailed.
 */
#include "PluginBundle.h"

#include "CanonicalFile.h"
#include "RenderError.h"
#include "SingleBundleLv2.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace marvoli::render
{
namespace
{
[[noreturn]] void pluginError (const juce::String& message)
{
    throw RenderError (ExitCode::pluginFailed, message.toStdString());
}

bool isWithin (const juce::File& file, const juce::File& root)
{
    return file == root || file.isAChildOf (root);
}

// Returns the first candidate that exists, or else the first one, so a "not found" message names
// the preferred place; the list must hold at least one file.
juce::File firstExisting (std::initializer_list<juce::File> candidates)
{
    for (const auto& f : candidates)
        if (f.exists())
            return f;
    return *candidates.begin();
}

juce::File defaultVst3Bundle()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Two folders above the built binary's folder, which in the Contents/<arch>-linux layout that
    // vst3Binary reads is the .vst3 bundle itself.
    return firstExisting ({ juce::File (MARVOLI_BUILT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory(),
                            home.getChildFile (".vst3/Marvoli.vst3") });
}

juce::File defaultLv2Location()
{
    const auto built = juce::String (MARVOLI_BUILT_LV2_BUNDLE);
    // The built bundle is used only when its path was compiled in and still names a folder;
    // otherwise ~/.lv2 is handed to findBundle to search.
    return built.isNotEmpty() && juce::File (built).isDirectory()
               ? juce::File (built)
               : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
}

/** The shared object the framework's VST3 host loads from a bundle folder. */
juce::File vst3Binary (const juce::File& bundle)
{
    struct utsname machine;
    // On an x86_64 machine the binary of Marvoli.vst3 is Contents/x86_64-linux/Marvoli.so; if
    // uname fails the folder becomes "-linux", which will not exist.
    const juce::String arch = ::uname (&machine) == 0 ? machine.machine : "";
    return bundle.getChildFile ("Contents")
        .getChildFile (arch + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

//==============================================================================
bool readAt (int fd, juce::uint64 offset, void* into, size_t bytes)
{
    // pread leaves the file position alone, and a short read counts as a failure, so a table that
    // runs past the end of the file reads as false.
    return ::pread (fd, into, bytes, (off_t) offset) == (ssize_t) bytes;
}

/** The end of a range of the file, saturated: a garbage header must not wrap round. */
juce::uint64 endOf (juce::uint64 offset, juce::uint64 bytes)
{
    // With offset UINT64_MAX - 10 and bytes 20 the result is UINT64_MAX rather than 9, which is
    // larger than any real file and so is reported as damage.
    return bytes > UINT64_MAX - offset ? UINT64_MAX : offset + bytes;
}

/** The bytes an ELF file's headers describe: the header tables themselves, every segment's and
    every section's contents. Nothing when the tables cannot even be read. */
template <typename Header, typename Segment, typename Section>
std::optional<juce::uint64> describedBytes (int fd)
{
    Header header;
    if (! readAt (fd, 0, &header, sizeof (header)))
        return std::nullopt;

    juce::uint64 end = sizeof (header);
    if (header.e_phnum > 0)
    {
        // The count and the entry size are 16-bit fields, and their product can reach about 4.3e9,
        // so it is widened before they are multiplied.
        end = std::max (end, endOf (header.e_phoff, (juce::uint64) header.e_phnum * header.e_phentsize));
        // When entries are smaller than the struct, reading one would overlap the next, so only
        // the table's extent counts.
        for (juce::uint64 i = 0; i < header.e_phnum && header.e_phentsize >= sizeof (Segment); ++i)
        {
            Segment segment;
            // end already covers the whole table, so a table that runs past the file still yields
            // a size larger than the file.
            if (! readAt (fd, header.e_phoff + i * header.e_phentsize, &segment, sizeof (segment)))
                return end;
            end = std::max (end, endOf (segment.p_offset, segment.p_filesz));
        }
    }
    // An offset of 0 means the file has no section table.
    if (header.e_shoff != 0 && header.e_shnum > 0)
    {
        end = std::max (end, endOf (header.e_shoff, (juce::uint64) header.e_shnum * header.e_shentsize));
        for (juce::uint64 i = 0; i < header.e_shnum && header.e_shentsize >= sizeof (Section); ++i)
        {
            Section section;
            if (! readAt (fd, header.e_shoff + i * header.e_shentsize, &section, sizeof (section)))
                return end;
            // SHT_NOBITS sections, such as .bss, take no bytes in the file, so their size must not
            // count.
            if (section.sh_type != SHT_NOBITS)
                end = std::max (end, endOf (section.sh_offset, section.sh_size));
        }
    }
    return end;
}

/** Why loading this file would fault, or nothing when its headers fit it (or it is no ELF file,
    which the loader refuses by itself without mapping it). */
std::optional<juce::String> elfDamage (const juce::File& file)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; a file that cannot be opened is not judged
    // here.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    unsigned char ident[EI_NIDENT] = {};
    std::optional<juce::uint64> described;
    const bool isElf = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && readAt (fd, 0, ident, sizeof (ident))
                       && std::memcmp (ident, ELFMAG, SELFMAG) == 0;
    if (isElf)
        described = ident[EI_CLASS] == ELFCLASS64 ? describedBytes<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr> (fd)
                                                  : describedBytes<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr> (fd);
    ::close (fd);

    if (! isElf)
        return std::nullopt;
    const auto size = (juce::uint64) info.st_size;
    if (! described)
        return "its ELF header is cut short (" + juce::String ((juce::int64) size) + " bytes)";
    // For example, headers that describe 2,000,000 bytes in a file of 1,500,000 give this message;
    // the min keeps a saturated end positive once it is converted to a signed number.
    if (*described > size)
        return "its headers describe " + juce::String ((juce::int64) std::min<juce::uint64> (*described, INT64_MAX))
               + " bytes but it holds " + juce::String ((juce::int64) size) + " (a copy cut short?)";
    return std::nullopt;
}

//==============================================================================
juce::String percentDecoded (const juce::String& text)
{
    // removeEscapeChars turns '+' into a space, so a literal '+' in a file name is escaped first
    // to survive decoding.
    return juce::URL::removeEscapeChars (text.replace ("+", "%2B"));
}

/** The files a Turtle document names that lie outside root. Every IRI in it that names a file
    counts: a relative one (resolved against the document's folder, as a reader resolves it), an
    absolute path or a file: IRI. An @base or @prefix naming a folder outside is caught as itself. */
juce::StringArray namedFilesOutside (const juce::String& turtle, const juce::File& folder, const juce::File& root)
{
    // Captures the contents of every <...> IRI reference in the text, wherever it stands.
    static const std::regex iri ("<([^<>\"{}|^`\\\\\\s]*)>");
    static const std::regex scheme ("^[A-Za-z][A-Za-z0-9+.-]*:");
    juce::StringArray outside;
    const auto text = turtle.toStdString();
    for (auto it = std::sregex_iterator (text.begin(), text.end(), iri); it != std::sregex_iterator(); ++it)
    {
        auto reference = juce::String::fromUTF8 ((*it)[1].str().c_str());
        // The fragment and the query are dropped, so "<#self>" leaves an empty reference, which is
        // skipped below.
        reference = reference.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
        if (reference.startsWithIgnoreCase ("file:"))
        {
            reference = reference.substring (5);
            if (reference.startsWith ("//"))
                reference = reference.substring (2).fromFirstOccurrenceOf ("/", true, false);
        }
        else if (std::regex_search (reference.toStdString(), scheme))
            continue; // a name (http:, urn:, mailto:), not a file
        reference = percentDecoded (reference);
        if (reference.isEmpty())
            continue; // the document itself

        // canonicalFile resolves ".." and links, so "../other/x.so" or a link that leads out lands
        // outside root and is caught.
        const auto named =
            canonicalFile (reference.startsWith ("/") ? juce::File (reference) : folder.getChildFile (reference));
        if (! isWithin (named, root))
            outside.addIfNotAlreadyThere (named.getFullPathName());
    }
    return outside;
}
} // namespace

PluginBundle PluginBundle::find (HostFormat format, const juce::String& path)
{
    PluginBundle found;
    if (format == HostFormat::vst3)
    {
        // An empty path falls back to the built bundle or the installed one.
        const auto named = path.isNotEmpty() ? juce::File (path) : defaultVst3Bundle();
        if (! named.exists())
            pluginError ("plug-in bundle not found: " + named.getFullPathName());
        // The location is resolved first, so the binary check below compares resolved paths.
        found.location = canonicalFile (named);
        if (found.location.isDirectory())
        {
            // A missing binary is not reported here; only an existing one that resolves outside
            // the bundle is refused.
            const auto binary = canonicalFile (vst3Binary (found.location));
            if (binary.exists() && ! isWithin (binary, found.location))
                pluginError ("the bundle " + found.location.getFullPathName() + " leads to a binary outside itself ("
                             + binary.getFullPathName() + ")");
        }
    }
    else
    {
        juce::String error;
        // findBundle returns an empty File and fills error when it finds no single matching
        // bundle.
        const auto bundle = SingleBundleLv2::findBundle (path.isNotEmpty() ? juce::File (path) : defaultLv2Location(),
                                                         MARVOLI_LV2_URI, error);
        if (bundle == juce::File())
            pluginError (error);
        found.location = canonicalFile (bundle);
    }

    // A bundle folder is walked recursively and follows links while avoiding cycles; a bundle that
    // is a single file is its own only file.
    if (found.location.isDirectory())
    {
        for (const auto& entry :
             found.location.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        {
            // Only regular files are read: a pipe named like a Turtle file would block.
            struct stat info;
            if (::stat (entry.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                found.files.addIfNotAlreadyThere (canonicalFile (entry));
        }
    }
    else
        found.files.add (found.location);

    for (const auto& file : found.files)
    {
        // Every file is checked, whatever its name; files that are not ELF pass untouched.
        if (const auto damage = elfDamage (file))
            pluginError ("the plug-in binary " + file.getFullPathName() + " is damaged: " + *damage);
        if (format == HostFormat::lv2 && file.hasFileExtension ("ttl"))
        {
            const auto outside = namedFilesOutside (file.loadFileAsString(), file.getParentDirectory(), found.location);
            if (! outside.isEmpty())
                pluginError ("the LV2 bundle " + found.location.getFullPathName() + " names a file outside itself in "
                             + file.getFileName() + " (" + outside.joinIntoString (", ")
                             + "); only its own binary is loaded");
        }
    }
    return found;
}
} // namespace marvoli::render
