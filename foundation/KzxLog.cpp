#include "foundation/KzxLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace infra
{

namespace
{
// Everything fprint shares between threads; one lock covers the run flag, the
// file's location, the size test, the deletion and the append.
struct LogState
{
    std::mutex lock;
    juce::File file;
    bool fileResolved = false;
    bool b1st = false; // true once this run has written its first line
    std::optional<bool> debuggerOverride;
};

// Never destroyed: threads still running while the program's statics are torn
// down (and destructors of other statics) may log until the very end.
LogState& state()
{
    static auto* const s = new LogState();
    return *s;
}

// Length of s without an incomplete UTF-8 sequence at its end, so that a cut
// message never ends in half a character.
size_t lengthWithoutBrokenTail (const char* s, size_t length)
{
    size_t start = length;
    int continuationBytes = 0;

    while (start > 0 && continuationBytes < 4 && (static_cast<unsigned char> (s[start - 1]) & 0xC0) == 0x80)
    {
        --start;
        ++continuationBytes;
    }

    if (start == 0)
        return length;

    const auto lead = static_cast<unsigned char> (s[start - 1]);
    int expected = 0;

    if ((lead & 0xE0) == 0xC0)
        expected = 1;
    else if ((lead & 0xF0) == 0xE0)
        expected = 2;
    else if ((lead & 0xF8) == 0xF0)
        expected = 3;
    else
        return length; // plain ASCII or not UTF-8 at all: leave it as it is

    return continuationBytes < expected ? start - 1 : length;
}
} // namespace

//==============================================================================
void KzxLog::print (juce::StringRef text)
{
    juce::Logger::outputDebugString (juce::String (text));
}

void KzxLog::printf (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const auto message = formatMessage (format, args);
    va_end (args);
    print (message);
}

void KzxLog::fprint (juce::StringRef text)
{
    if (isDebuggerAttached())
    {
        print (text);
        return;
    }

    {
        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);

        if (! s.fileResolved)
        {
            s.file = chooseLogFileFor (
                juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory());
            s.fileResolved = true;
        }

        juce::String line;

        if (! s.b1st)
        {
            line << "\r\n\r\n";
            s.b1st = true;
        }

        line << juce::Time::getCurrentTime().formatted ("%m/%d %H:%M:%S: ") << juce::String (text) << "\r\n";

        if (s.file != juce::File())
        {
            if (s.file.getSize() > kMaxLogFileSize)
                s.file.deleteFile();

            if (! s.file.getParentDirectory().isDirectory())
                s.file.getParentDirectory().createDirectory();

            // nullptr keeps our CR LF as written; a failed append only loses the line
            s.file.appendText (line, false, false, nullptr);
        }
    }

    print (text);
}

void KzxLog::fprintf (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const auto message = formatMessage (format, args);
    va_end (args);
    fprint (message);
}

juce::String KzxLog::formatMessage (const char* format, va_list args)
{
    if (format == nullptr)
        return {};

    char buffer[kFormatBufferSize];
    const int written = std::vsnprintf (buffer, sizeof (buffer), format, args);

    if (written < 0)
        return {};

    auto length = std::min (static_cast<size_t> (written), sizeof (buffer) - 1);

    if (static_cast<size_t> (written) > length)
        length = lengthWithoutBrokenTail (buffer, length);

    return juce::String::fromUTF8 (buffer, static_cast<int> (length));
}

juce::File KzxLog::getLogFile()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);

    if (! s.fileResolved)
    {
        s.file =
            chooseLogFileFor (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory());
        s.fileResolved = true;
    }

    return s.file;
}

void KzxLog::setLogFileForTesting (const juce::File& file)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);

    if (file == juce::File())
    {
        s.fileResolved = false;
        s.file = juce::File();
    }
    else
    {
        s.file = file;
        s.fileResolved = true;
    }

    s.b1st = false;
}

void KzxLog::setDebuggerOverrideForTesting (std::optional<bool> attached)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.debuggerOverride = attached;
}

bool KzxLog::isDebuggerAttached()
{
    {
        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);

        if (s.debuggerOverride.has_value())
            return *s.debuggerOverride;
    }

    // On Linux this reads TracerPid from /proc/self/status, so strace and gdb alike count.
    return juce::Process::isRunningUnderDebugger();
}

juce::File KzxLog::chooseLogFileFor (const juce::File& executableFolder)
{
    if (executableFolder.isDirectory() && executableFolder.hasWriteAccess())
        return executableFolder.getChildFile ("log.txt");

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("ORVELD")
        .getChildFile ("VELIO Manager")
        .getChildFile ("log.txt");
}

} // namespace infra
