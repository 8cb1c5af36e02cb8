/*
 * Exercises the existence marker that infra::ExistenceConfirmable puts at the start of its own
 * part of an object, and the macros that read it through a pointer. Each test brings an object or
 * a piece of raw storage into one state, such as live, destroyed, overwritten, null or misaligned,
 * and compares the macro's answer. Where a report is expected, LogCapture collects the output, and
 * the object has to die or be tested before take() is called.
 */
#include "FoundationTestSupport.h"

#include "foundation/ExistenceConfirmable.h"

#include <cstring>
#include <new>

using velio_test::contains;
using velio_test::LogCapture;

namespace
{
struct Plain : infra::ExistenceConfirmable
{
    int payload = 7;
};

// The shape of the listener interfaces: the marker reached through a virtual base.
struct ViaVirtualBase : public virtual infra::ExistenceConfirmable
{
    virtual ~ViaVirtualBase() = default;
    virtual int value() const { return 1; }
};

struct SecondBase
{
    virtual ~SecondBase() = default;
    double filler = 0.0;
};

// SecondBase comes first, so the marker does not lie at the address where the Diamond begins.
struct Diamond : public SecondBase, public ViaVirtualBase
{
};

// Takes the base by reference, so a derived object is converted to the part that holds the marker
// before its first four bytes are replaced.
void overwriteMarker (infra::ExistenceConfirmable& object, std::uint32_t value)
{
    std::memcpy (static_cast<void*> (&object), &value, sizeof (value));
}

// Returns true when the pointer fails the test. The function and parameter names matter, because
// the logging test looks for both in the output.
bool callerSkips (Plain* pListener)
{
    return ! KZX_EXISTS_OR_LOG (pListener);
}
} // namespace

TEST (ExistenceConfirmable, MarkerReadsAsTheCharactersInMemoryOrder)
{
    const infra::ExistenceConfirmable object;
    char bytes[4];
    std::memcpy (bytes, static_cast<const void*> (&object), sizeof (bytes));
    EXPECT_EQ (std::string (bytes, 4), "(^q^");
}

TEST (ExistenceConfirmable, LiveObjectsPassIncludingThroughAVirtualBase)
{
    Plain plain;
    ViaVirtualBase viaVirtual;
    Diamond diamond;

    EXPECT_TRUE (KZX_EXISTS (&plain));
    EXPECT_TRUE (KZX_EXISTS (&viaVirtual));
    EXPECT_TRUE (KZX_EXISTS (&diamond));

    // The two addresses differ, so the check on &diamond above passes just because the pointer is
    // converted to the marker's base before the read.
    const SecondBase* unrelatedFirstBase = &diamond;
    EXPECT_NE (static_cast<const void*> (unrelatedFirstBase),
               static_cast<const void*> (static_cast<infra::ExistenceConfirmable*> (&diamond)));
}

TEST (ExistenceConfirmable, NullAndMisalignedPointersFail)
{
    EXPECT_FALSE (KZX_EXISTS (static_cast<Plain*> (nullptr)));

    // Alignment to 8 makes offsets 1, 2 and 3 misaligned for a four-byte marker, and the 8 spare
    // bytes keep a whole Plain inside the array at each offset.
    alignas (8) unsigned char storage[sizeof (Plain) + 8] = {};
    for (int offset = 1; offset < 4; ++offset)
        EXPECT_FALSE (KZX_EXISTS (reinterpret_cast<Plain*> (storage + offset))) << offset;
}

TEST (ExistenceConfirmable, DestroyedObjectFailsAndItsMarkerIsCleared)
{
    // Placement new into local storage keeps the bytes readable after the destructor has run.
    alignas (Plain) unsigned char storage[sizeof (Plain)];
    auto* object = new (storage) Plain();
    ASSERT_TRUE (KZX_EXISTS (object));

    object->~Plain();

    // Read the bytes as memory, not as the dead object: the optimiser takes
    // the storage of an ended object as indeterminate (a Release build warns
    // of it and may drop the destructor's store), so a barrier tells it the
    // bytes are read from memory as they are now.
    asm volatile("" : : "r"(storage) : "memory");
    const volatile unsigned char* bytes = storage;
    unsigned char markerBytes[4];
    for (int i = 0; i < 4; ++i)
        markerBytes[i] = bytes[i];
    // Starts at 1, so a zero below must have come from the copied bytes.
    std::uint32_t marker = 1;
    std::memcpy (&marker, markerBytes, sizeof (marker));
    EXPECT_EQ (marker, 0u);
    EXPECT_FALSE (KZX_EXISTS (reinterpret_cast<Plain*> (storage)));
}

TEST (ExistenceConfirmable, DestructorReportsAMarkerThatWasOverwritten)
{
    {
        // Declared before the capture and therefore destroyed after it, so this destructor cannot
        // add to the compared text.
        Plain intact;
        LogCapture capture;
        {
            Plain doomed;
            overwriteMarker (doomed, 0xDEADBEEFu);
            EXPECT_FALSE (KZX_EXISTS (&doomed));
        }
        EXPECT_EQ (capture.take(), "~ExistenceConfirmable\n");
    }

    LogCapture capture;
    {
        Plain healthy;
    }
    EXPECT_EQ (capture.take(), "");
}

TEST (ExistenceConfirmable, ACopyIsANewLiveObject)
{
    Plain original;
    // With the source's marker cleared, the copy can pass only if it sets its own marker instead
    // of taking over the source's bytes.
    overwriteMarker (original, 0);
    Plain copy (original);
    EXPECT_TRUE (KZX_EXISTS (&copy));
    // Puts the live value back, so that the source object is destroyed with an intact marker.
    overwriteMarker (original, infra::ExistenceConfirmable::kAliveMarker);
}

TEST (ExistenceConfirmable, FailedTestLogsTheCallerAndTheExpressionAsWritten)
{
    LogCapture capture;
    EXPECT_TRUE (callerSkips (nullptr));
    const auto output = capture.take();

    EXPECT_TRUE (contains (output, "callerSkips"));
    EXPECT_TRUE (contains (output, " - KZX_EXISTS (pListener)\n"));

    Plain live;
    LogCapture quiet;
    EXPECT_FALSE (callerSkips (&live));
    EXPECT_EQ (quiet.take(), "");
}
