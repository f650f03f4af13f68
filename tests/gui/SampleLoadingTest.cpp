#include "support/SavedState.h"
#include "support/StandaloneSession.h"

#include "state/StateFormat.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>

namespace
{
// Where things are in the editor (DASHBOARD page).
const juce::Rectangle<int> mainTarget { 33, 78, 196, 196 };
const juce::Rectangle<int> waveformStrip { 33 + 23 + 4, 78 + 48 + 4, 40, 92 }; // left of the import icon
const juce::Point<int> firstSlotKnob { 253 + 30, 127 + 34 }; // variation 1, slot 1
const juce::Point<int> firstSlotDisc { firstSlotKnob.x - 11, firstSlotKnob.y }; // inside the disc, beside the icon
const juce::Point<int> secondSlotDisc { firstSlotDisc.x + 34, firstSlotDisc.y };
const juce::Colour knobPurple { 0xFF3A104A };

/** A loud 220 Hz stereo tone: its picture is a light band across the whole waveform area (its
    one-pixel lines fall between pixels and come out light grey). */
juce::File writeTone (const juce::File& file, int frames)
{
    juce::AudioBuffer<float> tone (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i,
                            0.9f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / 48000.0f));

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (tone, 0, frames);
    return file;
}

double lightShare (const juce::Image& image, juce::Rectangle<int> area)
{
    int light = 0, all = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++all)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++light;
    return all > 0 ? (double) light / all : 0.0;
}

/** Types a full path into JUCE's file browser and confirms it: the first Return takes the path
    (the browser moves to its folder and selects the file), the second opens the selection. */
void chooseInBrowser (StandaloneSession& session, const juce::File& file, const juce::String& shot)
{
    juce::Image screen;
    StandaloneSession::waitFor (
        [&]
        {
            screen = session.screenshotScreen (shot + "-dialog");
            return true;
        },
        1000);
    session.type (file.getFullPathName());
    session.key ("Return");
    session.key ("Return");
}
} // namespace

// A user with an empty window: a click on the main-sample target opens the file browser, a typed
// path and Return load it, and the waveform takes the place of the import icon; the same for the
// first slot of variation 1, whose knob then appears. Closing the app saves both.
TEST (RealWindow, LoadsTheMainSampleAndASlotThroughTheFileBrowser)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    const auto tone = writeTone (session.home().getChildFile ("tone.wav"), 2 * 48000);
    const auto before = session.screenshot ("load-before");
    ASSERT_LT (lightShare (before, waveformStrip), 0.05);
    ASSERT_FALSE (StandaloneSession::near (before.getPixelAt (firstSlotDisc.x, firstSlotDisc.y), knobPurple, 12));

    session.click (mainTarget.getCentreX(), mainTarget.getCentreY());
    chooseInBrowser (session, tone, "load-main");

    juce::Image shot;
    EXPECT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            shot = session.screenshot ("load-main-after");
            return lightShare (shot, waveformStrip) > 0.5;
        },
        20000))
        << "no waveform where the import icon was";

    session.click (firstSlotKnob.x, firstSlotKnob.y);
    chooseInBrowser (session, tone, "load-slot");

    EXPECT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            shot = session.screenshot ("load-slot-after");
            return StandaloneSession::near (shot.getPixelAt (firstSlotDisc.x, firstSlotDisc.y), knobPurple, 12);
        },
        20000))
        << "the slot's knob did not appear";
    EXPECT_FALSE (StandaloneSession::near (shot.getPixelAt (secondSlotDisc.x, secondSlotDisc.y), knobPurple, 12));

    const auto printed = session.home().getChildFile ("app-stdout.txt").loadFileAsString();
    EXPECT_TRUE (printed.contains ("File loaded successfully: " + tone.getFullPathName())) << printed;

    const auto tree = savedTree (session.closeAndReadState());
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_EQ ((int) tree.getProperty ("mainSampleNumSamples"), 2 * 48000);
    EXPECT_EQ (tree.getProperty ("variation0slot0FilePath").toString(), tone.getFullPathName());
    EXPECT_EQ ((int) tree.getProperty ("variation0_slot0_binary_numSm"), 2 * 48000);
}

// A cancelled dialog loads nothing, and a file that cannot be read leaves the target as it was.
TEST (RealWindow, ACancelledOrRefusedChoiceLeavesTheTargetAsItWas)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    const auto notAudio = session.home().getChildFile ("notes.wav");
    notAudio.replaceWithText ("not audio");

    session.click (firstSlotKnob.x, firstSlotKnob.y);
    session.key ("Escape");
    session.click (firstSlotKnob.x, firstSlotKnob.y);
    chooseInBrowser (session, notAudio, "refused-slot");

    // The refusal shows for a moment as a red ring round the slot; the slot stays empty.
    auto redOnRing = [] (const juce::Image& shot)
    {
        for (int dx : { -14, -13, 13, 14 })
        {
            const auto c = shot.getPixelAt (firstSlotKnob.x + dx, firstSlotKnob.y);
            if (c.getRed() > 150 && c.getGreen() < 120)
                return true;
        }
        return false;
    };
    juce::Image shot;
    const bool flashed =
        StandaloneSession::waitFor ([&] { return redOnRing (shot = session.screenshot ("refused-slot-after")); }, 1500);
    EXPECT_TRUE (flashed) << "no sign that the file was refused";
    StandaloneSession::waitFor ([&] { return ! redOnRing (shot = session.screenshot ("refused-slot-later")); }, 5000);
    EXPECT_FALSE (redOnRing (shot)) << "the refusal did not go away";
    EXPECT_FALSE (StandaloneSession::near (shot.getPixelAt (firstSlotDisc.x, firstSlotDisc.y), knobPurple, 12));

    const auto tree = savedTree (session.closeAndReadState());
    ASSERT_TRUE (tree.isValid()) << "the app saved no state on close";
    EXPECT_FALSE (tree.hasProperty ("variation0slot0FilePath"));
}

// The app quits while a slot's file browser is open: the window and its targets go with their
// dialog, nothing calls back into them, and the app ends normally.
TEST (RealWindow, QuittingWithTheFileBrowserOpenEndsNormally)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    session.click (firstSlotKnob.x, firstSlotKnob.y);
    session.type ("/tmp"); // the browser is open and has the keyboard
    session.screenshotScreen ("quit-with-browser");

    const int pid = session.runInDisplay ({ "xdotool", "search", "--name", "^Marvoli$", "getwindowpid" })
                        .trim()
                        .upToFirstOccurrenceOf ("\n", false, false)
                        .getIntValue();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGINT), 0); // the app's own orderly quit

    // The app stays a zombie until the session reaps it; its wait status is the last field of
    // /proc/<pid>/stat (0: it returned normally; a crash shows its signal).
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat");
    ASSERT_TRUE (StandaloneSession::waitFor (
        [&] { return stat.loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z"); },
        15000))
        << "the app did not end";
    const auto fields =
        juce::StringArray::fromTokens (stat.loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", "");
    EXPECT_EQ (fields[fields.size() - 1].getIntValue(), 0) << "wait status of the app";
}
