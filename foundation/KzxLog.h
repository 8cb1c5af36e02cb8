#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace infra
{

/**
    The application's one log.

    print/printf go to the debug output only. fprint/fprintf also append a
    line "MM/DD HH:MM:SS: text\r\n" to log.txt; the first line of a run is
    preceded by "\r\n\r\n" so that runs stand apart. A log file that has grown
    past 65536 bytes is deleted and begun again. Nothing is written to the file
    while a debugger is attached.

    log.txt lives beside the executable; when that folder cannot be written
    (an installed program) it goes to ~/.config/ORVELD/VELIO Manager/. A log
    that cannot be written is never fatal.

    Every function may be called from any thread; the size test, the deletion
    of a full file and the append are done under one lock.
*/
class KzxLog
{
public:
    /** Largest log file that is still appended to, in bytes. */
    static constexpr juce::int64 kMaxLogFileSize = 65536;

    /** Size of the formatting buffer of printf/fprintf, terminator included. */
    static constexpr int kFormatBufferSize = 1024;

    static void print (juce::StringRef text);
    static void printf (const char* format, ...) __attribute__ ((format (printf, 1, 2)));
    static void fprint (juce::StringRef text);
    static void fprintf (const char* format, ...) __attribute__ ((format (printf, 1, 2)));

    /** Where fprint writes; resolved once, on first use. */
    static juce::File getLogFile();

    /** Where the log goes for an executable in the given folder: beside it
        when the folder is writable, else the application-data folder. */
    static juce::File chooseLogFileFor (const juce::File& executableFolder);

    /** Formats like printf into the 1024-character buffer (longer results are
        cut to 1023 characters, never in the middle of a UTF-8 sequence). */
    static juce::String formatMessage (const char* format, va_list args);

    //==============================================================================
    // For tests: redirect the log to another file and begin a new run there
    // (the next line carries the run separator again). An empty file restores
    // the normal location.
    static void setLogFileForTesting (const juce::File& file);

    // For tests: pretend a debugger is or is not attached; std::nullopt asks the
    // system again.
    static void setDebuggerOverrideForTesting (std::optional<bool> attached);

private:
    static bool isDebuggerAttached();
};

} // namespace infra

/** Logs the failure line "<signature> - <condition>" through fprintf. */
#define KZX_LOG_FAILED_CONDITION(conditionText) ::infra::KzxLog::fprintf ("%s - %s", __PRETTY_FUNCTION__, conditionText)

/** Logs "<signature> - 1": a place that should not have been reached. */
#define KZX_LOG_UNREACHED() ::infra::KzxLog::fprintf ("%s - %d", __PRETTY_FUNCTION__, 1)
