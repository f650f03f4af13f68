/*
 * Turns the tool's command-line arguments into a RenderOptions record and supplies the help text.
 * parseOptions walks the arguments once, in order, and hands each option's value to a small parser
 * (slot, pad, pad list, rows, parameter) that either returns a value or throws a RenderError
 * carrying the usage exit code. Every number goes through isPlainDecimal, toNumber or toInteger,
 * so each numeric option follows one syntax. parameterValueProblem sits outside the anonymous
 * namespace, so other files can check a parameter value against the table from state/Parameters.h
 * with the same rules. Rules that tie options together (help, separate outputs, the MIDI file, the
 * default output name) are checked only after the whole list has been read.
 */
#include "RenderOptions.h"

#include "RenderError.h"

#include "state/Parameters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace marvoli::render
{
namespace
{
[[noreturn]] void usageError (const juce::String& message)
{
    // Throwing rather than returning means parseOptions never hands back a half-filled record: the
    // first bad argument ends parsing.
    throw RenderError (ExitCode::usage, message.toStdString());
}

/** Numbers are written in plain decimal: an optional sign, digits with an optional point, an
    optional exponent, and nothing else (no spaces, no hexadecimal, no "inf" or "nan"), in options
    and in a state file's values alike. */
bool isPlainDecimal (const juce::String& text)
{
    // The pattern is compiled once, on first use. For example, "1e3", ".5", "-2." and "+7" match,
    // while " 5", "0x10", "inf", "1e" and "." do not, because regex_match needs the whole text to
    // fit.
    static const std::regex decimal ("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    return std::regex_match (text.toStdString(), decimal);
}

/** The whole text as a finite number, or nothing. */
std::optional<double> toNumber (const juce::String& text)
{
    if (! isPlainDecimal (text))
        return std::nullopt;
    // strtod sets errno only on failure, so errno is cleared first. Otherwise a stale ERANGE from
    // an earlier call would refuse a good number.
    errno = 0;
    // The regex has already proven that the whole text is a number, so no end pointer is needed.
    // An overflowing text such as "1e999" gets past the regex but is caught on the next line.
    const double value = std::strtod (text.toRawUTF8(), nullptr);
    if (errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

/** The whole text as a whole number within [low, high] written in decimal digits only (no sign,
    point, exponent or space), or nothing. */
std::optional<int> toInteger (const juce::String& text, int low, int high)
{
    // At most nine digits keeps the value below 1,000,000,000, which fits an int, so getIntValue
    // cannot overflow before the range check. "+5", "-1", " 3" and "" are refused. Leading zeros
    // pass: "007" reads as 7.
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    const int value = text.getIntValue();
    // Both bounds are inclusive: toInteger ("32", 1, 32) gives 32.
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

/** "A=B" split at the first "=", both sides non-empty unless allowEmptyValue. */
std::pair<juce::String, juce::String> splitAssignment (const juce::String& option, const juce::String& text)
{
    // indexOfChar gives -1 when there is no "=", so "equals <= 0" refuses both "x" and "=x" (an
    // empty name), and the second test refuses "x=" (an empty value). The split is at the first
    // "=", so "a=b=c" gives "a" and "b=c".
    const int equals = text.indexOfChar ('=');
    if (equals <= 0 || equals == text.length() - 1)
        usageError (option + " expects NAME=VALUE, got \"" + text + "\"");
    return { text.substring (0, equals), text.substring (equals + 1) };
}

// Linear search through the parameter table; nullptr means the ID is unknown.
const ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& spec : parameterTable())
        if (spec.id == id)
            return &spec;
    return nullptr;
}

ParameterValue parseParameter (const juce::String& text)
{
    const auto [id, valueText] = splitAssignment ("--param", text);
    // This check must come first. parameterValueProblem reports nothing for an unknown ID, so
    // without it an unknown ID would pass, and the toNumber below could be empty.
    if (findParameter (id) == nullptr)
        usageError ("unknown parameter ID \"" + id + "\" (see --help for the list)");
    if (const auto problem = parameterValueProblem (id, valueText))
        usageError ("parameter " + id + ": " + *problem);
    // Dereferencing is safe here: for a known ID, parameterValueProblem has already confirmed that
    // toNumber succeeds. The value is narrowed to float for storage.
    return { id, (float) *toNumber (valueText) };
}

SlotFile parseSlot (const juce::String& text)
{
    const auto [address, path] = splitAssignment ("--slot", text);
    // "2.1" splits into two tokens. "2", "2.1.3" or a non-digit part fails the size or integer
    // test, and both then report the same address error.
    const auto parts = juce::StringArray::fromTokens (address, ".", "");
    const auto variation = parts.size() == 2 ? toInteger (parts[0], 1, 8) : std::nullopt;
    const auto slot = parts.size() == 2 ? toInteger (parts[1], 1, 3) : std::nullopt;
    if (! variation || ! slot)
        usageError ("bad slot address \"" + address + "\": expected VARIATION.SLOT with variation 1-8 and slot 1-3");

    // The user counts from 1 and the record from 0: "--slot 2.1=kick.wav" stores variation 1, slot
    // 0. The path is resolved against the current directory at parse time.
    return { *variation - 1, *slot - 1, juce::File::getCurrentWorkingDirectory().getChildFile (path) };
}

PadValue parsePad (const juce::String& text)
{
    const auto [stepText, variationText] = splitAssignment ("--pad", text);
    const auto step = toInteger (stepText, 1, 32);
    if (! step)
        usageError ("bad pad \"" + stepText + "\": pads are numbered 1-32");
    const auto variation = toInteger (variationText, 1, 8);
    if (! variation)
        usageError ("pad " + stepText + ": \"" + variationText + "\" is not a variation 1-8");
    // Only the step becomes 0-based. The variation stays as typed: "--pad 5=3" stores step 4,
    // variation 3.
    return { *step - 1, *variation };
}

std::vector<PadValue> parsePadList (const juce::String& text)
{
    const auto values = juce::StringArray::fromTokens (text, ",", "");
    // More than 32 items would name pads past the last one, so the list is refused whole rather
    // than cut short.
    if (values.isEmpty() || values.size() > 32)
        usageError ("--pads expects 1 to 32 variations separated by commas");

    std::vector<PadValue> pads;
    for (int i = 0; i < values.size(); ++i)
    {
        const auto variation = toInteger (values[i], 1, 8);
        if (! variation)
            usageError ("--pads: \"" + values[i] + "\" (pad " + juce::String (i + 1) + ") is not a variation 1-8");
        // The item's position is its step: "--pads 1,2,1,2" gives steps 0 to 3 with variations 1,
        // 2, 1, 2. These are appended after any earlier --pad or --pads entries, so a step can
        // appear more than once.
        pads.push_back ({ i, *variation });
    }
    return pads;
}

std::array<bool, 4> parseRows (const juce::String& text)
{
    // Rows that are not listed stay off. "none" is an explicit all-off, unlike leaving --rows out,
    // which keeps rowsEnabled empty.
    std::array<bool, 4> rows { false, false, false, false };
    if (text == "none")
        return rows;

    const auto items = juce::StringArray::fromTokens (text, ",", "");
    if (items.isEmpty())
        usageError ("--rows expects rows 1-4 separated by commas, or \"none\"");
    for (const auto& item : items)
    {
        const auto row = toInteger (item, 1, 4);
        if (! row)
            usageError ("bad row \"" + item + "\": rows are numbered 1-4");
        // Naming a row twice ("1,1") just sets the same flag again.
        rows[(size_t) (*row - 1)] = true;
    }
    return rows;
}

juce::File fileArgument (const juce::String& path)
{
    // A relative path is taken from the current working directory at the moment of parsing. An
    // absolute path stands as given.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** A file to write: a name ending in "/" names a folder (the framework's files drop the slash). */
juce::File outputArgument (const juce::String& option, const juce::String& path)
{
    // The check runs on the raw text, before juce::File can drop the trailing slash and turn a
    // folder name into a file name.
    if (path.endsWith ("/"))
        usageError (option + " \"" + path + "\" ends with /: it names a folder, not a file");
    return fileArgument (path);
}
} // namespace

std::optional<juce::String> parameterValueProblem (const juce::String& id, const juce::String& text)
{
    // An unknown ID yields no problem, so callers must reject unknown IDs themselves, as
    // parseParameter does.
    const auto* spec = findParameter (id);
    if (spec == nullptr)
        return std::nullopt;
    const auto value = toNumber (text);
    if (! value)
        return "\"" + text + "\" is not a number";
    // The range is inclusive and in the parameter's own units. The message echoes the user's text
    // rather than the parsed value.
    if (*value < spec->minimum || *value > spec->maximum)
        return text + " is out of range " + juce::String (spec->minimum) + " to " + juce::String (spec->maximum);
    // Integer parameters accept whole values written with a point or an exponent ("3.0", "3e0"),
    // but refuse "2.5".
    if (spec->kind == ParameterClass::integer && *value != std::floor (*value))
        return text + " is not a whole number";
    return std::nullopt;
}

RenderOptions parseOptions (const juce::StringArray& args)
{
    // The framework's argument list matches the options; its own constructor trims, unquotes and
    // drops empty arguments, which would change file names, so the arguments go in as given.
    juce::ArgumentList list ("marvoli-render", juce::StringArray());
    for (const auto& a : args)
        list.arguments.add ({ a });

    RenderOptions options;
    // This records whether -o or --output was seen, so the default name is derived only when
    // neither was given.
    bool outputGiven = false;
    bool optionsEnded = false;

    for (int i = 0; i < list.size(); ++i)
    {
        const auto arg = list[i];

        // A non-option, a lone "-", or anything after "--" counts as the MIDI file. A second such
        // argument, or one after --midi, is refused.
        if (optionsEnded || ! arg.isOption() || arg.text == "-")
        {
            if (options.midiFile)
                usageError ("unexpected argument \"" + arg.text + "\": only one MIDI file can be rendered");
            options.midiFile = fileArgument (arg.text);
            continue;
        }
        if (arg.text == "--")
        {
            // The "--" itself is skipped. Only the arguments after it count as file names.
            optionsEnded = true; // what follows is a file name, even when it starts with a dash
            continue;
        }

        const bool isLong = arg.isLongOption();
        // For a long option, name drops any inline value: "--rate=44100" gives name "--rate" and
        // inline value "44100". Short options such as "-o" never carry an inline value.
        const auto name = isLong ? arg.text.upToFirstOccurrenceOf ("=", false, false) : arg.text;
        const bool hasInlineValue = isLong && arg.text.containsChar ('=');
        // Short names are matched on the exact text. Only long options go through the framework's
        // long-option match.
        auto is = [&] (const char* longName, const char* shortName = nullptr)
        { return (isLong && arg.isLongOption (longName)) || (shortName != nullptr && arg.text == shortName); };
        // A flag given as "--mono=1" is refused instead of having its value silently ignored.
        auto flag = [&]
        {
            if (hasInlineValue)
                usageError (name + " takes no value");
        };
        // Without an inline value, the next argument is taken as given, even if it starts with a
        // dash ("-o -x.wav"). The pre-increment of i keeps the loop from reading it again as an
        // option.
        auto value = [&]() -> juce::String
        {
            if (hasInlineValue)
                return arg.getLongOptionValue();
            if (i + 1 >= list.size())
                usageError (name + " needs a value");
            return list[++i].text;
        };

        // Help does not stop the loop: a bad argument after --help still ends with a usage error,
        // but the checks after the loop are skipped.
        if (is ("help", "-h"))
        {
            flag();
            options.showHelp = true;
        }
        else if (is ("main"))
            options.mainSample = fileArgument (value());
        else if (is ("midi"))
        {
            // A file given positionally already fills midiFile, so --midi after it is refused as
            // well.
            if (options.midiFile)
                usageError ("only one MIDI file can be rendered");
            options.midiFile = fileArgument (value());
        }
        else if (is ("output", "-o"))
        {
            options.output = outputArgument (name, value());
            outputGiven = true;
        }
        else if (is ("slot"))
            options.slots.push_back (parseSlot (value()));
        else if (is ("param"))
            options.parameters.push_back (parseParameter (value()));
        else if (is ("velocity"))
        {
            // Shorthand for --param velocity=N: applied in its place among the --param options.
            const auto text = value();
            // Velocity goes into the same list as --param, keeping its place in the order the
            // options were given.
            if (const auto problem = parameterValueProblem (ParameterIDs::velocity, text))
                usageError ("--velocity: " + *problem);
            options.parameters.push_back ({ ParameterIDs::velocity, (float) *toNumber (text) });
        }
        else if (is ("pad"))
            options.pads.push_back (parsePad (value()));
        else if (is ("pads"))
        {
            const auto padList = parsePadList (value());
            options.pads.insert (options.pads.end(), padList.begin(), padList.end());
        }
        else if (is ("rows"))
            options.rowsEnabled = parseRows (value());
        else if (is ("state"))
            options.stateFile = fileArgument (value());
        else if (is ("save-state"))
            options.saveStateFile = outputArgument (name, value());
        else if (is ("format"))
        {
            // The format is matched case-insensitively, so "VST3" and "Lv2" are accepted. The
            // error echoes the lowercased text.
            const auto text = value().toLowerCase();
            if (text == "vst3")
                options.format = HostFormat::vst3;
            else if (text == "lv2")
                options.format = HostFormat::lv2;
            else
                usageError ("unknown format \"" + text + "\": expected vst3 or lv2");
        }
        else if (is ("plugin"))
            options.pluginPath = fileArgument (value()).getFullPathName();
        else if (is ("rate"))
        {
            const auto text = value();
            // Only whole hertz are accepted: "44100.0" and "4.41e4" are refused, even though
            // toNumber would read them.
            const auto rate = toInteger (text, 8000, 384000);
            if (! rate)
                usageError ("sample rate \"" + text + "\": expected whole hertz from 8000 to 384000");
            options.sampleRate = *rate;
        }
        else if (is ("block"))
        {
            const auto text = value();
            // The block size is in samples, from 1 to 65536 inclusive.
            const auto block = toInteger (text, 1, 65536);
            if (! block)
                usageError ("block size \"" + text + "\": expected a whole number of samples from 1 to 65536");
            options.blockSize = *block;
        }
        else if (is ("outputs"))
        {
            const auto text = value().toLowerCase();
            if (text == "main")
                options.separateOutputs = false;
            else if (text == "separate")
                options.separateOutputs = true;
            else
                usageError ("unknown outputs \"" + text + "\": expected main or separate");
        }
        else if (is ("mono"))
        {
            flag();
            // --mono only sets the channel count. Repeating it has no further effect.
            options.numChannels = 1;
        }
        else if (is ("bits"))
        {
            const auto text = value();
            // The integer range narrows the text first, then only three depths pass: "20" is
            // within 16 to 32 but refused.
            const auto bits = toInteger (text, 16, 32);
            if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
                usageError ("bit depth \"" + text + "\": expected 16, 24 or 32 (float)");
            options.bitDepth = *bits;
        }
        else if (is ("tail"))
        {
            const auto text = value();
            // Unlike rate and block, tail goes through toNumber, so "1.5" and "1e1" are accepted,
            // and 0 is allowed.
            const auto seconds = toNumber (text);
            if (! seconds || *seconds < 0.0 || *seconds > 600.0)
                usageError ("tail \"" + text + "\": expected seconds from 0 to 600");
            // An explicit tail is stored as seconds; a later --tail replaces an earlier one.
            options.tailSeconds = *seconds;
        }
        else if (is ("keep-latency"))
        {
            flag();
            options.keepLatency = true;
        }
        else if (is ("quiet", "-q"))
        {
            flag();
            options.quiet = true;
        }
        else
            usageError ("unknown option " + name + " (see --help; a file name that starts with a dash goes after --)");
    }

    // Returning here lets "--help" work with no MIDI file and with any combination of options.
    if (options.showHelp)
        return options;

    // This check runs after the loop, so the order of --outputs and --format on the command line
    // does not matter.
    if (options.separateOutputs && options.format == HostFormat::lv2)
        usageError ("--outputs separate needs --format vst3 (the LV2 plug-in has its main output only)");

    // A run with options but no file ends here.
    if (! options.midiFile)
        usageError ("no MIDI file given (see --help)");

    // The default output is placed in the current directory, not beside the MIDI file:
    // "songs/beat.mid" gives "./beat.wav".
    if (! outputGiven)
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (
            options.midiFile->getFileNameWithoutExtension() + ".wav");

    return options;
}

juce::String helpText()
{
    // The ranges, defaults and exit codes written here are plain text and are not read from the
    // parsers above, so a change to a limit in parseOptions needs the matching change here.
    return R"(marvoli-render: plays a MIDI file through the Marvoli plug-in bundle and writes a WAV file.

The bundle is loaded the way a DAW loads it (VST3 by default). Sounds and settings reach it
as a saved project would: the tool builds the plug-in's saved state and hands it to the
instance through the host's state call.

Usage:
  marvoli-render [options] [--midi] FILE.mid
  marvoli-render [options] -- FILE.mid     (after --, a name that starts with a dash is a file)

Sounds and settings (variations, slots, pads and rows count from 1):
  --main FILE           the main sample (WAV, AIFF, FLAC, Ogg or MP3); note 24 plays it at its
                        recorded speed
  --slot V.K=FILE       take K (1-3) of variation V (1-8), e.g. --slot 2.1=kick.wav
  --param ID=VALUE      a parameter in its own units, e.g. --param sound_1_echo_mix=50
                        IDs: effectsOn sequencerOn sequencerLength (0-1, on at 0.5),
                        input output (dB, -24 to 24), mix (%, 0-100),
                        variation_<1-8>_slot_<1-3>_volume (dB, -12 to 12),
                        sound_<0-7>_<pitch|echo|space|chorus|warmth>_<attribute|mix>
                        (pitch range -12 to 12 semitones, echo time 5-2000 ms, other
                        attributes and every mix 0-100 %). Sound n is variation n + 1.
                        velocity (%, 0-100, default 0): how far a note's velocity sets the
                        level of the main sample and the takes it starts
  --velocity N          the same as --param velocity=N: 0 plays every note at full level
                        whatever its velocity; 100 plays velocity 127 at full level, 64 at
                        -11.7 dB and 1 at -40 dB (the square law over a -40 dB floor; between,
                        those decibels scaled by N / 100)
  --pad STEP=V          pad STEP (1-32) plays variation V (1-8)
  --pads V1,V2,...      pads 1, 2, ... play these variations
  --rows R1,R2,...      the sequencer rows (1-4) that play; the others are off ("none": all off)
  --state FILE          start from a saved state: the plug-in's own block, or a block saved by
                        --save-state or by JUCE's VST3 host; the options above change it. A
                        part the plug-in could not play as it is (a sound whose counts are out
                        of range, whose audio text does not match them or holds values that
                        are not finite; a parameter value --param would refuse) is named and
                        refused, unless an option replaces it
  --save-state FILE     also write the state the plug-in reports after loading it

Rendering:
  -o, --output FILE     the WAV file to write (default: the MIDI file's name with .wav, here)
  --rate HZ             sample rate in whole hertz, 8000 to 384000 (default 48000)
  --block N             block size in samples (default 512)
  --mono                one output channel instead of two (the main output's)
  --outputs main|separate
                        main (default): everything in the main output; separate: each
                        variation on its own stereo output, all in one WAV file, sample for
                        sample aligned: the main output's channels, then Variation 1 left and
                        right, ..., Variation 8 left and right (VST3 only)
  --bits 16|24|32       sample format: 16- or 24-bit integer, or 32-bit float (default 24)
  --tail SECONDS        render exactly this long after the last MIDI event; by default the
                        render goes on until the sound has rung out (below -90 dBFS for 3 s,
                        at most 60 s) and the file ends at the last audible sample
  --keep-latency        keep the plug-in's reported latency at the start of the file (by
                        default it is removed, so a note at time t sounds at t in the file)
  --format vst3|lv2     the plug-in format to load (default vst3)
  --plugin PATH         the .vst3 bundle, or the .lv2 bundle (or a folder holding exactly one
                        Marvoli LV2 bundle); only that bundle is loaded, whatever else is
                        installed (default: the bundle built with this tool, else the installed
                        one). A bundle that is not Marvoli is refused, and so is one whose
                        binary is cut short (checked against its ELF headers before it is
                        loaded) or whose LV2 Turtle files name a file outside the bundle.
  -q, --quiet           print no summary line
  -h, --help            this text

Files:
  Inputs (MIDI file, sounds, state) are read, never written, and must be regular files: a pipe,
  a device or a folder is refused. The MIDI file is read strictly: a file that breaks the
  standard anywhere is refused, with the track and byte where it does. An output may not be an
  input or a file of the plug-in bundle (the same file, however it is spelt or linked), a
  device, a pipe or a folder, and -o and --save-state may not name the same file. An output that is a symbolic link is written
  through: the file it leads to is replaced and the link stays; a link that leads nowhere is
  refused. Outputs are written beside their place as the render goes and moved there when
  complete. The plug-in's state is written to an unnamed temporary file beside the output and
  handed to the plug-in through its format's own state call (VST3: the component's state
  stream), so the tool holds no second copy of a long sound while the plug-in restores it.

A sound the decoder refuses is named with its reason; one whose header claims more than the file
holds plays what it holds, with a warning. A render lasts one hour at most. An output name that
ends with / is refused. Control characters in names are written as escapes (\n) in messages.

A progress bar appears on standard error when it is a terminal and the render takes more
than a moment. On success one line describes the file (length, rate, channels, peak); a peak
above full scale in a 16- or 24-bit file is reported as clipped (--bits 32 keeps it), on
standard error with --quiet.

Numbers are plain decimal (no spaces, no hexadecimal, no inf or nan); whole numbers are digits
only.

Exit codes: 0 done; 2 bad option, parameter, value, slot, pad or row; 3 missing, unreadable or
malformed input (not a regular file, a MIDI file that breaks the standard, a state with a part
that cannot be played); 4 the plug-in does not load, is not Marvoli, or plays a
sample that is not a finite number; 5 an output cannot be written, or would replace an input, a
device, a pipe or a folder; 6 out of memory, or sounds refused before they are decoded because
restoring them would take more memory than the machine has available (about 2.4 times their
audio as 32-bit floats through the VST3 bundle, 9 times through the LV2 host) or a state larger
than the plug-in's state call takes (2 GiB); 128 + N stopped by signal N (130 SIGINT, 143
SIGTERM, 129 SIGHUP, 141 SIGPIPE; every signal that ends a process by default is caught). No
output or temporary file is left behind when the tool fails or is stopped; temporaries carry
the process's ID, and those of a killed run (SIGKILL) are removed by the next run. Once the
outputs are in place the exit code is 0 even when the summary cannot be written (a closed
pipe on standard output).

Examples:
  marvoli-render --main piano.wav song.mid -o song.wav
  marvoli-render --main bass.wav --slot 1.1=kick.wav --slot 2.1=snare.wav \
      --param sound_1_echo_mix=40 --pads 1,2,1,2 --rows 1 beat.mid -o beat.wav
  marvoli-render --state project.state --param mix=80 beat.mid -o louder-takes.wav
  marvoli-render --main piano.wav --velocity 100 played.mid -o dynamic.wav
  marvoli-render --main piano.wav --save-state piano.state song.mid -o song.wav
)";
}
} // namespace marvoli::render
