// The PATTERN page as a user drives it: real X input on the test display, the
// application in this process, the simulated VELIO on the in-memory bus, and
// two stand-ins for other programs on the desktop (a drop target that records
// what an XDND drop delivers, a window that drags a file in).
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

using velio_test::AppRig;
using velio_test::VelioDeviceModel;
using DragState = PatternDataComponent::DragState;

namespace
{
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
juce::MemoryBlock knownPatternBlock()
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

// What that pattern must sound like for `bars` bars at 480 ticks a quarter:
// a step is 120 ticks, a bar 1920.
juce::StringArray knownPatternNotes (int bars)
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
velio_test::Bytes handMadeFile (int bars)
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

juce::StringArray noteLines (const juce::StringArray& midoDump)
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
        rig.model().setCurrentPattern (
            knownPatternBlock(), VelioDeviceModel::makePatternInfo (3, 12, {74, 71, 7, 11, 10}, {0, 0, 0, 0, 0, 0}));
        scratch = rig.home().getChildFile ("scratch");
        scratch.createDirectory();
    }

    // ---- driver thread ----

    bool windowShown()
    {
        return rig.waitForHere ("the main window on the screen, painted",
                                [&]
                                {
                                    auto w = rig.mainWindow();
                                    if (! w || ! w->showing || ! rig.xFacts (rig.mainWindowHandle()).mapped)
                                        return false;
                                    const auto corner = rig.grabWindow ({2, 2, 1, 1});
                                    return corner.isValid() && corner.getPixelAt (0, 0) == juce::Colour (0xFF191919);
                                });
    }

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

    std::unique_ptr<Helper> startDropTarget (const juce::String& name)
    {
        const auto window = rig.windowOnScreen();
        const auto out = scratch.getChildFile (name);
        auto target = std::make_unique<Helper> (
            juce::StringArray{VELIO_XDND_DROP_TARGET, out.getFullPathName(), juce::String (window.getRight() + 40),
                              juce::String (window.getY() + 60), "300", "200", "60"},
            out.getSiblingFile (name + ".log"));
        EXPECT_TRUE (target->started);
        EXPECT_TRUE (rig.waitForHere ("the drop target on the screen", [&] { return target->logged ("ready"); }));
        return target;
    }

    juce::Point<int> dropTargetCentre()
    {
        const auto window = rig.windowOnScreen();
        return {window.getRight() + 40 + 150, window.getY() + 60 + 100};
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

    // One press on the left half that ends over the drop target: pressed,
    // moved once (the request), moved once more after the answer (the drag),
    // carried to the target and released there. Returns what the target got.
    juce::String dragOut (const juce::String& name)
    {
        auto target = startDropTarget (name);
        Hand x (rig);
        const auto press = onScreen (kPressPoint);
        x.moveMouse (press.x, press.y);
        x.button (1, true);
        rig.letTimePass (50);
        x.moveMouse (press.x + 4, press.y + 2);
        EXPECT_TRUE (waitForState (DragState::kReady, "the rendering answered while the button is held"));
        rig.snapshot (name + " ready");
        x.moveMouse (press.x + 8, press.y + 4);
        EXPECT_TRUE (waitForState (DragState::kDragging, "the drag started by the next movement"));
        moveInSteps (x, {press.x + 8, press.y + 4}, dropTargetCentre());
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

    // Drags the file with the stand-in file manager onto the right half.
    void dropIn (const juce::File& file, const juce::String& name)
    {
        const auto window = rig.windowOnScreen();
        const juce::Rectangle<int> sourceArea (window.getX(), window.getBottom() + 40, 240, 80);
        const auto log = scratch.getChildFile (name + ".log");
        Helper source ({VELIO_XDND_DRAG_SOURCE, file.getFullPathName(), log.getFullPathName(),
                        juce::String (sourceArea.getX()), juce::String (sourceArea.getY()),
                        juce::String (sourceArea.getWidth()), juce::String (sourceArea.getHeight()), "30"},
                       log);
        ASSERT_TRUE (source.started);
        ASSERT_TRUE (rig.waitForHere ("the drag source on the screen", [&] { return source.logged ("ready"); }));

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
        x.button (1, false);
        EXPECT_TRUE (rig.waitForHere ("the drop finished", [&] { return source.logged ("finished"); }));
        // Its window gone, so that it holds nothing of the pointer any more.
        EXPECT_TRUE (source.process.waitForProcessToFinish (5000));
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

//==============================================================================
TEST_F (PatternPageFlow, ShowsDashesUntilTheFirstAnswerThenTheNumbersAndDimsThePictureWhileDisconnected)
{
    // The first poll's answer comes late, so that the dashes can be seen.
    rig.model().script (VelioDeviceModel::kPatternInfo, 1,
                        VelioDeviceModel::Reply::delayed (std::chrono::milliseconds (2500)));
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            rig.snapshot ("disconnected");
            bodyLooksLike ("the dimmed device picture", kDevicePicture, [] { return devicePicture (true); });
            fieldShows ("no track number while disconnected", kTrackField, {});

            ASSERT_TRUE (connect());
            bodyLooksLike ("the device picture at full strength", kDevicePicture, [] { return devicePicture (false); });
            fieldShows ("track dashes before the first answer", kTrackField, "--");
            fieldShows ("pattern dashes before the first answer", kPatternField, "--");
            rig.snapshot ("connected, before the first answer");

            fieldShows ("track 3", kTrackField, "03");
            fieldShows ("pattern 12", kPatternField, "12");
            rig.snapshot ("track and pattern shown");

            rig.unplugVelio();
            bodyLooksLike ("the dimmed picture again", kDevicePicture, [] { return devicePicture (true); });
            rig.snapshot ("unplugged");
        });
}

TEST_F (PatternPageFlow, PollsThePatternInfoOnlyWhileShownAndConnected)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            rig.letTimePass (2200);
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternInfo), 0) << "polled while disconnected";

            ASSERT_TRUE (connectAndSettle());
            ASSERT_TRUE (clickTab ("ABOUT"));
            ASSERT_TRUE (
                rig.waitFor ("the PATTERN page hidden", [] { return body() == nullptr || ! body()->isShowing(); }));
            rig.letTimePass (300); // a poll already sent may still be answered
            const auto whileHidden = rig.model().requestCount (VelioDeviceModel::kPatternInfo);
            rig.letTimePass (2500);
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternInfo), whileHidden) << "polled while hidden";
            rig.snapshot ("ABOUT shown, no polls");

            ASSERT_TRUE (showPatternPage());
            fieldShows ("dashes again when shown", kTrackField, "--");
            EXPECT_TRUE (
                rig.waitForHere ("the poll resumed", [&]
                                 { return rig.model().requestCount (VelioDeviceModel::kPatternInfo) > whileHidden; }));
            fieldShows ("track 3 again", kTrackField, "03");
            rig.snapshot ("PATTERN shown again");
        });
}

TEST_F (PatternPageFlow, DraggedOutFileIsThePatternRenderedForTheChosenLength)
{
    struct Length
    {
        int itemId;
        int bars;
    };
    const Length lengths[] = {{1, 1}, {2, 2}, {3, 4}, {5, 16}};
    std::vector<std::pair<int, juce::File>> received;

    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());

            for (const auto& length : lengths)
            {
                chooseLength (0, length.itemId);
                const auto name = "drag out " + juce::String (length.bars) + " bar";
                const auto uriList = dragOut (name);

                // One percent-encoded file:// URI of a file in a fresh folder of Temp.
                juce::StringArray uris;
                uris.addLines (uriList);
                uris.removeEmptyStrings();
                ASSERT_EQ (uris.size(), 1) << uriList;
                EXPECT_TRUE (uris[0].startsWith ("file:///")) << uris[0];
                EXPECT_TRUE (uris[0].contains ("/VELIO%20Manager/Temp/")) << uris[0];
                const auto file = juce::URL (uris[0]).getLocalFile();
                EXPECT_EQ (file.getParentDirectory().getParentDirectory(), PatternDataManager::dirTemp());
                EXPECT_TRUE (file.getFileName().startsWith ("TRK03_PTN12_")) << file.getFileName();
                ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
                const auto copy = scratch.getChildFile (juce::String (length.bars) + "-bar.mid");
                ASSERT_TRUE (file.copyFileTo (copy));
                received.emplace_back (length.bars, copy);
            }
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternFromDevice), 4);
        });

    ASSERT_EQ (received.size(), std::size (lengths));
    if (velio_test::findPythonWithMido().isEmpty())
        GTEST_SKIP() << velio_test::kNoMidoMessage;
    for (const auto& [bars, file] : received)
    {
        juce::String dump;
        ASSERT_TRUE (velio_test::runPython (velio_test::kMidoDump, {file.getFullPathName()}, dump)) << dump;
        juce::StringArray lines;
        lines.addLines (dump);
        EXPECT_EQ (lines[0], "file 0 1 480") << bars << " bars";
        EXPECT_EQ (noteLines (lines), knownPatternNotes (bars)) << bars << " bars:\n" << dump;

        if (bars <= 4)
        {
            const auto handMade = scratch.getChildFile ("hand-made-" + juce::String (bars) + ".mid");
            const auto bytes = handMadeFile (bars);
            ASSERT_TRUE (handMade.replaceWithData (bytes.data(), bytes.size()));
            EXPECT_EQ (readAsPattern (file, bars), readAsPattern (handMade, bars)) << bars << " bars";
        }
    }
}

TEST_F (PatternPageFlow, RenderedFileDraggedBackOntoTheDropSideIsRefused)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            auto target = startDropTarget ("dragged back");

            Hand x (rig);
            const auto press = onScreen (kPressPoint);
            x.moveMouse (press.x, press.y);
            x.button (1, true);
            rig.letTimePass (50);
            x.moveMouse (press.x + 4, press.y + 2);
            ASSERT_TRUE (waitForState (DragState::kReady, "the rendering answered while the button is held"));
            x.moveMouse (press.x + 8, press.y + 4);
            ASSERT_TRUE (waitForState (DragState::kDragging, "the drag started"));

            // Out of the window, so that it becomes a file drag, and back onto
            // the right half, where the file is released.
            moveInSteps (x, {press.x + 8, press.y + 4}, dropTargetCentre());
            EXPECT_TRUE (rig.waitForHere ("the target told of the drag", [&] { return target->logged ("position"); }));
            moveInSteps (x, dropTargetCentre(), onScreen (kDropPoint));
            x.moveMouse (onScreen (kDropPoint).x + 3, onScreen (kDropPoint).y);
            rig.letTimePass (150);
            rig.snapshot ("rendered file over the drop side");
            x.button (1, false);
            EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
            EXPECT_TRUE (rig.waitForHere ("the target told the drag left", [&] { return target->logged ("leave"); }));

            rig.letTimePass (800);
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternVersion), 0)
                << "the page's own file was sent";
            EXPECT_FALSE (rig.topAlert());
            EXPECT_FALSE (target->logged ("drop"));
            rig.snapshot ("nothing sent");
        });
}

TEST_F (PatternPageFlow, ReleasingBeforeTheAnswerDragsNothingAndTheNextPressAsksAgain)
{
    rig.model().script (VelioDeviceModel::kPatternFromDevice, 1,
                        VelioDeviceModel::Reply::delayed (std::chrono::milliseconds (1500)));
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            auto target = startDropTarget ("early release");

            Hand x (rig);
            const auto press = onScreen (kPressPoint);

            // A press released without moving asks nothing.
            x.moveMouse (press.x, press.y);
            x.button (1, true);
            rig.letTimePass (100);
            x.button (1, false);
            rig.letTimePass (300);
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternFromDevice), 0);
            EXPECT_EQ (dragState(), DragState::kIdle);

            x.moveMouse (press.x, press.y);
            x.button (1, true);
            rig.letTimePass (50);
            x.moveMouse (press.x + 4, press.y + 2);
            ASSERT_TRUE (waitForState (DragState::kWaiting, "the rendering asked for"));
            rig.snapshot ("waiting for the rendering");
            x.button (1, false);
            EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended before the answer"));

            // The answer comes and is rendered into Temp, but nothing is dragged.
            EXPECT_TRUE (rig.waitForHere (
                "the late answer rendered",
                [] {
                    return PatternDataManager::dirTemp().findChildFiles (juce::File::findFiles, true, "*.mid").size() ==
                           1;
                }));
            rig.letTimePass (300);
            EXPECT_EQ (dragState(), DragState::kIdle);
            moveInSteps (x, press, dropTargetCentre(), 6);
            rig.letTimePass (200);
            EXPECT_FALSE (target->logged ("enter")) << "a drag reached the target";
            rig.snapshot ("late answer ignored");

            x.moveMouse (press.x, press.y);
            x.button (1, true);
            rig.letTimePass (50);
            x.moveMouse (press.x + 4, press.y + 2);
            EXPECT_TRUE (
                rig.waitForHere ("the next press asks again",
                                 [&] { return rig.model().requestCount (VelioDeviceModel::kPatternFromDevice) == 2; }));
            EXPECT_TRUE (waitForState (DragState::kReady, "the second answer while held"));
            x.button (1, false);
            EXPECT_TRUE (waitForState (DragState::kIdle, "the second press ended"));
        });
}

TEST_F (PatternPageFlow, RenderingErrorShowsOneBoxAndNoDrag)
{
    struct Failure
    {
        VelioDeviceModel::Reply reply;
        const char* message;
    };
    const Failure failures[] = {
        {VelioDeviceModel::Reply::badSignature(), "Failed to convert pattern into MIDI file (2002)"},
        {VelioDeviceModel::Reply::bytes (VelioDeviceModel::makePatternBlock (7, '2')), kDeviceDataOld},
        {VelioDeviceModel::Reply::bytes (VelioDeviceModel::makePatternBlock (7, '4')), kManagerDataOld},
        {VelioDeviceModel::Reply::cutTo (100), "Communication Error (1001)"},
    };
    for (size_t i = 0; i < std::size (failures); ++i)
        rig.model().script (VelioDeviceModel::kPatternFromDevice, static_cast<int> (i) + 1, failures[i].reply);

    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            auto target = startDropTarget ("rendering errors");
            Hand x (rig);
            const auto press = onScreen (kPressPoint);

            for (const auto& failure : failures)
            {
                SCOPED_TRACE (failure.message);
                x.moveMouse (press.x, press.y);
                x.button (1, true);
                rig.letTimePass (50);
                x.moveMouse (press.x + 4, press.y + 2);
                ASSERT_TRUE (alertSays (failure.message));
                rig.snapshot (juce::String ("error ") + failure.message);
                EXPECT_EQ (dragState(), DragState::kWaiting) << "the bar stays while the button is held";

                // Carried on to the target while held: nothing is dragged.
                moveInSteps (x, press + juce::Point<int> (4, 2), dropTargetCentre(), 6);
                rig.letTimePass (200);
                x.button (1, false);
                rig.letTimePass (500);
                // The release ends the press although the box is open.
                EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
                rig.snapshot (juce::String ("released over the target, ") + failure.message);
                ASSERT_TRUE (closeAlert());
                rig.letTimePass (300);
                EXPECT_FALSE (rig.topAlert()) << "a second box";
                EXPECT_FALSE (target->logged ("enter")) << "a drag reached the target";
            }
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternFromDevice), 4);
        });
}

TEST_F (PatternPageFlow, DroppedMidiFileIsSentAsThePatternOurReaderMakesForTheChosenLength)
{
    struct Length
    {
        int itemId;
        int bars;
    };
    const Length lengths[] = {{1, 1}, {2, 2}, {3, 4}};
    std::vector<juce::MemoryBlock> sent;
    juce::File file;

    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            file = writeMidiUtilFile ("loop.mid");

            for (const auto& length : lengths)
            {
                chooseLength (1, length.itemId);
                const auto before = requestsOf (VelioDeviceModel::kPatternToDevice).size();
                dropIn (file, "drop in " + juce::String (length.bars) + " bar");
                ASSERT_TRUE (
                    rig.waitForHere ("the pattern block sent", [&]
                                     { return requestsOf (VelioDeviceModel::kPatternToDevice).size() == before + 1; }));
                sent.push_back (requestsOf (VelioDeviceModel::kPatternToDevice).back().payload);
                rig.letTimePass (300);
                EXPECT_FALSE (rig.topAlert()) << "a successful drop showed a box";
                rig.snapshot ("dropped " + juce::String (length.bars) + " bar");
            }

            // Each drop: the version check with '3', then the block.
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
            EXPECT_EQ (order, (std::vector<juce::uint8>{0x32, 0x33, 0x32, 0x33, 0x32, 0x33}));
        });

    ASSERT_EQ (sent.size(), std::size (lengths));
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].getSize(), 4096u);
        EXPECT_EQ (sent[i], readAsPattern (file, lengths[i].bars)) << lengths[i].bars << " bars";
    }
    EXPECT_NE (sent[0], sent[2]) << "the lengths gave the same pattern";
}

TEST_F (PatternPageFlow, DeviceThatRefusesTheVersionGetsNoBlockAndTheMatchingBox)
{
    struct Refusal
    {
        char deviceVersion;
        const char* message;
    };
    const Refusal refusals[] = {{'2', kDeviceDataOld}, {'4', kManagerDataOld}};

    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            const auto file = writeMidiUtilFile ("loop.mid");

            for (const auto& refusal : refusals)
            {
                SCOPED_TRACE (refusal.message);
                rig.model().setPatternDataVersion (refusal.deviceVersion);
                const auto checks = requestsOf (VelioDeviceModel::kPatternVersion).size();
                dropIn (file, juce::String ("refused by version ") + refusal.deviceVersion);
                ASSERT_TRUE (alertSays (refusal.message));
                rig.snapshot (juce::String ("version ") + refusal.deviceVersion + " refused");
                EXPECT_EQ (requestsOf (VelioDeviceModel::kPatternVersion).size(), checks + 1);
                ASSERT_TRUE (closeAlert());
            }
            rig.letTimePass (300);
            EXPECT_TRUE (requestsOf (VelioDeviceModel::kPatternToDevice).empty());
        });
}

TEST_F (PatternPageFlow, MalformedMidiFileIsReportedAfterTheVersionCheckAndNothingIsSent)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            const auto file = scratch.getChildFile ("broken.mid");
            ASSERT_TRUE (file.replaceWithText ("MThd this is no MIDI file"));

            dropIn (file, "drop in broken");
            ASSERT_TRUE (alertSays (kReadSmfFailed));
            rig.snapshot ("malformed file");
            EXPECT_EQ (requestsOf (VelioDeviceModel::kPatternVersion).size(), 1u);
            ASSERT_TRUE (closeAlert());
            rig.letTimePass (300);
            EXPECT_TRUE (requestsOf (VelioDeviceModel::kPatternToDevice).empty());
        });
}
} // namespace
