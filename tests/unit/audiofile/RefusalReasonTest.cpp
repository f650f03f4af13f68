/*
 * Checks that AudioFileDecoder refuses each of six fixtures and that whyRefused and describe name
 * the reason for each: a missing path, a directory, a zero-length file, text under a .wav name and
 * under a .txt name, and a well-formed WAV with an empty data chunk.
 */
#include "audiofile/AudioFileDecoder.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace marvoli;
using AudioFileDecoder::Refusal;

namespace
{
/** A canonical 16-bit PCM WAV with the given channels and data bytes (zeros). */
juce::MemoryBlock pcmWav (int channels, int dataBytes)
{
    // The RIFF size is 36 plus the data bytes because it counts everything after that field; for 2
    // channels and 0 data bytes the file is 44 bytes, with block align 4 and byte rate 192000.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (RefusalReason, NamesWhyAFileWasNotReadInPlainWords)
{
    AudioFixtures files;
    const auto noSamples = pcmWav (2, 0);
    // sizeof counts the terminating null, so the written file ends with a zero byte.
    const char text[] = "these are not the samples you are looking for\n";
    files.directory().getChildFile ("folder.wav").createDirectory();
    const auto empty = files.directory().getChildFile ("empty.wav");
    empty.create();

    const struct
    {
        juce::File file;
        Refusal reason;
        const char* words;
    } cases[] {
        { files.directory().getChildFile ("gone.wav"), Refusal::missing, "file not found" },
        { files.directory().getChildFile ("folder.wav"), Refusal::notRegularFile, "not a file" },
        { empty, Refusal::emptyFile, "empty file" },
        { files.writeBytes ("notes.wav", text, sizeof (text)), Refusal::notAudio, "not an audio file" },
        { files.writeBytes ("notes.txt", text, sizeof (text)), Refusal::notAudio, "not an audio file" },
        { files.writeBytes ("silent.wav", noSamples.getData(), noSamples.getSize()), Refusal::noSamples, "no samples" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        // Checking the refusal first means a wrong reason below cannot come from a fixture that
        // actually decoded.
        EXPECT_FALSE (AudioFileDecoder::decode (c.file).has_value()) << "the fixture must be one decode refuses";
        EXPECT_EQ (AudioFileDecoder::whyRefused (c.file), c.reason);
        EXPECT_EQ (AudioFileDecoder::describe (AudioFileDecoder::whyRefused (c.file)), c.words);
    }
}
