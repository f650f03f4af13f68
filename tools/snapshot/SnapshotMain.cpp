// marvoli-snapshot: renders the plug-in window of a fresh or restored processor to a PNG,
// without a display.

#include "EditorSnapshot.h"

#include <iostream>

namespace
{
void printUsage()
{
    std::cout << "usage: marvoli-snapshot [options] <output.png>\n"
                 "  --state <file>        restore this saved plug-in state first\n"
                 "  --page <0|1>          0 DASHBOARD, 1 SEQUENCER (default: the state's page)\n"
                 "  --lit <variation>     light variation box 1..8\n"
                 "  --step <step>         light sequencer step 1..32\n"
                 "  --scale <factor>      display scale, e.g. 2 for a 1600 x 1000 picture\n"
                 "  --param <id>=<value>  set a parameter to a real value, e.g. effectsOn=0\n"
                 "  --prop <name>=<value> set a state property, e.g. variation0slot0FilePath=/a.wav\n";
}
} // namespace

int main (int argc, char* argv[])
{
    // Sets up the framework's GUI side for all of main, which components need before they are
    // built.
    juce::ScopedJuceInitialiser_GUI juce;
    marvoli::snapshot::Options options;
    // Stays empty unless a bare argument is given, and the last bare argument wins.
    juce::File output;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // next consumes and returns the following argument. When the option comes last it returns
        // an empty string, so a trailing --page reads as 0.
        auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        // --lit and --step subtract 1, so the user's 1-based numbers match the 0-based Options:
        // --lit 8 gives variation 7, and a missing value gives -1, which lights nothing. --scale
        // is held at 0.25 or more, so a missing or zero factor still renders.
        if (arg == "--state")
            options.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--page")
            options.page = next().getIntValue();
        else if (arg == "--lit")
            options.litVariation = next().getIntValue() - 1;
        else if (arg == "--step")
            options.litStep = next().getIntValue() - 1;
        else if (arg == "--scale")
            options.scale = juce::jmax (0.25f, next().getFloatValue());
        else if (arg == "--param" || arg == "--prop")
        {
            const auto pair = next();
            auto& target = arg == "--param" ? options.parameterValues : options.stateProperties;
            // Text before the first = is the key and the rest is the value, so a=b=c stores a ->
            // b=c. Without an = the whole text is the key and the value is empty, and a repeated
            // key keeps its last value.
            target.set (pair.upToFirstOccurrenceOf ("=", false, false), pair.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        else if (arg.startsWith ("--"))
        {
            std::cerr << "unknown option " << arg << "\n";
            printUsage();
            // Exit code 2 marks a usage error, while 1 marks the file failures below.
            return 2;
        }
        else
            output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }

    if (output == juce::File())
    {
        printUsage();
        return 2;
    }

    TarnikAudioProcessor processor;
    if (! marvoli::snapshot::prepareProcessor (processor, options))
    {
        std::cerr << "cannot read " << options.stateFile.getFullPathName() << "\n";
        return 1;
    }

    // The editor lives only inside this lambda, so it is destroyed before the PNG is written and
    // before the processor. Only the image leaves.
    const auto image = [&]
    {
        auto editor = marvoli::snapshot::openEditor (processor, options);
        return marvoli::snapshot::render (*editor, options.scale);
    }();

    if (! marvoli::snapshot::writePng (image, output))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
