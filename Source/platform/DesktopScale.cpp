/*
 * Works out the desktop's scale from the settings that X desktops use instead of monitor outputs.
 * Two pure parsers read an XSETTINGS property's bytes and an X resource string. On Linux and BSD,
 * libX11 is loaded at run time and a display is opened, and both sources are read from it along
 * with the GDK_SCALE variable. fromDesktop keeps the largest candidate, so any one source can only
 * raise the scale above 1.
 */
#include "DesktopScale.h"

#include <cmath>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace marvoli::DesktopScale
{
namespace
{
// Walks a byte buffer at a cursor, reading integers in the byte order the property declares; u32
// and u16 do not check bounds, so has() must come before each read.
struct Reader
{
    const juce::uint8* data;
    size_t size;
    size_t at = 0;
    bool bigEndian = false;

    // Written as at <= size - n rather than at + n <= size, so a large n cannot wrap around; n >
    // size fails first.
    bool has (size_t n) const noexcept { return n <= size && at <= size - n; }
    void skip (size_t n) noexcept { at += n; }

    juce::uint32 u32() noexcept
    {
        const auto* p = data + at;
        at += 4;
        return bigEndian ? juce::ByteOrder::bigEndianInt (p) : juce::ByteOrder::littleEndianInt (p);
    }

    juce::uint16 u16() noexcept
    {
        const auto* p = data + at;
        at += 2;
        return bigEndian ? juce::ByteOrder::bigEndianShort (p) : juce::ByteOrder::littleEndianShort (p);
    }
};

constexpr size_t padded (size_t n) noexcept
{
    // Rounds up to a multiple of four, as XSETTINGS pads names and strings: 5 gives 8, and 8 stays
    // 8.
    return (n + 3) & ~(size_t) 3;
}
} // namespace

XSettingsScale parseXSettings (const void* bytes, size_t size)
{
    XSettingsScale result;
    Reader in { static_cast<const juce::uint8*> (bytes), size };
    if (! in.has (12))
        return result;

    // The header is a byte-order byte, three pad bytes, a serial and a setting count: the 12 bytes
    // checked above.
    in.bigEndian = in.data[0] != 0; // MSBFirst
    in.skip (4);
    in.u32(); // serial
    const auto count = in.u32();

    for (juce::uint32 i = 0; i < count; ++i)
    {
        if (! in.has (4))
            break;
        // Each setting starts with a type byte and one pad byte, then the name length; the check
        // below covers the padded name and the serial after it.
        const auto type = in.data[in.at];
        in.skip (2);
        const size_t nameLength = in.u16();
        if (! in.has (padded (nameLength) + 4))
            break;
        const juce::String name (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (in.data + in.at)), nameLength);
        in.skip (padded (nameLength));
        in.u32(); // last change serial

        if (type == 0) // integer
        {
            if (! in.has (4))
                break;
            // Xft/DPI is stored in 1024ths of a dot per inch: 98304 gives 96.0; zero or negative
            // values count as absent.
            const auto value = (juce::int32) in.u32();
            if (name == "Gdk/WindowScalingFactor")
                result.windowScalingFactor = value;
            else if (name == "Xft/DPI" && value > 0)
                result.xftDpi = value / 1024.0;
        }
        else if (type == 1) // string
        {
            if (! in.has (4))
                break;
            // Strings and colours are skipped only to reach the next setting; an unknown type
            // stops the walk, since its size cannot be known.
            const size_t length = in.u32();
            if (! in.has (padded (length)))
                break;
            in.skip (padded (length));
        }
        else if (type == 2) // colour
        {
            if (! in.has (8))
                break;
            in.skip (8);
        }
        else
        {
            break;
        }
    }

    return result;
}

double dpiFromResources (const juce::String& resources)
{
    // The first line that starts with Xft.dpi: after trimming decides; a negative or unparseable
    // value gives 0.
    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("Xft.dpi:"))
            return juce::jmax (0.0, trimmed.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue());
    }
    return 0.0;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
// libX11 is opened as the framework opens it, so that nothing here links against it.
struct X11
{
    using Display = void;
    using Atom = unsigned long;
    using Window = unsigned long;

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    char* (*resourceManagerString) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, int) = nullptr;
    Window (*getSelectionOwner) (Display*, Atom) = nullptr;
    int (*defaultScreen) (Display*) = nullptr;
    int (*getWindowProperty) (Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                              unsigned long*, unsigned char**) = nullptr;
    int (*free) (void*) = nullptr;
    void* library = nullptr;

    X11()
    {
        // Symbols are looked up by name; if the library or any symbol is missing, usable() is
        // false and only GDK_SCALE counts.
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (library, "XCloseDisplay"));
        resourceManagerString =
            reinterpret_cast<decltype (resourceManagerString)> (dlsym (library, "XResourceManagerString"));
        internAtom = reinterpret_cast<decltype (internAtom)> (dlsym (library, "XInternAtom"));
        getSelectionOwner = reinterpret_cast<decltype (getSelectionOwner)> (dlsym (library, "XGetSelectionOwner"));
        defaultScreen = reinterpret_cast<decltype (defaultScreen)> (dlsym (library, "XDefaultScreen"));
        getWindowProperty = reinterpret_cast<decltype (getWindowProperty)> (dlsym (library, "XGetWindowProperty"));
        free = reinterpret_cast<decltype (free)> (dlsym (library, "XFree"));
    }

    ~X11()
    {
        if (library != nullptr)
            dlclose (library);
    }

    bool usable() const noexcept
    {
        return openDisplay && closeDisplay && resourceManagerString && internAtom && getSelectionOwner && defaultScreen
               && getWindowProperty && free;
    }
};

XSettingsScale readXSettings (X11& x, X11::Display* display)
{
    // The settings manager owns a selection named for the default screen, such as _XSETTINGS_S0,
    // and the settings live in a property on the owning window.
    const auto selection = "_XSETTINGS_S" + juce::String (x.defaultScreen (display));
    const auto owner = x.getSelectionOwner (display, x.internAtom (display, selection.toRawUTF8(), 0));
    if (owner == 0)
        return {};

    const auto property = x.internAtom (display, "_XSETTINGS_SETTINGS", 0);
    X11::Atom actualType = 0;
    int actualFormat = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    constexpr long anyPropertyType = 0;

    // A non-zero status is a failure; any property type is accepted, and only 8-bit data is
    // parsed, where items counts bytes.
    if (x.getWindowProperty (display, owner, property, 0, 65536, 0, anyPropertyType, &actualType, &actualFormat, &items,
                             &remaining, &data)
            != 0
        || data == nullptr)
        return {};

    const auto result = actualFormat == 8 ? parseXSettings (data, items) : XSettingsScale {};
    x.free (data);
    return result;
}
} // namespace

double fromDesktop()
{
    double scale = 1.0;
    // Keeps a candidate only when it is finite and above the best so far, which starts at 1, so
    // absent sources (0) change nothing.
    const auto consider = [&scale] (double candidate)
    {
        if (std::isfinite (candidate) && candidate > scale)
            scale = candidate;
    };

    consider (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}).getIntValue());

    X11 x;
    if (x.usable())
    {
        if (auto* display = x.openDisplay (nullptr))
        {
            if (const auto* resources = x.resourceManagerString (display))
                consider (dpiFromResources (juce::String::fromUTF8 (resources)) / 96.0);

            const auto settings = readXSettings (x, display);
            consider (settings.windowScalingFactor);
            consider (settings.xftDpi / 96.0);
            x.closeDisplay (display);
        }
    }

    // With GDK_SCALE=2 and an Xft.dpi of 144, the result is max(2, 144 / 96 = 1.5) = 2; anything
    // above 4 is cut to 4.
    return juce::jlimit (1.0, 4.0, scale);
}
#else
double fromDesktop()
{
    return 1.0;
}
#endif
} // namespace marvoli::DesktopScale
