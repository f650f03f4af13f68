#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

/** The saved-state block: the magic "VC2!", a little-endian 32-bit length L, L bytes of single-line
    UTF-8 XML (the default declaration, one blank, then the tree's root element) and a zero byte.

    The bytes are exactly those of juce::AudioProcessor::copyXmlToBinary on the tree's XML, but
    written and read directly: sounds are kept in the tree as Base64 text of tens of megabytes, and
    the framework's XmlElement writer and parser handle text a character at a time through
    virtual stream calls, several times slower than the data needs. Anything outside the plain
    form this code writes is handed to the framework's own parser, so both read the same XML. */
namespace marvoli::StateFormat
{
/** Elements nested deeper than this are refused: the trees saved here are three levels deep,
    and the framework's recursive parsing and tree destruction must not run out of stack. */
constexpr int maxDepth = 32;

/** XML that the direct reader cannot take goes to the framework's recursive parser only when it
    has at most this many "<" characters, which bounds the recursion of that parser. */
constexpr size_t maxTagsForGeneralParser = 1024;

/** Gives the value to write for a property of an element in place of the one the tree holds, or
    nothing to write the tree's own. Asked for every property of every element; the root's
    attribute named in write() is not a property and is not asked for. */
using PropertyOverride = std::function<std::optional<juce::var> (
    const juce::ValueTree& element, const juce::Identifier& property, const juce::var& value)>;

/** An attribute of the root element whose text is made while the block is written, straight into
    it: a sound's Base64 text, tens of megabytes that are never held apart from the block. */
struct RootAttribute
{
    juce::Identifier name;
    size_t length = 0; // characters
    std::function<void (char* dest)> writeText; // writes exactly `length` characters, none needing escapes
    bool appendWhenMissing = true; // where the tree has no property of that name: after the last one, or not at all
};

/** Writes the block for tree into dest (replacing its content). Each attribute is written in the
    place of the root's property of its name, or after the last property when the tree has none
    and it asks for that. The attributes are not properties and are not asked for an override. */
void write (const juce::ValueTree& tree, const std::vector<RootAttribute>& attributes, juce::MemoryBlock& dest,
            const PropertyOverride& override = {});

/** Writes the block for tree into dest (replacing its content). When attributeData is not empty,
    the root element carries an attribute named attributeName holding its Base64 text: in the
    place of a property of that name if the tree has one, else after the last property. Values
    that override gives are written as the tree would write them had it held them. */
void write (const juce::ValueTree& tree, const juce::Identifier& attributeName, const juce::MemoryBlock& attributeData,
            juce::MemoryBlock& dest, const PropertyOverride& override = {});

/** Where read() leaves the text of the named root attribute. */
enum class AttributeText
{
    /** In the tree, as the root's property, and in attributeValue. */
    inTree,
    /** Where the text needs no unescaping (no entities), as attributeInPlace: a view of the
        bytes read, so that text of hundreds of megabytes is never copied. The tree holds a void
        value in the property's place. Any other text is read as with inTree. */
    inPlace
};

struct ReadResult
{
    juce::ValueTree tree; // the tree built from the XML, as juce::ValueTree::fromXml builds it
    juce::String attributeValue; // the named attribute of the XML root element, if present
    bool hasAttribute = false;
    /** With AttributeText::inPlace, the attribute's text within the data read, where it was left
        there; attributeValue is then empty. Valid as long as that data is. */
    std::optional<std::string_view> attributeInPlace;

    /** The attribute's text, wherever it was left (empty when there is none). */
    std::string_view attributeText() const noexcept
    {
        return attributeInPlace ? *attributeInPlace : std::string_view (attributeValue.toRawUTF8());
    }
};

/** Reads a block. Nothing when it is shorter than 9 bytes, the magic is wrong, the length is 0
    or negative, or the XML does not parse. A length beyond the data uses the bytes present. */
std::optional<ReadResult> read (const void* data, size_t numBytes, const juce::Identifier& attributeName,
                                AttributeText where = AttributeText::inTree);
} // namespace marvoli::StateFormat
