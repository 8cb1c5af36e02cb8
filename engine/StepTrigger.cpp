/*
 * Turns stored steps into notes of a track's trigger set and ends them when their gates run out.
 * TriggerProgrammedSequenceData acts when the visible transport has crossed into a sixth of a
 * step, rolls the probability and passes the surviving notes to MakeMidiNoteOnDatasForTrg, which
 * applies the limits. GateEndProc wears the gates down and calls MakeMidiNoteOffDatasForTrg unless
 * a tied step prolongs the note. The bits in gNoteOnStatNNTrgBit_now and the count in
 * gPolyphonyTrg describe the same notes and must change together.
 */
#include "engine/StepTrigger.h"

#include "engine/Harmonizer.h"
#include "engine/MidiOutputLayer.h"
#include "engine/NotePipeline.h"
#include "engine/PatternData.h"
#include "engine/Recording.h"
#include "engine/RunningDirection.h"
#include "engine/Scale.h"
#include "engine/TimeWarpRecorder.h"
#include "engine/TrackSetting.h"
#include "engine/Transport.h"

#include <cstdlib>

// Start of each sixth of a step, as a position inside the step.
const float cOffsetAsPps[6] = {0.0f, 1.0f / 6.0f, 2.0f / 6.0f, 3.0f / 6.0f, 4.0f / 6.0f, 5.0f / 6.0f};

float gNoteOnStatGateEndPps[16][128];
uint8_t gNoteOnStatVelocity[16][128];
uint8_t gNoteOnStatVelocityPastRow[16];
uint8_t gNoteOnStatVelocityOrg[16][128];
uint8_t gPolyphonyTrg[16];
uint8_t gNoteOnTriggerCountInOffset[16];

static uint8_t* stpProbabilityDisplay = nullptr;

static constexpr int kMaxPolyphony = 8;
static constexpr int kMaxNoteOnsPerOffset = 8;
// Stored lengths are one less than the units they stand for: 0 is an eighth of a step, 7 a whole
// step.
static constexpr float kGatePerUnit = 0.125f; // a gate length unit is an eighth of a step

void InitSequencerTrigger() {}

void InitProbabilityTrigger(uint8_t* display, ControlHandler* handlerSlot)
{
    stpProbabilityDisplay = display;
    if (handlerSlot != nullptr)
        *handlerSlot = probability_edit_task;
}

void InitProbabilityTriggerDataRelatedPatternData(uint8_t* probabilityBytes)
{
    probabilityBytes[0] = 50; // percent
    probabilityBytes[1] = 0;  // off
}

void UpdateProbabilityDisp(int32_t track)
{
    if (stpProbabilityDisplay != nullptr)
        stpProbabilityDisplay[0] = GetActivePatternData(track)->probability;
}

int32_t probability_edit_task(uint8_t, e_pushpot_cmd command, int32_t value, uint32_t, int32_t, uint8_t track, uint8_t)
{
    if (track >= TRACK_NUM)
        return 0;
    PatternDataV3_* pattern = GetActivePatternData(track);
    int32_t delta = 0;
    if (command == kPushPotUp || command == kPushPotUpLarge)
        delta = value;
    else if (command == kPushPotDown || command == kPushPotDownLarge)
        delta = -value;
    // A stored value outside 10 to 100 is left alone instead of being pulled into range. Inside
    // it, 95 turned up by 10 stops at 100.
    if (delta != 0 && pattern->probability >= 10 && pattern->probability <= 100)
    {
        pattern->probability = static_cast<uint8_t>(INT_LIMIT(10, 100, pattern->probability + delta));
        UpdateProbabilityDisp(track);
    }
    return 0;
}

int32_t ApplyProbabilityTrigger(int32_t track)
{
    const PatternDataV3_* pattern = GetActivePatternData(track);
    if (pattern->probabilityIsOn == 0)
        return 1;
    const int r = std::rand();
    const double x = static_cast<double>(static_cast<float>(static_cast<double>(r) / 2147483647.0));
    const int v = static_cast<int>(x * 100.0);
    // v lies within 0 to 100 and equality passes, so a probability of 100 lets every note through.
    // A probability of 50 passes for v = 50 and fails for v = 51.
    return static_cast<uint8_t>(pattern->probability) >= static_cast<uint8_t>(v) ? 1 : 0;
}

void MakeMidiNoteOnDatasForTrg(int32_t track, uint8_t note, uint8_t velocity, int32_t realtime, float gate)
{
    // A note number above 127 (only a damaged record holds one) has no place
    // in the note sets.
    if (note > 127 || gProhibitMidiOut[track] != 0)
        return;
    // TriggerProgrammedSequenceData and PreviewTimeWarp reset this count at a crossing. Note-ons
    // beyond the eighth are lost, not queued.
    if (gNoteOnTriggerCountInOffset[track] >= kMaxNoteOnsPerOffset)
        return;
    const bool held = NN128BitHas(gNoteOnStatNNTrgBit_now[track], note);
    // A held note may be struck again at full polyphony because it takes no new voice.
    if (gPolyphonyTrg[track] >= kMaxPolyphony && !held)
        return;
    // A note whose edge bit is still set is refused; the note-off functions below clear that bit.
    if (NN128BitHas(gNoteOnEdgeNNTrgBit[track], note))
        return;

    if (gate == REALTIME_GATE)
    {
        // Done before the recorder is asked, so a live key is tracked even if its note is not
        // sounded below.
        if (velocity > 0)
            NN128BitSet(gNoteOnStatNNRtpBit[track], note);
        else
            NN128BitClear(gNoteOnStatNNRtpBit[track], note);
    }
    // With kRecPlacedAfter the note neither enters the trigger set nor uses up one of the eight
    // note-ons.
    if (realtime != 0 && StartRealtimeRec(note, velocity) == kRecPlacedAfter)
        return;

    ++gNoteOnTriggerCountInOffset[track];
    if (!held)
    {
        NN128BitSet(gNoteOnStatNNTrgBit_now[track], note);
        ++gPolyphonyTrg[track];
    }
    // Struck again: the next pipeline pass must see it as new.
    NN128BitClear(gNoteOnStatNNTrgBit_pre[track], note);
    // A second strike replaces what was left of the old gate instead of adding to it.
    gNoteOnStatGateEndPps[track][note] = gate;
    gNoteOnStatVelocity[track][note] = velocity;
    gNoteOnStatVelocityOrg[track][note] = velocity;
}

void MakeMidiNoteOffDatasForTrg(int32_t track, uint8_t note)
{
    if (note > 127)
        return;
    // Only a note that was in the set lowers the count; a stray note-off would otherwise make room
    // for a ninth voice.
    if (NN128BitHas(gNoteOnStatNNTrgBit_now[track], note))
    {
        NN128BitClear(gNoteOnStatNNTrgBit_now[track], note);
        if (gPolyphonyTrg[track] > 0)
            --gPolyphonyTrg[track];
    }
    NN128BitClear(gNoteOnEdgeNNTrgBit[track], note);
}

void MakeMidiAllNoteOffDatasForTrg(int32_t track)
{
    gPolyphonyTrg[track] = 0;
    gNoteOnStatNNTrgBit_now[track] = NN128Bit_0;
    gNoteOnEdgeNNTrgBit[track] = NN128Bit_0;
}

void MakeMidiAllNoteOffDatasForAllTrackTrg()
{
    for (int t = 0; t < TRACK_NUM; ++t)
        MakeMidiAllNoteOffDatasForTrg(t);
}

void TriggerProgrammedSequenceData(int32_t track, int32_t totalStepIndex)
{
    const uint16_t bit = _bit(track);
    if ((gVsblOffsetCrossingOverBit & bit) == 0)
        return;

    const TransportPosition& visible = gVsblTransport[track];
    const int o = INT_LIMIT(0, 5, visible.step.offsetIndex);
    const int i = INT_LIMIT(0, STEP_NUM - 1, totalStepIndex);
    SequenceDataV3_& seq = GetActivePatternData(track)->seqData;
    StepData& word = seq.stepData[i];

    uint16_t deleteNotePads = 0;
    uint16_t deleteHarmonizerPads = 0;
    if (track == gCurTRK)
    {
        GetPassedDeleteTargetBmp(&deleteNotePads, &deleteHarmonizerPads);
        // The stored harmony index counts from 1, with 0 for none, so index 3 is tested against
        // bit 2.
        const uint32_t h = word.harmonizerIndex;
        if (h > 0 && ((deleteHarmonizerPads >> (h - 1)) & 1u) != 0)
            word.harmonizerIndex = 0;
    }

    gNoteOnTriggerCountInOffset[track] = 0;

    // Controller values belong to the step, not to each of its sub-steps.
    if ((gVsblStepCrossingOverBitWithoutDivide & bit) != 0)
        for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
            if (((word.midiCcBit >> lane) & 1u) != 0)
                SendMidiCcMessage(track, lane, seq.midiCcValue[i][lane]);

    if (word.midiNoteBit != 0)
    {
        // One bit for each note slot that starts in this sixth. Being a copy, it does not change
        // when DelStepDataNote alters the step during the loop.
        const uint8_t mask = seq.offsetMidiNoteBit[i][o];
        for (int slot = 0; slot < NOTE_SLOT_NUM && mask != 0; ++slot)
        {
            if (((mask >> slot) & 1u) == 0)
                continue;
            // A stored length of 3 is half a step. If the sixth that starts at 0.3333 is seen at
            // 0.35, the gate left is 0.5 - 0.0167, about 0.483.
            const MidiNote& midiNote = seq.midiNote[i][slot];
            const uint8_t note = midiNote.noteNumber;
            const uint8_t velocity = midiNote.velocity;
            if (deleteNotePads != 0)
            {
                // Pads stand for sounding notes, so the stored note is transposed before the
                // lookup. A result outside 0 to 127 has no pad and is not deleted here.
                const int played = note + GetTransposeValue(track);
                if (played >= 0 && played <= 127)
                {
                    const uint8_t pad = gPadScaleIndexCorrespondingToNN[played];
                    if (pad < 16 && ((deleteNotePads >> pad) & 1u) != 0)
                    {
                        DelStepDataNote(&seq, i, slot);
                        continue;
                    }
                }
            }
            // Rolled for each note separately, so a chord may sound in part.
            if (ApplyProbabilityTrigger(track) == 1)
            {
                // Measured from the start of the sixth although the crossing
                // is seen a little after it.
                const float gate =
                    static_cast<float>(midiNote.gateLength + 1) * kGatePerUnit - (visible.posInStep - cOffsetAsPps[o]);
                HandCvSlideNote(track, note);
                MakeMidiNoteOnDatasForTrg(track, note, velocity, 0, gate);
            }
        }
    }
    else
    {
        // Only a step without any note ends the slide; a step whose notes lie in other sixths does
        // not.
        EndCvSlide(track);
    }

    // Comes after the loop, so the step's notes have been handed over before the slide starts.
    if (word.slide != 0)
    {
        UpdateTimeWarpOnSendCVSlide(track);
        StartCvSlide(track, i);
    }
}

void GateEndProc(int32_t track, int32_t totalStepIndex, int32_t playing)
{
    if (gPolyphonyTrg[track] == 0)
        return;
    const uint16_t bit = _bit(track);
    // While not playing, the repeat transport's delta counts four times, the factor
    // PreviewTimeWarp also uses for a track that has its turn every fourth call.
    const float d = playing != 0 ? gVsblTransport[track].delta : gRepeatTransport.delta * 4.0f;
    const SequenceDataV3_& seq = GetActivePatternData(track)->seqData;

    // A snapshot, since MakeMidiNoteOffDatasForTrg clears bits in the live set while the loop
    // runs.
    const NN128Bit held = gNoteOnStatNNTrgBit_now[track];
    for (int w = 0; w < 4; ++w)
    {
        uint32_t bits = held.word[w];
        while (bits != 0)
        {
            // The lowest set bit is taken first and then cleared from bits; bit 28 of word 1 is
            // note 60.
            const int note = w * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            float& gate = gNoteOnStatGateEndPps[track][note];
            // REALTIME_GATE does not wear down under small deltas: floats of that size are 0.125
            // apart, so taking off less than 0.0625 rounds back to the same value.
            gate -= d;
            if (gate >= 0.0f)
                continue;
            if (playing != 0)
            {
                // A gate of 0.02 less a delta of 0.05 is -0.03, and one more step makes it 0.97.
                // That extension counts only if the step entered is tied; otherwise the note is
                // removed below.
                gate += 1.0f;
                // If a step was crossed in this call, totalStepIndex is already the step entered.
                // Otherwise the gate ended before the border, and the next step in running order
                // decides.
                const int into = (gVsblStepCrossingOverBit & bit) != 0
                                     ? totalStepIndex
                                     : GetNextTotalDirectionIndex(track, kDirectionVisible);
                if (seq.stepData[INT_LIMIT(0, STEP_NUM - 1, into)].tie != 0)
                    continue;
            }
            MakeMidiNoteOffDatasForTrg(track, static_cast<uint8_t>(note));
        }
    }
}
