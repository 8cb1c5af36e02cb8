// A stand-in for a file manager on the test display: one plain X window that
// accepts XDND drops of "text/uri-list" and records exactly what it received.
//
//   velio_xdnd_drop_target <out-file> <x> <y> <width> <height> [seconds]
//
// The received bytes are written to <out-file> (through a sibling file and a
// rename, so a reader never sees half of them); every XDND message that
// arrives is appended as one line to <out-file>.log ("enter", "position",
// "leave", "drop"), after a first line "ready" once its window is mapped. It
// also prints "ready 0x<window>" then,
// ends with 0 after one drop, and with 2 when nothing was dropped in time.
//
// Plain Xlib and nothing of ours, so that what reaches it is what any other
// program on the desktop would get.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The XDND protocol version announced in the window's XdndAware property.
constexpr long kXdndVersion = 5;

// The atoms are interned once per connection and afterwards compared as numbers. Passing False
// makes the server create a name it does not know yet, so the target can start before any other
// XDND program has run. VELIO_DROPPED names the property on our own window into which the source
// puts the dropped data.
struct Atoms
{
    explicit Atoms (Display* d)
        : aware (XInternAtom (d, "XdndAware", False)), enter (XInternAtom (d, "XdndEnter", False)),
          position (XInternAtom (d, "XdndPosition", False)), status (XInternAtom (d, "XdndStatus", False)),
          leave (XInternAtom (d, "XdndLeave", False)), drop (XInternAtom (d, "XdndDrop", False)),
          finished (XInternAtom (d, "XdndFinished", False)), selection (XInternAtom (d, "XdndSelection", False)),
          typeList (XInternAtom (d, "XdndTypeList", False)), actionCopy (XInternAtom (d, "XdndActionCopy", False)),
          uriList (XInternAtom (d, "text/uri-list", False)), property (XInternAtom (d, "VELIO_DROPPED", False))
    {
    }

    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionCopy, uriList, property;
};

// Holds the state of one drag at a time: enter settles whether a URI list is on offer, position
// answers accordingly, drop asks for the data, and the SelectionNotify that follows leads to
// receive(), which sets done and so ends run(). The display is borrowed and must stay open as long
// as this object is used.
class DropTarget
{
public:
    DropTarget (Display* d, std::string outFile) : display (d), atoms (d), out (std::move (outFile)) {}

    bool create (int x, int y, int width, int height)
    {
        const int screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) width, (unsigned) height,
                                      0, BlackPixel (display, screen), 0xE0F0FF);
        if (window == 0)
            return false;

        XStoreName (display, window, "VELIO drop target");
        // Xlib reads format 32 data as an array of long, so on a 64-bit host it takes 8 bytes for
        // this single item. An int here would be read past its end.
        const long version = kXdndVersion;
        XChangeProperty (display, window, atoms.aware, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&version), 1);
        // StructureNotifyMask brings the MapNotify that produces "ready". Client messages and
        // SelectionNotify need no mask: the server sends them to the window's creator regardless.
        XSelectInput (display, window, StructureNotifyMask | PropertyChangeMask);
        XMapRaised (display, window);
        XFlush (display);
        return true;
    }

    // 0 after one drop, 2 after the time-out, 1 on a lost display.
    int run (std::chrono::seconds timeout)
    {
        // A steady clock keeps the time-out unaffected by changes of the system time.
        const auto end = std::chrono::steady_clock::now() + timeout;
        const int fd = ConnectionNumber (display);

        while (! done)
        {
            // Xlib's queue is emptied before select: an event already read from the socket no
            // longer makes it readable, so waiting first could leave that event lying there.
            // XPending also flushes requests still in the output buffer.
            while (XPending (display) > 0 && ! done)
            {
                XEvent event;
                XNextEvent (display, &event);
                handle (event);
            }
            // Checked before the deadline, so a drop that completes at the last moment still gives
            // 0 and not 2.
            if (done)
                break;

            const auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return 2;

            fd_set fds;
            FD_ZERO (&fds);
            FD_SET (fd, &fds);
            // Waits at most 50 ms, so the deadline is looked at about twenty times a second even
            // when no event comes. It is set anew in each round because select may change it.
            timeval tv{0, 50 * 1000};
            if (select (fd + 1, &fds, nullptr, nullptr, &tv) < 0)
                return 1;
        }
        return 0;
    }

private:
    void log (const char* what)
    {
        // Opened and closed per line, so a line can be read by another process as soon as this
        // returns. Appending also keeps whatever an earlier run left in the log.
        std::ofstream logFile (out + ".log", std::ios::app);
        logFile << what << '\n';
    }

    void handle (const XEvent& event)
    {
        if (event.type == MapNotify && event.xmap.window == window)
        {
            log ("ready");
            std::printf ("ready 0x%lx\n", (unsigned long) window);
            // Stdout is block-buffered when it goes to a pipe; without the flush a parent process
            // would not see the window number until exit.
            std::fflush (stdout);
            return;
        }

        if (event.type == SelectionNotify)
        {
            receive (event.xselection);
            return;
        }

        if (event.type != ClientMessage)
            return;

        const auto& message = event.xclient;
        if (message.message_type == atoms.enter)
        {
            log ("enter");
            source = (Window) message.data.l[0];
            // Cleared first, so that the offer of an earlier drag does not count for this one.
            offersUriList = false;
            // Bit 0 of the second long says that the source has more than three types; they are
            // then in its XdndTypeList property. Otherwise the types stand in longs 2 to 4 of the
            // message itself.
            if ((message.data.l[1] & 1) != 0)
            {
                for (auto type : readTypeList (source))
                    offersUriList = offersUriList || type == atoms.uriList;
            }
            else
            {
                for (int i = 2; i < 5; ++i)
                    offersUriList = offersUriList || (Atom) message.data.l[i] == atoms.uriList;
            }
        }
        else if (message.message_type == atoms.position)
        {
            log ("position");
            source = (Window) message.data.l[0];
            // Bit 0 accepts the drop and bit 1 asks for position messages during further movement:
            // 3 when a URI list is on offer, 2 when not.
            sendToSource (atoms.status, (offersUriList ? 1 : 0) | 2, (long) atoms.actionCopy);
        }
        else if (message.message_type == atoms.leave)
        {
            log ("leave");
            offersUriList = false;
        }
        else if (message.message_type == atoms.drop)
        {
            log ("drop");
            source = (Window) message.data.l[0];
            // The data does not come with the drop. The conversion is requested with the drop's
            // own time stamp, and the answer arrives later as a SelectionNotify. Without a URI
            // list the source is told at once that nothing was taken, done stays false and the
            // loop goes on.
            if (offersUriList)
                XConvertSelection (display, atoms.selection, atoms.uriList, atoms.property, window,
                                   (Time) message.data.l[2]);
            else
                sendFinished (false);
            XFlush (display);
        }
    }

    std::vector<Atom> readTypeList (Window from)
    {
        std::vector<Atom> types;
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long count = 0, bytesAfter = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 1024 atoms are read. Format 32 items come back
        // as longs, which is the size of an Atom, hence the cast below.
        if (XGetWindowProperty (display, from, atoms.typeList, 0, 1024, False, XA_ATOM, &actualType, &actualFormat,
                                &count, &bytesAfter, &data) == Success &&
            data != nullptr)
        {
            if (actualFormat == 32)
                for (unsigned long i = 0; i < count; ++i)
                    types.push_back (reinterpret_cast<Atom*> (data)[i]);
            XFree (data);
        }
        return types;
    }

    // A property of 0 means that the source could not convert the selection. The bytes then stay
    // empty, an empty output file is written and the drop is reported as not accepted, but the run
    // still ends.
    void receive (const XSelectionEvent& selection)
    {
        std::string bytes;
        if (selection.property != 0)
        {
            long offset = 0;
            for (;;)
            {
                Atom actualType = 0;
                int actualFormat = 0;
                unsigned long count = 0, bytesAfter = 0;
                unsigned char* data = nullptr;
                // Reads up to 65536 units of 4 bytes, that is 262144 bytes, per round. A URI list
                // of 300000 bytes in format 8 takes two rounds, the second starting at offset
                // 65536.
                if (XGetWindowProperty (display, window, selection.property, offset, 65536, False, AnyPropertyType,
                                        &actualType, &actualFormat, &count, &bytesAfter, &data) != Success ||
                    data == nullptr)
                    break;
                const auto size = (size_t) count * (size_t) (actualFormat / 8);
                bytes.append (reinterpret_cast<const char*> (data), size);
                offset += (long) (size / 4);
                XFree (data);
                if (bytesAfter == 0)
                    break;
            }
            // Deleting the property tells the selection's owner that the data has been fetched.
            XDeleteProperty (display, window, selection.property);
        }

        // The inner block closes the stream, and so flushes it, before the rename.
        const auto partial = out + ".partial";
        {
            std::ofstream file (partial, std::ios::binary | std::ios::trunc);
            file.write (bytes.data(), (std::streamsize) bytes.size());
        }
        std::rename (partial.c_str(), out.c_str());

        sendFinished (! bytes.empty());
        done = true;
    }

    // Fills the five longs of a client message: our window first, then l1, and l4 as the action.
    // XdndStatus has the action in the last long but XdndFinished has it in the third, so it is
    // moved for that type.
    void sendToSource (Atom type, long l1, long l4)
    {
        XEvent reply;
        std::memset (&reply, 0, sizeof (reply));
        reply.xclient.type = ClientMessage;
        reply.xclient.display = display;
        reply.xclient.window = source;
        reply.xclient.message_type = type;
        reply.xclient.format = 32;
        reply.xclient.data.l[0] = (long) window;
        reply.xclient.data.l[1] = l1;
        reply.xclient.data.l[4] = l4;
        if (type == atoms.finished)
        {
            reply.xclient.data.l[2] = l4;
            reply.xclient.data.l[4] = 0;
        }
        XSendEvent (display, source, False, NoEventMask, &reply);
        XFlush (display);
    }

    void sendFinished (bool accepted)
    {
        sendToSource (atoms.finished, accepted ? 1 : 0, accepted ? (long) atoms.actionCopy : 0);
    }

    Display* display;
    Atoms atoms;
    std::string out;
    Window window = 0;
    Window source = 0;
    bool offersUriList = false;
    bool done = false;
};

// Xlib's default handler prints the error and exits the process. The return value is ignored by
// Xlib.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: %s <out-file> <x> <y> <width> <height> [seconds]\n", argv[0]);
        return 64;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 1;
    }
    // A source that vanished mid-drop must not end the recorder.
    XSetErrorHandler (ignoreXErrors);

    DropTarget target (display, argv[1]);
    if (! target.create (std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]), std::atoi (argv[5])))
        return 1;

    // Text that is not a number becomes 0, and run() then gives up after handling what is already
    // queued.
    const int seconds = argc > 6 ? std::atoi (argv[6]) : 60;
    const int result = target.run (std::chrono::seconds (seconds));
    XCloseDisplay (display);
    return result;
}
