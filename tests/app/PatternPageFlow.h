#pragma once

// The PATTERN page as a user drives it: real X input on the test display, the
// application in this process, the simulated VELIO on the in-memory bus, and
// stand-ins for other programs on the desktop (drop targets that record what
// an XDND drop delivers, windows that drag a file in). The fixture and its
// helpers, shared by the PATTERN page's flows.
#include "AppRig.h"
#include "RigPictures.h"
#include "XSupport.h"

#include "data/PatternDataManager.h"
#include "device/HidSequenceManager.h"
#include "engine/PatternData.h"
#include "engine/SequencerSimulator.h"
#include "tests/data/SmfTestSupport.h"
#include "ui/ResourceManager.h"
#include "ui/pattern/PatternDataComponent.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velio_test::pattern_flow
{
using DragState = PatternDataComponent::DragState;

// Where the page puts things, in window coordinates: the page at (10, 42),
// its body 40 pixels inside it.
const juce::Point<int> kBodyOrigin (50, 82);
const juce::Rectangle<int> kTrackField (295, 80, 30, 20);     // in the body
const juce::Rectangle<int> kPatternField (295, 100, 30, 20);  // in the body
const juce::Rectangle<int> kDevicePicture (40, 40, 170, 100); // in the body
// Where a press starts on the left half (below the MIDI-file icon, above the
// length box) and where the right half takes drops, in the body.
const juce::Point<int> kPressPoint (330, 185);
const juce::Point<int> kDropPoint (550, 200);

const char* const kDeviceDataOld = "The pattern data of VELIO is old. Please upgrade the firmware of VELIO.";
const char* const kManagerDataOld = "The pattern data of VELIO Manager is old. Please upgrade VELIO Manager.";
const char* const kReadSmfFailed = "Failed to convert MIDI file into pattern.";

// The pattern the simulated device holds: one bar of 16 steps, C4 at
// velocity 100 on its first step and E4 at velocity 90 on its ninth, each
// with a gate of one step.
// Made before the application starts: preparing the blank pattern runs the
// engine, which only one thread may use at a time.
inline juce::MemoryBlock knownPatternBlock()
{
    alignas (8) juce::uint8 slot[PATTERN_SLOT_SIZE];
    std::memset (slot, 0, sizeof (slot));
    auto* pattern = reinterpret_cast<PatternDataV3_*> (slot);
    {
        SequencerSimulator simulator;
        simulator.PreparePatternData (pattern);
    }

    const MidiNote c4{60, 100, 7};
    const MidiNote e4{64, 90, 7};
    EXPECT_NE (AddStepDataNote (&pattern->seqData, 0, 0, &c4), 255);
    EXPECT_NE (AddStepDataNote (&pattern->seqData, 8, 0, &e4), 255);

    PatternDataManager writer (-1, juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("velio-pattern-flow-" + juce::Uuid().toString()));
    juce::MemoryBlock block;
    writer.serializePattern (block, pattern);
    return block;
}

// The device's answer about that pattern: track 3, pattern 12, the
// controller numbers of its lanes and no harmonizer chords.
inline juce::MemoryBlock knownPatternInfo()
{
    return VelioDeviceModel::makePatternInfo (3, 12, {74, 71, 7, 11, 10}, {0, 0, 0, 0, 0, 0});
}

// What that pattern must sound like for `bars` bars at 480 ticks a quarter:
// a step is 120 ticks, a bar 1920.
inline juce::StringArray knownPatternNotes (int bars)
{
    juce::StringArray lines;
    for (int bar = 0; bar < bars; ++bar)
    {
        const int t = 1920 * bar;
        lines.add ("note_on " + juce::String (t) + " 0 60 100");
        lines.add ("note_off " + juce::String (t + 120) + " 0 60 0");
        lines.add ("note_on " + juce::String (t + 960) + " 0 64 90");
        lines.add ("note_off " + juce::String (t + 1080) + " 0 64 0");
    }
    return lines;
}

// The same notes as a MIDI file made by hand, for our reader to compare with.
inline velio_test::Bytes handMadeFile (int bars)
{
    velio_test::FileImage image (0, 480);
    image.track();
    juce::uint32 last = 0;
    for (int bar = 0; bar < bars; ++bar)
    {
        const juce::uint32 t = 1920u * (juce::uint32) bar;
        image.event (t - last, {0x90, 60, 100}).event (120, {0x80, 60, 0});
        image.event (840, {0x90, 64, 90}).event (120, {0x80, 64, 0});
        last = t + 1080;
    }
    image.endOfTrack();
    return image.bytes();
}

inline juce::StringArray noteLines (const juce::StringArray& midoDump)
{
    juce::StringArray notes;
    for (const auto& line : midoDump)
        if (line.startsWith ("note_"))
            notes.add (line);
    return notes;
}

// A MIDI file written by an outside library: five notes over four bars, so
// that each of the three lengths keeps another part of it.
const char* const kMidiUtilWriter = R"PY(
import sys
from midiutil import MIDIFile
f = MIDIFile(1, ticks_per_quarternote=480)
f.addTempo(0, 0, 120)
for pitch, beat, length, velocity in ((60, 0, 0.25, 100), (64, 1, 0.25, 90), (67, 4.5, 0.5, 80),
                                      (72, 8, 0.25, 70), (48, 12.75, 0.25, 110)):
    f.addNote(0, 0, pitch, beat, length, velocity)
with open(sys.argv[1], 'wb') as out:
    f.writeFile(out)
)PY";

// The test's own hand on the pointer, for presses held across movements.
// After each step it wakes the application's X event loop, which otherwise
// may leave an event that Xlib has already queued unread.
class Hand
{
public:
    explicit Hand (AppRig& rigToUse) : window (rigToUse.mainWindowHandle()) {}

    void moveMouse (int x, int y)
    {
        connection.moveMouse (x, y);
        connection.nudge (window);
    }
    void button (int number, bool down)
    {
        connection.button (number, down);
        connection.nudge (window);
    }

private:
    velio_test::xsupport::XConnection connection;
    const unsigned long window;
};

// A stand-in for another program on the desktop, started by the test and
// ended with it.
class Helper
{
public:
    Helper (const juce::StringArray& command, juce::File logFile) : log (std::move (logFile))
    {
        started = process.start (command, 0);
    }
    ~Helper()
    {
        if (process.isRunning())
            process.kill();
    }

    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
    bool logged (const juce::String& line) const { return logLines().contains (line); }

    bool started = false;
    juce::ChildProcess process;
    const juce::File log;
};

class PatternPageFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.model().setCurrentPattern (knownPatternBlock(), knownPatternInfo());
        scratch = rig.home().getChildFile ("scratch");
        scratch.createDirectory();
    }

    // ---- driver thread ----

    bool windowShown() { return rig.waitForMainWindowShown(); }

    // Points at the tab as a hand does before it clicks.
    bool clickTab (const juce::String& text)
    {
        const auto tab = rig.findIf ([&] (const velio_test::ComponentState& c)
                                     { return c.type == "juce::TextButton" && c.text == text; });
        if (! tab)
            return false;
        rig.moveTo (tab->onScreen.getCentre());
        rig.letTimePass (100);
        return rig.click (*tab);
    }

    bool showPatternPage()
    {
        return clickTab ("PATTERN") &&
               rig.waitFor ("the PATTERN page shown", [] { return body() != nullptr && body()->isShowing(); });
    }

    bool connect()
    {
        rig.plugVelio();
        return rig.waitFor (
            "the page enabled by the connection", [] { return body() != nullptr && body()->isEnabled(); }, 8000);
    }

    // Connected, and the link idle again: the version ping that follows a
    // connection outranks a rendering asked for meanwhile, which is then
    // dropped as the request pump drops every lower request.
    bool connectAndSettle()
    {
        return connect() && fieldShows ("track 3 after the first poll", kTrackField, "03") &&
               rig.waitForHere ("the version ping answered",
                                [&] { return rig.model().requestCount (VelioDeviceModel::kVersionPing) == 1; });
    }

    // The body of the shown page (message thread).
    static PatternDataComponent* body()
    {
        std::function<PatternDataComponent*(juce::Component&)> search =
            [&] (juce::Component& c) -> PatternDataComponent*
        {
            if (auto* found = dynamic_cast<PatternDataComponent*> (&c))
                return found;
            for (auto* child : c.getChildren())
                if (auto* found = search (*child))
                    return found;
            return nullptr;
        };
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* found = search (*desktop.getComponent (i)))
                return found;
        return nullptr;
    }

    DragState dragState()
    {
        return rig.onMessageThread ([] { return body() != nullptr ? body()->getDragState() : DragState::kIdle; });
    }

    bool waitForState (DragState state, const char* what, int timeoutMs = 8000)
    {
        return rig.waitFor (
            what, [state] { return body() != nullptr && body()->getDragState() == state; }, timeoutMs);
    }

    juce::Point<int> onScreen (juce::Point<int> inBody)
    {
        return rig.windowOnScreen().getPosition() + kBodyOrigin + inBody;
    }

    // Sets a length box by its item id (message thread).
    void chooseLength (int boxIndex, int itemId)
    {
        rig.onMessageThread (
            [boxIndex, itemId]
            {
                int seen = 0;
                for (auto* child : body()->getChildren())
                    if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                        if (seen++ == boxIndex)
                            box->setSelectedId (itemId, juce::sendNotificationSync);
            });
    }

    // Waits until the window shows the drawing in the body's area.
    bool bodyLooksLike (const char* what, juce::Rectangle<int> inBody, const std::function<juce::Image()>& drawing)
    {
        const auto expected = rig.onMessageThread (drawing);
        int lastDifference = -1;
        const bool ok = rig.waitForHere (what,
                                         [&]
                                         {
                                             lastDifference = velio_test::differingPixels (
                                                 rig.grabWindow (inBody + kBodyOrigin), expected);
                                             return lastDifference == 0;
                                         });
        if (! ok)
            ADD_FAILURE() << what << ": " << lastDifference << " pixels differ";
        return ok;
    }

    bool fieldShows (const char* what, juce::Rectangle<int> field, const juce::String& text)
    {
        return bodyLooksLike (what, field,
                              [field, text]
                              {
                                  return velio_test::drawnText (field.withZeroOrigin(), juce::Colours::white, text,
                                                                12.0f, juce::Colours::black,
                                                                juce::Justification::centredLeft);
                              });
    }

    // The device picture as the body draws it, at full strength or dimmed.
    static juce::Image devicePicture (bool dimmed)
    {
        juce::Image image (juce::Image::RGB, kDevicePicture.getWidth(), kDevicePicture.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        auto picture = ResourceManager::pngImage ("velio_image.png")
                           .createCopy()
                           .convertedToFormat (juce::Image::ARGB)
                           .rescaled (kDevicePicture.getWidth(), kDevicePicture.getHeight(),
                                      juce::Graphics::mediumResamplingQuality);
        if (dimmed)
            picture.multiplyAllAlphas (0.6f);
        g.drawImageAt (picture, 0, 0);
        return image;
    }

    // Where drop targets sit: below the main window (which the bare X server
    // puts in the middle of the screen), right of where drag sources sit.
    juce::Rectangle<int> dropTargetArea()
    {
        const auto window = rig.windowOnScreen();
        return {window.getX() + 300, window.getBottom() + 20, 300, 150};
    }

    juce::Point<int> dropTargetCentre() { return dropTargetArea().getCentre(); }

    // Starts a drop target (our plain-Xlib one unless another program is
    // given, which takes the same arguments) that writes what it receives to
    // scratch/<name> and logs to scratch/<name>.log.
    std::unique_ptr<Helper> startDropTarget (const juce::String& name,
                                             const juce::StringArray& program = {VELIO_XDND_DROP_TARGET})
    {
        const auto area = dropTargetArea();
        const auto out = scratch.getChildFile (name);
        auto command = program;
        command.addArray ({out.getFullPathName(), juce::String (area.getX()), juce::String (area.getY()),
                           juce::String (area.getWidth()), juce::String (area.getHeight()), "60"});
        auto target = std::make_unique<Helper> (command, out.getSiblingFile (name + ".log"));
        EXPECT_TRUE (target->started);
        EXPECT_TRUE (rig.waitForHere (
            "the drop target on the screen", [&] { return target->logged ("ready"); }, 15000));
        return target;
    }

    // Moves the pressed mouse in steps, as a hand does.
    void moveInSteps (Hand& x, juce::Point<int> from, juce::Point<int> to, int steps = 12)
    {
        for (int i = 1; i <= steps; ++i)
        {
            const auto p = from + (to - from) * i / steps;
            x.moveMouse (p.x, p.y);
            rig.letTimePass (30);
        }
    }

    // A press on the left half, moved once (the request) and once more after
    // the answer (the drag), then carried to `to`; the button stays down.
    // Returns false when the drag did not start.
    bool pressAndDragOutTo (Hand& x, juce::Point<int> to, const juce::String& name)
    {
        if (! pressUntilDragging (x, name))
            return false;
        rig.snapshot (name + " dragging over the window");
        moveInSteps (x, onScreen (kPressPoint) + juce::Point<int> (8, 4), to);
        return true;
    }

    // A press on the left half, moved once (the request) and once more after
    // the answer, until the drag runs; the pointer stays over the page.
    bool pressUntilDragging (Hand& x, const juce::String& name)
    {
        const auto press = onScreen (kPressPoint);
        x.moveMouse (press.x, press.y);
        x.button (1, true);
        rig.letTimePass (50);
        x.moveMouse (press.x + 4, press.y + 2);
        if (! waitForState (DragState::kReady, "the rendering answered while the button is held"))
            return false;
        rig.snapshot (name + " ready");
        x.moveMouse (press.x + 8, press.y + 4);
        return waitForState (DragState::kDragging, "the drag started by the next movement");
    }

    // One press on the left half that ends over the drop target: pressed,
    // moved once (the request), moved once more after the answer (the drag),
    // carried to the target and released there. Returns what the target got.
    juce::String dragOut (const juce::String& name)
    {
        auto target = startDropTarget (name);
        Hand x (rig);
        EXPECT_TRUE (pressAndDragOutTo (x, dropTargetCentre(), name));
        EXPECT_TRUE (rig.waitForHere ("the target told of the drag", [&] { return target->logged ("position"); }));

        // Back over the window and out again while the file drag runs: the
        // press has had its drag, and no second one follows the pointer.
        const auto windows = rig.onMessageThread ([] { return juce::Desktop::getInstance().getNumComponents(); });
        moveInSteps (x, dropTargetCentre(), onScreen ({200, 120}), 6);
        EXPECT_EQ (rig.onMessageThread ([] { return juce::Desktop::getInstance().getNumComponents(); }), windows)
            << "a second drag image over the window";
        rig.snapshot (name + " back over the window");
        moveInSteps (x, onScreen ({200, 120}), dropTargetCentre(), 6);
        x.moveMouse (dropTargetCentre().x + 3, dropTargetCentre().y + 3);
        rig.letTimePass (100);
        x.button (1, false);
        const auto out = scratch.getChildFile (name);
        EXPECT_TRUE (rig.waitForHere ("the drop received", [&] { return out.existsAsFile(); }));
        EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
        rig.snapshot (name + " dropped");
        return out.loadFileAsString();
    }

    // Drags the file onto the right half with a drag source: our stand-in
    // file manager unless another program is given, which takes the same
    // arguments.
    void dropIn (const juce::File& file, const juce::String& name,
                 const juce::StringArray& program = {VELIO_XDND_DRAG_SOURCE})
    {
        const auto window = rig.windowOnScreen();
        const juce::Rectangle<int> sourceArea (window.getX(), window.getBottom() + 40, 240, 80);
        const auto log = scratch.getChildFile (name + ".log");
        auto command = program;
        command.addArray ({file.getFullPathName(), log.getFullPathName(), juce::String (sourceArea.getX()),
                           juce::String (sourceArea.getY()), juce::String (sourceArea.getWidth()),
                           juce::String (sourceArea.getHeight()), "30"});
        Helper source (command, log);
        ASSERT_TRUE (source.started);
        ASSERT_TRUE (rig.waitForHere (
            "the drag source on the screen", [&] { return source.logged ("ready"); }, 15000));

        Hand x (rig);
        const auto from = sourceArea.getCentre();
        x.moveMouse (from.x, from.y);
        x.button (1, true);
        rig.letTimePass (50);
        moveInSteps (x, from, from + juce::Point<int> (10, -5), 2);
        ASSERT_TRUE (rig.waitForHere ("the drag begun", [&] { return source.logged ("started"); }));
        moveInSteps (x, from + juce::Point<int> (10, -5), onScreen (kDropPoint));
        x.moveMouse (onScreen (kDropPoint).x + 3, onScreen (kDropPoint).y);
        rig.letTimePass (150);
        rig.snapshot (name + " over the drop side", sourceArea);
        x.button (1, false);
        EXPECT_TRUE (rig.waitForHere ("the drop finished", [&] { return logHas (source, "finished"); }));
        // Its window gone, so that it holds nothing of the pointer any more.
        EXPECT_TRUE (source.process.waitForProcessToFinish (5000));
    }

    static bool logHas (const Helper& helper, const juce::String& start)
    {
        for (const auto& line : helper.logLines())
            if (line.startsWith (start))
                return true;
        return false;
    }

    juce::File writeMidiUtilFile (const juce::String& name)
    {
        const auto file = scratch.getChildFile (name);
        juce::String output;
        EXPECT_TRUE (velio_test::runPython (kMidiUtilWriter, {file.getFullPathName()}, output)) << output;
        EXPECT_TRUE (file.existsAsFile());
        return file;
    }

    std::vector<velio_test::SimulatedVelio::Request> requestsOf (juce::uint8 type)
    {
        std::vector<velio_test::SimulatedVelio::Request> found;
        for (auto& r : rig.velio().requests())
            if (r.dataType == type)
                found.push_back (r);
        return found;
    }

    // The data types of the version checks and pattern blocks the device
    // received, in order; every version check asks with '3'.
    std::vector<juce::uint8> versionChecksAndBlocks()
    {
        std::vector<juce::uint8> order;
        for (auto& r : rig.velio().requests())
            if (r.dataType == VelioDeviceModel::kPatternVersion || r.dataType == VelioDeviceModel::kPatternToDevice)
            {
                order.push_back (r.dataType);
                if (r.dataType == VelioDeviceModel::kPatternVersion)
                {
                    EXPECT_EQ (r.payload, juce::MemoryBlock ("3", 1));
                }
            }
        return order;
    }

    bool alertSays (const juce::String& message)
    {
        return rig.waitForHere (("the box \"" + message + "\"").toRawUTF8(),
                                [&]
                                {
                                    const auto box = rig.topAlert();
                                    return box && box->description == ". " + message;
                                });
    }

    bool closeAlert()
    {
        const auto box = rig.topAlert();
        if (! box)
            return false;
        const auto ok = rig.findIf ([&] (const velio_test::ComponentState& c)
                                    { return c.window == box->window && c.text == "OK"; });
        if (! ok)
            return false;
        // A box is showing for the framework before X has mapped its window;
        // a click meanwhile would land on the window below.
        const auto handle = rig.onMessageThread (
            []() -> unsigned long
            {
                auto& desktop = juce::Desktop::getInstance();
                for (int i = desktop.getNumComponents(); --i >= 0;)
                    if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                        if (alert->isShowing() && alert->getPeer() != nullptr)
                            return (unsigned long) (juce::pointer_sized_uint) alert->getPeer()->getNativeHandle();
                return 0;
            });
        if (handle == 0 || ! rig.waitForHere ("the box mapped", [&] { return rig.xFacts (handle).mapped; }))
            return false;
        // Pointed at first, as a hand does before it clicks.
        rig.moveTo (ok->onScreen.getCentre());
        rig.letTimePass (100);
        if (! rig.click (*ok))
            return false;
        return rig.waitForHere ("the box closed", [&] { return ! rig.topAlert(); });
    }

    // What our own reader makes of a file for a length (outside the application).
    juce::MemoryBlock readAsPattern (const juce::File& file, int bars)
    {
        PatternDataManager reader (-1, scratch.getChildFile ("reader-temp"));
        reader.exportLengthBars.store (bars);
        juce::MemoryBlock block;
        EXPECT_TRUE (reader.convertSmfToPattern (file, block)) << file.getFullPathName() << " for " << bars << " bars";
        return block;
    }

    AppRig rig;
    juce::File scratch;
};
} // namespace velio_test::pattern_flow
