// A stand-in for a file manager that drags a file out of its window: one
// small JUCE window; the first movement of a press on it starts an XDND
// drag of the file as a percent-encoded file:// URI.
//
//   velio_xdnd_drag_source <file> <log-file> <x> <y> <width> <height> [seconds]
//
// It appends to <log-file> "ready" once its window is on the screen,
// "started" when the drag began and "finished" when the receiver ended it;
// it ends with 0 after a finished drag and with 2 when none finished in time.

#include "XSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <fstream>

namespace
{
juce::File logFile;

void log (const char* what)
{
    std::ofstream out (logFile.getFullPathName().toStdString(), std::ios::app);
    out << what << '\n';
}

class DragSource : public juce::Component
{
public:
    explicit DragSource (const juce::File& fileToDrag) : file (fileToDrag) {}

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xFFFFE0B0));
        g.setColour (juce::Colours::black);
        g.drawText (file.getFileName(), getLocalBounds(), juce::Justification::centred, true);
    }

    void mouseDrag (const juce::MouseEvent&) override
    {
        if (started)
            return;
        started = true;
        const juce::StringArray uris (juce::URL (file).toString (false));
        const bool ok = juce::DragAndDropContainer::performExternalDragDropOfFiles (uris, false, this,
                                                                                    [this]
                                                                                    {
                                                                                        finished = true;
                                                                                        log ("finished");
                                                                                    });
        log (ok ? "started" : "refused");
    }

    bool finished = false;

private:
    const juce::File file;
    bool started = false;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 7)
    {
        std::fprintf (stderr, "usage: %s <file> <log-file> <x> <y> <width> <height> [seconds]\n", argv[0]);
        return 64;
    }

    velio_test::xsupport::prepareProcess();
    const juce::ScopedJuceInitialiser_GUI juce;

    logFile = juce::File (juce::String (argv[2]));
    DragSource source{juce::File (juce::String (argv[1]))};
    source.setBounds (juce::String (argv[3]).getIntValue(), juce::String (argv[4]).getIntValue(),
                      juce::String (argv[5]).getIntValue(), juce::String (argv[6]).getIntValue());
    source.addToDesktop (0);
    source.setVisible (true);

    auto* mm = juce::MessageManager::getInstance();
    for (int i = 0; i < 100 && ! source.isShowing(); ++i)
        mm->runDispatchLoopUntil (10);
    mm->runDispatchLoopUntil (100);
    log ("ready");

    const auto seconds = argc > 7 ? juce::String (argv[7]).getIntValue() : 60;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! source.finished && juce::Time::getMillisecondCounterHiRes() < end)
        mm->runDispatchLoopUntil (20);

    // Let the last selection answer leave before the window goes.
    mm->runDispatchLoopUntil (200);
    source.removeFromDesktop();
    return source.finished ? 0 : 2;
}
