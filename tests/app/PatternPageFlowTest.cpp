// The PATTERN page as a user drives it, with the stand-ins of our own for
// other programs: a plain-Xlib drop target that records what an XDND drop
// delivers, and a JUCE window that drags a file in.
#include "PatternPageFlow.h"

namespace
{
using namespace velio_test::pattern_flow;
using velio_test::VelioDeviceModel;

//==============================================================================
TEST_F (PatternPageFlow, ShowsDashesUntilTheFirstAnswerThenTheNumbersAndDimsThePictureWhileDisconnected)
{
    // The first poll's answer comes late, so that the dashes can be seen.
    rig.model().script (VelioDeviceModel::kPatternInfo, 1,
                        VelioDeviceModel::Reply::delayed (std::chrono::milliseconds (2500)));
    // The delay is scripted before the run starts, so it is in place for whichever poll comes
    // first. A failed ASSERT inside the lambda returns from the lambda only, so code placed after
    // rig.run still runs.
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            rig.snapshot ("disconnected");
            bodyLooksLike ("the dimmed device picture", kDevicePicture, [] { return devicePicture (true); });
            // Disconnected and unanswered are different states: without a device the field is
            // empty, and the dashes appear only once one is connected.
            fieldShows ("no track number while disconnected", kTrackField, {});

            // From here until line "track 3" below, the checks have to fit into the 2500 ms for
            // which the first answer is held back.
            ASSERT_TRUE (connect());
            bodyLooksLike ("the device picture at full strength", kDevicePicture, [] { return devicePicture (false); });
            fieldShows ("track dashes before the first answer", kTrackField, "--");
            fieldShows ("pattern dashes before the first answer", kPatternField, "--");
            rig.snapshot ("connected, before the first answer");

            // Nothing pauses before this check, so fieldShows itself has to wait out what is left
            // of the delay. Numbers are padded to two digits: track 3 reads "03".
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
            // Time has to pass before the count means anything, since a poll sent by a timer would
            // not show up at once.
            rig.letTimePass (2200);
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternInfo), 0) << "polled while disconnected";

            ASSERT_TRUE (connectAndSettle());
            ASSERT_TRUE (clickTab ("ABOUT"));
            ASSERT_TRUE (
                rig.waitFor ("the PATTERN page hidden", [] { return body() == nullptr || ! body()->isShowing(); }));
            rig.letTimePass (300); // a poll already sent may still be answered
            // The baseline is taken after the 300 ms of grace. Taken straight after the tab
            // change, it could miss a poll still on its way, and the equality below would fail for
            // no good reason.
            const auto whileHidden = rig.model().requestCount (VelioDeviceModel::kPatternInfo);
            rig.letTimePass (2500);
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternInfo), whileHidden) << "polled while hidden";
            rig.snapshot ("ABOUT shown, no polls");

            ASSERT_TRUE (showPatternPage());
            // The old numbers must not stay on view when the page returns. This has to be checked
            // before the next poll's answer replaces the dashes with "03".
            fieldShows ("dashes again when shown", kTrackField, "--");
            // One request beyond the count taken while hidden is enough, so the check does not
            // depend on how often the page polls.
            EXPECT_TRUE (
                rig.waitForHere ("the poll resumed", [&]
                                 { return rig.model().requestCount (VelioDeviceModel::kPatternInfo) > whileHidden; }));
            fieldShows ("track 3 again", kTrackField, "03");
            rig.snapshot ("PATTERN shown again");
        });
}

// Works in two stages: the drags run inside rig.run and leave copies in the scratch folder, then
// the copies are examined once the run is over.
TEST_F (PatternPageFlow, DraggedOutFileIsThePatternRenderedForTheChosenLength)
{
    // The item's ID in the length box is not its number of bars: ID 3 stands for 4 bars and ID 5
    // for 16, so both are written down.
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
                // The first argument picks the side of the page: 0 here for dragging out, 1 in the
                // drop test for dropping in.
                chooseLength (0, length.itemId);
                const auto name = "drag out " + juce::String (length.bars) + " bar";
                const auto uriList = dragOut (name);

                // One percent-encoded file:// URI of a file in a fresh folder of Temp.
                juce::StringArray uris;
                // The text ends with a line break, which addLines turns into an empty last entry.
                // That entry is removed so that the size below counts URIs alone.
                uris.addLines (uriList);
                uris.removeEmptyStrings();
                ASSERT_EQ (uris.size(), 1) << uriList;
                EXPECT_TRUE (uriList.endsWith ("\r\n")) << "the URI's line does not end with CRLF";
                EXPECT_TRUE (uris[0].startsWith ("file:///")) << uris[0];
                EXPECT_TRUE (uris[0].contains ("/VELIO%20Manager/Temp/")) << uris[0];
                // Decodes the URI again, so %20 becomes a space and the result can be used as a
                // path on the disk.
                const auto file = juce::URL (uris[0]).getLocalFile();
                // Two steps up, because the file lies in a folder of its own inside Temp. A file
                // written straight into Temp would fail here.
                EXPECT_EQ (file.getParentDirectory().getParentDirectory(), PatternDataManager::dirTemp());
                // The name carries the track and pattern that the first test sees on the page, 3
                // and 12, both padded to two digits.
                EXPECT_TRUE (file.getFileName().startsWith ("TRK03_PTN12_")) << file.getFileName();
                ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
                // The later checks read this copy, so they do not depend on what becomes of the
                // page's Temp folder when the program ends.
                const auto copy = scratch.getChildFile (juce::String (length.bars) + "-bar.mid");
                ASSERT_TRUE (file.copyFileTo (copy));
                received.emplace_back (length.bars, copy);
            }
            // Four lengths make four requests: a drag neither reuses the rendering of an earlier
            // one nor asks twice.
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternFromDevice), 4);
            // The window offers the one type after every drag, not one more each time.
            EXPECT_EQ (rig.atomListProperty (rig.mainWindowHandle(), "XdndTypeList"),
                       std::vector<std::string>{"text/uri-list"});
        });

    // An ASSERT that failed in the lambda ended only the lambda. This check stops the test here
    // when a length is missing, and the loop below does not pass over a short list unnoticed.
    ASSERT_EQ (received.size(), std::size (lengths));
    // The skip comes after the drags on purpose: without mido, everything checked up to here has
    // still been tested, and just the reading of the files is left out.
    if (velio_test::findPythonWithMido().isEmpty())
        GTEST_SKIP() << velio_test::kNoMidoMessage;
    for (const auto& [bars, file] : received)
    {
        juce::String dump;
        // The script's output lands in dump, which also serves as the failure message when the
        // script cannot read the file.
        ASSERT_TRUE (velio_test::runPython (velio_test::kMidoDump, {file.getFullPathName()}, dump)) << dump;
        juce::StringArray lines;
        lines.addLines (dump);
        EXPECT_EQ (lines[0], "file 0 1 480") << bars << " bars";
        // The expected notes depend on the bars, so a file rendered for the wrong length fails
        // even if it is a valid MIDI file.
        EXPECT_EQ (noteLines (lines), knownPatternNotes (bars)) << bars << " bars:\n" << dump;

        // The lengths 1, 2 and 4 get this second comparison; the 16 bar file is judged by its
        // header line and its notes alone.
        if (bars <= 4)
        {
            const auto handMade = scratch.getChildFile ("hand-made-" + juce::String (bars) + ".mid");
            const auto bytes = handMadeFile (bars);
            ASSERT_TRUE (handMade.replaceWithData (bytes.data(), bytes.size()));
            // Both files go through the same reader and the resulting patterns are compared, not
            // the files' bytes. Two files may encode the same notes differently and still match.
            EXPECT_EQ (readAsPattern (file, bars), readAsPattern (handMade, bars)) << bars << " bars";
        }
    }
}

TEST_F (PatternPageFlow, DragImageIsTheFadedIconOverThePageWithOrWithoutACompositor)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            // Grabbed before the button goes down, so the picture shows the page with no drag
            // image on it. It serves as the background for the composited pass.
            const auto page = rig.grabWindow (rig.windowOnScreen().withZeroOrigin());
            std::unique_ptr<Helper> compositor;

            for (const bool composited : {false, true})
            {
                SCOPED_TRACE (composited ? "with xcompmgr" : "without a compositor");
                if (composited)
                {
                    // Kept in the pointer outside this block, so that the compositor lives on
                    // through the whole pass and not just until the end of the if.
                    compositor =
                        std::make_unique<Helper> (juce::StringArray{"xcompmgr"}, scratch.getChildFile ("xcompmgr.log"));
                    ASSERT_TRUE (compositor->started) << "xcompmgr (Debian package xcompmgr) is missing";
                }
                // The press has to wait for this: the drag image is expected to be opaque or not
                // according to what the framework knows about the compositor when the drag starts.
                ASSERT_TRUE (rig.waitFor ("the framework sees the compositor come or go", [composited]
                                          { return juce::Desktop::canUseSemiTransparentWindows() == composited; }));

                Hand x (rig);
                const auto name = juce::String (composited ? "composited" : "opaque") + " drag image";
                ASSERT_TRUE (pressUntilDragging (x, name));
                const auto image = rig.findIf ([] (const velio_test::ComponentState& c)
                                               { return c.type.contains ("DragImageComponent"); });
                ASSERT_TRUE (image) << "no drag image on the screen";
                // Looks the component up again by its type, because findIf gave a description of
                // it. JUCE components may be touched on the message thread only, so the search
                // runs there.
                EXPECT_EQ (rig.onMessageThread (
                               []
                               {
                                   auto& desktop = juce::Desktop::getInstance();
                                   for (int i = 0; i < desktop.getNumComponents(); ++i)
                                       if (auto* c = desktop.getComponent (i))
                                           if (velio_test::describe (*c).type.contains ("DragImageComponent"))
                                               return c->isOpaque();
                                   return true;
                               }),
                           ! composited);

                // The icon at 60 % over the page: over the body's white where
                // the window is opaque, over whatever lies below it where a
                // compositor blends it.
                const auto below = image->onScreen - rig.windowOnScreen().getPosition();
                // The rectangle below is in the window's coordinates, as the grabbed page is. For
                // example, an image at (130, 90) on the screen over a window at (100, 50) is cut
                // from the page at (30, 40).
                const auto expected = rig.onMessageThread (
                    [&]
                    {
                        juce::Image picture (juce::Image::RGB, below.getWidth(), below.getHeight(), true);
                        juce::Graphics g (picture);
                        if (composited)
                            g.drawImageAt (page.getClippedImage (below), 0, 0);
                        else
                            g.fillAll (juce::Colours::white);
                        // A juce::Image shares its pixels with its copies, and multiplyAllAlphas
                        // changes them in place. Without createCopy the fading could reach the
                        // icon that the program itself draws.
                        auto icon = ResourceManager::pngImage ("smf_file_icon.png").createCopy();
                        icon.multiplyAllAlphas (0.6f);
                        g.drawImageAt (icon, 0, 0);
                        return picture;
                    });
                // Starts at -1 so that the failure message can tell "never compared" from a number
                // of differing pixels.
                int lastDifference = -1;
                // The comparison is exact, with no tolerance, and is repeated because the image
                // may not be on the screen at the first grab.
                EXPECT_TRUE (rig.waitForHere ("the faded icon under the pointer",
                                              [&]
                                              {
                                                  // Paints what is still waiting before each grab, so
                                                  // that the screen is not compared in a half-drawn
                                                  // state.
                                                  rig.paintPendingNow();
                                                  lastDifference = velio_test::differingPixels (
                                                      rig.grabScreen (image->onScreen), expected);
                                                  return lastDifference == 0;
                                              }))
                    << lastDifference << " pixels differ";
                rig.snapshot (name + " over the page");
                // Released over the page, where nothing takes the icon. The second pass needs a
                // fresh press, so the first has to be ended in full.
                x.button (1, false);
                EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
                // The image flies back and goes a moment later; until then
                // the page's drag has not ended, and a press drags nothing.
                EXPECT_TRUE (rig.waitFor ("the drag ended",
                                          []
                                          {
                                              auto* page =
                                                  juce::DragAndDropContainer::findParentDragContainerFor (body());
                                              // A missing container counts as not ended, so the
                                              // wait goes on instead of taking a null pointer for
                                              // success.
                                              return page != nullptr && ! page->isDragAndDropActive();
                                          }));
            }
            compositor.reset();
        });
}

// Covers the moment in which the press is over but the image's window and its animation still
// exist, and the program is told to quit.
TEST_F (PatternPageFlow, QuittingWhileTheReleasedDragImageFliesBackEndsCleanly)
{
    rig.run (
        [&]
        {
            ASSERT_TRUE (windowShown());
            ASSERT_TRUE (showPatternPage());
            ASSERT_TRUE (connectAndSettle());
            Hand x (rig);
            ASSERT_TRUE (pressUntilDragging (x, "drag image"));

            // Released over the page: nothing takes it, and the image flies
            // back to the icon in its own window while the program quits.
            x.button (1, false);
            // Waits until the animation has really begun; quitting earlier would test an ordinary
            // close.
            EXPECT_TRUE (rig.waitFor ("the image flying back",
                                      [] { return juce::Desktop::getInstance().getAnimator().isAnimating(); }));
            rig.letTimePass (40); // its window painted, the flight not over
            // A negative result counts as a failure to quit; the time itself is not limited here.
            EXPECT_GE (rig.quitWithCloseButton(), 0.0);
        });
}

// The page must recognise its own file when it comes back as a file drag from outside, and neither
// send it to the device nor show a box.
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
            // The drag takes two moves. This small one, 4 and 2 pixels from the press, makes the
            // page ask for the rendering; the next, to 8 and 4, starts the drag once the state is
            // kReady.
            x.moveMouse (press.x + 4, press.y + 2);
            ASSERT_TRUE (waitForState (DragState::kReady, "the rendering answered while the button is held"));
            x.moveMouse (press.x + 8, press.y + 4);
            ASSERT_TRUE (waitForState (DragState::kDragging, "the drag started"));

            // Out of the window, so that it becomes a file drag, and back onto
            // the right half, where the file is released.
            moveInSteps (x, {press.x + 8, press.y + 4}, dropTargetCentre());
            // Proves that the drag did become one that other programs see. Without it, the way
            // back could be tested with a drag that never left the page.
            EXPECT_TRUE (rig.waitForHere ("the target told of the drag", [&] { return target->logged ("position"); }));
            moveInSteps (x, dropTargetCentre(), onScreen (kDropPoint));
            x.moveMouse (onScreen (kDropPoint).x + 3, onScreen (kDropPoint).y);
            rig.letTimePass (150);
            rig.snapshot ("rendered file over the drop side");
            x.button (1, false);
            EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
            EXPECT_TRUE (rig.waitForHere ("the target told the drag left", [&] { return target->logged ("leave"); }));

            // What follows checks that things did not happen, so a request or a box that comes
            // late is given time to appear.
            rig.letTimePass (800);
            // A drop asks for the version before it sends the block, so a count of 0 shows that
            // sending did not even begin.
            EXPECT_EQ (rig.model().requestCount (VelioDeviceModel::kPatternVersion), 0)
                << "the page's own file was sent";
            EXPECT_FALSE (rig.topAlert());
            EXPECT_FALSE (target->logged ("drop"));
            rig.snapshot ("nothing sent");
        });
}

TEST_F (PatternPageFlow, ReleasingBeforeTheAnswerDragsNothingAndTheNextPressAsksAgain)
{
    // Only the first request is held back. The 1500 ms leave room to release the button while the
    // state is still kWaiting; the second request is answered without this delay.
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
            // Gives a request caused by the click time to reach the device model before the count
            // is taken to be 0.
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
                    // Searches the subfolders too, since a rendering is written into a folder of
                    // its own. Exactly one file means that the late answer was used once.
                    return PatternDataManager::dirTemp().findChildFiles (juce::File::findFiles, true, "*.mid").size() ==
                           1;
                }));
            rig.letTimePass (300);
            EXPECT_EQ (dragState(), DragState::kIdle);
            // Moves with the button up, over the same way a drag would take. If the late answer
            // had started a drag, the target would log "enter".
            moveInSteps (x, press, dropTargetCentre(), 6);
            rig.letTimePass (200);
            EXPECT_FALSE (target->logged ("enter")) << "a drag reached the target";
            rig.snapshot ("late answer ignored");

            x.moveMouse (press.x, press.y);
            x.button (1, true);
            rig.letTimePass (50);
            x.moveMouse (press.x + 4, press.y + 2);
            // The count goes from 1 to 2: the file rendered from the late answer lies in Temp, yet
            // the new press does not reuse it.
            EXPECT_TRUE (
                rig.waitForHere ("the next press asks again",
                                 [&] { return rig.model().requestCount (VelioDeviceModel::kPatternFromDevice) == 2; }));
            EXPECT_TRUE (waitForState (DragState::kReady, "the second answer while held"));
            // Released in kReady, before the move that would start the drag, so the press ends
            // without one.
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
    // The order matters, as the table is both the script and the list of expected boxes. The
    // versions '2' and '4' lie on either side of the '3' that the page works with, and lead to
    // different messages.
    const Failure failures[] = {
        {VelioDeviceModel::Reply::badSignature(), "Failed to convert pattern into MIDI file (2002)"},
        {VelioDeviceModel::Reply::bytes (VelioDeviceModel::makePatternBlock (7, '2')), kDeviceDataOld},
        {VelioDeviceModel::Reply::bytes (VelioDeviceModel::makePatternBlock (7, '4')), kManagerDataOld},
        {VelioDeviceModel::Reply::cutTo (100), "Communication Error (1001)"},
    };
    // Requests are counted from 1, so failures[0] answers the first press and failures[3] the
    // fourth. A press that asked twice would shift the later answers and show the wrong box.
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
                // An error does not reset the press: the state leaves kWaiting when the button is
                // released, not when the box opens.
                EXPECT_EQ (dragState(), DragState::kWaiting) << "the bar stays while the button is held";

                // Carried on to the target while held: nothing is dragged.
                moveInSteps (x, press + juce::Point<int> (4, 2), dropTargetCentre(), 6);
                rig.letTimePass (200);
                x.button (1, false);
                rig.letTimePass (500);
                // The release ends the press although the box is open.
                EXPECT_TRUE (waitForState (DragState::kIdle, "the press ended"));
                rig.snapshot (juce::String ("released over the target, ") + failure.message);
                // The box has to go before the next round, which presses on the same page and
                // expects a box of its own.
                ASSERT_TRUE (closeAlert());
                rig.letTimePass (300);
                // Checked after a pause, because a second box could open only once the first is
                // closed.
                EXPECT_FALSE (rig.topAlert()) << "a second box";
                EXPECT_FALSE (target->logged ("enter")) << "a drag reached the target";
            }
            // Four failures, four requests: a failed rendering is not asked for again by itself.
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
            // Written once and dropped three times, so a difference between the blocks sent can
            // come only from the chosen length. The variable lives outside the lambda because the
            // comparison after the run reads the file again.
            file = writeMidiUtilFile ("loop.mid");

            for (const auto& length : lengths)
            {
                chooseLength (1, length.itemId);
                // The count before the drop makes sure that back() below is this drop's block and
                // not the one before it.
                const auto before = requestsOf (VelioDeviceModel::kPatternToDevice).size();
                dropIn (file, "drop in " + juce::String (length.bars) + " bar");
                ASSERT_TRUE (
                    rig.waitForHere ("the pattern block sent", [&]
                                     { return requestsOf (VelioDeviceModel::kPatternToDevice).size() == before + 1; }));
                sent.push_back (requestsOf (VelioDeviceModel::kPatternToDevice).back().payload);
                rig.letTimePass (300);
                // The pause comes first, so that an error box opened after the block was sent
                // would be seen.
                EXPECT_FALSE (rig.topAlert()) << "a successful drop showed a box";
                rig.snapshot ("dropped " + juce::String (length.bars) + " bar");
            }

            // Each drop: the version check with '3', then the block.
            EXPECT_EQ (versionChecksAndBlocks(), (std::vector<juce::uint8>{0x32, 0x33, 0x32, 0x33, 0x32, 0x33}));
        });

    // The loop below uses one index for both lists, so they have to be of equal size; a run that
    // ended early stops here.
    ASSERT_EQ (sent.size(), std::size (lengths));
    for (size_t i = 0; i < sent.size(); ++i)
    {
        // The block has the same size for 1, 2 and 4 bars; the length changes its contents and not
        // its size.
        EXPECT_EQ (sent[i].getSize(), 4096u);
        EXPECT_EQ (sent[i], readAsPattern (file, lengths[i].bars)) << lengths[i].bars << " bars";
    }
    // The loop alone would also pass if the file read the same for every length. Comparing 1 bar
    // with 4 shows that the choice makes a difference.
    EXPECT_NE (sent[0], sent[2]) << "the lengths gave the same pattern";
}

TEST_F (PatternPageFlow, DeviceThatRefusesTheVersionGetsNoBlockAndTheMatchingBox)
{
    struct Refusal
    {
        char deviceVersion;
        const char* message;
    };
    // One version below and one above the '3' that the page checks with, so that both messages are
    // covered.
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
                // Changed between drops on the same connection, so the second message shows that
                // the version is checked again for each drop.
                rig.model().setPatternDataVersion (refusal.deviceVersion);
                const auto checks = requestsOf (VelioDeviceModel::kPatternVersion).size();
                dropIn (file, juce::String ("refused by version ") + refusal.deviceVersion);
                ASSERT_TRUE (alertSays (refusal.message));
                rig.snapshot (juce::String ("version ") + refusal.deviceVersion + " refused");
                // Exactly one more check than before the drop: a refusal is not tried a second
                // time.
                EXPECT_EQ (requestsOf (VelioDeviceModel::kPatternVersion).size(), checks + 1);
                ASSERT_TRUE (closeAlert());
            }
            // The block would follow the version check, so it is given time to arrive before the
            // list is taken to be empty.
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
            // The text starts with MThd, the mark of a MIDI file's header, but what follows is no
            // valid header. The name ends in .mid, so neither the name nor the first four bytes
            // give the file away.
            ASSERT_TRUE (file.replaceWithText ("MThd this is no MIDI file"));

            dropIn (file, "drop in broken");
            ASSERT_TRUE (alertSays (kReadSmfFailed));
            rig.snapshot ("malformed file");
            // The one check shows the order: the device is asked first and the file is read
            // afterwards, so a broken file still costs one request.
            EXPECT_EQ (requestsOf (VelioDeviceModel::kPatternVersion).size(), 1u);
            ASSERT_TRUE (closeAlert());
            rig.letTimePass (300);
            EXPECT_TRUE (requestsOf (VelioDeviceModel::kPatternToDevice).empty());
        });
}
} // namespace
