// The window at the desktop's scale and at the user's zoom, a refused take's message and undo, as
// a user meets them in the Standalone app's real window.
#include "support/SavedState.h"
#include "support/StandaloneSession.h"

#include "plugin/PluginProcessor.h"
#include "state/StateFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace
{
const juce::Colour purple { 0xFF3A104A };

// The zoom's caption ("100 %", top right of the title on both pages) and its menu's items below it.
const juce::Point<int> zoomCaption { 606, 30 };
juce::Point<int> zoomItem (int percent)
{
    const int index = percent == 100 ? 0 : percent == 125 ? 1 : percent == 150 ? 2 : 3;
    return { 590, 52 + 22 * index };
}

/** An editor-coordinate area in a screenshot taken at the session's scale. */
juce::Rectangle<int> onScreen (const StandaloneSession& session, juce::Rectangle<int> area)
{
    return (area.toDouble() * session.editorScale()).toNearestInt();
}

juce::Point<int> onScreen (const StandaloneSession& session, juce::Point<int> point)
{
    const auto s = session.editorScale();
    return { juce::roundToInt ((point.x + 0.5) * s - 0.5), juce::roundToInt ((point.y + 0.5) * s - 0.5) };
}

/** Of the brightness steps between neighbouring pixels along the rows of an area, the share that
    are sharp (more than half the range at once): text drawn at the screen's pixels has most of
    its edges sharp, a picture of it scaled up has them spread over two or three pixels. */
double sharpEdgeShare (const juce::Image& image, juce::Rectangle<int> area)
{
    int edges = 0, sharp = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x + 1 < area.getRight(); ++x)
        {
            const auto step =
                std::abs (image.getPixelAt (x + 1, y).getBrightness() - image.getPixelAt (x, y).getBrightness());
            if (step > 0.15f)
            {
                ++edges;
                if (step > 0.5f)
                    ++sharp;
            }
        }
    }
    return edges > 0 ? (double) sharp / edges : 0.0;
}

/** The same area as if the window had been drawn at 1× and scaled up: down and up again. */
juce::Image blurredCopy (const juce::Image& image, double scale)
{
    const auto small =
        image.rescaled (juce::roundToInt (image.getWidth() / scale), juce::roundToInt (image.getHeight() / scale),
                        juce::Graphics::highResamplingQuality);
    return small.rescaled (image.getWidth(), image.getHeight(), juce::Graphics::mediumResamplingQuality);
}

/** The checks a window drawn at 2× must pass: its size, a caption as sharp as text drawn at the
    screen's pixels (against the same caption scaled up from 1×), and the rack selector's click. */
void checkTwiceAsLarge (StandaloneSession& session, const juce::String& name)
{
    ASSERT_DOUBLE_EQ (session.editorScale(), 2.0);
    const auto shot = session.screenshot (name);
    ASSERT_EQ (shot.getWidth(), 1600);
    ASSERT_EQ (shot.getHeight(), 1000);

    const auto caption = onScreen (session, { 53, 92, 120, 17 }); // "MAIN SAMPLE"
    const double native = sharpEdgeShare (shot, caption);
    const double scaledUp = sharpEdgeShare (blurredCopy (shot, 2.0), caption);
    std::cout << name << ": sharp edges in the caption " << native << " (scaled up from 1x: " << scaledUp << ")\n";
    EXPECT_GT (native, 0.3);
    EXPECT_GT (native, scaledUp * 1.5) << "the caption is no sharper than a 1x picture scaled up";

    // A click lands where the control is drawn: the fourth rack's button lights.
    const juce::Point<int> fourthRack { 237 + 41 * 3 + 19, 302 + 8 };
    const auto lit = onScreen (session, juce::Point<int> { fourthRack.x - 12, fourthRack.y });
    const auto isLit = [] (juce::Colour c) { return StandaloneSession::near (c, purple, 14); };
    session.click (fourthRack.x, fourthRack.y);
    auto after = session.waitForPixel (lit.x, lit.y, isLit, name + "-rack", 2000);
    if (! isLit (after.getPixelAt (lit.x, lit.y)))
    {
        // A click that reaches a window still settling after its start can be lost; a click at the
        // wrong place misses the second time too.
        session.click (fourthRack.x, fourthRack.y);
        after = session.waitForPixel (lit.x, lit.y, isLit, name + "-rack");
    }
    EXPECT_TRUE (StandaloneSession::near (after.getPixelAt (lit.x, lit.y), purple, 14))
        << "the click missed the button";
}

/** The sizes in screen pixels of what the app draws besides the editor, and of its pop-ups. */
struct DrawnSizes
{
    juce::Rectangle<int> window; // title bar and borders included
    int whiteKeyHeight = 0;
    juce::Rectangle<int> optionsMenu, variationMenu, fileBrowser;
};

/** Opens a pop-up with `open`, reads where the window named `namePattern` is, and closes it with
    Escape. Empty when no such window showed. */
juce::Rectangle<int> popUpBounds (StandaloneSession& session, const std::function<void()>& open,
                                  const juce::String& namePattern, const juce::String& shot)
{
    open();
    juce::Rectangle<int> bounds;
    StandaloneSession::waitFor ([&] { return ! (bounds = session.windowBounds (namePattern)).isEmpty(); }, 3000);
    session.screenshotScreen (shot);
    session.key ("Escape");
    StandaloneSession::waitFor ([&] { return session.windowBounds (namePattern).isEmpty(); }, 3000);
    return bounds;
}

/** The file browser a click on the main sample's target opens (Escape closes it again). */
juce::Rectangle<int> fileBrowserBounds (StandaloneSession& session, const juce::String& shot)
{
    const juce::Point<int> mainSampleTarget { 33 + 98, 78 + 98 };
    return popUpBounds (
        session, [&] { session.click (mainSampleTarget.x, mainSampleTarget.y); }, "^Select an audio file", shot);
}

DrawnSizes measureDrawnSizes (StandaloneSession& session, const juce::String& name)
{
    DrawnSizes sizes;
    sizes.window = session.windowBounds();

    // Up from the window's bottom edge through the middle of the second white key (no black key
    // reaches there, nor a label): the border, then the key.
    const auto screen = session.screenshotScreen (name + "-keyboard");
    const int whiteKeys = (96 - 24) / 12 * 7 + 1;
    const int x = session.editorOrigin().x
                  + juce::roundToInt (StandaloneSession::editorWidth * session.editorScale() / whiteKeys * 1.5);
    int y = sizes.window.getBottom() - 1;
    while (y > sizes.window.getY() && screen.getPixelAt (x, y).getBrightness() < 0.9f)
        --y;
    const int keyBottom = y;
    while (y > sizes.window.getY() && screen.getPixelAt (x, y).getBrightness() >= 0.9f)
        --y;
    sizes.whiteKeyHeight = keyBottom - y;

    sizes.optionsMenu = popUpBounds (
        session, [&] { session.clickOptionsButton(); }, "^menu$", name + "-options-menu");
    const juce::Point<int> firstVariationsMenu { 260 + 103, 119 + 13 };
    sizes.variationMenu = popUpBounds (
        session, [&] { session.click (firstVariationsMenu.x, firstVariationsMenu.y); }, "^menu$",
        name + "-variation-menu");
    sizes.fileBrowser = fileBrowserBounds (session, name + "-file-browser");
    return sizes;
}
} // namespace

// On a 192-dpi desktop, said in each of the ways desktops say it, the whole app is drawn at 2×:
// the editor sharp at its pixels, and the title bar, the keyboard, the Options menu, a variation's
// menu and the file browser each twice the size they are on a 96-dpi desktop.
TEST (RealWindowScale, FollowsTheDesktopsScale)
{
    const struct
    {
        const char* name;
        juce::StringArray environment;
        juce::String xResources;
        double scale;
    } desktops[] {
        { "96-dpi", {}, {}, 1.0 }, // the sizes the others are compared with
        { "gdk-scale", { "GDK_SCALE=2" }, {}, 2.0 },
        { "xft-dpi", {}, "Xft.dpi:\t192\n", 2.0 },
    };

    DrawnSizes at1x;
    for (const auto& desktop : desktops)
    {
        SCOPED_TRACE (desktop.name);
        StandaloneSession::Options options;
        options.environment = desktop.environment;
        options.xResources = desktop.xResources;
        options.desktopScale = desktop.scale;
        options.screen = "2560x1600x24";
        StandaloneSession session (options);
        ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

        const auto name = juce::String ("scale-") + desktop.name;
        const auto sizes = measureDrawnSizes (session, name);
        std::cout << name << ": window " << sizes.window.toString() << ", white key " << sizes.whiteKeyHeight
                  << " high, Options menu " << sizes.optionsMenu.toString() << ", variation menu "
                  << sizes.variationMenu.toString() << ", file browser " << sizes.fileBrowser.toString() << "\n";
        if (desktop.scale == 1.0)
        {
            ASSERT_DOUBLE_EQ (session.editorScale(), 1.0);
            ASSERT_GT (sizes.whiteKeyHeight, 40) << "no white key where the keyboard should be";
            ASSERT_FALSE (sizes.optionsMenu.isEmpty()) << "the Options menu did not open";
            ASSERT_FALSE (sizes.variationMenu.isEmpty()) << "the variation's menu did not open";
            ASSERT_FALSE (sizes.fileBrowser.isEmpty()) << "the file browser did not open";
            at1x = sizes;
        }
        else
        {
            // "W x H", as a failure prints it.
            const auto size = [] (juce::Rectangle<int> r, int times = 1) {
                return (juce::String (r.getWidth() * times) + " x " + juce::String (r.getHeight() * times))
                    .toStdString();
            };
            EXPECT_EQ (size (sizes.window), size (at1x.window, 2)) << "the title bar or the keyboard stayed at 1x";
            EXPECT_NEAR (sizes.whiteKeyHeight, 2 * at1x.whiteKeyHeight, 2) << "the keyboard stayed at 1x";
            // A menu's items are whole pixels high at either scale: a pixel or two of rounding.
            EXPECT_NEAR (sizes.optionsMenu.getHeight(), 2 * at1x.optionsMenu.getHeight(), 2);
            EXPECT_NEAR (sizes.optionsMenu.getWidth(), 2 * at1x.optionsMenu.getWidth(), 2);
            EXPECT_NEAR (sizes.variationMenu.getHeight(), 2 * at1x.variationMenu.getHeight(), 2);
            EXPECT_NEAR (sizes.variationMenu.getWidth(), 2 * at1x.variationMenu.getWidth(), 2);
            EXPECT_EQ (size (sizes.fileBrowser), size (at1x.fileBrowser, 2)) << "the file browser stayed at 1x";

            checkTwiceAsLarge (session, name);
        }

        const auto saved = savedTree (session.closeAndReadState());
        if (desktop.scale != 1.0)
        {
            EXPECT_EQ ((int) saved.getProperty ("uiSelectedRack", -1), 3) << "the chosen rack is kept";
        }
        EXPECT_FALSE (saved.hasProperty ("uiZoomPercent")) << "the desktop's scale is not the user's zoom";
    }
}

// The zoom menu at the top of the window makes it 200 %, the file browser with it; the instance
// keeps it.
TEST (RealWindowScale, ZoomsTo200PercentFromTheWindowAndKeepsIt)
{
    StandaloneSession::Options options;
    options.screen = "1800x1200x24";
    juce::MemoryBlock saved;
    {
        StandaloneSession session (options);
        ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
        ASSERT_DOUBLE_EQ (session.editorScale(), 1.0);
        EXPECT_EQ (session.screenshot ("zoom-100").getWidth(), 800);
        const auto browserAt100 = fileBrowserBounds (session, "zoom-100-file-browser");
        ASSERT_FALSE (browserAt100.isEmpty()) << "the file browser did not open";

        session.click (zoomCaption.x, zoomCaption.y);
        // "200 %", the menu's last item, once the menu's light background is on screen there.
        session.waitForPixel (
            zoomItem (200).x, zoomItem (200).y, [] (juce::Colour c) { return c.getBrightness() > 0.9f; }, "zoom-menu");
        session.click (zoomItem (200).x, zoomItem (200).y);
        ASSERT_TRUE (session.refreshGeometry (2.0)) << "the window did not grow to 200 %";
        session.moveWindow (0, 0); // it grew from where it was, past the screen's edge

        checkTwiceAsLarge (session, "zoom-200");
        const auto browserAt200 = fileBrowserBounds (session, "zoom-200-file-browser");
        EXPECT_EQ (browserAt200.getWidth(), 2 * browserAt100.getWidth()) << "the file browser stayed at 100 %";
        EXPECT_EQ (browserAt200.getHeight(), 2 * browserAt100.getHeight()) << "the file browser stayed at 100 %";
        saved = session.closeAndReadState();
    }

    EXPECT_EQ ((int) savedTree (saved).getProperty ("uiZoomPercent", -1), 200);

    options.initialState = saved;
    StandaloneSession reopened (options);
    ASSERT_TRUE (reopened.isReady());
    EXPECT_DOUBLE_EQ (reopened.editorScale(), 2.0) << "the zoom was not kept with the instance";
}

// A text file named .wav given to a take: the window names it and says why, for a few seconds,
// and the app prints the same.
TEST (RealWindowScale, ARefusedTakeSaysWhyInTheWindow)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
    const auto notes = session.home().getChildFile ("notes.wav");
    notes.replaceWithText ("shopping: eggs, flour, milk\n");

    const juce::Rectangle<int> banner { 170, 36, 460, 40 };
    const auto before = session.screenshot ("refusal-before");

    session.click (253 + 30 - 11, 127 + 34); // variation 1's first slot, beside its icon
    juce::Image screen;
    StandaloneSession::waitFor ([&] { return (screen = session.screenshotScreen ("refusal-dialog")).isValid(); }, 1000);
    session.type (notes.getFullPathName());
    session.key ("Return");
    session.key ("Return");

    // The message's red outline and white words over the dark title strip.
    juce::Image shot;
    const bool shown = StandaloneSession::waitFor (
        [&]
        {
            shot = session.screenshot ("refusal-shown");
            int red = 0;
            for (int x = banner.getX() + 4; x < banner.getRight() - 4; ++x)
                if (StandaloneSession::near (shot.getPixelAt (x, banner.getY()), juce::Colour (0xFFE04848), 40))
                    ++red;
            return red > banner.getWidth() / 2;
        },
        10000);
    EXPECT_TRUE (shown) << "no message over the window";
    EXPECT_FALSE (StandaloneSession::near (before.getPixelAt (banner.getX() + 100, banner.getY()),
                                           juce::Colour (0xFFE04848), 40));

    EXPECT_TRUE (StandaloneSession::waitFor (
        [&] {
            return session.home()
                .getChildFile ("app-stderr.txt")
                .loadFileAsString()
                .contains ("notes.wav: not an audio file");
        },
        5000))
        << session.home().getChildFile ("app-stderr.txt").loadFileAsString();

    // It goes again by itself.
    EXPECT_TRUE (StandaloneSession::waitFor (
        [&]
        {
            shot = session.screenshot ("refusal-gone");
            return ! StandaloneSession::near (shot.getPixelAt (banner.getX() + 100, banner.getY()),
                                              juce::Colour (0xFFE04848), 40);
        },
        10000));

    EXPECT_FALSE (savedTree (session.closeAndReadState()).hasProperty ("variation0slot0FilePath"));
}

// A typed value, then the round reset of all racks; Ctrl+Z brings the value back, Ctrl+Shift+Z
// resets again and Ctrl+Z undoes that once more. Text without a number changes nothing.
TEST (RealWindowScale, UndoesAResetWithTheKeyboard)
{
    StandaloneSession session;
    ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";

    const juce::Point<int> pitchMixLabel { 105 + 26, 315 + 82 + 6 }, chorusMixLabel { 547 + 26, 315 + 82 + 6 };
    session.click (pitchMixLabel.x, pitchMixLabel.y);
    session.key ("ctrl+a");
    session.type ("40");
    session.key ("Return");

    session.click (chorusMixLabel.x, chorusMixLabel.y);
    session.key ("ctrl+a");
    session.type ("30");
    session.key ("Return");

    session.click (chorusMixLabel.x, chorusMixLabel.y);
    session.key ("ctrl+a");
    session.type ("abc");
    session.key ("Return");

    session.click (731 + 6, 301 + 6); // the round reset
    session.key ("ctrl+z");
    session.key ("ctrl+shift+z");
    session.key ("ctrl+z");

    const auto saved = savedTree (session.closeAndReadState());
    ASSERT_TRUE (saved.isValid());
    EXPECT_FLOAT_EQ (savedParameter (saved, "sound_0_pitch_mix"), 40.0f);
    EXPECT_FLOAT_EQ (savedParameter (saved, "sound_0_chorus_mix"), 30.0f) << "text without a number set a value";
}

// On a 1280 × 800 screen the zooms that would reach past it are greyed out (a click there does
// nothing), one that fits grows the window within the screen and paints it at once, and a project
// saved at 200 % opens at the largest zoom that fits.
TEST (RealWindowScale, TheWindowNeverGrowsPastA1280By800Screen)
{
    const juce::Rectangle<int> screen { 0, 0, 1280, 800 };
    auto windowFits = [&] (StandaloneSession& s)
    {
        const auto top = s.editorOrigin();
        const auto size = juce::Point<int> (juce::roundToInt (StandaloneSession::editorWidth * s.editorScale()),
                                            juce::roundToInt (StandaloneSession::editorHeight * s.editorScale())
                                                + StandaloneSession::keyboardHeight);
        return screen.contains (juce::Rectangle<int> (top.x, top.y, size.x, size.y));
    };

    juce::MemoryBlock saved;
    {
        StandaloneSession session;
        ASSERT_TRUE (session.isReady()) << "the Standalone window did not appear";
        session.click (zoomCaption.x, zoomCaption.y);
        session.screenshotScreen ("fit-zoom-menu");
        session.click (zoomItem (200).x, zoomItem (200).y); // greyed out
        session.key ("Escape");
        EXPECT_FALSE (session.refreshGeometry (2.0, 1000)) << "the window grew to 200 % on a 1280 x 800 screen";

        session.click (zoomCaption.x, zoomCaption.y);
        session.click (zoomItem (125).x, zoomItem (125).y);
        ASSERT_TRUE (session.refreshGeometry (1.25)) << "the window did not grow to 125 %";
        EXPECT_TRUE (windowFits (session));

        // The pointer stays where the menu was: the area the window grew by is painted all the same.
        juce::Image shot;
        const auto corner = onScreen (session, juce::Point<int> { 700, 470 });
        EXPECT_TRUE (StandaloneSession::waitFor (
            [&]
            {
                shot = session.screenshot ("fit-zoom-125");
                return shot.getPixelAt (corner.x, corner.y).getBrightness() > 0.02f;
            },
            2000))
            << "the area the window grew by stayed black";

        saved = session.closeAndReadState();
    }
    EXPECT_EQ ((int) savedTree (saved).getProperty ("uiZoomPercent", -1), 125);

    // A project saved at 200 % on a larger screen.
    auto tree = savedTree (saved);
    ASSERT_TRUE (tree.isValid());
    StandaloneSession::Options options;
    {
        TarnikAudioProcessor donor;
        donor.setStateInformation (saved.getData(), (int) saved.getSize());
        donor.getWindowSettings().setZoomPercent (200);
        donor.getStateInformation (options.initialState);
    }
    StandaloneSession reopened (options);
    ASSERT_TRUE (reopened.isReady());
    EXPECT_DOUBLE_EQ (reopened.editorScale(), 1.25) << "the saved zoom was not brought down to one that fits";
    EXPECT_TRUE (windowFits (reopened));
}
