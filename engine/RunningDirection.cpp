/*
 * Turns a pattern's direction type, page count and active steps into tables of the next and
 * previous step, and moves a track's slip and visible transports through them.
 * RunningDirectionTask calculates the tables inside the pattern on request;
 * CopyNextDirectionIndexDatas then brings them, with the matching order tables, into per-track
 * working copies, so moves don't see a change before the copy. Each transport has its own
 * direction bit, which picks the forward or backward table. Reversal, alternation and reset change
 * those bits and place the transports to suit.
 */
#include "engine/RunningDirection.h"

#include "engine/EngineShared.h"
#include "engine/Roll.h"
#include "engine/Transport.h"

#include <cstring>

// Paths through the 4 x 4 grid of a page (steps numbered row by row from the
// top left). Each order table lists the steps in playing order; each "Inv"
// table is the mirrored path, and the "Gyaku" tables map a step back to its
// place in the order of the path they belong to.
const uint8_t m_cDirection_Right[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t m_cDirection_RightInv[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
const uint8_t m_cDirection_Down[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
const uint8_t m_cDirection_DownInv[16] = {3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12};
const uint8_t m_cDirection_ZZ[16] = {0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12};
const uint8_t m_cDirection_ZZInv[16] = {3, 2, 1, 0, 4, 5, 6, 7, 11, 10, 9, 8, 12, 13, 14, 15};
const uint8_t m_cDirection_CW[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
const uint8_t m_cDirection_CWInv[16] = {3, 2, 1, 0, 4, 8, 12, 13, 14, 15, 11, 7, 6, 5, 9, 10};
const uint8_t m_cDirection_CCW[16] = {0, 4, 8, 12, 13, 14, 15, 11, 7, 3, 2, 1, 5, 9, 10, 6};
const uint8_t m_cDirection_CCWInv[16] = {3, 7, 11, 15, 14, 13, 12, 8, 4, 0, 1, 2, 6, 10, 9, 5};
const uint8_t m_cDirection_SB[16] = {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15};
const uint8_t m_cDirection_SBInv[16] = {3, 1, 2, 0, 7, 5, 6, 4, 11, 9, 10, 8, 15, 13, 14, 12};
const uint8_t m_cDirection_GyakuDownInv[16] = {12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3};
const uint8_t m_cDirection_GyakuCW[16] = {0, 1, 2, 3, 11, 12, 13, 4, 10, 15, 14, 5, 9, 8, 7, 6};
const uint8_t m_cDirection_GyakuCWInv[16] = {3, 2, 1, 0, 4, 13, 12, 11, 5, 14, 15, 10, 6, 7, 8, 9};
const uint8_t m_cDirection_GyakuCCW[16] = {0, 11, 10, 9, 1, 12, 15, 8, 2, 13, 14, 7, 3, 4, 5, 6};
const uint8_t m_cDirection_GyakuCCWInv[16] = {9, 10, 11, 0, 8, 15, 12, 1, 7, 14, 13, 2, 6, 5, 4, 3};

// Running-direction type -> order table and inverse table.
static const uint8_t* const cDirectionOrderByType[12] = {
    m_cDirection_Right, m_cDirection_Down,  m_cDirection_ZZ,       m_cDirection_CW,
    m_cDirection_CCW,   m_cDirection_SB,    m_cDirection_RightInv, m_cDirection_DownInv,
    m_cDirection_ZZInv, m_cDirection_CWInv, m_cDirection_CCWInv,   m_cDirection_SBInv,
};
// Must keep the type order of the list above, so that for each type the entry for order[c] is c.
// Paths that undo themselves when applied twice appear here unchanged, such as Down with 1 -> 4
// and 4 -> 1; CW holds step 7 at place 4, so its own table gives 4 for 7.
static const uint8_t* const cDirectionInverseByType[12] = {
    m_cDirection_Right,    m_cDirection_Down,       m_cDirection_ZZ,          m_cDirection_GyakuCW,
    m_cDirection_GyakuCCW, m_cDirection_SB,         m_cDirection_RightInv,    m_cDirection_GyakuDownInv,
    m_cDirection_ZZInv,    m_cDirection_GyakuCWInv, m_cDirection_GyakuCCWInv, m_cDirection_SBInv,
};

// Valid before the first set-up too: the tables are only ever replaced.
const uint8_t* gpDirectionArray[16] = {m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right,
                                       m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right,
                                       m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right,
                                       m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right};
const uint8_t* gpDirectionArrayGyaku[16] = {
    m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right,
    m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right,
    m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right,
    m_cDirection_Right, m_cDirection_Right, m_cDirection_Right, m_cDirection_Right};
uint8_t gActNextTotalStepIndexFwd[16][64];
uint8_t gActNextTotalStepIndexRev[16][64];
uint16_t m_directionStateInc = 0xFFFF;
uint16_t m_directionStateInc_Slip = 0xFFFF;
uint8_t gDireTypeUpdData[16][4];
uint16_t gCalculatingNextDirectionIndexBit;
uint8_t m_directionRevReservation;
uint16_t m_directionRevReservedTrackBit;
uint8_t m_directionAltReservation;
uint16_t m_directionAltReservedTrackBit;

static constexpr uint8_t kNoRevReservation = 241;
static constexpr uint8_t kNoAltReservation = 242;
// Bounds the search when the active steps all lie on pages outside the page count. Four pages hold
// 64 places, so a full round fits.
static constexpr int kSearchLimit = 127;

const uint8_t* GetDirectionOrderTable(uint32_t runDireType)
{
    return cDirectionOrderByType[runDireType > 11 ? 0 : runDireType];
}

const uint8_t* GetDirectionInverseTable(uint32_t runDireType)
{
    return cDirectionInverseByType[runDireType > 11 ? 0 : runDireType];
}

// Page counts outside 1..4 would index past the four page masks; an
// all-inactive pattern stays silent through its own check, so 1 is safe.
static int _clampedPageCount(const SequenceDataV3_& seq)
{
    return INT_LIMIT(1, 4, seq.pageCount);
}

static bool _isStepActive(const SequenceDataV3_& seq, int totalIndex)
{
    return seq.stepData[totalIndex & 63].active != 0;
}

static TransportPosition& _transport(int32_t track, int32_t which)
{
    return which == kDirectionSlip ? gSlipTransport[track] : gVsblTransport[track];
}

static uint16_t& _directionBits(int32_t which)
{
    return which == kDirectionSlip ? m_directionStateInc_Slip : m_directionStateInc;
}

// Starts all tracks forward, row by row, with no reservation or request pending. The entries
// written are those of one page with all 16 steps active: step 15 leads on to 0, and step 0 back
// to 15.
void InitRunningDirection()
{
    m_directionStateInc = 0xFFFF;
    m_directionStateInc_Slip = 0xFFFF;
    m_directionRevReservation = kNoRevReservation;
    m_directionRevReservedTrackBit = 0;
    m_directionAltReservation = kNoAltReservation;
    m_directionAltReservedTrackBit = 0;
    gCalculatingNextDirectionIndexBit = 0;
    std::memset(gDireTypeUpdData, 0, sizeof(gDireTypeUpdData));
    for (int t = 0; t < 16; ++t)
    {
        gpDirectionArray[t] = m_cDirection_Right;
        gpDirectionArrayGyaku[t] = m_cDirection_Right;
        for (int i = 0; i < 16; ++i)
        {
            gActNextTotalStepIndexFwd[t][i] = static_cast<uint8_t>((i + 1) % 16);
            gActNextTotalStepIndexRev[t][i] = static_cast<uint8_t>((i + 15) % 16);
        }
    }
}

// The pointer must be that of the runDireType field inside a whole PatternDataV3_, because the
// start of the pattern is found by stepping back from it.
void InitRunningDirectionDataRelatedPatternData(uint8_t* directionFields)
{
    // The fields start at the direction type (byte 3624 of the pattern).
    auto* pattern = reinterpret_cast<PatternDataV3_*>(directionFields - offsetof(PatternDataV3_, runDireType));
    pattern->runDireType = 0;
    pattern->runDireRev = 0;
    pattern->runDireAlt = 0;
    pattern->runDireReserved = 0;
    for (int i = 0; i < 16; ++i)
    {
        pattern->nextTotalStepIndexFwd[i] = static_cast<uint8_t>((i + 1) % 16);
        pattern->nextTotalStepIndexRev[i] = static_cast<uint8_t>((i + 15) % 16);
    }
}

// For each of the 64 steps, finds the nearest active step ahead and behind in playing order. The
// search walks places, not step numbers: the inverse table turns the step into its place, and the
// order table turns each place tried back into a step. Inactive steps get entries too, so a
// transport standing on one has a way on. With the plain order, one page and steps 0, 4 and 8
// active, step 5 gets next 8 and previous 4, and step 8 gets 0 and 4.
void CalcNextTotalStepIndexesWithDirection(PatternDataV3_* pattern)
{
    const SequenceDataV3_& seq = pattern->seqData;
    const uint8_t* order = GetDirectionOrderTable(pattern->runDireType);
    const uint8_t* inverse = GetDirectionInverseTable(pattern->runDireType);
    const int pages = _clampedPageCount(seq);
    const uint16_t* masks = seq.activeStepBit;

    if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0 && masks[3] == 0)
    {
        for (int s = 0; s < 64; ++s)
        {
            pattern->nextTotalStepIndexFwd[s] = static_cast<uint8_t>(s);
            pattern->nextTotalStepIndexRev[s] = static_cast<uint8_t>(s);
        }
        return;
    }

    for (int s = 0; s < 64; ++s)
    {
        bool found = false;
        int next = s;
        int g = s / 16;
        // The search starts from the step's own place but tries the following one first, so the
        // step itself comes last. A sole active step therefore becomes its own neighbour.
        int c = inverse[s % 16];
        for (int n = 0; n < kSearchLimit; ++n)
        {
            ++c;
            // Besides the page end, an empty page or one past the page count is left in a single
            // try. With two pages, step 40 lies on page 2, so the search goes on at place 0 of
            // page 0.
            if (c > 15 || g >= pages || masks[g] == 0)
            {
                ++g;
                if (g >= pages)
                    g = 0;
                c = 0;
            }
            const int candidate = g * 16 + order[c];
            if (g < pages && _isStepActive(seq, candidate))
            {
                next = candidate;
                found = true;
                break;
            }
        }

        int previous = s;
        if (found)
        {
            found = false;
            g = s / 16;
            c = inverse[s % 16];
            for (int n = 0; n < kSearchLimit; ++n)
            {
                if (c == 0 || g >= pages || masks[g] == 0)
                {
                    c = 15;
                    // Page 0 wraps to the last page, and so does a page further out: with two
                    // pages, page 3 becomes page 1 rather than 2.
                    g = (g == 0 || g - 1 >= pages) ? pages - 1 : g - 1;
                }
                else
                {
                    --c;
                }
                const int candidate = g * 16 + order[c];
                if (g < pages && _isStepActive(seq, candidate))
                {
                    previous = candidate;
                    found = true;
                    break;
                }
            }
        }

        if (!found)
        {
            next = s;
            previous = s;
        }
        pattern->nextTotalStepIndexFwd[s] = static_cast<uint8_t>(next);
        pattern->nextTotalStepIndexRev[s] = static_cast<uint8_t>(previous);
    }
}

// Serves each track that asks for new tables and hands the result over through byte 3. While that
// byte is set the track is passed over, so waiting tables aren't overwritten before they are
// copied. The calculating bit is cleared on a later pass that finds no request left.
void RunningDirectionTask()
{
    // Nearly every call finds nothing to do: no request and no track still
    // marked as calculating. Bytes 1 and 2 of every track's four are checked
    // eight bytes at a time.
    if (gCalculatingNextDirectionIndexBit == 0)
    {
        static_assert(sizeof(gDireTypeUpdData) == 64, "four bytes per track");
        uint64_t words[8];
        std::memcpy(words, gDireTypeUpdData, sizeof words);
        uint64_t requests = 0;
        for (const uint64_t word : words)
            requests |= word;
        // Each word covers two tracks. The mask is the same read from either end, so it picks
        // bytes 1 and 2 in either byte order.
        if ((requests & 0x00FFFF0000FFFF00ull) == 0)
            return;
    }
    for (int t = 0; t < 16; ++t)
    {
        uint8_t* upd = gDireTypeUpdData[t];
        if (upd[3] != 0)
            continue;
        const uint16_t bit = _bit(t);
        // One calculation answers a type change and one pending count together. A count of 2 takes
        // two, the second once byte 3 is clear again.
        if (upd[1] == 1 || upd[2] > 0)
        {
            if (upd[1] == 1)
                upd[1] = 0;
            if (upd[2] > 0)
                --upd[2];
            CalcNextTotalStepIndexesWithDirection(GetActivePatternData(t));
            gCalculatingNextDirectionIndexBit |= bit;
            upd[3] = 1;
        }
        else if (upd[1] == 0)
        {
            gCalculatingNextDirectionIndexBit &= static_cast<uint16_t>(~bit);
        }
    }
}

// The step tables and the order pointers must change together: a place taken from one path and
// looked up in another would name the wrong step.
void CopyNextDirectionIndexDatas(int32_t track)
{
    const PatternDataV3_* pattern = GetActivePatternData(track);
    std::memcpy(gActNextTotalStepIndexFwd[track], pattern->nextTotalStepIndexFwd, 64);
    std::memcpy(gActNextTotalStepIndexRev[track], pattern->nextTotalStepIndexRev, 64);
    gpDirectionArray[track] = GetDirectionOrderTable(pattern->runDireType);
    gpDirectionArrayGyaku[track] = GetDirectionInverseTable(pattern->runDireType);
}

// Sets both transports to one direction and reports which of them turned: 1 for the visible, 2 for
// the slip, 3 for both. If alternation has the visible one running backwards already and the slip
// one forwards, asking for backwards gives 2, so JumpWithRev mirrors the slip transport alone.
static int32_t _setDirectionBits(int32_t track, bool forward)
{
    const uint16_t bit = _bit(track);
    const uint16_t oldVisible = m_directionStateInc & bit;
    const uint16_t oldSlip = m_directionStateInc_Slip & bit;
    if (forward)
    {
        m_directionStateInc |= bit;
        m_directionStateInc_Slip |= bit;
    }
    else
    {
        m_directionStateInc &= static_cast<uint16_t>(~bit);
        m_directionStateInc_Slip &= static_cast<uint16_t>(~bit);
    }
    int32_t flags = 0;
    if ((m_directionStateInc & bit) != oldVisible)
        flags |= 1;
    if ((m_directionStateInc_Slip & bit) != oldSlip)
        flags |= 2;
    return flags;
}

// With align set, transports that turn are mirrored at once, still through the tables in use. In
// either case the count in byte 2 asks RunningDirectionTask for new tables.
void UpdateAccordingToCurrentRunDirection(int32_t track, int32_t align)
{
    if (align != 0)
        JumpWithRev(track, _setDirectionBits(track, GetActivePatternData(track)->runDireRev == 0));
    ++gDireTypeUpdData[track][2];
}

int32_t SetRunningDirectionRevInternal(int32_t track, int32_t on)
{
    GetActivePatternData(track)->runDireRev = static_cast<uint8_t>(on);
    return _setDirectionBits(track, on == 0);
}

// Switching alternation on leaves the direction as it is, since _nextTotalIndex turns it at the
// ends. Switching it off returns both transports to the pattern's direction, because either may
// have been on its way back.
int32_t SetRunningDirectionAltInternal(int32_t track, int32_t on)
{
    PatternDataV3_* pattern = GetActivePatternData(track);
    pattern->runDireAlt = static_cast<uint8_t>(on);
    if (on != 0)
        return 0;
    return _setDirectionBits(track, pattern->runDireRev == 0);
}

// The reserved value is shared by all tracks, so it goes back to none after the last reserved
// track has taken it. Reversal comes first because switching alternation off reads the runDireRev
// just stored. The flags are joined for a single jump; mirroring twice would put a transport back
// where it was.
void ApplyRunningDirectionReservation(int32_t track)
{
    const uint16_t bit = _bit(track);
    int32_t flags = 0;
    if ((m_directionRevReservedTrackBit & bit) != 0)
    {
        flags |= SetRunningDirectionRevInternal(track, m_directionRevReservation);
        m_directionRevReservedTrackBit &= static_cast<uint16_t>(~bit);
        if (m_directionRevReservedTrackBit == 0)
            m_directionRevReservation = kNoRevReservation;
    }
    if ((m_directionAltReservedTrackBit & bit) != 0)
    {
        flags |= SetRunningDirectionAltInternal(track, m_directionAltReservation);
        m_directionAltReservedTrackBit &= static_cast<uint16_t>(~bit);
        if (m_directionAltReservedTrackBit == 0)
            m_directionAltReservation = kNoAltReservation;
    }
    JumpWithRev(track, flags);
}

// Mirrors a transport's place in the running order and its page.
static void _mirrorTransport(int32_t track, TransportPosition& transport)
{
    const int pages = _clampedPageCount(GetActivePatternData(track)->seqData);
    // Keeps the distance to the nearer end while changing ends: place 2 on page 0 of four becomes
    // place 13 on page 3.
    const int place = 15 - (transport.step.directionIndex & 15);
    transport.step.directionIndex = static_cast<uint8_t>(place);
    transport.step.stepIndex = gpDirectionArray[track][place];
    transport.step.pageIndex = static_cast<uint8_t>(INT_LIMIT(0, pages - 1, pages - 1 - transport.step.pageIndex));
}

// Mirrors the transports named in the flags, then sees that the visible one stands on an active
// step. Without flags the divide count of the current step isn't restarted.
void JumpWithRev(int32_t track, int32_t flags)
{
    if (flags == 0)
        return;
    if ((flags & 1) != 0)
        _mirrorTransport(track, gVsblTransport[track]);
    if ((flags & 2) != 0)
        _mirrorTransport(track, gSlipTransport[track]);
    const TransportPosition& visible = gVsblTransport[track];
    const SequenceDataV3_& seq = GetActivePatternData(track)->seqData;
    // Mirroring can land on an inactive step. The direction bits are set before the jump, so this
    // move already follows the new direction.
    if (!_isStepActive(seq, visible.step.pageIndex * 16 + visible.step.stepIndex))
        CalcNextTotalDirectionIndex(track, kDirectionVisible);
    ResetStepDataRemainDivideCount(track, 3,
                                   gVsblTransport[track].step.pageIndex * 16 + gVsblTransport[track].step.stepIndex);
}

// The step the transport moves to next; flips the direction bit at the ends
// of an alternating sequence (the end step then plays once more).
static int _nextTotalIndex(int32_t track, int32_t which, bool flip)
{
    const TransportPosition& transport = _transport(track, which);
    const uint8_t* order = gpDirectionArray[track];
    const int page = INT_LIMIT(0, 3, transport.step.pageIndex);
    const int cur = page * 16 + order[transport.step.directionIndex & 15];
    const uint16_t bit = _bit(track);
    if ((gIsAllStepDataNonActiveTrackBit & bit) != 0)
        return cur;

    const bool alternate = GetActivePatternData(track)->runDireAlt != 0;
    uint16_t& direction = _directionBits(which);
    const uint8_t* fwd = gActNextTotalStepIndexFwd[track];
    const uint8_t* rev = gActNextTotalStepIndexRev[track];
    if ((direction & bit) != 0)
    {
        // The step before the very first place, found by wrapping round, is the last active one of
        // the sequence, so standing on it means the end is reached. With the plain order and steps
        // 0, 4 and 8 active, the track plays 0, 4, 8, 8, 4, 0, 0, 4.
        if (alternate && rev[order[0]] == cur)
        {
            if (flip)
                direction &= static_cast<uint16_t>(~bit);
            return cur;
        }
        return fwd[cur] & 63;
    }
    // Adding 48 gives the last place of page 3, whose forward entry is the first active step for
    // any page count, because a search from outside the count also goes on at page 0.
    if (alternate && fwd[order[15] + 48] == cur)
    {
        if (flip)
            direction |= bit;
        return cur;
    }
    return rev[cur] & 63;
}

int32_t GetNextTotalDirectionIndex(int32_t track, int32_t which)
{
    return _nextTotalIndex(track, which, false);
}

// Makes the move for good, including a turn at an end. The place must always match the step, so
// all three fields are set together: on a CW track, 23 gives page 1, step 7 and place 4.
void CalcNextTotalDirectionIndex(int32_t track, int32_t which)
{
    const int next = _nextTotalIndex(track, which, true);
    TransportPosition& transport = _transport(track, which);
    transport.step.pageIndex = static_cast<uint8_t>(next / 16);
    transport.step.stepIndex = static_cast<uint8_t>(next % 16);
    transport.step.directionIndex = gpDirectionArrayGyaku[track][next % 16];
}

// Sends a track to its start, or to place 15 of its last page when it runs backwards. The slip
// transport is set up first and then copied to the visible one, unless only the slip reset was
// reserved. With no reservation at all, both are reset.
void ResetTransportWithDirection(int32_t track, int32_t playing)
{
    const uint16_t bit = _bit(track);
    const PatternDataV3_* pattern = GetActivePatternData(track);
    const uint8_t* order = gpDirectionArray[track];
    TransportPosition& slip = gSlipTransport[track];

    slip.delta = 0.0f;
    slip.posInStep = 0.0f;
    slip.step.offsetIndex = 0;
    if (pattern->runDireRev != 0)
    {
        _setDirectionBits(track, false);
        slip.step.directionIndex = 15;
        slip.step.stepIndex = order[15];
        slip.step.pageIndex = static_cast<uint8_t>(_clampedPageCount(pattern->seqData) - 1);
    }
    else
    {
        _setDirectionBits(track, true);
        slip.step.directionIndex = 0;
        slip.step.stepIndex = order[0];
        slip.step.pageIndex = 0;
    }

    if (playing != 0)
    {
        gSlipStepCrossingOverBit |= bit;
        gSlipOffsetCrossingOverBit |= bit;
    }

    const bool onlySlip =
        (gSlipTransportResetReservationBit & bit) != 0 && (gVsblTransportResetReservationBit & bit) == 0;
    if (!onlySlip)
    {
        if (playing != 0)
        {
            gVsblOffsetCrossingOverBit |= bit;
            gVsblStepCrossingOverBit |= bit;
            gVsblStepCrossingOverBitWithoutDivide |= bit;
        }
        gVsblTransport[track] = slip;
    }

    const TransportPosition& visible = gVsblTransport[track];
    // Only the visible transport is moved off an inactive start step; the slip one keeps the start
    // place.
    if (!_isStepActive(pattern->seqData, visible.step.pageIndex * 16 + visible.step.stepIndex))
        CalcNextTotalDirectionIndex(track, kDirectionVisible);

    const int visibleIndex = gVsblTransport[track].step.pageIndex * 16 + gVsblTransport[track].step.stepIndex;
    ResetStepDataRemainDivideCount(track, onlySlip ? 2 : 3, visibleIndex);
    if (!onlySlip)
        ResetRollState(track, 1);

    gTransportResetTimingBit |= bit;
    gSlipTransportResetReservationBit &= static_cast<uint16_t>(~bit);
    gVsblTransportResetReservationBit &= static_cast<uint16_t>(~bit);
    gFixEndCount[track] = 0;
}
