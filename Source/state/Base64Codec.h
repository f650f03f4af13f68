#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Standard Base64 (alphabet "A-Z a-z 0-9 + /", "=" padding, no line breaks), written for speed:
    sound data of tens of megabytes passes through here on every save and restore. */
namespace marvoli::Base64Codec
{
/** Characters needed for numBytes bytes, padding included. */
constexpr size_t encodedLength (size_t numBytes) noexcept
{
    return (numBytes + 2) / 3 * 4;
}

/** Writes exactly encodedLength (numBytes) characters to dest (no terminator). */
void encode (const void* data, size_t numBytes, char* dest) noexcept;

/** The text as a juce::String, built without a second copy. */
juce::String encodeToString (const void* data, size_t numBytes);

/** The most bytes decode() can produce from textLength characters. */
constexpr size_t maxDecodedLength (size_t textLength) noexcept
{
    return textLength / 4 * 3 + 2;
}

/** Lenient decode: reads groups of four characters up to the first character outside the
    alphabet ("=" included) or the end of the text; a final group of two or three characters
    still gives one or two bytes. Damaged or cut-short text therefore yields the bytes before the
    damage. dest must hold maxDecodedLength (textLength) bytes. Returns the number written. */
size_t decode (const char* text, size_t textLength, uint8_t* dest) noexcept;

/** The number of bytes decode() gives for the text if every character before its trailing "="
    is in the alphabet: a guess from its length and its end alone, for sizing what the bytes go
    into before they are decoded. */
size_t likelyDecodedLength (const char* text, size_t textLength) noexcept;

/** Decodes a whole text into a block sized to the result. */
juce::MemoryBlock decodeToBlock (const char* text, size_t textLength);
juce::MemoryBlock decodeToBlock (const juce::String& text);
} // namespace marvoli::Base64Codec
