#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

/** The built Standalone app in a private X server of its own, driven with real X input (xdotool)
    and looked at through screenshots (ImageMagick's import), as a user meets the window.

    Every session has its own Xvfb and its own HOME, so tests can run in parallel and never see
    each other's windows, settings or saved state. Coordinates given to the input functions are the
    editor's own (0…799, 0…499; the app's on-screen keyboard lies below, at y 500…500 + keyboardHeight);
    the session finds where the editor sits inside the app's window. */
class StandaloneSession
{
public:
    static constexpr int editorWidth = 800, editorHeight = 500, keyboardHeight = 72;

    struct Options
    {
        /** A saved plug-in state the app restores at start (as if the user had used it before). */
        juce::MemoryBlock initialState;

        /** Puts initialState where apps before the state file kept it: Base64 text in the settings
            file, which the app moves to its state file. */
        bool stateInSettingsFile = false;

        /** Lets the app find zenity/kdialog on its PATH. Off by default: the app then uses JUCE's own
            file browser, the same on every machine. */
        bool desktopDialogsAvailable = false;

        /** A home folder as a new account has it: no settings folder at all (no initial state then). */
        bool withoutSettingsFolder = false;

        /** Extra "NAME=value" entries for the app's environment. */
        juce::StringArray environment;

        /** The X server's screen ("WIDTHxHEIGHTxDEPTH"): large enough for a window drawn at 2×. */
        juce::String screen = "1280x800x24";

        /** X resources set on the server before the app starts (as xrdb would), e.g. "Xft.dpi: 192". */
        juce::String xResources;

        /** The scale the environment or the resources above ask the desktop to be drawn at: the app
            draws its own parts (title bar, keyboard) at it, the editor at it times the zoom. */
        double desktopScale = 1.0;

        /** Starts the app in this home folder (another session's: the same user starting the app
            again) instead of a new one; the folder is left as it is at the end. */
        juce::File home;

        /** Off: the session is ready once the window shows its editor, while a saved project may
            still be opening (the window takes no input then). */
        bool waitForTheProject = true;
    };

    StandaloneSession();
    explicit StandaloneSession (Options options);
    ~StandaloneSession();

    /** True once the app's window was found and its editor painted. */
    bool isReady() const noexcept { return ready; }

    /** The app's private home folder (its settings live in home()/.config). */
    juce::File home() const;
    juce::File settingsFile() const;
    /** The plug-in's state as the app keeps it between runs. */
    juce::File stateFile() const;

    /** Where screenshots go: the build folder's test-artefacts/gui. */
    static juce::File artefactsFolder();

    // Real X input, in editor coordinates.
    void moveTo (int x, int y);
    void click (int x, int y, int button = 1);
    void doubleClick (int x, int y);
    void drag (int fromX, int fromY, int toX, int toY);
    /** Types text as key strokes into whatever has keyboard focus. */
    void type (const juce::String& text);
    /** Presses keys by X keysym name, e.g. "Return", "Escape", "ctrl+a", "BackSpace". */
    void key (const juce::String& keys);

    /** The editor's 800 × 500 area as it is on screen now; saved as <name>.png in artefactsFolder(). */
    juce::Image screenshot (const juce::String& name);
    /** The whole screen (for dialogs and menus outside the editor); saved as <name>.png. */
    juce::Image screenshotScreen (const juce::String& name);
    /** True while the note over the on-screen keyboard says a saved project is being opened. */
    bool projectIsOpening();

    /** Where the editor's top-left corner is on the screen. */
    juce::Point<int> editorOrigin() const noexcept { return origin; }

    /** How many screen pixels the editor draws per pixel of its own (1 at 100 %); input and
        screenshots follow it, so a screenshot at 2× is 1600 × 1000. */
    double editorScale() const noexcept { return scale; }

    /** Where the app's window is on the screen, title bar and borders included. */
    juce::Rectangle<int> windowBounds() const;

    /** Where the first window on the screen whose name matches the regular expression is (a
        pop-up menu's window is named "menu"); empty while there is none. */
    juce::Rectangle<int> windowBounds (const juce::String& namePattern) const;

    /** The app's window and the editor's place in it, read again (after the window changed size).
        Waits until the window's size is the one for `expectedScale`, if given; false if it never is. */
    bool refreshGeometry (double expectedScale = 0.0, int timeoutMs = 5000);

    /** Moves the app's window so that its top-left corner is at (x, y) on the screen (a window
        that grew may reach past the screen's edge), then reads its geometry again. */
    void moveWindow (int x, int y);

    /** Polls the condition (every 50 ms) until it holds or the time is up; returns the last answer.
        The app runs in real time, so this is how a test waits for it. */
    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** Waits until the editor's pixel at (x, y) satisfies the predicate; returns the last screenshot. */
    juce::Image waitForPixel (int x, int y, const std::function<bool (juce::Colour)>& predicate,
                              const juce::String& name, int timeoutMs = 5000);

    /** Closes the app with its window's close button, as a user would, and returns the plug-in state
        the app saved on the way out (empty when it saved none). */
    juce::MemoryBlock closeAndReadState();

    /** What a close showed on the way out. */
    struct Exit
    {
        bool windowLeftBeforeTheStateWasWritten = false; // off the screen while the file still held the old one
        juce::MemoryBlock state; // as closeAndReadState returns it
    };

    /** Closes the app as closeAndReadState does, watching its window until the app has ended. */
    Exit closeWatchingTheWindow();

    /** Clicks the window's close button and returns once the window has left the screen; true
        when the app is still running then (writing its state). */
    bool closeUntilTheWindowLeaves();

    /** Waits for the app to end (after a close) and returns the state it saved, as closeAndReadState. */
    juce::MemoryBlock waitForExitAndReadState();

    bool appIsRunning() const { return app != nullptr && app->isRunning(); }

    /** True while a window whose name matches the regular expression is on this session's screen. */
    bool windowShows (const juce::String& namePattern) const;

    /** Quits the app with Ctrl+Q and returns the state it saved, as closeAndReadState. */
    juce::MemoryBlock quitWithKeysAndReadState();

    /** Runs a command in this session's display; returns its standard output. */
    juce::String runInDisplay (const juce::StringArray& command, int timeoutMs = 10000) const;

    /** True when two colours differ by no more than the tolerance in every channel. */
    static bool near (juce::Colour a, juce::Colour b, int tolerance = 12);

private:
    bool startServer (const Options&);
    bool startApp (const Options&);
    bool locateEditor (bool waitForTheProject);
    juce::String xdotool (const juce::StringArray& args) const;
    juce::Rectangle<int> geometryOf (const juce::String& window) const;
    /** The app's window while it is on screen; empty once it is not. */
    juce::String visibleAppWindow() const;
    juce::Image grab (const juce::String& name, bool wholeScreen);
    void clickCloseButton();

public:
    /** Clicks the "Options" button at the left end of the window's title bar. */
    void clickOptionsButton();

private:
    juce::TemporaryFile homeFolder { "marvoli-gui" };
    juce::File homeDir;
    bool ownsHome = true;
    juce::File emptyBin;
    juce::String display;
    std::unique_ptr<juce::ChildProcess> server, app;
    juce::String windowId;
    juce::Point<int> origin;
    juce::Point<int> pointer { -1, -1 }; // where moveTo last put the pointer
    double scale = 1.0;
    double desktopScale = 1.0;
    bool ready = false;
};
