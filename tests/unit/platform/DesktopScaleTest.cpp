/*
 * Writes XSETTINGS property bytes in little- and big-endian order and checks that
 * `DesktopScale::parseXSettings` reads the window scaling factor and the Xft DPI from them. The
 * same bytes cut at every shorter size must still parse, giving each value either as written or 0.
 * `dpiFromResources` must find `Xft.dpi` among several resource lines and give 0 when it is
 * absent, empty or not a number.
 */
#include "platform/DesktopScale.h"

#include <gtest/gtest.h>

using namespace marvoli;

namespace
{
/** An XSETTINGS property as a settings daemon writes it, in either byte order. */
class XSettingsWriter
{
public:
    explicit XSettingsWriter (bool bigEndian)
        : big (bigEndian)
    {
    }

    // Type 0: the header, then the value as one 32-bit word.
    XSettingsWriter& integer (const juce::String& name, int value)
    {
        header (0, name);
        u32 ((juce::uint32) value);
        ++count;
        return *this;
    }

    // Type 1: the header, a 32-bit byte length, then the UTF-8 text padded to four bytes.
    XSettingsWriter& string (const juce::String& name, const juce::String& value)
    {
        header (1, name);
        u32 ((juce::uint32) value.getNumBytesAsUTF8());
        padded (value);
        ++count;
        return *this;
    }

    // Type 2 carries two 32-bit words of value that a reader has to step over to reach the
    // settings that follow.
    XSettingsWriter& colour (const juce::String& name)
    {
        header (2, name);
        u32 (0xffff0000);
        u32 (0x0000ffff);
        ++count;
        return *this;
    }

    // Layout: a byte-order byte (1 for big-endian), three zero bytes, a serial word, the setting
    // count, then the settings in the order they were added.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream out;
        out.writeByte (big ? 1 : 0);
        out.writeByte (0);
        out.writeByte (0);
        out.writeByte (0);
        const auto serial = word (7), n = word ((juce::uint32) count);
        out.write (&serial, 4);
        out.write (&n, 4);
        out.write (body.getData(), body.getDataSize());
        return out.getMemoryBlock();
    }

private:
    // Swapping on whichever host order differs from the chosen one makes the bytes the same on any
    // machine.
    juce::uint32 word (juce::uint32 v) const
    {
        return big ? juce::ByteOrder::swapIfLittleEndian (v) : juce::ByteOrder::swapIfBigEndian (v);
    }

    void u32 (juce::uint32 v)
    {
        const auto w = word (v);
        body.write (&w, 4);
    }

    // Type byte, a zero byte, a 16-bit name length in the chosen order, the padded name, then a
    // serial word.
    void header (juce::uint8 type, const juce::String& name)
    {
        body.writeByte ((char) type);
        body.writeByte (0);
        const auto length = (juce::uint16) name.getNumBytesAsUTF8();
        const juce::uint16 l =
            big ? juce::ByteOrder::swapIfLittleEndian (length) : juce::ByteOrder::swapIfBigEndian (length);
        body.write (&l, 2);
        padded (name);
        u32 (3); // last change serial
    }

    // For example, the 7-byte "Xft/DPI" gets one zero byte, making 8.
    void padded (const juce::String& text)
    {
        body.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        for (auto n = text.getNumBytesAsUTF8(); n % 4 != 0; ++n)
            body.writeByte (0);
    }

    bool big;
    int count = 0;
    juce::MemoryOutputStream body;
};
} // namespace

TEST (DesktopScale, ReadsTheWindowScaleAndTheDpiFromXSettingsInEitherByteOrder)
{
    for (const bool big : { false, true })
    {
        SCOPED_TRACE (big ? "big-endian" : "little-endian");
        XSettingsWriter writer (big);
        // The DPI is written as 144 × 1024 and must read back as 144.0.
        writer.string ("Net/ThemeName", "Adwaita")
            .colour ("Gtk/Colour")
            .integer ("Gdk/WindowScalingFactor", 2)
            .string ("Gtk/FontName", "Sans 10")
            .integer ("Xft/DPI", 144 * 1024);
        const auto bytes = writer.bytes();

        const auto scale = DesktopScale::parseXSettings (bytes.getData(), bytes.getSize());
        EXPECT_EQ (scale.windowScalingFactor, 2);
        EXPECT_DOUBLE_EQ (scale.xftDpi, 144.0);

        // Cut anywhere, the property gives what came before the cut and reads nothing beyond it.
        for (size_t size = 0; size < bytes.getSize(); ++size)
        {
            // A cut inside a setting may lose that setting but must never yield a different value.
            const auto cut = DesktopScale::parseXSettings (bytes.getData(), size);
            EXPECT_TRUE (cut.windowScalingFactor == 0 || cut.windowScalingFactor == 2) << size;
            EXPECT_TRUE (cut.xftDpi == 0.0 || cut.xftDpi == 144.0) << size;
        }
    }
}

TEST (DesktopScale, FindsXftDpiAmongTheXResources)
{
    const std::pair<const char*, double> cases[] {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0 },
        { "Xcursor.size:\t24\n", 0.0 },
        { "", 0.0 },
        { "Xft.dpi:\tlots\n", 0.0 },
    };

    for (const auto& [resources, dpi] : cases)
        EXPECT_DOUBLE_EQ (DesktopScale::dpiFromResources (resources), dpi) << resources;
}
