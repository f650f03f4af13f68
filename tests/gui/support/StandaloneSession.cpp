/*
 * Drives the built Standalone app inside a private Xvfb display for GUI tests. The constructor
 * starts the X server, writes any initial state into the session's home folder, launches the app
 * with its own HOME, DISPLAY and PATH, then waits until the editor is painted. Input methods take
 * editor coordinates and map them to screen pixels through origin and scale, which refreshGeometry
 * derives from the window's measured size. The pointer field remembers where the pointer was last
 * sent, so a repeated move to the same spot is skipped. Screenshots capture the root window with
 * ImageMagick's import and crop it to the editor, and the closing methods wait for the app to
 * exit, then read back the state file it wrote.
 */
#include "StandaloneSession.h"

#include <sys/stat.h>

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <thread>

#ifndef MARVOLI_STANDALONE_APP
#error "MARVOLI_STANDALONE_APP must name the built Standalone executable"
#endif
#ifndef MARVOLI_TEST_ARTEFACTS_DIR
#error "MARVOLI_TEST_ARTEFACTS_DIR must name the folder for screenshots"
#endif

namespace
{
// Makes a single-quoted word for /bin/sh, turning each embedded quote into '\'' so that it's
// becomes 'it'\''s'.
juce::String quoted (const juce::String& s)
{
    return "'" + s.replace ("'", "'\\''") + "'";
}

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

/** Reads one line from a child's standard output (the child keeps running). */
juce::String readLine (juce::ChildProcess& process, int maxChars = 64)
{
    // Reads one byte at a time so it returns at the first newline without waiting for the child to
    // close its output; it also stops after maxChars or when a read yields anything but one byte,
    // and the newline is not kept.
    juce::String line;
    char c = 0;
    while (line.length() < maxChars && process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line += c;
    return line;
}
} // namespace

StandaloneSession::StandaloneSession()
    : StandaloneSession (Options {})
{
}

StandaloneSession::StandaloneSession (Options options)
{
    // A default File in options.home means the session uses homeFolder and deletes it in the
    // destructor; a home passed in is left on disk.
    ownsHome = options.home == juce::File();
    homeDir = ownsHome ? homeFolder.getFile() : options.home;
    homeDir.createDirectory();
    // An empty folder that stands in as PATH when desktop dialogs must be unavailable, so the app
    // finds no helper programs to run.
    emptyBin = homeDir.getChildFile ("bin");
    emptyBin.createDirectory();
    desktopScale = options.desktopScale;

    // The order matters: the app needs the display number startServer reads, and locateEditor
    // needs the running app; ready is false as soon as one step fails.
    ready = startServer (options) && startApp (options) && locateEditor (options.waitForTheProject);
}

StandaloneSession::~StandaloneSession()
{
    if (app != nullptr && app->isRunning())
        app->kill();
    if (server != nullptr && server->isRunning())
        server->kill();
    if (ownsHome)
        homeDir.deleteRecursively();
}

juce::File StandaloneSession::home() const
{
    return homeDir;
}

juce::File StandaloneSession::settingsFile() const
{
    return homeDir.getChildFile (".config").getChildFile ("Marvoli.settings");
}

juce::File StandaloneSession::stateFile() const
{
    return homeDir.getChildFile (".config").getChildFile ("Marvoli.state");
}

juce::File StandaloneSession::artefactsFolder()
{
    auto folder = juce::File (MARVOLI_TEST_ARTEFACTS_DIR).getChildFile ("gui");
    folder.createDirectory();
    return folder;
}

bool StandaloneSession::startServer (const Options& options)
{
    // -displayfd lets the server pick a free display and tell us which. -noreset keeps the root
    // window's properties (the X resources) when the last client leaves.
    server = std::make_unique<juce::ChildProcess>();
    if (! server->start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", options.screen, "-nolisten",
                                             "tcp", "-noreset" },
                         juce::ChildProcess::wantStdOut))
        return false;

    // With -displayfd 1 the server writes its display number to stdout once it accepts clients, so
    // "99" becomes ":99"; anything other than digits counts as a failed start.
    auto number = readLine (*server).trim();
    if (number.isEmpty() || ! number.containsOnly ("0123456789"))
        return false;
    display = ":" + number;

    // The resources become the root window's RESOURCE_MANAGER property as an 8-bit string, which X
    // clients read as their resource database.
    if (options.xResources.isNotEmpty())
        runInDisplay (
            { "xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", options.xResources });
    return true;
}

bool StandaloneSession::startApp (const Options& options)
{
    auto config = homeDir.getChildFile (".config");
    // With withoutSettingsFolder the .config folder is not created, so the app starts with its
    // settings folder absent.
    if (! options.withoutSettingsFolder)
        config.createDirectory();

    // A non-empty initial state goes either, base64-encoded, under "filterState" in the settings
    // file or, raw, into the state file; an empty block writes neither.
    if (options.initialState.getSize() > 0 && options.stateInSettingsFile)
    {
        juce::PropertiesFile::Options settingsOptions;
        settingsOptions.applicationName = "Marvoli";
        settingsOptions.filenameSuffix = ".settings";
        settingsOptions.folderName = config.getFullPathName();
        juce::PropertiesFile settings (settingsFile(), settingsOptions);
        settings.setValue ("filterState", options.initialState.toBase64Encoding());
        settings.saveIfNeeded();
    }
    else if (options.initialState.getSize() > 0)
    {
        stateFile().replaceWithData (options.initialState.getData(), options.initialState.getSize());
    }

    // env adds these to the inherited environment, overriding HOME, DISPLAY and PATH;
    // options.environment comes later on the command line, so a name repeated there wins.
    juce::StringArray environment { "HOME=" + homeDir.getFullPathName(), "DISPLAY=" + display,
                                    "PATH="
                                        + (options.desktopDialogsAvailable
                                               ? juce::String ("/usr/local/bin:/usr/bin:/bin")
                                               : emptyBin.getFullPathName()) };
    environment.addArray (options.environment);

    // exec makes the shell become env and then the app, so the ChildProcess handle tracks the app
    // itself; its output goes to files in the home folder because no streams are requested.
    juce::String command = "exec /usr/bin/env";
    for (auto& entry : environment)
        command << " " << quoted (entry);
    command << " " << quoted (MARVOLI_STANDALONE_APP) << " >"
            << quoted (homeDir.getChildFile ("app-stdout.txt").getFullPathName()) << " 2>"
            << quoted (homeDir.getChildFile ("app-stderr.txt").getFullPathName());

    app = std::make_unique<juce::ChildProcess>();
    return app->start (juce::StringArray { "/bin/sh", "-c", command }, 0);
}

juce::String StandaloneSession::runInDisplay (const juce::StringArray& command, int timeoutMs) const
{
    juce::StringArray args { "/usr/bin/env", "DISPLAY=" + display };
    args.addArray (command);
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut))
        return {};
    // The output is read to its end before waiting, so the timeout only limits the wait after the
    // command closes its output; a command that fails to start gives an empty string.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    return output;
}

juce::String StandaloneSession::xdotool (const juce::StringArray& args) const
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    return runInDisplay (command);
}

juce::String StandaloneSession::visibleAppWindow() const
{
    // The first id xdotool lists for a visible window named exactly Marvoli, or an empty string
    // when none shows.
    return xdotool ({ "search", "--onlyvisible", "--name", "^Marvoli$" })
        .trim()
        .upToFirstOccurrenceOf ("\n", false, false);
}

bool StandaloneSession::locateEditor (bool waitForTheProject)
{
    // Wait for the window to be mapped, then for the editor to be painted (a blank window is one colour).
    const bool mapped = waitFor (
        [this]
        {
            // An app that has exited keeps the condition false until the timeout.
            if (! app->isRunning())
                return false;
            windowId = visibleAppWindow();
            return windowId.isNotEmpty();
        },
        20000);
    if (! mapped)
        return false;

    // Measures once so origin and scale hold values before the first grab.
    refreshGeometry();

    // The app opens a saved project after its window shows, with a note over the keyboard until
    // it is restored: the keys' white shows once the window takes input. The project may bring a
    // zoom of its own, so the window is measured again each time.
    const bool opened = ! waitForTheProject
                        || waitFor (
                            [this]
                            {
                                // An expected scale of 0 accepts any scale, and a timeout of 0
                                // makes one measurement per poll.
                                refreshGeometry (0.0, 0);
                                return ! projectIsOpening();
                            },
                            30000);
    if (! opened)
        return false;

    return waitFor (
        [this]
        {
            // Samples every 25th pixel in each direction of the editor grab; any pixel unlike the
            // top-left one means something has been drawn.
            auto image = grab ("startup", false);
            if (! image.isValid())
                return false;
            auto first = image.getPixelAt (0, 0);
            for (int py = 0; py < image.getHeight(); py += 25)
                for (int px = 0; px < image.getWidth(); px += 25)
                    if (image.getPixelAt (px, py) != first)
                        return true;
            return false;
        },
        20000);
}

bool StandaloneSession::projectIsOpening()
{
    auto screen = grab ("keyboard", true);
    // The probe sits at the editor's horizontal middle, three quarters down the keyboard, whose
    // height follows desktopScale rather than the editor's scale; brightness above 0.9 reads as a
    // white key, and a failed grab counts as still opening.
    const int editorBottom = origin.y + juce::roundToInt (editorHeight * scale);
    return ! screen.isValid()
           || screen.getPixelAt (origin.x + juce::roundToInt (editorWidth * scale / 2),
                                 editorBottom + juce::roundToInt (keyboardHeight * desktopScale * 3 / 4))
                      .getBrightness()
                  <= 0.9f;
}

juce::Rectangle<int> StandaloneSession::geometryOf (const juce::String& window) const
{
    // Parses --shell lines such as X=10 and WIDTH=800; a missing key reads as 0, so an unknown
    // window gives an empty rectangle at 0,0.
    const auto geometry = xdotool ({ "getwindowgeometry", "--shell", window });
    auto value = [&geometry] (const char* key)
    {
        for (auto& line : juce::StringArray::fromLines (geometry))
            if (line.startsWith (juce::String (key) + "="))
                return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        return 0;
    };
    return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
}

juce::Rectangle<int> StandaloneSession::windowBounds() const
{
    return geometryOf (windowId);
}

juce::Rectangle<int> StandaloneSession::windowBounds (const juce::String& namePattern) const
{
    const auto id = xdotool ({ "search", "--onlyvisible", "--name", namePattern })
                        .trim()
                        .upToFirstOccurrenceOf ("\n", false, false);
    // No visible window matching the pattern gives an empty rectangle.
    return id.isNotEmpty() ? geometryOf (id) : juce::Rectangle<int>();
}

bool StandaloneSession::refreshGeometry (double expectedScale, int timeoutMs)
{
    return waitFor (
        [this, expectedScale]
        {
            const auto window = windowBounds();
            const int x = window.getX(), y = window.getY(), w = window.getWidth(), h = window.getHeight();

            // The editor and the keyboard under it fill the window's content area: equal borders of a
            // pixel or two left, right and below, the title bar above. The editor's scale comes in
            // quarter steps; the keyboard is drawn at the desktop's scale, whatever the zoom.
            scale = juce::jmax (0.25, std::round ((double) (w - 2) / editorWidth * 4.0) / 4.0);
            // Example: a window 1002 wide and an editor 400 wide give (1002 - 2) / 400 * 4 = 10,
            // so scale 2.5 and a 1000-pixel editor; the floor of 0.25 keeps an empty measurement
            // from giving a zero scale.
            const int width = juce::roundToInt (editorWidth * scale), height = juce::roundToInt (editorHeight * scale);
            // The border is half the width left over, taken as equal on both sides, and the
            // origin's y is counted up from the window's bottom past the border, the keyboard and
            // the editor.
            const int border = (w - width) / 2;
            origin = { x + border, y + h - height - juce::roundToInt (keyboardHeight * desktopScale) - border };
            // Without an expected scale the first measurement succeeds; otherwise polling goes on
            // until the scale matches within 0.01.
            return expectedScale <= 0.0 || std::abs (scale - expectedScale) < 0.01;
        },
        timeoutMs);
}

void StandaloneSession::moveWindow (int x, int y)
{
    xdotool ({ "windowmove", "--sync", windowId, juce::String (x), juce::String (y) });
    pause (150);
    // Measured again so origin follows the window to where it was moved.
    refreshGeometry();
}

void StandaloneSession::moveTo (int x, int y)
{
    // Aims at the centre of the scaled pixel: at scale 1.5, x = 10 gives 10.5 * 1.5 - 0.5 = 15.25,
    // so 15 pixels right of origin.
    const juce::Point<int> target { origin.x + juce::roundToInt ((x + 0.5) * scale - 0.5),
                                    origin.y + juce::roundToInt ((y + 0.5) * scale - 0.5) };
    // --sync waits for the pointer to move: to where it already is, that is for ever.
    if (target == pointer)
        return;
    xdotool ({ "mousemove", "--sync", juce::String (target.x), juce::String (target.y) });
    // The pointer is recorded only after a real move, and the pause lets the app take in the
    // motion.
    pointer = target;
    pause (60);
}

void StandaloneSession::click (int x, int y, int button)
{
    moveTo (x, y);
    xdotool ({ "click", juce::String (button) });
    pause (150);
}

void StandaloneSession::doubleClick (int x, int y)
{
    moveTo (x, y);
    xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    pause (150);
}

void StandaloneSession::drag (int fromX, int fromY, int toX, int toY)
{
    moveTo (fromX, fromY);
    xdotool ({ "mousedown", "1" });
    pause (60);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
        moveTo (fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    xdotool ({ "mouseup", "1" });
    pause (150);
}

void StandaloneSession::type (const juce::String& text)
{
    xdotool ({ "type", "--delay", "30", "--", text }); // "--": text such as "-6" is not an option
    pause (150);
}

void StandaloneSession::key (const juce::String& keys)
{
    xdotool ({ "key", "--delay", "50", keys });
    pause (150);
}

juce::Image StandaloneSession::grab (const juce::String& name, bool wholeScreen)
{
    // The editor crop is kept as name.png; the root capture goes to its own file first, and both
    // are deleted beforehand so a failed capture never reads back an earlier image.
    auto file = artefactsFolder().getChildFile (name + ".png");
    // Sessions run in parallel and share names such as "startup": the whole-screen grab they read
    // back is their own (its display's number in the name), or one may read the other's half-written file.
    auto screen =
        artefactsFolder().getChildFile (name + "-screen" + display.fromFirstOccurrenceOf (":", false, false) + ".png");
    file.deleteFile();
    screen.deleteFile();
    runInDisplay ({ "import", "-window", "root", "png24:" + screen.getFullPathName() });
    auto image = juce::ImageFileFormat::loadFrom (screen);
    // A failed load still moves the screen file to name.png and returns the invalid image.
    if (! image.isValid() || wholeScreen)
    {
        screen.moveFileTo (file);
        return image;
    }
    screen.deleteFile();

    // The clipped image shares the full capture's pixels; the copy gives an editor-sized image of
    // its own.
    auto editor = image
                      .getClippedImage ({ origin.x, origin.y, juce::roundToInt (editorWidth * scale),
                                          juce::roundToInt (editorHeight * scale) })
                      .createCopy();
    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (editor, *stream);
    return editor;
}

juce::Image StandaloneSession::screenshot (const juce::String& name)
{
    return grab (name, false);
}
juce::Image StandaloneSession::screenshotScreen (const juce::String& name)
{
    return grab (name, true);
}

bool StandaloneSession::waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition runs before the deadline check, so it runs at least once even with a timeout
    // of 0, then polls every 50 ms.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pause (50);
    }
}

juce::Image StandaloneSession::waitForPixel (int x, int y, const std::function<bool (juce::Colour)>& predicate,
                                             const juce::String& name, int timeoutMs)
{
    // The last screenshot is returned whether or not the predicate held, so callers test it again;
    // x and y are pixels of the editor image.
    juce::Image last;
    waitFor (
        [&]
        {
            last = screenshot (name);
            return last.isValid() && predicate (last.getPixelAt (x, y));
        },
        timeoutMs);
    return last;
}

juce::MemoryBlock StandaloneSession::closeAndReadState()
{
    // An app that has already exited gives an empty block and nothing is clicked.
    if (app == nullptr || ! app->isRunning())
        return {};
    clickCloseButton();
    return waitForExitAndReadState();
}

StandaloneSession::Exit StandaloneSession::closeWatchingTheWindow()
{
    Exit exit;
    if (app == nullptr || ! app->isRunning())
        return exit;
    // The app replaces its state file by renaming a new one over it: a new file, a new inode.
    auto inodeOfStateFile = [this]
    {
        struct stat info
        {
        };
        // The inode of the state file, or -1 when it does not exist.
        return ::stat (stateFile().getFullPathName().toRawUTF8(), &info) == 0 ? (long long) info.st_ino : -1LL;
    };
    const auto inodeBefore = inodeOfStateFile();

    clickCloseButton();
    // Polls without pausing; once the window is gone, an unchanged inode means the state had not
    // yet been replaced; if the app exits first, the flag keeps its initial value.
    while (app->isRunning())
    {
        if (visibleAppWindow().isEmpty())
        {
            exit.windowLeftBeforeTheStateWasWritten = inodeOfStateFile() == inodeBefore;
            break;
        }
    }
    exit.state = waitForExitAndReadState();
    return exit;
}

bool StandaloneSession::closeUntilTheWindowLeaves()
{
    if (! appIsRunning())
        return false;
    clickCloseButton();
    while (app->isRunning() && visibleAppWindow().isNotEmpty())
        pause (10);
    // True when the window left while the app was still running.
    return app->isRunning();
}

bool StandaloneSession::windowShows (const juce::String& namePattern) const
{
    return xdotool ({ "search", "--onlyvisible", "--name", namePattern }).trim().isNotEmpty();
}

void StandaloneSession::clickCloseButton()
{
    // The close button sits at the right end of the window's title bar, above the editor.
    const auto geometry = xdotool ({ "getwindowgeometry", "--shell", windowId });
    // right becomes X plus WIDTH from the geometry lines.
    int right = 0, top = 0;
    for (auto& line : juce::StringArray::fromLines (geometry))
    {
        if (line.startsWith ("X="))
            right += line.substring (2).getIntValue();
        if (line.startsWith ("WIDTH="))
            right += line.substring (6).getIntValue();
        if (line.startsWith ("Y="))
            top = line.substring (2).getIntValue();
    }
    // The title bar is taken as the band from the window's top to the editor's origin, and the
    // button as a square of that height at its right end: top 100 and origin.y 130 give y = 115
    // and x = right - 17.
    const int titleBarCentre = (origin.y - top) / 2 + top;
    pointer = { right - (origin.y - top) / 2 - 2, titleBarCentre };
    xdotool ({ "mousemove", "--sync", juce::String (pointer.x), juce::String (pointer.y) });
    pause (60);
    xdotool ({ "click", "1" });
}

void StandaloneSession::clickOptionsButton()
{
    // The button sits at the left end of the title bar, 8 pixels in and 60 wide.
    const auto geometry = xdotool ({ "getwindowgeometry", "--shell", windowId });
    int left = 0, top = 0;
    for (auto& line : juce::StringArray::fromLines (geometry))
    {
        if (line.startsWith ("X="))
            left = line.substring (2).getIntValue();
        if (line.startsWith ("Y="))
            top = line.substring (2).getIntValue();
    }
    // Aims at the middle of the button: 8 pixels in plus half its 60-pixel width.
    const juce::Point<int> target { left + 8 + 30, (origin.y - top) / 2 + top };
    if (target != pointer)
        xdotool ({ "mousemove", "--sync", juce::String (target.x), juce::String (target.y) });
    pointer = target;
    pause (60);
    xdotool ({ "click", "1" });
}

juce::MemoryBlock StandaloneSession::quitWithKeysAndReadState()
{
    if (app == nullptr || ! app->isRunning())
        return {};
    // Focused first so that ctrl+q reaches the app's window.
    xdotool ({ "windowfocus", "--sync", windowId });
    key ("ctrl+q");
    return waitForExitAndReadState();
}

juce::MemoryBlock StandaloneSession::waitForExitAndReadState()
{
    // After 15 seconds without an exit the app is killed and an empty block returned; a missing
    // state file also leaves the block empty.
    if (! app->waitForProcessToFinish (15000))
    {
        app->kill();
        return {};
    }
    juce::MemoryBlock state;
    stateFile().loadFileAsData (state);
    return state;
}

bool StandaloneSession::near (juce::Colour a, juce::Colour b, int tolerance)
{
    // Compares red, green and blue separately and ignores alpha: (10,20,30) and (12,18,30) are
    // near at tolerance 2.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
