// Audio files and paths that come from elsewhere: damaged, hostile, or not files at all. Every
// route a file takes into the sample store (a drop, the chooser or a paste end in loadVariationFile
// or loadMainSample; a restore re-reads the paths a project names) must load what the file holds
// or nothing, promptly, and without allocating beyond the decoder's bounds.
#include "audiofile/AudioFileDecoder.h"
#include "platform/AvailableMemory.h"
#include "plugin/PluginProcessor.h"
#include "state/SoundBounds.h"
#include "state/StateIds.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace marvoli;

namespace
{
// ---------------------------------------------------------------------------------------------
// Files built byte by byte, so that every header field can lie.

struct Chunk
{
    const char* id;
    juce::uint32 sizeField;
    size_t bodyBytes; // bytes actually written after the header (zeros)
};

struct WavSpec
{
    int format = 1; // 1 integer PCM, 3 float
    int channels = 2;
    juce::uint32 rate = 48000;
    int bits = 16;
    int frames = 100;
    std::optional<juce::uint32> dataSizeField; // when the data chunk lies about its size
    std::optional<juce::uint32> riffSizeField;
    std::vector<Chunk> before, after; // chunks around the data chunk
    std::function<float (int frame, int channel)> floatValue;
};

void writeChunk (juce::MemoryOutputStream& out, const Chunk& c)
{
    out.write (c.id, 4);
    out.writeInt ((int) c.sizeField);
    out.writeRepeatedByte (0, c.bodyBytes);
}

juce::MemoryBlock makeWav (const WavSpec& s)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);

    const int blockAlign = s.channels * s.bits / 8;
    body.write ("fmt ", 4);
    body.writeInt (16);
    body.writeShort ((short) s.format);
    body.writeShort ((short) s.channels);
    body.writeInt ((int) s.rate);
    body.writeInt ((int) (s.rate * (juce::uint32) blockAlign));
    body.writeShort ((short) blockAlign);
    body.writeShort ((short) s.bits);

    for (const auto& c : s.before)
        writeChunk (body, c);

    const auto dataBytes = (juce::uint32) (s.frames * blockAlign);
    body.write ("data", 4);
    body.writeInt ((int) s.dataSizeField.value_or (dataBytes));
    for (int i = 0; i < s.frames; ++i)
    {
        for (int c = 0; c < s.channels; ++c)
        {
            if (s.format == 3)
                body.writeFloat (s.floatValue ? s.floatValue (i, c) : 0.25f);
            else
                body.writeRepeatedByte ((juce::uint8) (i + c + 1), (size_t) (s.bits / 8));
        }
    }

    for (const auto& c : s.after)
        writeChunk (body, c);

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt ((int) s.riffSizeField.value_or ((juce::uint32) body.getDataSize()));
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

juce::MemoryBlock cut (const juce::MemoryBlock& data, size_t bytes)
{
    return { data.getData(), juce::jmin (bytes, data.getSize()) };
}

/** The first byte after the four-character tag, searched from `from`. */
size_t offsetAfter (const juce::MemoryBlock& data, const char* tag, size_t from = 0)
{
    for (size_t i = from; i + 4 <= data.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (data.getData()) + i, tag, 4) == 0)
            return i + 4;
    return data.getSize();
}

juce::MemoryBlock joined (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append (second.getData(), second.getSize());
    return first;
}

juce::MemoryBlock patched (juce::MemoryBlock data, size_t at, std::initializer_list<juce::uint8> bytes)
{
    for (auto b : bytes)
        if (at < data.getSize())
            static_cast<juce::uint8*> (data.getData())[at++] = b;
    return data;
}

/** An AIFF with one more chunk right after its FORM header (the FORM size grows to match). */
juce::MemoryBlock withLeadingAiffChunk (const juce::MemoryBlock& aiff, const char* id,
                                        std::initializer_list<juce::uint8> body)
{
    juce::MemoryOutputStream out;
    const auto* bytes = static_cast<const juce::uint8*> (aiff.getData());
    out.write (bytes, 4);
    out.writeIntBigEndian ((int) (juce::ByteOrder::bigEndianInt (bytes + 4) + 8 + body.size()));
    out.write (bytes + 8, 4);
    out.write (id, 4);
    out.writeIntBigEndian ((int) body.size());
    for (auto b : body)
        out.writeByte ((char) b);
    out.write (bytes + 12, aiff.getSize() - 12);
    return out.getMemoryBlock();
}

juce::MemoryBlock encodeWith (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, int bits,
                              double rate = 44100.0)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            new juce::MemoryOutputStream (block, false), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return {};
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return block;
}

juce::AudioBuffer<float> tone (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.5f * std::sin (0.05f * (float) i + (float) c));
    return audio;
}

/** Noise fills many Ogg pages where a tone would fit in one or two. */
juce::AudioBuffer<float> noise (int channels, int frames)
{
    juce::Random random (channels);
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, random.nextFloat() - 0.5f);
    return audio;
}

/** Stereo: a second of a tone (none when hitSeconds is 0), then digital silence. */
juce::AudioBuffer<float> hitThenSilence (int hitSeconds, int silentSeconds, int rate)
{
    juce::AudioBuffer<float> audio (2, (hitSeconds + silentSeconds) * rate);
    audio.clear();
    const auto hit = tone (2, hitSeconds * rate);
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, hit, c, 0, hit.getNumSamples());
    return audio;
}

/** The FLAC stream with the length in its STREAMINFO block (36 bits, right after "fLaC", the
    block's header, its block and frame sizes and its rate, channels and bits) set to frames. */
juce::MemoryBlock withFlacLengthClaim (juce::MemoryBlock flac, juce::uint64 frames)
{
    auto* bytes = static_cast<juce::uint8*> (flac.getData());
    bytes[21] = (juce::uint8) ((bytes[21] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = (juce::uint8) (frames >> (24 - 8 * i));
    return flac;
}

/** The Ogg file with its last page claiming granule as its length (the page's checksum made
    to match, so the Ogg library takes the page). */
juce::MemoryBlock withLastOggGranule (juce::MemoryBlock ogg, juce::uint64 granule)
{
    auto* bytes = static_cast<juce::uint8*> (ogg.getData());
    size_t last = 0;
    for (size_t i = 0; i + 4 <= ogg.getSize(); ++i)
        if (std::memcmp (bytes + i, "OggS", 4) == 0)
            last = i;
    for (int i = 0; i < 8; ++i)
        bytes[last + 6 + (size_t) i] = (juce::uint8) (granule >> (8 * i));
    for (int i = 22; i < 26; ++i)
        bytes[last + (size_t) i] = 0;
    juce::uint32 crc = 0;
    for (size_t i = last; i < ogg.getSize(); ++i)
    {
        crc ^= (juce::uint32) bytes[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        bytes[last + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
    return ogg;
}

juce::MemoryBlock lameMp3 (const AudioFixtures& files, int frames)
{
    if (! juce::File ("/usr/bin/lame").existsAsFile())
        return {};

    const auto wav = files.writeWav ("for-lame.wav", tone (2, frames), 44100.0, 16);
    const auto mp3 = files.directory().getChildFile ("from-lame.mp3");
    juce::ChildProcess lame;
    if (! lame.start (
            juce::StringArray { "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }))
        return {};
    lame.waitForProcessToFinish (60000);

    juce::MemoryBlock data;
    mp3.loadFileAsData (data);
    return data;
}

// ---------------------------------------------------------------------------------------------
// Running a route with a deadline: a route that blocks fails the test instead of hanging it.

/** Runs `work` on its own thread (a host thread) and waits for it, serving the message loop
    meanwhile as a host's message thread would: a restore on a host thread holds that loop still
    while it swaps the state in. If the work has not returned after a generous time it is stuck
    (on a pipe or in a loop): `unstick` is called, and then the test fails. */
bool finishesPromptly (std::function<void()> work, std::function<void()> unstick = {})
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread (
        [work = std::move (work), done]
        {
            work();
            done->set_value();
        })
        .detach();

    auto isReady = [&finished] { return finished.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };
    if (marvoli::test::runMessageLoopUntil (isReady, 60000).conditionMet)
        return true;

    if (unstick)
        unstick();
    if (! marvoli::test::runMessageLoopUntil (isReady, 5000).conditionMet)
    {
        std::fprintf (stderr, "a route is stuck for good; stopping here\n");
        std::abort();
    }
    return false;
}

/** A saved state whose slot (0, 0) holds `saved` and names `path` as its file. */
juce::MemoryBlock stateNaming (const juce::File& path, const juce::File& savedFile)
{
    TarnikAudioProcessor source;
    source.getSampleStore().loadVariationFile (0, 0, savedFile);
    source.parameters.state.setProperty (StateIds::slotKeys (0, 0).filePath, path.getFullPathName(), nullptr);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

struct Shape
{
    int channels = 0, frames = 0;
    bool operator== (const Shape&) const = default;
};

Shape shapeOf (const juce::AudioBuffer<float>& b)
{
    return { b.getNumChannels(), b.getNumSamples() };
}

std::ostream& operator<< (std::ostream& os, const Shape& s)
{
    return os << s.channels << " x " << s.frames;
}

/** What each route gave for one file: nothing changed, or the decoded shape. */
struct RouteResults
{
    std::optional<Shape> decoded, slot, mainSample, restoredSlot;
    size_t largestDecodeAllocation = 0;
};

/** Sends the file down every route, each into a processor that already holds a 1 × 10 sound. */
RouteResults sendDownEveryRoute (const juce::File& file, const AudioFixtures& files)
{
    const auto before = files.writeWav ("before.wav", AudioFixtures::ramp (1, 10));
    const Shape previous { 1, 10 };
    RouteResults r;

    {
        ThreadAllocationCounter counter;
        if (auto d = AudioFileDecoder::decode (file))
            r.decoded = shapeOf (*d);
        r.largestDecodeAllocation = counter.getLargestRequest();
    }

    {
        TarnikAudioProcessor p;
        const auto& a = p.getEngine();
        p.getSampleStore().loadVariationFile (0, 0, before);
        p.getSampleStore().loadVariationFile (0, 0, file);
        if (const auto s = shapeOf (a.getSlotSound (0, 0)); ! (s == previous))
            r.slot = s;

        p.getSampleStore().loadMainSample (before);
        p.getSampleStore().loadMainSample (file);
        if (const auto s = shapeOf (a.getMainSample()); ! (s == previous))
            r.mainSample = s;
    }

    {
        const auto state = stateNaming (file, before);
        TarnikAudioProcessor p;
        const auto& a = p.getEngine();
        p.setStateInformation (state.getData(), (int) state.getSize());
        if (const auto s = shapeOf (a.getSlotSound (0, 0)); ! (s == previous))
            r.restoredSlot = s;
    }

    return r;
}

void expectSameOnEveryRoute (const RouteResults& r, const char* what)
{
    EXPECT_EQ (r.slot, r.decoded) << what << ": dropped, chosen or pasted into a slot";
    EXPECT_EQ (r.mainSample, r.decoded) << what << ": loaded as the main sample";
    EXPECT_EQ (r.restoredSlot, r.decoded) << what << ": named by a restored project";
}
} // namespace

// ---------------------------------------------------------------------------------------------

TEST (UntrustedAudioFiles, DamagedFilesLoadWhatTheyHoldOrNothingOnEveryRouteWithinTheBounds)
{
    AudioFixtures files;

    const auto good = makeWav ({});
    const auto dataAt = offsetAfter (good, "data") + 4; // first sample byte
    const auto fmtAt = offsetAfter (good, "fmt ") + 4; // the format tag

    juce::FlacAudioFormat flacFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::OggVorbisAudioFormat oggFormat;
    const auto flac = encodeWith (flacFormat, tone (2, 10000), 16); // frames of 4096, 4096 and 1808
    const auto aiff = encodeWith (aiffFormat, tone (2, 100), 16);
    const auto ogg = encodeWith (oggFormat, noise (2, 200000), 16);
    const auto monoOgg = encodeWith (oggFormat, tone (1, 5000), 16);
    // Long digital silence: each FLAC frame of it is a few bytes, so the files are tiny (a few
    // kilobytes for minutes), yet every frame is really there.
    const auto silentFlac = encodeWith (flacFormat, hitThenSilence (0, 50, 48000), 16, 48000.0);
    const auto hitThenSilentFlac = encodeWith (flacFormat, hitThenSilence (1, 120, 48000), 16, 48000.0);
    const auto mp3 = lameMp3 (files, 20000);

    // The FLAC with its second audio frame damaged: bytes in the middle of the file flipped.
    auto brokenFlac = flac;
    for (size_t i = flac.getSize() / 2; i < flac.getSize() / 2 + 64; ++i)
        static_cast<juce::uint8*> (brokenFlac.getData())[i] ^= 0x5a;

    // An ID3v2 tag whose size field claims 256 MB, in front of a whole MP3.
    const juce::uint8 hugeTag[] { 'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f };
    const auto mp3BehindHugeTag = joined (juce::MemoryBlock (hugeTag, sizeof (hugeTag)), mp3);

    juce::Random random (14);
    juce::MemoryBlock garbage (8192);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    constexpr int nothing = -1;
    constexpr int some = -2; // something, no more than the file could hold (checked below)

    struct Case
    {
        const char* what;
        const char* extension;
        juce::MemoryBlock bytes;
        int channels;
        int frames; // exact, or `nothing`, or `some`
        int atMostFrames = 0;
    };

    const Case cases[] {
        { "whole 16-bit stereo WAV", ".wav", good, 2, 100 },
        { "WAV cut inside its RIFF header", ".wav", cut (good, 6), 0, nothing },
        { "WAV cut inside its format chunk", ".wav", cut (good, fmtAt + 6), 0, nothing },
        { "WAV cut after its data header", ".wav", cut (good, dataAt), 0, nothing },
        { "WAV cut inside its data, mid-frame", ".wav", cut (good, dataAt + 37 * 4 + 2), 2, 37 },
        { "WAV with a zero-length data chunk", ".wav", makeWav ({ .frames = 0 }), 0, nothing },
        { "WAV whose data chunk claims 2 GB", ".wav", makeWav ({ .dataSizeField = 0x7ffffff0u }), 2, 100 },
        { "WAV whose RIFF size claims 4 GB", ".wav", makeWav ({ .riffSizeField = 0xffffffffu }), 2, 100 },
        { "WAV whose RIFF size ends before its chunks", ".wav", makeWav ({ .riffSizeField = 4 }), 0, nothing },
        { "WAV with a metadata chunk claiming 4 GB before its data", ".wav",
          makeWav ({ .before = { { "bext", 0xfffffff0u, 16 } } }), 0, nothing },
        { "WAV with a cue list running past the end after its data", ".wav",
          makeWav ({ .after = { { "LIST", 0x7ffffff0u, 0 } } }), 2, 100 },
        { "WAV with a cue chunk running past the end after its data", ".wav",
          makeWav ({ .after = { { "cue ", 0xfffffff0u, 8 } } }), 2, 100 },
        { "WAV with 0 channels", ".wav", makeWav ({ .channels = 0 }), 0, nothing },
        { "WAV with 64 channels", ".wav", makeWav ({ .channels = 64, .frames = 5 }), 64, 5 },
        { "WAV with 65 channels", ".wav", makeWav ({ .channels = 65, .frames = 5 }), 0, nothing },
        { "WAV with 1024 channels", ".wav", makeWav ({ .channels = 1024, .frames = 5 }), 0, nothing },
        { "WAV at 0 Hz", ".wav", makeWav ({ .rate = 0 }), 0, nothing },
        { "WAV at 10 MHz", ".wav", makeWav ({ .rate = 10'000'000 }), 2, 100 },
        { "WAV of 12-bit samples", ".wav", makeWav ({ .bits = 12 }), 0, nothing },
        { "float WAV of 16-bit samples", ".wav", makeWav ({ .format = 3, .bits = 16 }), 0, nothing },
        { "WAV with an odd-sized chunk and its pad byte before its data", ".wav",
          makeWav ({ .before = { { "LIST", 3, 4 } } }), 2, 100 },
        { "float WAV of infinities and NaNs", ".wav",
          makeWav ({ .format = 3,
                     .bits = 32,
                     .floatValue =
                         [] (int i, int) {
                             return i % 2 == 0 ? std::numeric_limits<float>::infinity()
                                               : std::numeric_limits<float>::quiet_NaN();
                         } }),
          2, 100 },
        { "whole AIFF", ".aiff", aiff, 2, 100 },
        { "AIFF cut inside its sound data", ".aiff", cut (aiff, aiff.getSize() - 30 * 4), 2, 70 },
        { "AIFF cut inside its header", ".aiff", cut (aiff, 30), 0, nothing },
        { "AIFF whose comment chunk claims 65535 comments", ".aiff",
          withLeadingAiffChunk (aiff, "COMT", { 0xff, 0xff }), 2, 100 },
        { "AIFF whose marker chunk claims 65535 markers", ".aiff", withLeadingAiffChunk (aiff, "MARK", { 0xff, 0xff }),
          2, 100 },
        { "AIFF with 0 channels", ".aiff", patched (aiff, offsetAfter (aiff, "COMM") + 4, { 0, 0 }), 0, nothing },
        { "AIFF with 65 channels", ".aiff", patched (aiff, offsetAfter (aiff, "COMM") + 4, { 0, 65 }), 0, nothing },
        { "whole FLAC", ".flac", flac, 2, 10000 },
        { "FLAC cut in its second audio frame", ".flac", cut (flac, flac.getSize() / 2), 2, some, 9999 },
        { "FLAC cut inside its stream header", ".flac", cut (flac, 30), 0, nothing },
        { "FLAC with a broken frame", ".flac", brokenFlac, 2, some, 10000 },
        { "whole Ogg Vorbis", ".ogg", ogg, 2, 200000 },
        { "Ogg Vorbis cut in half", ".ogg", cut (ogg, ogg.getSize() / 2), 2, some, 199999 },
        { "Ogg Vorbis cut inside its headers", ".ogg", cut (ogg, 100), 0, nothing },
        { "chained Ogg Vorbis, stereo then mono", ".ogg", joined (ogg, monoOgg), 2, 200000 },
        { "chained Ogg Vorbis, mono then stereo", ".ogg", joined (monoOgg, ogg), 1, 5000 },
        // Honest files that decode to far more than their size: what they hold is all there.
        { "FLAC of 50 s of stereo silence", ".flac", silentFlac, 2, 50 * 48000 },
        { "FLAC of a 1 s hit then 120 s of silence", ".flac", hitThenSilentFlac, 2, 121 * 48000 },
        // Lengths that are only claims allocate nothing for the claim.
        { "FLAC whose header claims 2^36 - 1 frames", ".flac", withFlacLengthClaim (flac, (1ull << 36) - 1), 2, 10000 },
        { "Ogg Vorbis whose last page claims 50 million frames", ".ogg", withLastOggGranule (ogg, 50'000'000), 2, some,
          5'000'000 },
        { "MP3 of pure garbage", ".mp3", garbage, 0, nothing },
        { "WAV of pure garbage", ".wav", garbage, 0, nothing },
        { "FLAC of pure garbage", ".flac", garbage, 0, nothing },
        { "whole MP3", ".mp3", mp3, 2, 20000 },
        { "MP3 cut in half", ".mp3", cut (mp3, mp3.getSize() / 2), 2, some, 19999 },
        { "MP3 behind a tag claiming 256 MB", ".mp3", mp3BehindHugeTag, 0, nothing },
    };

    for (const auto& c : cases)
    {
        if (c.bytes.isEmpty())
        {
            ADD_FAILURE() << c.what << ": the fixture could not be made";
            continue;
        }

        const auto file = files.writeBytes (juce::String ("case") + c.extension, c.bytes.getData(), c.bytes.getSize());
        RouteResults results;
        ASSERT_TRUE (finishesPromptly ([&] { results = sendDownEveryRoute (file, files); })) << c.what;

        if (c.frames == nothing)
            EXPECT_FALSE (results.decoded.has_value()) << c.what << " gave " << *results.decoded;
        else if (c.frames == some)
        {
            ASSERT_TRUE (results.decoded.has_value()) << c.what;
            EXPECT_EQ (results.decoded->channels, c.channels) << c.what;
            EXPECT_GT (results.decoded->frames, 0) << c.what;
            EXPECT_LE (results.decoded->frames, c.atMostFrames) << c.what;
        }
        else
            EXPECT_EQ (results.decoded, (Shape { c.channels, c.frames })) << c.what;

        expectSameOnEveryRoute (results, c.what);

        // The largest request is the decoded floats or the file read whole (to find an Ogg
        // file's pages), beside the decoders' own tables: never a header's claim.
        constexpr juce::int64 decoderTables = 16 * 1024 * 1024;
        const auto decodedBytes =
            results.decoded ? (juce::int64) results.decoded->channels * results.decoded->frames * 4 : 0;
        if (ThreadAllocationCounter::isAvailable())
            EXPECT_LE ((juce::int64) results.largestDecodeAllocation,
                       std::max (decodedBytes, (juce::int64) c.bytes.getSize()) + decoderTables)
                << c.what;
    }
}

TEST (UntrustedAudioFiles, NonFiniteSamplesReadAsSilence)
{
    AudioFixtures files;
    const auto wav = makeWav ({ .format = 3,
                                .channels = 1,
                                .bits = 32,
                                .frames = 4,
                                .floatValue = [] (int i, int)
                                {
                                    const float values[] { 0.5f, std::numeric_limits<float>::infinity(), -0.25f,
                                                           std::numeric_limits<float>::quiet_NaN() };
                                    return values[i];
                                } });

    const auto decoded = AudioFileDecoder::decode (files.writeBytes ("odd.wav", wav.getData(), wav.getSize()));
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->getSample (0, 0), 0.5f);
    EXPECT_EQ (decoded->getSample (0, 1), 0.0f);
    EXPECT_EQ (decoded->getSample (0, 2), -0.25f);
    EXPECT_EQ (decoded->getSample (0, 3), 0.0f);
}

TEST (UntrustedAudioFiles, PathsThatAreNotRegularFilesCountAsMissingOnEveryRoute)
{
    AudioFixtures files;
    const auto folder = files.directory();
    const auto before = files.writeWav ("before.wav", AudioFixtures::ramp (1, 10));

    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (pipe.existsAsFile()); // what makes a pipe look like a file to a plain check

    const auto linkToPipe = folder.getChildFile ("link.flac");
    ASSERT_EQ (::symlink (pipe.getFullPathName().toRawUTF8(), linkToPipe.getFullPathName().toRawUTF8()), 0);

    // A device that never runs dry, behind a name with an audio extension.
    const auto endless = folder.getChildFile ("endless.mp3");
    ASSERT_EQ (::symlink ("/dev/urandom", endless.getFullPathName().toRawUTF8()), 0);

    const auto directory = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (directory.createDirectory());

    // Releases a reader stuck on the pipe, so that a failing run ends.
    const auto unstickPipe = [&]
    {
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    };

    for (const auto& path : { pipe, linkToPipe, endless, directory })
    {
        const auto what = path.getFileName();
        const auto state = stateNaming (path, before);

        ASSERT_TRUE (finishesPromptly (
            [&]
            {
                EXPECT_FALSE (AudioFileDecoder::decode (path).has_value()) << what;

                TarnikAudioProcessor p;
                const auto& a = p.getEngine();
                p.getSampleStore().loadVariationFile (2, 1, before);
                const auto tree = p.parameters.state.createCopy();

                // Dropped, chosen or pasted into a slot, or loaded as the main sample: as if missing.
                p.getSampleStore().loadVariationFile (2, 1, path);
                p.getSampleStore().loadMainSample (path);
                EXPECT_EQ (a.getSlotSound (2, 1).getNumSamples(), 10) << what;
                EXPECT_TRUE (p.parameters.state.isEquivalentTo (tree)) << what << ": not even mainSampleLoaded changes";

                // A project naming it restores the saved audio.
                TarnikAudioProcessor restored;
                const auto& r = restored.getEngine();
                restored.setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_EQ (shapeOf (r.getSlotSound (0, 0)), (Shape { 1, 10 })) << what;
            },
            unstickPipe))
            << what << " blocked";
    }
}

TEST (SampleStore, OneChannelLimitForLoadingAndRestoring)
{
    AudioFixtures files;
    const auto widest = makeWav ({ .channels = SoundBounds::maxChannels, .frames = 7 });
    const auto wider = makeWav ({ .channels = SoundBounds::maxChannels + 1, .frames = 7 });
    const auto widestFile = files.writeBytes ("widest.wav", widest.getData(), widest.getSize());

    // The widest sound that loads comes back from a project once its file is gone.
    TarnikAudioProcessor p;
    const auto& a = p.getEngine();
    p.getSampleStore().loadVariationFile (5, 2, widestFile);
    ASSERT_EQ (shapeOf (a.getSlotSound (5, 2)), (Shape { SoundBounds::maxChannels, 7 }));

    // One channel more is refused when loading, so no project can hold a sound it would drop.
    p.getSampleStore().loadVariationFile (5, 2, files.writeBytes ("wider.wav", wider.getData(), wider.getSize()));
    EXPECT_EQ (shapeOf (a.getSlotSound (5, 2)), (Shape { SoundBounds::maxChannels, 7 }));

    juce::MemoryBlock state;
    p.getStateInformation (state);
    ASSERT_TRUE (widestFile.deleteFile());

    TarnikAudioProcessor restored;
    const auto& r = restored.getEngine();
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (shapeOf (r.getSlotSound (5, 2)), (Shape { SoundBounds::maxChannels, 7 }));
}

TEST (UntrustedAudioFiles, EveryRefusalSaysWhyAndASoundBeyondTheMachinesMemoryIsRefusedBeforeAllocating)
{
    AudioFixtures files;
    const char garbage[] = "not audio at all";
    const auto cases = { std::pair { files.directory().getChildFile ("gone.wav"), "not a regular file" },
                         std::pair { files.writeBytes ("noise.wav", garbage, sizeof (garbage)), "not audio" } };
    for (const auto& [file, what] : cases)
    {
        juce::String refusal;
        EXPECT_FALSE (marvoli::AudioFileDecoder::decode (file, nullptr, &refusal).has_value()) << what;
        EXPECT_TRUE (refusal.isNotEmpty()) << what;
    }

    const auto available = marvoli::AvailableMemory::bytes();
    ASSERT_GT (available, 0);
    EXPECT_FALSE (marvoli::AudioFileDecoder::refuseIfTooLargeForMemory (available / 2).has_value());
    const auto refusal = marvoli::AudioFileDecoder::refuseIfTooLargeForMemory (available + 1024 * 1024 * 1024);
    ASSERT_TRUE (refusal.has_value());
    EXPECT_TRUE (refusal->contains ("MB")) << *refusal;
}
