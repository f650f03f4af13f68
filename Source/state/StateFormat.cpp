#include "StateFormat.h"

#include "Base64Codec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if JUCE_LINUX
#include <sys/mman.h>
#endif

namespace marvoli::StateFormat
{
namespace
{
constexpr uint32_t magic = 0x21324356; // "VC2!" read as a little-endian integer
constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

//==============================================================================
// Writing

// Characters the framework's XML writer copies unchanged inside attribute values.
struct LegalCharacters
{
    std::array<bool, 256> legal {};

    LegalCharacters()
    {
        for (int c = 'a'; c <= 'z'; ++c)
            legal[(size_t) c] = true;
        for (int c = 'A'; c <= 'Z'; ++c)
            legal[(size_t) c] = true;
        for (int c = '0'; c <= '9'; ++c)
            legal[(size_t) c] = true;
        for (auto c : std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
            legal[(unsigned char) c] = true;
    }
};

const std::array<bool, 256>& legalCharacters()
{
    static const LegalCharacters table;
    return table.legal;
}

#if defined(__SSE2__)
/** Mask of the bytes in [lo, lo + count) among 16 bytes (unsigned range test with signed compares). */
inline __m128i inRange (__m128i bytes, char lo, int count) noexcept
{
    const auto shifted = _mm_xor_si128 (_mm_sub_epi8 (bytes, _mm_set1_epi8 (lo)), _mm_set1_epi8 ((char) 0x80));
    return _mm_cmplt_epi8 (shifted, _mm_set1_epi8 ((char) (count - 128)));
}

inline bool allBase64Characters (__m128i v) noexcept
{
    auto ok = _mm_or_si128 (inRange (v, 'A', 26), inRange (v, 'a', 26));
    ok = _mm_or_si128 (ok, inRange (v, '0', 10));
    ok = _mm_or_si128 (ok, _mm_cmpeq_epi8 (v, _mm_set1_epi8 ('+')));
    ok = _mm_or_si128 (ok, _mm_cmpeq_epi8 (v, _mm_set1_epi8 ('/')));
    ok = _mm_or_si128 (ok, _mm_cmpeq_epi8 (v, _mm_set1_epi8 ('=')));
    return _mm_movemask_epi8 (ok) == 0xffff;
}

/** Copies the leading run of Base64 characters (letters, digits, '+', '/', '='), which need no
    escaping, 16 bytes at a time; returns the number of bytes copied. */
inline size_t copyBase64Run (const char* p, const char* end, char* out) noexcept
{
    const auto* start = p;
    while (end - p >= 16)
    {
        const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
        if (! allBase64Characters (v))
            break;
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), v);
        p += 16;
        out += 16;
    }
    return (size_t) (p - start);
}
#else
inline size_t copyBase64Run (const char*, const char*, char*) noexcept
{
    return 0;
}
#endif

/** A growing byte sink over a MemoryBlock. */
class BlockWriter
{
public:
    BlockWriter (juce::MemoryBlock& b, size_t expectedSize)
        : block (b)
    {
        block.setSize (juce::jmax ((size_t) 64, expectedSize), false);
        adviseLargePages();
    }

    char* reserve (size_t n)
    {
        if (used + n > block.getSize())
        {
            block.setSize (juce::jmax (block.getSize() * 2, used + n), false);
            adviseLargePages();
        }
        return static_cast<char*> (block.getData()) + used;
    }

    void commit (size_t n) noexcept { used += n; }

    void append (const char* text, size_t n)
    {
        std::memcpy (reserve (n), text, n);
        commit (n);
    }

    void append (std::string_view text) { append (text.data(), text.size()); }
    void append (char c) { append (&c, 1); }

    void appendString (const juce::String& text) { append (text.toRawUTF8(), std::strlen (text.toRawUTF8())); }

    void appendNumber (long long value)
    {
        char digits[24];
        auto result = std::to_chars (std::begin (digits), std::end (digits), value);
        append (digits, (size_t) (result.ptr - digits));
    }

    void appendEscaped (const juce::String& text)
    {
        const auto& legal = legalCharacters();
        auto* p = text.toRawUTF8();
        auto* end = p + std::strlen (p);

        while (p < end)
        {
            // Copy what needs no escaping, a chunk at a time, straight into the block.
            const auto chunk = juce::jmin ((size_t) (end - p), (size_t) 1 << 16);
            auto* chunkEnd = p + chunk;
            auto* out = reserve (chunk);
            auto copied = copyBase64Run (p, chunkEnd, out);
            p += copied;

            while (p < chunkEnd && legal[(unsigned char) *p])
                out[copied++] = *p++;

            commit (copied);

            if (p >= end || legal[(unsigned char) *p])
                continue;

            switch (*p)
            {
                case '&':
                    append ("&amp;");
                    ++p;
                    break;
                case '"':
                    append ("&quot;");
                    ++p;
                    break;
                case '>':
                    append ("&gt;");
                    ++p;
                    break;
                case '<':
                    append ("&lt;");
                    ++p;
                    break;
                default:
                {
                    // Everything else, line breaks and non-ASCII characters included, becomes a
                    // numeric reference to its code point.
                    juce::CharPointer_UTF8 character (p);
                    const auto codePoint = (int) (juce::uint32) character.getAndAdvance();
                    p = character.getAddress();
                    append ("&#");
                    appendNumber (codePoint);
                    append (';');
                    break;
                }
            }
        }
    }

    size_t size() const noexcept { return used; }
    void finish() { block.setSize (used, false); }

private:
    /** Asks for transparent huge pages: first touches of a block of a hundred megabytes or more
        otherwise cost as much as writing it. */
    void adviseLargePages() noexcept
    {
#if JUCE_LINUX
        constexpr uintptr_t hugePage = 2 * 1024 * 1024;
        if (block.getSize() < 4 * hugePage)
            return;
        const auto start = (reinterpret_cast<uintptr_t> (block.getData()) + hugePage - 1) & ~(hugePage - 1);
        const auto stop = (reinterpret_cast<uintptr_t> (block.getData()) + block.getSize()) & ~(hugePage - 1);
        if (stop > start)
            madvise (reinterpret_cast<void*> (start), stop - start, MADV_HUGEPAGE);
#endif
    }

    juce::MemoryBlock& block;
    size_t used = 0;
};

bool isPlainValue (const juce::var& value)
{
    return ! (value.isBinaryData() || value.isObject() || value.isArray() || value.isMethod());
}

/** True when the tree can be written directly: no binary, object or array properties (the
    framework writes those differently), no repeated property names, and a bounded depth.
    Adds the raw size of the text to expectedSize. */
bool canWriteDirectly (const juce::ValueTree& tree, int depth, size_t& expectedSize)
{
    if (depth > maxDepth)
        return false;

    const int numProperties = tree.getNumProperties();
    expectedSize += 64;

    for (int i = 0; i < numProperties; ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);

        if (! isPlainValue (value))
            return false;

        for (int j = 0; j < i; ++j)
            if (tree.getPropertyName (j) == name)
                return false;

        // A rough size is enough: the block grows by doubling, which moves no pages.
        expectedSize += 48;
        if (value.isString())
            expectedSize += (size_t) value.toString().getCharPointer().sizeInBytes();
    }

    for (const auto& child : tree)
        if (! canWriteDirectly (child, depth + 1, expectedSize))
            return false;

    return true;
}

void writeMadeAttribute (BlockWriter& out, const RootAttribute& attribute)
{
    out.append (' ');
    out.appendString (attribute.name.toString());
    out.append ("=\"");
    if (attribute.length > 0)
        attribute.writeText (out.reserve (attribute.length));
    out.commit (attribute.length);
    out.append ('"');
}

/** The attribute of that name, or null. */
const RootAttribute* findAttribute (const std::vector<RootAttribute>* attributes, const juce::Identifier& name)
{
    if (attributes != nullptr)
        for (const auto& attribute : *attributes)
            if (attribute.name == name)
                return &attribute;
    return nullptr;
}

void writeElement (BlockWriter& out, const juce::ValueTree& tree, const std::vector<RootAttribute>* rootAttributes,
                   const PropertyOverride& override)
{
    const auto type = tree.getType().toString();
    out.append ('<');
    out.appendString (type);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (const auto* attribute = findAttribute (rootAttributes, name))
        {
            writeMadeAttribute (out, *attribute);
            continue;
        }

        const auto& value = tree.getProperty (name);
        const auto replacement = override ? override (tree, name, value) : std::nullopt;

        out.append (' ');
        out.appendString (name.toString());
        out.append ("=\"");
        out.appendEscaped ((replacement ? *replacement : value).toString());
        out.append ('"');
    }

    if (rootAttributes != nullptr)
        for (const auto& attribute : *rootAttributes)
            if (attribute.appendWhenMissing && ! tree.hasProperty (attribute.name))
                writeMadeAttribute (out, attribute);

    if (tree.getNumChildren() == 0)
    {
        out.append ("/>");
        return;
    }

    out.append ('>');
    for (const auto& child : tree)
        writeElement (out, child, nullptr, override);
    out.append ("</");
    out.appendString (type);
    out.append ('>');
}

/** The same replacements on the framework's XML of the tree (element i of the XML is the tree's
    child i, attribute j its property j). */
void applyOverride (juce::XmlElement& xml, const juce::ValueTree& tree, const PropertyOverride& override)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i);
            auto replacement = override (tree, name, tree.getProperty (name)))
            xml.setAttribute (name, replacement->toString());

    int index = 0;
    for (auto* child : xml.getChildIterator())
        applyOverride (*child, tree.getChild (index++), override);
}

void patchLength (juce::MemoryBlock& dest)
{
    const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) (dest.getSize() - 9));
    std::memcpy (static_cast<char*> (dest.getData()) + 4, &length, 4);
}

//==============================================================================
// Reading

enum class Outcome
{
    parsed,
    useGeneralParser,
    refused
};

inline bool isWhitespace (unsigned char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

inline bool isNameCharacter (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// Bytes that end a plain run inside a quoted value.
struct ValueStops
{
    std::array<bool, 256> stop {};

    ValueStops()
    {
        stop[0] = stop[(size_t) '"'] = stop[(size_t) '\''] = stop[(size_t) '&'] = true;
        for (size_t c = 0x80; c < 256; ++c)
            stop[c] = true;
    }
};

const std::array<bool, 256>& valueStops()
{
    static const ValueStops table;
    return table.stop;
}

/** Length of the well-formed UTF-8 sequence at p (strict: no overlong forms, no surrogates,
    nothing above U+10FFFF), or 0. Such text passes through the framework's strings unchanged. */
size_t validUtf8Length (const unsigned char* p, const unsigned char* end) noexcept
{
    auto continuation = [&] (size_t i, unsigned char lo = 0x80, unsigned char hi = 0xbf)
    { return p + i < end && p[i] >= lo && p[i] <= hi; };

    const auto c = p[0];
    if (c >= 0xc2 && c <= 0xdf)
        return continuation (1) ? 2 : 0;
    if (c == 0xe0)
        return continuation (1, 0xa0) && continuation (2) ? 3 : 0;
    if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef)
        return continuation (1) && continuation (2) ? 3 : 0;
    if (c == 0xed)
        return continuation (1, 0x80, 0x9f) && continuation (2) ? 3 : 0;
    if (c == 0xf0)
        return continuation (1, 0x90) && continuation (2) && continuation (3) ? 4 : 0;
    if (c >= 0xf1 && c <= 0xf3)
        return continuation (1) && continuation (2) && continuation (3) ? 4 : 0;
    if (c == 0xf4)
        return continuation (1, 0x80, 0x8f) && continuation (2) && continuation (3) ? 4 : 0;
    return 0;
}

void appendUtf8 (std::string& s, uint32_t cp)
{
    if (cp < 0x80)
        s += (char) cp;
    else if (cp < 0x800)
    {
        s += (char) (0xc0 | (cp >> 6));
        s += (char) (0x80 | (cp & 0x3f));
    }
    else if (cp < 0x10000)
    {
        s += (char) (0xe0 | (cp >> 12));
        s += (char) (0x80 | ((cp >> 6) & 0x3f));
        s += (char) (0x80 | (cp & 0x3f));
    }
    else
    {
        s += (char) (0xf0 | (cp >> 18));
        s += (char) (0x80 | ((cp >> 12) & 0x3f));
        s += (char) (0x80 | ((cp >> 6) & 0x3f));
        s += (char) (0x80 | (cp & 0x3f));
    }
}

juce::String makeString (const char* text, size_t length)
{
    if (length == 0)
        return {};

    juce::String s;
    s.preallocateBytes (length + 1);
    auto* dest = const_cast<char*> (s.toRawUTF8()); // a fresh buffer owned by s alone
    std::memcpy (dest, text, length);
    dest[length] = 0;
    return s;
}

/** Reads the plain XML that this code (and the framework's single-line writer) produces:
    a declaration, elements, attributes in either quotes with the five named entities and
    decimal character references, and white space between elements. Anything else (comments,
    processing instructions, text, CDATA, other entities, malformed input) is left to the
    framework's parser, so that the two never disagree. */
class DirectReader
{
public:
    /** inPlaceName: the root's attribute whose text is left in place where it needs no
        unescaping, or null. */
    DirectReader (const char* text, size_t length, const juce::Identifier* nameLeftInPlace)
        : p (reinterpret_cast<const unsigned char*> (text)),
          end (p + length),
          inPlaceName (nameLeftInPlace)
    {
    }

    /** The text left in place, after a read that parsed. */
    const std::optional<std::string_view>& textInPlace() const noexcept { return inPlace; }

    Outcome read (juce::ValueTree& result)
    {
        skipWhitespace();

        if (startsWith ("<?xml"))
        {
            auto* close = find ("?>");
            if (close == nullptr)
                return Outcome::useGeneralParser;
            p = close + 2;
            skipWhitespace();
        }

        if (p >= end || *p != '<' || p + 1 >= end || p[1] == '!' || p[1] == '?')
            return Outcome::useGeneralParser;

        std::vector<juce::ValueTree> open;

        for (;;)
        {
            // At the '<' of a start tag.
            ++p;
            auto* nameStart = p;
            while (p < end && isNameCharacter (*p))
                ++p;

            if (p == nameStart)
                return Outcome::useGeneralParser;

            // An element below the deepest level allowed, a leaf too: the same limit as the
            // framework's parser is held to.
            if ((int) open.size() >= maxDepth)
                return Outcome::refused;

            juce::ValueTree element (makeIdentifier (nameStart, p));
            bool hasChildren = false;

            if (auto outcome = readAttributes (element, hasChildren, open.empty()); outcome != Outcome::parsed)
                return outcome;

            if (! open.empty())
                open.back().appendChild (element, nullptr);
            else
                result = element;

            if (hasChildren)
                open.push_back (element);

            // Close tags until the next start tag or the end of the root element.
            for (;;)
            {
                if (open.empty())
                    return Outcome::parsed; // whatever follows the root element is ignored

                skipWhitespace();

                if (p + 1 >= end || *p != '<')
                    return Outcome::useGeneralParser;

                if (p[1] == '!' || p[1] == '?')
                    return Outcome::useGeneralParser;

                if (p[1] != '/')
                    break;

                // Like the framework, a close tag ends the open element whatever name it carries.
                auto* close = static_cast<const unsigned char*> (std::memchr (p, '>', (size_t) (end - p)));
                if (close == nullptr)
                    return Outcome::useGeneralParser;

                p = close + 1;
                open.pop_back();
            }
        }
    }

private:
    Outcome readAttributes (juce::ValueTree& element, bool& hasChildren, bool isRoot)
    {
        for (;;)
        {
            skipWhitespace();

            if (p >= end)
                return Outcome::useGeneralParser;

            if (*p == '/' && p + 1 < end && p[1] == '>')
            {
                p += 2;
                return Outcome::parsed;
            }

            if (*p == '>')
            {
                ++p;
                hasChildren = true;
                return Outcome::parsed;
            }

            auto* nameStart = p;
            while (p < end && isNameCharacter (*p))
                ++p;

            if (p == nameStart)
                return Outcome::useGeneralParser;

            auto* nameEnd = p;
            skipWhitespace();
            if (p >= end || *p != '=')
                return Outcome::useGeneralParser;
            ++p;
            skipWhitespace();
            if (p >= end || (*p != '"' && *p != '\''))
                return Outcome::useGeneralParser;

            // "base64:" names become binary properties in the framework; leave those to it.
            if (nameEnd - nameStart >= 7 && std::memcmp (nameStart, "base64:", 7) == 0)
                return Outcome::useGeneralParser;

            const auto name = makeIdentifier (nameStart, nameEnd);
            if (element.hasProperty (name))
                return Outcome::useGeneralParser;

            const bool mayStayInPlace = isRoot && inPlaceName != nullptr && name == *inPlaceName;
            juce::String value;
            std::optional<std::string_view> text;
            if (! readQuotedValue (value, mayStayInPlace ? &text : nullptr))
                return Outcome::useGeneralParser;

            if (text)
            {
                // The property keeps its place among the others, without the text.
                inPlace = text;
                element.setProperty (name, juce::var(), nullptr);
                continue;
            }

            element.setProperty (name, std::move (value), nullptr);
        }
    }

    /** Reads a quoted value into value; or, where textInPlace is given and the value has no
        entities, only points textInPlace at its bytes. */
    bool readQuotedValue (juce::String& value, std::optional<std::string_view>* textInPlace)
    {
        const auto quote = *p++;
        const auto& stops = valueStops();
        auto* start = p;
        std::string decoded;
        bool usedEntities = false;

        for (;;)
        {
            skipPlainValueBytes();
            while (p < end && ! stops[*p])
                ++p;

            if (p >= end || *p == 0)
                return false;

            const auto c = *p;

            if (c == quote)
                break;

            if (c == '"' || c == '\'')
            {
                ++p;
                continue;
            }

            if (c >= 0x80)
            {
                const auto length = validUtf8Length (p, end);
                if (length == 0)
                    return false;
                p += length;
                continue;
            }

            // An entity: keep what came before it, then its character.
            if (! usedEntities)
            {
                decoded.reserve ((size_t) (p - start) + 64);
                usedEntities = true;
            }

            decoded.append (reinterpret_cast<const char*> (start), (size_t) (p - start));
            if (! readEntity (decoded))
                return false;
            start = p;
        }

        if (usedEntities)
        {
            decoded.append (reinterpret_cast<const char*> (start), (size_t) (p - start));
            value = makeString (decoded.data(), decoded.size());
        }
        else if (textInPlace != nullptr)
        {
            *textInPlace = std::string_view (reinterpret_cast<const char*> (start), (size_t) (p - start));
        }
        else
        {
            value = makeString (reinterpret_cast<const char*> (start), (size_t) (p - start));
        }

        ++p; // the closing quote
        return true;
    }

    bool readEntity (std::string& out)
    {
        static constexpr std::pair<std::string_view, char> named[] { { "&amp;", '&' },
                                                                     { "&quot;", '"' },
                                                                     { "&apos;", '\'' },
                                                                     { "&lt;", '<' },
                                                                     { "&gt;", '>' } };

        for (const auto& [text, character] : named)
        {
            if (startsWith (text))
            {
                out += character;
                p += text.size();
                return true;
            }
        }

        if (! startsWith ("&#"))
            return false;

        auto* q = p + 2;
        uint32_t codePoint = 0;
        int digits = 0;

        while (q < end && *q >= '0' && *q <= '9' && digits < 8)
        {
            codePoint = codePoint * 10 + (uint32_t) (*q - '0');
            ++q;
            ++digits;
        }

        if (digits == 0 || q >= end || *q != ';' || codePoint == 0 || codePoint > 0x10ffff
            || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        appendUtf8 (out, codePoint);
        p = q + 1;
        return true;
    }

    /** Skips 16 bytes at a time while none of them can end a plain run of a value. */
    void skipPlainValueBytes() noexcept
    {
#if defined(__SSE2__)
        const auto quote = _mm_set1_epi8 ('"');
        const auto apostrophe = _mm_set1_epi8 ('\'');
        const auto ampersand = _mm_set1_epi8 ('&');
        const auto zero = _mm_setzero_si128();

        while (end - p >= 16)
        {
            const auto v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
            auto stop = _mm_or_si128 (_mm_cmpeq_epi8 (v, quote), _mm_cmpeq_epi8 (v, apostrophe));
            stop = _mm_or_si128 (stop, _mm_cmpeq_epi8 (v, ampersand));
            stop = _mm_or_si128 (stop, _mm_cmpeq_epi8 (v, zero));
            if ((_mm_movemask_epi8 (stop) | _mm_movemask_epi8 (v)) != 0) // high bit: non-ASCII
                break;
            p += 16;
        }
#endif
    }

    static juce::Identifier makeIdentifier (const unsigned char* start, const unsigned char* stop)
    {
        return juce::Identifier (juce::String (reinterpret_cast<const char*> (start), (size_t) (stop - start)));
    }

    void skipWhitespace() noexcept
    {
        while (p < end && isWhitespace (*p))
            ++p;
    }

    bool startsWith (std::string_view text) const noexcept
    {
        return (size_t) (end - p) >= text.size() && std::memcmp (p, text.data(), text.size()) == 0;
    }

    const unsigned char* find (std::string_view text) const noexcept
    {
        auto* found = std::search (p, end, text.begin(), text.end());
        return found == end ? nullptr : found;
    }

    const unsigned char* p;
    const unsigned char* const end;
    const juce::Identifier* const inPlaceName;
    std::optional<std::string_view> inPlace;
};

bool isValidUtf8 (const juce::String& text) noexcept
{
    auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    auto* end = p + std::strlen (text.toRawUTF8());

    while (p < end)
    {
        if (*p < 0x80)
        {
            ++p;
            continue;
        }

        const auto length = validUtf8Length (p, end);
        if (length == 0)
            return false;
        p += length;
    }

    return true;
}

/** The framework's parser keeps some malformed text (overlong sequences, surrogates, code points
    beyond U+10FFFF made by character references) as bytes that its writer then saves as other
    characters, so such a state would not save back to the same bytes after a restore. Every such
    character becomes U+FFFD; well-formed text is left alone. */
void replaceMalformedText (juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);

        if (! value.isString() || isValidUtf8 (value.toString()))
            continue;

        juce::String cleaned;
        for (auto c = value.toString().getCharPointer(); ! c.isEmpty();)
        {
            const auto codePoint = (uint32_t) c.getAndAdvance();
            const bool valid =
                codePoint != 0 && codePoint <= 0x10ffff && ! (codePoint >= 0xd800 && codePoint <= 0xdfff);
            cleaned += (juce::juce_wchar) (valid ? codePoint : 0xfffd);
        }

        // juce::String compares decoded characters, to which the malformed and the cleaned text
        // may look equal; passing through another value makes the change take effect in place.
        tree.setProperty (name, {}, nullptr);
        tree.setProperty (name, cleaned, nullptr);
    }

    for (auto child : tree)
        replaceMalformedText (child);
}

/** The framework's parser keeps repeated attributes, which a tree then holds twice while its writer
    saves them once (in the first place, with the last value). Merging them the same way at once
    keeps the restored tree equal to what it saves. */
void mergeRepeatedAttributes (juce::XmlElement& xml)
{
    const int count = xml.getNumAttributes();
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.addIfNotAlreadyThere (xml.getAttributeName (i));

    if (names.size() < count)
    {
        juce::StringArray values;
        for (const auto& name : names)
            values.add (xml.getStringAttribute (name)); // the first; replaced below by the last

        for (int i = 0; i < count; ++i)
            values.set (names.indexOf (xml.getAttributeName (i)), xml.getAttributeValue (i));

        xml.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            xml.setAttribute (names[i], values[i]);
    }

    for (auto* child : xml.getChildIterator())
        mergeRepeatedAttributes (*child);
}

int depthOf (const juce::XmlElement& xml)
{
    int deepest = 0;
    for (auto* child : xml.getChildIterator())
        deepest = juce::jmax (deepest, depthOf (*child));
    return deepest + 1;
}

std::optional<ReadResult> readWithGeneralParser (const char* text, size_t length, const juce::Identifier& attributeName)
{
    if ((size_t) std::count (text, text + length, '<') > maxTagsForGeneralParser)
        return std::nullopt;

    // A processing instruction followed by text inside an element sends the framework's parser
    // into an endless loop; no state has one besides the leading declaration, so such text is
    // refused.
    {
        const std::string_view view (text, ::strnlen (text, length));
        const auto first = view.find_first_not_of (" \t\n\r\v\f");
        const auto declarationEnd =
            view.compare (first == std::string_view::npos ? view.size() : first, 5, "<?xml") == 0
                ? view.find ("?>", first)
                : first;
        if (declarationEnd != std::string_view::npos && view.find ("<?", declarationEnd) != std::string_view::npos)
            return std::nullopt;
    }

    // The framework's parser trusts its text to be well-formed UTF-8: a stray lead byte makes it
    // step over the terminator and run on (endlessly, or past the buffer). So it gets a copy in
    // which every malformed sequence is U+FFFD, ending like juce::String::fromUTF8 at the first
    // zero byte, with zero bytes behind it for the few characters it reads ahead.
    constexpr size_t zeroPadding = 64;
    const auto textLength = ::strnlen (text, length);
    std::string cleaned;
    cleaned.reserve (textLength + zeroPadding);

    for (size_t i = 0; i < textLength;)
    {
        const auto c = (unsigned char) text[i];
        const auto sequence = c < 0x80 ? 1
                                       : validUtf8Length (reinterpret_cast<const unsigned char*> (text + i),
                                                          reinterpret_cast<const unsigned char*> (text + textLength));
        if (sequence == 0)
        {
            cleaned += "\xef\xbf\xbd";
            ++i;
            continue;
        }

        cleaned.append (text + i, sequence);
        i += sequence;
    }

    juce::String padded;
    padded.preallocateBytes (cleaned.size() + zeroPadding);
    auto* dest = const_cast<char*> (padded.toRawUTF8()); // a fresh buffer owned by padded alone
    std::memcpy (dest, cleaned.data(), cleaned.size());
    std::memset (dest + cleaned.size(), 0, zeroPadding);

    auto xml = juce::parseXML (padded);
    if (xml == nullptr || depthOf (*xml) > maxDepth)
        return std::nullopt;

    mergeRepeatedAttributes (*xml);

    ReadResult result;
    result.tree = juce::ValueTree::fromXml (*xml);
    result.hasAttribute = xml->hasAttribute (attributeName.toString());
    result.attributeValue = xml->getStringAttribute (attributeName);

    if (! result.tree.isValid())
        return std::nullopt;

    replaceMalformedText (result.tree);
    return result;
}
} // namespace

void write (const juce::ValueTree& tree, const std::vector<RootAttribute>& attributes, juce::MemoryBlock& dest,
            const PropertyOverride& override)
{
    size_t expectedSize = sizeof (declaration) + 9;

    if (! canWriteDirectly (tree, 1, expectedSize))
    {
        // Rare trees (binary properties, repeated names) go through the framework's own writer.
        dest.reset();
        if (auto xml = tree.createXml())
        {
            if (override)
                applyOverride (*xml, tree, override);
            for (const auto& attribute : attributes)
            {
                if (! attribute.appendWhenMissing && ! tree.hasProperty (attribute.name))
                    continue;
                juce::String text;
                text.preallocateBytes (attribute.length + 1);
                auto* chars = const_cast<char*> (text.toRawUTF8()); // a fresh buffer owned by text alone
                if (attribute.length > 0)
                    attribute.writeText (chars);
                chars[attribute.length] = 0;
                xml->setAttribute (attribute.name, text);
            }
            juce::AudioProcessor::copyXmlToBinary (*xml, dest);
        }
        return;
    }

    for (const auto& attribute : attributes)
        expectedSize += attribute.length + (size_t) attribute.name.toString().length() + 4;

    BlockWriter out (dest, expectedSize);
    const auto littleEndianMagic = juce::ByteOrder::swapIfBigEndian (magic);
    out.append (reinterpret_cast<const char*> (&littleEndianMagic), 4);
    out.append ("\0\0\0\0", 4);
    out.append (declaration, sizeof (declaration) - 1);
    writeElement (out, tree, &attributes, override);
    out.append ('\0');
    out.finish();
    patchLength (dest);
}

void write (const juce::ValueTree& tree, const juce::Identifier& attributeName, const juce::MemoryBlock& attributeData,
            juce::MemoryBlock& dest, const PropertyOverride& override)
{
    std::vector<RootAttribute> attributes;
    if (! attributeData.isEmpty())
        attributes.push_back ({ attributeName, Base64Codec::encodedLength (attributeData.getSize()),
                                [&attributeData] (char* text)
                                { Base64Codec::encode (attributeData.getData(), attributeData.getSize(), text); } });
    write (tree, attributes, dest, override);
}

std::optional<ReadResult> read (const void* data, size_t numBytes, const juce::Identifier& attributeName,
                                AttributeText where)
{
    if (data == nullptr || numBytes < 9)
        return std::nullopt;

    auto* bytes = static_cast<const char*> (data);
    uint32_t header[2];
    std::memcpy (header, bytes, 8);

    if (juce::ByteOrder::swapIfBigEndian (header[0]) != magic)
        return std::nullopt;

    const auto declaredLength = (int32_t) juce::ByteOrder::swapIfBigEndian (header[1]);
    if (declaredLength <= 0)
        return std::nullopt;

    const auto length = juce::jmin ((size_t) declaredLength, numBytes - 8);
    auto* text = bytes + 8;

    ReadResult result;
    DirectReader reader (text, length, where == AttributeText::inPlace ? &attributeName : nullptr);

    switch (reader.read (result.tree))
    {
        case Outcome::parsed:
            result.hasAttribute = result.tree.hasProperty (attributeName);
            result.attributeInPlace = reader.textInPlace();
            if (! result.attributeInPlace)
                result.attributeValue = result.tree.getProperty (attributeName).toString();
            return result;

        case Outcome::refused:
            return std::nullopt;

        case Outcome::useGeneralParser:
            break;
    }

    return readWithGeneralParser (text, length, attributeName);
}
} // namespace marvoli::StateFormat
