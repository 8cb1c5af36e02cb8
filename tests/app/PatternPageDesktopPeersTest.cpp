// The PATTERN page with real programs of other toolkits on the test display:
// a Qt 5 window and a GTK 3 window (tests/app/xdnd/*_peer.py) that record the
// raw dropped data, the offered types and the actions, and pcmanfm showing a
// folder. The dragged-out file must land in each of them, and files dragged
// in from the Qt and GTK windows must still reach the device.
#include "PatternPageFlow.h"

#include <algorithm>

namespace
{
using namespace velio_test::pattern_flow;
using velio_test::VelioDeviceModel;

const char* const kPeers = VELIO_RIG_PEERS;

enum class Peer
{
    kQt5,
    kGtk3,
    kPcmanfm
};

const char* peerName (Peer peer)
{
    switch (peer)
    {
    case Peer::kQt5:
        return "Qt 5";
    case Peer::kGtk3:
        return "GTK 3";
    case Peer::kPcmanfm:
        return "pcmanfm";
    }
    return "?";
}

// The test log names the program, not the enum's bytes.
void PrintTo (Peer peer, std::ostream* os)
{
    *os << peerName (peer);
}

// The system's Python with the peer's toolkit module; empty when missing.
juce::String pythonWith (const char* module)
{
    for (const auto* candidate : {"/usr/bin/python3", "python3"})
    {
        juce::ChildProcess probe;
        if (probe.start (juce::StringArray{candidate, "-c", juce::String ("import ") + module}))
        {
            probe.readAllProcessOutput();
            if (probe.waitForProcessToFinish (20000) && probe.getExitCode() == 0)
                return candidate;
        }
    }
    return {};
}

// The peer program's command before its arguments, or a note of what is
// missing (scripts/setup installs it).
struct PeerProgram
{
    juce::StringArray command;
    juce::String missing;
};

PeerProgram peerProgram (Peer peer, const char* mode)
{
    switch (peer)
    {
    case Peer::kQt5:
    {
        const auto python = pythonWith ("PyQt5.QtWidgets");
        if (python.isEmpty())
            return {{}, "python3 with PyQt5 (Debian package python3-pyqt5)"};
        return {{python, juce::File (kPeers).getChildFile ("qt5_peer.py").getFullPathName(), mode}, {}};
    }
    case Peer::kGtk3:
    {
        const auto python = pythonWith ("gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk");
        if (python.isEmpty())
            return {{}, "python3 with GTK 3 (Debian packages python3-gi, gir1.2-gtk-3.0)"};
        return {{python, juce::File (kPeers).getChildFile ("gtk3_peer.py").getFullPathName(), mode}, {}};
    }
    case Peer::kPcmanfm:
    {
        if (juce::File ("/usr/bin/pcmanfm").existsAsFile())
            return {{"/usr/bin/pcmanfm"}, {}};
        return {{}, "pcmanfm (Debian package pcmanfm)"};
    }
    }
    return {{}, "an unknown peer"};
}

// Runs a program to its end; its output, or false when it failed.
bool runProgram (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    output = child.readAllProcessOutput();
    return child.waitForProcessToFinish (10000) && child.getExitCode() == 0;
}

// What one drop delivered.
struct Received
{
    int bars = 0;
    juce::File copy; // the dropped file, copied aside at once
};

class PatternPageDesktopPeers : public PatternPageFlow, public ::testing::WithParamInterface<Peer>
{
protected:
    // Renders the device's pattern for `bars` as the application does,
    // outside it (the engine is free once the application has ended).
    juce::MemoryBlock expectedRendering (int bars)
    {
        PatternDataManager renderer (-1, scratch.getChildFile ("renderer-temp"));
        renderer.updateInfo (knownPatternInfo());
        renderer.importLengthBars.store (bars);
        const auto file = scratch.getChildFile ("expected-" + juce::String (bars) + ".mid");
        EXPECT_EQ (renderer.convertPatternToSmf (file, knownPatternBlock()), PatternDataManager::kConverted);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // The Qt 5 or GTK 3 window takes the drop; checks what it recorded and
    // returns the file the URI names.
    juce::File dropOntoRecorder (const PeerProgram& program, const juce::String& name)
    {
        auto target = startDropTarget (name, program.command);
        Hand x (rig);
        EXPECT_TRUE (pressAndDragOutTo (x, dropTargetCentre(), name));
        EXPECT_TRUE (rig.waitForHere ("the peer told of the drag", [&] { return target->logged ("position"); }));
        x.moveMouse (dropTargetCentre().x + 3, dropTargetCentre().y + 3);
        rig.letTimePass (200);
        rig.snapshot (name + " over the peer", dropTargetArea());
        x.button (1, false);

        const auto out = scratch.getChildFile (name);
        const auto record = scratch.getChildFile (name + ".json");
        const bool arrived = rig.waitForHere ("the drop received", [&] { return out.existsAsFile(); });
        EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
        rig.snapshot (name + " dropped", dropTargetArea());
        if (! arrived)
        {
            ADD_FAILURE() << "nothing arrived; the peer logged: " << target->logLines().joinIntoString (", ");
            return {};
        }

        // Exactly one URI, and its line ends with CRLF as text/uri-list has it.
        juce::MemoryBlock raw;
        out.loadFileAsData (raw);
        const auto text = raw.toString();
        juce::StringArray lines;
        lines.addTokens (text, "\n", "");
        EXPECT_EQ (lines.size(), 2) << text; // the URI's line and nothing after its CRLF
        EXPECT_TRUE (text.endsWith ("\r\n")) << text;
        const auto uri = text.trimEnd();
        EXPECT_FALSE (uri.containsAnyOf ("\r\n")) << text;
        EXPECT_TRUE (uri.startsWith ("file:///")) << uri;
        EXPECT_TRUE (uri.contains ("/VELIO%20Manager/Temp/")) << uri;

        // What the drag offered: the one type, Copy and Move; and the drop
        // was taken with one of them.
        const auto facts = juce::JSON::parse (record);
        const auto* types = facts["types"].getArray();
        EXPECT_TRUE (types != nullptr && types->contains ("text/uri-list")) << record.loadFileAsString();
        if (types != nullptr)
        {
            EXPECT_EQ (std::count (types->begin(), types->end(), juce::var ("text/uri-list")), 1)
                << record.loadFileAsString();
        }
        const auto* actions = facts["possibleActions"].getArray();
        EXPECT_TRUE (actions != nullptr && actions->contains ("copy") && actions->contains ("move"))
            << record.loadFileAsString();
        const auto dropAction = facts["dropAction"].toString();
        EXPECT_TRUE (dropAction == "copy" || dropAction == "move") << record.loadFileAsString();
        const auto* urls = facts["urls"].getArray();
        EXPECT_TRUE (urls != nullptr && urls->size() == 1) << record.loadFileAsString();

        return juce::URL (uri).getLocalFile();
    }

    // pcmanfm shows `folder`, placed below the main window; the drop into
    // its folder view makes it copy or move the file there.
    juce::File dropIntoFileManager (const juce::File& folder, const juce::String& name)
    {
        const auto area = fileManagerArea();
        const auto point =
            juce::Point<int> (area.getX() + area.getWidth() * 2 / 3, area.getY() + area.getHeight() * 2 / 3);
        Hand x (rig);
        EXPECT_TRUE (pressAndDragOutTo (x, point, name));
        x.moveMouse (point.x + 3, point.y + 3);
        rig.letTimePass (600);
        rig.snapshot (name + " over pcmanfm", area);
        x.button (1, false);
        EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));

        // Whole once its size has held for a while.
        juce::File landed;
        juce::int64 lastSize = -1;
        int steady = 0;
        const bool arrived = rig.waitForHere (
            "the file in pcmanfm's folder",
            [&]
            {
                const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.mid");
                if (found.size() != 1)
                    return false;
                landed = found[0];
                const auto size = landed.getSize();
                steady = size > 0 && size == lastSize ? steady + 1 : 0;
                lastSize = size;
                return steady >= 5;
            },
            10000);
        rig.snapshot (name + " dropped", area);
        if (! arrived)
            return {};
        EXPECT_TRUE (landed.getFileName().startsWith ("TRK03_PTN12_")) << landed.getFileName();
        // Within one file system pcmanfm moves what it is given: it answered
        // Move, and that was served.
        EXPECT_TRUE (PatternDataManager::dirTemp().findChildFiles (juce::File::findFiles, true, "*.mid").isEmpty())
            << "the rendered file is still in Temp: pcmanfm copied it";
        return landed;
    }

    // Below the main window, the whole width of it.
    juce::Rectangle<int> fileManagerArea()
    {
        const auto window = rig.windowOnScreen();
        return {window.getX(), window.getBottom() + 15, window.getWidth(), 180};
    }

    // Starts pcmanfm on the folder and places its window, which appears
    // wherever the bare X server puts it.
    std::unique_ptr<Helper> startFileManager (const PeerProgram& program, const juce::File& folder)
    {
        auto command = program.command;
        command.add (folder.getFullPathName());
        auto manager = std::make_unique<Helper> (command, scratch.getChildFile ("pcmanfm.log"));
        EXPECT_TRUE (manager->started);
        juce::String window;
        EXPECT_TRUE (rig.waitForHere (
            "pcmanfm's window",
            [&]
            {
                juce::String found;
                if (! runProgram ({"xdotool", "search", "--onlyvisible", "--name", "^" + folder.getFileName() + "$"},
                                  found))
                    return false;
                window = found.trim().upToFirstOccurrenceOf ("\n", false, false);
                return window.isNotEmpty();
            },
            15000));
        const auto area = fileManagerArea();
        juce::String output;
        EXPECT_TRUE (runProgram (
            {"xdotool", "windowmove", window, juce::String (area.getX()), juce::String (area.getY())}, output))
            << output;
        EXPECT_TRUE (runProgram (
            {"xdotool", "windowsize", window, juce::String (area.getWidth()), juce::String (area.getHeight())}, output))
            << output;
        rig.letTimePass (800);
        rig.snapshot ("pcmanfm placed", area);
        return manager;
    }
};

TEST_P (PatternPageDesktopPeers, DraggedOutFileLandsThereAsTheRenderedPattern)
{
    const auto peer = GetParam();
    const auto program = peerProgram (peer, "drop-target");
    ASSERT_TRUE (program.missing.isEmpty()) << program.missing << " is missing: scripts/setup installs it";

    struct Length
    {
        int itemId;
        int bars;
    };
    const Length lengths[] = {{1, 1}, {5, 16}};
    std::vector<Received> received;

    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());

            const auto folder = scratch.getChildFile ("pcmanfm-folder");
            std::unique_ptr<Helper> manager;
            if (peer == Peer::kPcmanfm)
            {
                ASSERT_TRUE (folder.createDirectory());
                manager = startFileManager (program, folder);
            }

            for (const auto& length : lengths)
            {
                SCOPED_TRACE (juce::String (length.bars) + " bars");
                chooseLength (0, length.itemId);
                const auto name = juce::String (peerName (peer)) + " " + juce::String (length.bars) + " bar";
                const auto file =
                    peer == Peer::kPcmanfm ? dropIntoFileManager (folder, name) : dropOntoRecorder (program, name);
                ASSERT_TRUE (file.existsAsFile()) << "nothing arrived in " << peerName (peer);
                const auto copy = scratch.getChildFile (juce::String (length.bars) + "-bar.mid");
                ASSERT_TRUE (file.copyFileTo (copy));
                received.push_back ({length.bars, copy});
                if (peer == Peer::kPcmanfm)
                {
                    ASSERT_TRUE (file.deleteFile()); // the next one may have the same name
                }
            }

            // The window offers the one type after every drag, not one more each time.
            EXPECT_EQ (rig.atomListProperty (rig.mainWindowHandle(), "XdndTypeList"),
                       std::vector<std::string>{"text/uri-list"});
        });

    ASSERT_EQ (received.size(), std::size (lengths));
    const auto python = velio_test::findPythonWithMido();
    for (const auto& r : received)
    {
        SCOPED_TRACE (juce::String (r.bars) + " bars");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (r.copy.loadFileAsData (bytes));
        EXPECT_EQ (bytes, expectedRendering (r.bars)) << "not the rendering of the device's pattern";

        ASSERT_FALSE (python.isEmpty()) << velio_test::kNoMidoMessage;
        juce::String dump;
        ASSERT_TRUE (velio_test::runPython (velio_test::kMidoDump, {r.copy.getFullPathName()}, dump)) << dump;
        juce::StringArray lines;
        lines.addLines (dump);
        EXPECT_EQ (lines[0], "file 0 1 480");
        EXPECT_EQ (noteLines (lines), knownPatternNotes (r.bars)) << dump;
    }
}

INSTANTIATE_TEST_SUITE_P (Programs, PatternPageDesktopPeers,
                          ::testing::Values (Peer::kQt5, Peer::kGtk3, Peer::kPcmanfm),
                          [] (const ::testing::TestParamInfo<Peer>& info)
                          {
                              switch (info.param)
                              {
                              case Peer::kQt5:
                                  return std::string ("Qt5");
                              case Peer::kGtk3:
                                  return std::string ("Gtk3");
                              case Peer::kPcmanfm:
                                  return std::string ("Pcmanfm");
                              }
                              return std::string ("Unknown");
                          });

class PatternPageDesktopSources : public PatternPageFlow, public ::testing::WithParamInterface<Peer>
{
};

TEST_P (PatternPageDesktopSources, FileDraggedInIsCheckedThenSentAsThePattern)
{
    const auto peer = GetParam();
    const auto program = peerProgram (peer, "drag-source");
    ASSERT_TRUE (program.missing.isEmpty()) << program.missing << " is missing: scripts/setup installs it";
    juce::File file;
    juce::MemoryBlock sent;

    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            file = writeMidiUtilFile ("loop.mid");

            dropIn (file, juce::String ("drop in from ") + peerName (peer), program.command);
            ASSERT_TRUE (rig.waitForHere ("the pattern block sent",
                                          [&] { return requestsOf (VelioDeviceModel::kPatternToDevice).size() == 1; }));
            rig.letTimePass (300);
            EXPECT_FALSE (rig.topAlert()) << "a successful drop showed a box";
            rig.snapshot ("sent");

            // The version check with '3', then the block.
            EXPECT_EQ (versionChecksAndBlocks(), (std::vector<juce::uint8>{0x32, 0x33}));
            sent = requestsOf (VelioDeviceModel::kPatternToDevice).back().payload;
        });

    EXPECT_EQ (sent, readAsPattern (file, 4)) << "not the file as a pattern of the default 4 bars";
}

INSTANTIATE_TEST_SUITE_P (Programs, PatternPageDesktopSources, ::testing::Values (Peer::kQt5, Peer::kGtk3),
                          [] (const ::testing::TestParamInfo<Peer>& info)
                          { return std::string (info.param == Peer::kQt5 ? "Qt5" : "Gtk3"); });
} // namespace
