/*
 * Holds the settings menu's fixed data and links it up at run time. A category number picks an
 * item table and a list of option-name tables, an item number picks the row and the matching list
 * slot, and the value less the item's minimum picks the name. The constant tables need no set-up,
 * but the pointer arrays are null until _fillUtilityTables has run, so that call must come before
 * any lookup through them. Outside the project category, an item's row is also its byte position
 * in the settings block, so moving a row changes what stored settings mean.
 */
#include "engine/Utility.h"

// The settings menu's constant tables: the items of every category with
// their limits and factory defaults, and the names the device shows for
// the values.

// ---- item tables: name, minimum, maximum, factory default ----

#define UTL_ACTION UTL_ACTION_ITEM, UTL_ACTION_ITEM, UTL_ACTION_ITEM

// Create New and Save carry a 0 to 1 range starting at 0, while the other commands have 255 in all
// three fields and so no value to change. Rows must stay in the order of the kUtlPrj constants.
const UtilityMenuItem t_prj_table[8] = {
    {"Create New", 0, 1, 0},
    {"Open  (recent)", UTL_ACTION},
    {"Open  (by creation)", UTL_ACTION},
    {"Open  (by name)", UTL_ACTION},
    {"Save", 0, 1, 0},
    {"Save As", UTL_ACTION},
    {"Rename & Save", UTL_ACTION},
    {"Delete", UTL_ACTION},
};

// A minimum of 1 shifts the names: Buttons Full Lit defaults to 4, and 4 - 1 = 3 picks "4", while
// Display defaults to 1 with minimum 0 and so shows "2".
const UtilityMenuItem t_brg_table[4] = {
    {"Display", 0, 3, 1},
    {"Buttons Full Lit", 1, 5, 4},
    {"Pads Full Lit", 1, 4, 3},
    {"Pads Dim Lit", 1, 4, 3},
};

// The defaults 4 and 11 are the entries named "Normal" in the threshold and sensitivity lists, so
// the two neutral positions differ.
const UtilityMenuItem t_fel_table[4] = {
    {"Velocity", 0, 1, 1},
    {"Velocity Curve", 0, 4, 1},
    {"Velocity Threshold", 0, 15, 4},
    {"Velocity Sensitivity", 0, 15, 11},
};

// Both default to 0, "Disable". The maximum 32 is the last index of the 33 source names.
const UtilityMenuItem t_cg_cmn_table[2] = {
    {"CV/GATE1 From", 0, 32, 0},
    {"CV/GATE2 From", 0, 32, 0},
};

// Each output's range is followed by its reference note, which means
// nothing while the range is Hz/V.
const UtilityMenuItem t_cv_stg_table[4] = {
    {"CV1 Range", 0, 5, 3},
    {"CV1 Ref. Note", 0, 8, 3},
    {"CV2 Range", 0, 5, 3},
    {"CV2 Ref. Note", 0, 8, 3},
};

// Defaults read as "V-Trigger 5V" and "+" for both outputs.
const UtilityMenuItem t_gate_stg_table[4] = {
    {"GATE1 Mode", 0, 2, 1},
    {"GATE1 Polarity", 0, 1, 1},
    {"GATE2 Mode", 0, 2, 1},
    {"GATE2 Polarity", 0, 1, 1},
};

// The default source 4 is "Internal", the last entry of the source names.
const UtilityMenuItem t_sync_cmn_table[2] = {
    {"Sync Source", 0, 4, 4},
    {"Master Clock Mode", 0, 1, 1},
};

// This is category 7, so its bytes start at 5 + 16 * 6 = 101 in the settings block, and OUT2 Mode,
// item 2, is byte 103.
const UtilityMenuItem t_din_sync_stg_table[5] = {
    {"OUT1 Sync Mode", 0, 1, 0}, {"OUT1 Cont/Rst Start", 0, 1, 0}, {"OUT2 Mode", 0, 1, 0},
    {"OUT2 Sync Mode", 0, 1, 0}, {"OUT2 Cont/Rst Start", 0, 1, 0},
};

// The defaults 3 and 4 both mean "24ppqn": the input list has "1step" in front, which moves its
// rates up by one.
const UtilityMenuItem t_clock_stg_table[4] = {
    {"OUT Sync Mode", 0, 4, 3},
    {"OUT Polarity", 0, 1, 1},
    {"IN Sync Mode", 0, 6, 4},
    {"IN Polarity", 0, 1, 1},
};

// Rec Channel defaults to 1, "MIDI Ch.All"; 0 turns reception off.
const UtilityMenuItem t_midi_in_stg_table[3] = {
    {"Sync", 0, 1, 1},
    {"Start/Stop", 0, 1, 1},
    {"Rec Channel", 0, 34, 1},
};

// Three rows per port: mode, sync, start/stop. The OUT modes count from 1, so OUT2's default 4
// picks index 3, "THRU (MIDI IN)", whereas USB Mode counts from 0 and its default 0 is "OUT".
const UtilityMenuItem t_midi_out_stg_table[9] = {
    {"OUT1 Mode", 1, 3, 1}, {"OUT1 Sync", 0, 1, 1}, {"OUT1 Start/Stop", 0, 1, 1},
    {"OUT2 Mode", 1, 5, 4}, {"OUT2 Sync", 0, 1, 1}, {"OUT2 Start/Stop", 0, 1, 1},
    {"USB Mode", 0, 1, 0},  {"USB Sync", 0, 1, 1},  {"USB Start/Stop", 0, 1, 1},
};

// Min and Max items come in pairs: Min at an even item, its Max after it.
const UtilityMenuItem t_rndset_table[10] = {
    {"Trigger Type", 0, 1, 0}, {"Pitch Type", 0, 1, 0}, {"Pitch Min", 0, 127, 48},    {"Pitch Max", 0, 127, 72},
    {"Gate Min", 0, 127, 0},   {"Gate Max", 0, 127, 7}, {"Velocity Min", 0, 127, 60}, {"Velocity Max", 0, 127, 100},
    {"CC Min", 0, 127, 0},     {"CC Max", 0, 127, 127},
};

// Rows follow the kUtlEtc constants. Reset All Settings and Restore Demo have a 0 to 1 range but
// no option names; System Info has no value at all.
const UtilityMenuItem t_etc_table[6] = {
    {"Middle C", 0, 2, 1},           {"Auto Power Off", 0, 1, 1}, {"Step Preview", 0, 4, 1},
    {"Reset All Settings", 0, 1, 0}, {"Restore Demo", 0, 1, 0},   {"System Info", UTL_ACTION},
};

#undef UTL_ACTION

// Null for every category until fillItemTables has run.
const UtilityMenuItem* p_allcat_valtbls[kUtlCatNum] = {};
// Row counts of the item tables in category order, kept by hand: a new row needs a new count here,
// a larger array and another option-list slot. A category can hold at most 16 items, because its
// bytes in the settings block are 16 apart.
const uint16_t cuwItemsEachCat[kUtlCatNum] = {8, 4, 4, 2, 4, 4, 2, 5, 4, 3, 9, 10, 6};

// ---- option names, one per value from the item's minimum on ----

const UtilityOptionName c_brightness_disp_tbl[4] = {"1", "2", "3", "4"};
const UtilityOptionName c_brightness_btn_tbl[5] = {"1", "2", "3", "4", "5"};
const UtilityOptionName c_brightness_pad_tbl[4] = {"1", "2", "3", "4"};
// Not centred on "Linear": the default 1 shows "Soft 2".
const UtilityOptionName c_feeling_curve_tbl[5] = {"Soft 3", "Soft 2", "Soft 1", "Linear", "Hard"};
const UtilityOptionName c_feeling_thresh_tbl[16] = {
    "Low 4",  "Low 3",  "Low 2",  "Low 1",  "Normal", "High 1", "High 2", "High 3",
    "High 4", "High 5", "High 6", "High 7", "High 8", "High 9", "High10", "High 11",
};
// Runs from light to heavy, so a larger value means a heavier setting; index 11 is "Normal".
const UtilityOptionName c_feeling_sensi_tbl[16] = {
    "Light 11", "Light 10", "Light 9", "Light 8", "Light 7", "Light 6", "Light 5", "Light 4",
    "Light 3",  "Light 2",  "Light 1", "Normal",  "Heavy 1", "Heavy 2", "Heavy 3", "Heavy 4",
};
// Index 0 is off, 1 to 16 are the MIDI channels and 17 to 32 the USB channels, so 20 is "USB
// Ch.4".
const UtilityOptionName c_cvgate_common_tbl[33] = {
    "Disable",    "MIDI Ch.1",  "MIDI Ch.2",  "MIDI Ch.3",  "MIDI Ch.4",  "MIDI Ch.5",  "MIDI Ch.6",
    "MIDI Ch.7",  "MIDI Ch.8",  "MIDI Ch.9",  "MIDI Ch.10", "MIDI Ch.11", "MIDI Ch.12", "MIDI Ch.13",
    "MIDI Ch.14", "MIDI Ch.15", "MIDI Ch.16", "USB Ch.1",   "USB Ch.2",   "USB Ch.3",   "USB Ch.4",
    "USB Ch.5",   "USB Ch.6",   "USB Ch.7",   "USB Ch.8",   "USB Ch.9",   "USB Ch.10",  "USB Ch.11",
    "USB Ch.12",  "USB Ch.13",  "USB Ch.14",  "USB Ch.15",  "USB Ch.16",
};
// Index 0 is the Hz/V entry and 1 to 5 are V/Oct; the default 3 is "V/Oct 5V".
const UtilityOptionName c_cv_range_tbl[6] = {"Hz/V 8V", "V/Oct 1V", "V/Oct 2V", "V/Oct 5V", "V/Oct 10V", "V/Oct -5V"};
// Octaves start at -2, so a stored 3 is "C1", not "C3".
const UtilityOptionName c_cv_reference_note_tbl[11] = {"C-2", "C-1", "C0", "C1", "C2", "C3",
                                                       "C4",  "C5",  "C6", "C7", "C8"};
const UtilityOptionName c_gate_mode_tbl[3] = {"S-Trigger", "V-Trigger 5V", "V-Trigger 10V"};
const UtilityOptionName c_syn_source_tbl[5] = {"DIN MIDI", "USB MIDI", "DIN SYNC", "CLOCK", "Internal"};
const UtilityOptionName c_out_sync_24or48_tbl[2] = {"Sync24", "Sync48"};
const UtilityOptionName c_out_sync_mode_tbl[5] = {"1ppqn", "2ppqn", "4ppqn", "24ppqn", "48ppqn"};
const UtilityOptionName c_in_sync_mode_tbl[7] = {"1step", "1ppqn", "2ppqn", "4ppqn", "24ppqn", "48ppqn", "Gate"};
const UtilityOptionName c_disable_enable_tbl[2] = {"Disable", "Enable"};
const UtilityOptionName c_disable_receive_tbl[2] = {"Disable", "Receive"};
const UtilityOptionName c_disable_send_tbl[2] = {"Disable", "Send"};
// Each group starts with an "All" entry, unlike the CV/GATE sources: MIDI channel n is n + 1 and
// USB channel n is n + 18, so 10 is "MIDI Ch.9" and 20 is "USB Ch.2".
const UtilityOptionName c_receiv_ch_tbl[35] = {
    "Disable",    "MIDI Ch.All", "MIDI Ch.1",  "MIDI Ch.2",  "MIDI Ch.3",  "MIDI Ch.4",  "MIDI Ch.5",
    "MIDI Ch.6",  "MIDI Ch.7",   "MIDI Ch.8",  "MIDI Ch.9",  "MIDI Ch.10", "MIDI Ch.11", "MIDI Ch.12",
    "MIDI Ch.13", "MIDI Ch.14",  "MIDI Ch.15", "MIDI Ch.16", "USB Ch.All", "USB Ch.1",   "USB Ch.2",
    "USB Ch.3",   "USB Ch.4",    "USB Ch.5",   "USB Ch.6",   "USB Ch.7",   "USB Ch.8",   "USB Ch.9",
    "USB Ch.10",  "USB Ch.11",   "USB Ch.12",  "USB Ch.13",  "USB Ch.14",  "USB Ch.15",  "USB Ch.16",
};
const UtilityOptionName c_disable_or_out_tbl[3] = {"OUT", "OUT+MIDI IN", "OUT+USB IN"};
// Begins with the same three names as OUT1's list, then adds the two THRU modes that only OUT2
// offers.
const UtilityOptionName c_disable_or_out_tbl2[5] = {"OUT", "OUT+MIDI IN", "OUT+USB IN", "THRU (MIDI IN)",
                                                    "THRU (USB IN)"};
const UtilityOptionName c_disable_or_out_tblusb[2] = {"OUT", "OUT+MIDI IN"};
// The step-preview modes: what a pad plays over the sequence.
const UtilityOptionName c_disable_enable_tbl2[5] = {"Disable", "Enable", "Ena(Mute Cur Tr)", "Ena(Mute All Tr)",
                                                    "Ena(Stop/Pause)"};
const UtilityOptionName c_in_out_tbl[2] = {"IN", "OUT"};
const UtilityOptionName c_minus_plus_tbl[2] = {"-", "+"};
// Names for the values 0 to 2; the default 1 is "C4".
const UtilityOptionName c_middle_c_tbl[3] = {"C3", "C4", "C5"};
const UtilityOptionName c_random_type_trigger[2] = {"Euclid Based", "Normal"};
const UtilityOptionName c_random_type_pitch[2] = {"Melodic", "Normal"};

UtilityOptionList scStrTbl_brg[4] = {};
UtilityOptionList scStrTbl_fel[4] = {};
UtilityOptionList scStrTbl_CGOUT[2] = {};
UtilityOptionList scStrTbl_cv[4] = {};
UtilityOptionList scStrTbl_gate[4] = {};
UtilityOptionList scStrTbl_synccmn[2] = {};
UtilityOptionList scStrTbl_dinsync[5] = {};
UtilityOptionList scStrTbl_clock[4] = {};
UtilityOptionList scStrTbl_midiin[3] = {};
UtilityOptionList scStrTbl_midiout[9] = {};
UtilityOptionList scStrTbl_rnd[10] = {};
UtilityOptionList scStrTbl_etc[6] = {};
// Two-step lookup: category, then item. Both steps can give null, so a reader has to test each
// before indexing further.
UtilityOptionList* scStrTblCat[kUtlCatNum] = {};

// Slot n of each list must match row n of the category's item table. The pointers carry no length,
// so a wrong pairing compiles and then shows wrong names, or reads past the end of a shorter
// table.
static void fillOptionTables()
{
    scStrTbl_brg[0] = c_brightness_disp_tbl;
    scStrTbl_brg[1] = c_brightness_btn_tbl;
    scStrTbl_brg[2] = c_brightness_pad_tbl;
    scStrTbl_brg[3] = c_brightness_pad_tbl;

    scStrTbl_fel[0] = c_disable_enable_tbl;
    scStrTbl_fel[1] = c_feeling_curve_tbl;
    scStrTbl_fel[2] = c_feeling_thresh_tbl;
    scStrTbl_fel[3] = c_feeling_sensi_tbl;

    scStrTbl_CGOUT[0] = c_cvgate_common_tbl;
    scStrTbl_CGOUT[1] = c_cvgate_common_tbl;

    // Each output takes two slots, range then reference note, as in the item table.
    scStrTbl_cv[0] = c_cv_range_tbl;
    scStrTbl_cv[1] = c_cv_reference_note_tbl;
    scStrTbl_cv[2] = c_cv_range_tbl;
    scStrTbl_cv[3] = c_cv_reference_note_tbl;

    scStrTbl_gate[0] = c_gate_mode_tbl;
    scStrTbl_gate[1] = c_minus_plus_tbl;
    scStrTbl_gate[2] = c_gate_mode_tbl;
    scStrTbl_gate[3] = c_minus_plus_tbl;

    scStrTbl_synccmn[0] = c_syn_source_tbl;
    scStrTbl_synccmn[1] = c_disable_enable_tbl;

    // Slots 0, 1 and 3, 4 serve the sync and start items of OUT1 and OUT2; slot 2 is OUT2's own
    // IN/OUT switch.
    scStrTbl_dinsync[0] = c_out_sync_24or48_tbl;
    scStrTbl_dinsync[1] = c_disable_enable_tbl;
    scStrTbl_dinsync[2] = c_in_out_tbl;
    scStrTbl_dinsync[3] = c_out_sync_24or48_tbl;
    scStrTbl_dinsync[4] = c_disable_enable_tbl;

    scStrTbl_clock[0] = c_out_sync_mode_tbl;
    scStrTbl_clock[1] = c_minus_plus_tbl;
    scStrTbl_clock[2] = c_in_sync_mode_tbl;
    scStrTbl_clock[3] = c_minus_plus_tbl;

    scStrTbl_midiin[0] = c_disable_receive_tbl;
    scStrTbl_midiin[1] = c_disable_receive_tbl;
    scStrTbl_midiin[2] = c_receiv_ch_tbl;

    // The three mode slots need different tables because their ranges differ: 1 to 3, 1 to 5 and 0
    // to 1.
    scStrTbl_midiout[0] = c_disable_or_out_tbl;
    scStrTbl_midiout[1] = c_disable_send_tbl;
    scStrTbl_midiout[2] = c_disable_send_tbl;
    scStrTbl_midiout[3] = c_disable_or_out_tbl2;
    scStrTbl_midiout[4] = c_disable_send_tbl;
    scStrTbl_midiout[5] = c_disable_send_tbl;
    scStrTbl_midiout[6] = c_disable_or_out_tblusb;
    scStrTbl_midiout[7] = c_disable_send_tbl;
    scStrTbl_midiout[8] = c_disable_send_tbl;

    scStrTbl_rnd[0] = c_random_type_trigger;
    scStrTbl_rnd[1] = c_random_type_pitch;
    // Covers the four Min/Max pairs, items 2 to 9.
    for (int i = 2; i < 10; ++i)
        scStrTbl_rnd[i] = nullptr; // numbers shown as they are

    scStrTbl_etc[0] = c_middle_c_tbl;
    scStrTbl_etc[1] = c_disable_enable_tbl;
    scStrTbl_etc[2] = c_disable_enable_tbl2;
    scStrTbl_etc[3] = nullptr;
    scStrTbl_etc[4] = nullptr;
    scStrTbl_etc[5] = nullptr;

    // The project category has no option names, so this entry stays null.
    scStrTblCat[kUtlCatProject] = nullptr;
    scStrTblCat[kUtlCatBrightness] = scStrTbl_brg;
    scStrTblCat[kUtlCatPadFeel] = scStrTbl_fel;
    scStrTblCat[kUtlCatCvGateCommon] = scStrTbl_CGOUT;
    scStrTblCat[kUtlCatCv] = scStrTbl_cv;
    scStrTblCat[kUtlCatGate] = scStrTbl_gate;
    scStrTblCat[kUtlCatSyncCommon] = scStrTbl_synccmn;
    scStrTblCat[kUtlCatDinSync] = scStrTbl_dinsync;
    scStrTblCat[kUtlCatClock] = scStrTbl_clock;
    scStrTblCat[kUtlCatMidiIn] = scStrTbl_midiin;
    scStrTblCat[kUtlCatMidiOut] = scStrTbl_midiout;
    scStrTblCat[kUtlCatRandomizer] = scStrTbl_rnd;
    scStrTblCat[kUtlCatEtc] = scStrTbl_etc;
}

// Pairs each category constant with its table; the order has to agree with cuwItemsEachCat, which
// is indexed by the same constants.
static void fillItemTables()
{
    p_allcat_valtbls[kUtlCatProject] = t_prj_table;
    p_allcat_valtbls[kUtlCatBrightness] = t_brg_table;
    p_allcat_valtbls[kUtlCatPadFeel] = t_fel_table;
    p_allcat_valtbls[kUtlCatCvGateCommon] = t_cg_cmn_table;
    p_allcat_valtbls[kUtlCatCv] = t_cv_stg_table;
    p_allcat_valtbls[kUtlCatGate] = t_gate_stg_table;
    p_allcat_valtbls[kUtlCatSyncCommon] = t_sync_cmn_table;
    p_allcat_valtbls[kUtlCatDinSync] = t_din_sync_stg_table;
    p_allcat_valtbls[kUtlCatClock] = t_clock_stg_table;
    p_allcat_valtbls[kUtlCatMidiIn] = t_midi_in_stg_table;
    p_allcat_valtbls[kUtlCatMidiOut] = t_midi_out_stg_table;
    p_allcat_valtbls[kUtlCatRandomizer] = t_rndset_table;
    p_allcat_valtbls[kUtlCatEtc] = t_etc_table;
}

// The two fills do not depend on each other, and running this again only writes the same pointers.
void _fillUtilityTables()
{
    fillItemTables();
    fillOptionTables();
}
