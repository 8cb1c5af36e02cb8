/*
 * Carries one track's triggered notes through a chain of 128-bit note sets to the set it sounds,
 * then reports what changed to the time-warp recorder. NN128BitCreationProc runs the stages in a
 * fixed order, so that the mono, preview and output stages read what the stage before them wrote.
 * Several of these sets exist once for all tracks and only mean something during the pass of the
 * track being worked on; the trigger and output sets are kept per track. SetReservedNoteToDelayBuf
 * works apart from the passes: it compares output sets with those last reported and spreads the
 * work over successive calls.
 */
#include "engine/NotePipeline.h"

#include "engine/Arpeggiator.h"
#include "engine/Harmonizer.h"
#include "engine/InterruptProc.h"
#include "engine/Scale.h"
#include "engine/StepTrigger.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <cstring>

const NN128Bit NN128Bit_0 = {{0, 0, 0, 0}};

NN128Bit gNoteOnStatNNTrgBit_now[16];
NN128Bit gNoteOnStatNNTrgBit_pre[16];
NN128Bit gNoteOnEdgeNNTrgBit[16];
NN128Bit gNoteOnStatNNTspBit[16];
NN128Bit gNoteOnEdgeNNTspBit;
NN128Bit gNoteOnStatNNHrmBit;
NN128Bit gNoteOnEdgeNNHrmBit;
NN128Bit gNoteOnStatNNArpBit;
NN128Bit gNoteOnEdgeNNArpBit;
NN128Bit gNoteOnStatNNSclBit;
NN128Bit gNoteOnEdgeNNSclBit;
NN128Bit gNoteOnStatNNMnoBit;
NN128Bit gNoteOnEdgeNNMnoBit;
NN128Bit gNoteOnStatNNPrvBit[16];
NN128Bit gNoteOnEdgeNNPrvBit;
NN128Bit gNoteOnStatNNOutBit_now[16];
NN128Bit gNoteOnStatNNOutBit_pre[16];
NN128Bit gNoteOnEdgeNNOutBit[16];
NN128Bit gNoteOnStatNNRtpBit[16];

NN128Bit gNoteOnStatNNPrvBit_Task;
NN128Bit gNoteOnEdgeNNPrvBit_Task;
uint16_t m_ExistRetriggerReqBit[4];

// Deliberately outside every initialiser: successive renderings in one run
// resume the report where the previous one stopped.
uint8_t stLastTrackIndex = 0;

// Borrowed, not copied: CalcNNPrvBit reads byte 2 on each pass, so the settings must outlive the
// pipeline. While it is null, the mode counts as 0 and the pads are ignored.
static uint8_t* stpPreviewSettings = nullptr; // byte 2: step-preview mode
static uint16_t stPrevPadState = 0;           // the pads' state of the previous pass

// Lies above 127, so the "< 128" tests in CalcNNMnoBit reject it both as a kept note and as a
// remembered one.
static constexpr uint8_t kNoLowestNote = 241;
static constexpr int kReportEventLimit = 7; // more than this many events end a report call
// Half of the 16 tracks, so a full round takes at least two calls.
static constexpr int kReportTrackCount = 8;

// Returns the lowest note of the set, or -1 if it is empty. The zero test is needed because
// __builtin_ctz is undefined for 0. Bit 28 of word 1 gives 1 * 32 + 28 = 60.
static int _lowestNote(const NN128Bit& set)
{
    for (int w = 0; w < 4; ++w)
        if (set.word[w] != 0)
            return w * 32 + __builtin_ctz(set.word[w]);
    return -1;
}

void InitMidiNotePreview(uint8_t* deviceSettings)
{
    stpPreviewSettings = deviceSettings;
    std::memset(m_ExistRetriggerReqBit, 0, sizeof(m_ExistRetriggerReqBit));
}

// Empties the pads' sets and raises the track's retrigger request for all four words. Unless pads
// are struck in between, the track's next merge then copies empty words over its new notes.
void ResetPreview(int32_t track)
{
    gNoteOnStatNNPrvBit_Task = NN128Bit_0;
    gNoteOnEdgeNNPrvBit_Task = NN128Bit_0;
    for (auto& request : m_ExistRetriggerReqBit)
        request = static_cast<uint16_t>(request | _bit(track));
    stPrevPadState = 0;
}

// Clears the output sets and the reported sets together, so no difference remains and notes that
// were sounding are not reported as released. The pads' retrigger requests and the mono stage's
// last kept notes are left as they are.
void InitNN128BitDatas()
{
    for (int t = 0; t < 16; ++t)
    {
        gNoteOnStatNNTrgBit_now[t] = NN128Bit_0;
        gNoteOnStatNNTrgBit_pre[t] = NN128Bit_0;
        gNoteOnEdgeNNTrgBit[t] = NN128Bit_0;
        gNoteOnStatNNTspBit[t] = NN128Bit_0;
        gNoteOnStatNNPrvBit[t] = NN128Bit_0;
        gNoteOnStatNNOutBit_now[t] = NN128Bit_0;
        gNoteOnStatNNOutBit_pre[t] = NN128Bit_0;
        gNoteOnEdgeNNOutBit[t] = NN128Bit_0;
        gNoteOnStatNNRtpBit[t] = NN128Bit_0;
        gPolyphonyTrg[t] = 0;
    }
    gNoteOnEdgeNNTspBit = NN128Bit_0;
    gNoteOnStatNNHrmBit = NN128Bit_0;
    gNoteOnEdgeNNHrmBit = NN128Bit_0;
    gNoteOnStatNNArpBit = NN128Bit_0;
    gNoteOnEdgeNNArpBit = NN128Bit_0;
    gNoteOnStatNNSclBit = NN128Bit_0;
    gNoteOnEdgeNNSclBit = NN128Bit_0;
    gNoteOnStatNNMnoBit = NN128Bit_0;
    gNoteOnEdgeNNMnoBit = NN128Bit_0;
    gNoteOnEdgeNNPrvBit = NN128Bit_0;
    gNoteOnStatNNPrvBit_Task = NN128Bit_0;
    gNoteOnEdgeNNPrvBit_Task = NN128Bit_0;
}

// Runs one track's pass. A note counts as new when it is held now but was not in the previous
// trigger set. With previewing set, the trigger notes go straight to the output gate, past
// transpose, harmonizer, arpeggiator, scale, mono and pad merge.
void NN128BitCreationProc(int32_t track, int32_t previewing)
{
    for (int w = 0; w < 4; ++w)
        gNoteOnEdgeNNTrgBit[track].word[w] =
            gNoteOnStatNNTrgBit_now[track].word[w] & ~gNoteOnStatNNTrgBit_pre[track].word[w];

    if (previewing != 0)
    {
        gNoteOnStatNNPrvBit[track] = gNoteOnStatNNTrgBit_now[track];
        gNoteOnEdgeNNPrvBit = gNoteOnEdgeNNTrgBit[track];
    }
    else
    {
        CalcNNTspBit(track);
        CalcNNHrmBit(track);
        CalcNNArpBit(track);
        CalcNNSclBit(track);
        CalcNNMnoBit(track);
        CalcNNPrvBit(track);
        // Tested ahead of the output gate, so a track barred from sounding still restarts its
        // count when a note is struck.
        if (!NN128BitIsEmpty(gNoteOnEdgeNNPrvBit))
            gCountSinceTrackTriggered[track] = 0;
    }
    CalcNNOutBit(track);
}

// Belongs after the track's pass. Copied earlier, now and pre would be equal and no note would
// count as new; left out, a held note would be struck again on every pass.
void CopyNoteOnStatNNTrgBit_now_to_pre(int32_t track)
{
    gNoteOnStatNNTrgBit_pre[track] = gNoteOnStatNNTrgBit_now[track];
}

// Reduces a mono or CV/gate track to one note: the lowest of the newly struck ones, else the last
// kept note while it is still held, else none. With 60 held, striking 64 keeps 64; releasing 64
// then leaves the track silent, since 60 is neither new nor the last kept note.
void CalcNNMnoBit(int32_t track)
{
    const bool mono = gTrackSetting[track].mono != 0 || (gCvGateBit & _bit(track)) != 0;

    // The kept note is worked out for poly tracks too, so that a track
    // switched to mono starts from the note that would have been kept.
    int kept = _lowestNote(gNoteOnEdgeNNSclBit);
    const bool struck = kept >= 0;
    if (!struck)
    {
        const uint8_t last = m_lastLowestNN[track];
        kept = (last < 128 && NN128BitHas(gNoteOnStatNNSclBit, last)) ? last : kNoLowestNote;
    }

    if (mono)
    {
        gNoteOnStatNNMnoBit = NN128Bit_0;
        gNoteOnEdgeNNMnoBit = NN128Bit_0;
        if (kept < 128)
        {
            NN128BitSet(gNoteOnStatNNMnoBit, kept);
            if (struck)
                NN128BitSet(gNoteOnEdgeNNMnoBit, kept);
        }
    }
    else
    {
        gNoteOnStatNNMnoBit = gNoteOnStatNNSclBit;
        gNoteOnEdgeNNMnoBit = gNoteOnEdgeNNSclBit;
    }
    m_lastLowestNN[track] = static_cast<uint8_t>(kept);
}

// Hands the pads' notes to the track: held notes are added, new notes move
// over for each word whose retrigger request names the track.
static void _mergePads(int32_t track)
{
    const uint16_t bit = _bit(track);
    for (int w = 0; w < 4; ++w)
    {
        gNoteOnStatNNPrvBit[track].word[w] |= gNoteOnStatNNPrvBit_Task.word[w];
        if ((m_ExistRetriggerReqBit[w] & bit) != 0)
        {
            // Assigned rather than ORed: the track's own new notes among these 32 numbers give way
            // to the pads'. Emptying the pads' word and dropping the request make the handover
            // happen once.
            gNoteOnEdgeNNPrvBit.word[w] = gNoteOnEdgeNNPrvBit_Task.word[w];
            gNoteOnEdgeNNPrvBit_Task.word[w] = 0;
            m_ExistRetriggerReqBit[w] = static_cast<uint16_t>(m_ExistRetriggerReqBit[w] & ~bit);
        }
    }
}

void CalcNNPrvBit(int32_t track)
{
    gNoteOnStatNNPrvBit[track] = gNoteOnStatNNMnoBit;
    gNoteOnEdgeNNPrvBit = gNoteOnEdgeNNMnoBit;

    const uint8_t mode = stpPreviewSettings != nullptr ? stpPreviewSettings[2] : 0;
    const bool current = track == gCurTRK;
    const bool padsHold = !NN128BitIsEmpty(gNoteOnStatNNPrvBit_Task);
    switch (mode)
    {
    // Pads sound on top of the selected track's own notes.
    case 1:
        if (current)
            _mergePads(track);
        break;
    case 2:
        if (current)
        {
            // Held pads replace the selected track's notes; other tracks play on. The clearing
            // must come before the merge, or it would wipe the pads' notes as well.
            if (padsHold)
            {
                gNoteOnStatNNPrvBit[track] = NN128Bit_0;
                gNoteOnEdgeNNPrvBit = NN128Bit_0;
            }
            _mergePads(track);
        }
        break;
    case 3:
        // Held pads silence whichever track is being processed, selected or not, so only the pads'
        // notes remain, on the selected track.
        if (padsHold)
        {
            gNoteOnStatNNPrvBit[track] = NN128Bit_0;
            gNoteOnEdgeNNPrvBit = NN128Bit_0;
        }
        if (current)
            _mergePads(track);
        break;
    case 4:
        // As mode 1, but the pads stay out while the transport is playing.
        if (current && gTransportState != kTransportPlaying)
            _mergePads(track);
        break;
    default:
        break;
    }
}

void CalcNNOutBit(int32_t track)
{
    if ((gOutableTrackBitForSound & _bit(track)) != 0)
    {
        gNoteOnStatNNOutBit_now[track] = gNoteOnStatNNPrvBit[track];
        gNoteOnEdgeNNOutBit[track] = gNoteOnEdgeNNPrvBit;
    }
    else
    {
        // Emptying the held set, rather than skipping the track, makes notes already reported show
        // up as released in the next report.
        gNoteOnStatNNOutBit_now[track] = NN128Bit_0;
        gNoteOnEdgeNNOutBit[track] = NN128Bit_0;
    }
}

// The velocity struck for the trigger note an output note came from. An
// output note whose origin lies outside 0..127 (a harmony or octave copy that
// a downward transpose pushed there) has no entry in the track's row; it
// sounds with the note it was made from, which its stage kept aside, rather
// than with a byte of another track's row.
static uint8_t _reportVelocity(int32_t track, int note)
{
    // Undoes scale and transpose to find the struck note. If the scale step gives 120 and the
    // offset is 12, the origin is 132, beyond the 128 entries of the row.
    const int origin = static_cast<int>(GetNNWithoutScaleKey(track, static_cast<uint8_t>(note))) +
                       gRelativeValueFromTransposeToOrigNN[track];
    if (origin < 0 || origin > 127)
        return gNoteOnStatVelocityPastRow[track];
    return gNoteOnStatVelocity[track][origin];
}

// Whether a track's output differs from what was reported: a note held or
// released since, or struck again. Most tracks in most calls have none.
static bool _hasReportChanges(int32_t track)
{
    uint64_t now[2];
    uint64_t pre[2];
    uint64_t edge[2];
    std::memcpy(now, &gNoteOnStatNNOutBit_now[track], sizeof now);
    std::memcpy(pre, &gNoteOnStatNNOutBit_pre[track], sizeof pre);
    std::memcpy(edge, &gNoteOnEdgeNNOutBit[track], sizeof edge);
    // The same test as the per-word one in SetReservedNoteToDelayBuf, done on 64 bits at a time;
    // the two must agree, or changes would be passed over.
    const uint64_t changes =
        ((now[0] ^ pre[0]) | (now[0] & pre[0] & edge[0])) | ((now[1] ^ pre[1]) | (now[1] & pre[1] & edge[1]));
    return changes != 0;
}

// Looks at up to eight tracks, starting where the last call stopped and wrapping after track 15.
// Each reported note is written back into the reported set, so pre always mirrors what has been
// handled. Note-ons reach the recorder only while playing, whereas releases, sent as velocity 0,
// go out in any transport state.
void SetReservedNoteToDelayBuf()
{
    const bool playing = gTransportState == kTransportPlaying;
    int events = 0;
    int track = stLastTrackIndex & 15;
    for (int visited = 0; visited < kReportTrackCount; ++visited)
    {
        // A track the tick passes over has nothing to report.
        if ((gIdleTrackBit & _bit(track)) != 0 || !_hasReportChanges(track))
        {
            track = (track + 1) % 16;
            continue;
        }
        NN128Bit& now = gNoteOnStatNNOutBit_now[track];
        NN128Bit& pre = gNoteOnStatNNOutBit_pre[track];
        NN128Bit& edge = gNoteOnEdgeNNOutBit[track];
        uint32_t changes[4];
        uint32_t any = 0;
        for (int w = 0; w < 4; ++w)
        {
            // A bit is set if the note's held state differs from the reported one, or if it is
            // held in both and newly struck. Hence the last branch below can only be a restrike.
            changes[w] = (now.word[w] ^ pre.word[w]) | (now.word[w] & pre.word[w] & edge.word[w]);
            any |= changes[w];
        }
        for (int w = 0; w < 4 && any != 0; ++w)
        {
            uint32_t changed = changes[w];
            while (changed != 0)
            {
                const int b = __builtin_ctz(changed);
                changed &= changed - 1;
                const uint32_t mask = 1u << b;
                const int note = w * 32 + b;
                const bool held = (now.word[w] & mask) != 0;
                const bool reported = (pre.word[w] & mask) != 0;
                if (held && !reported)
                {
                    if (playing)
                        UpdateTimeWarpOnSendNote(track, static_cast<uint8_t>(note), _reportVelocity(track, note));
                    pre.word[w] |= mask;
                    // Once pre has the note, an edge left standing would make the next call take
                    // it for a restrike.
                    edge.word[w] &= ~mask;
                    events += 1;
                }
                else if (!held && reported)
                {
                    UpdateTimeWarpOnSendNote(track, static_cast<uint8_t>(note), 0);
                    pre.word[w] &= ~mask;
                    events += 1;
                }
                else
                {
                    // Struck again while it sounded: end it and start it anew.
                    UpdateTimeWarpOnSendNote(track, static_cast<uint8_t>(note), 0);
                    if (playing)
                        UpdateTimeWarpOnSendNote(track, static_cast<uint8_t>(note), _reportVelocity(track, note));
                    edge.word[w] &= ~mask;
                    events += 2;
                }
                // A restrike counts as two, so a call may end at 8 or 9 events. The index stays on
                // this track because it may have more to report; notes already handled no longer
                // differ and are not sent twice.
                if (events > kReportEventLimit)
                {
                    stLastTrackIndex = static_cast<uint8_t>(track);
                    return;
                }
            }
        }
        track = (track + 1) % 16;
    }
    stLastTrackIndex = static_cast<uint8_t>(track);
}
