/*
 * Checks the settings block, the menu state and the item tables of the utility menu. A test builds
 * its own UtilityAreas and calls init(), which points the menu's globals at those areas and writes
 * the defaults; until then the globals still refer to other memory. Block contents are compared
 * byte by byte with an image written out by hand, while the table tests walk the items by category
 * and match their names, limits and option lists against literal rows. When the areas go out of
 * scope, their destructor moves the globals back to the shared block, so a test must not keep
 * pointers obtained through them.
 */
#include "engine/Utility.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The menu's own areas, filled with a pattern so that bytes the set-up must
// not touch can be told apart.
struct UtilityAreas
{
    std::array<uint8_t, UTL_SETTINGS_SIZE> block;
    // The tests view menuState and displayBuffer through struct pointers, so these byte arrays
    // need an alignment suited to the structs' members.
    alignas(8) uint8_t menuState[SHARED_AREA_SIZE];
    ModeManagerRecord mode{};
    alignas(8) uint8_t display[SHARED_AREA_SIZE];
    alignas(8) uint8_t displayBuffer[SHARED_AREA_SIZE];
    ControlHandler slot = nullptr;

    UtilityAreas()
    {
        block.fill(0xEE);
        std::memset(menuState, 0xEE, sizeof menuState);
        std::memset(displayBuffer, 0xEE, sizeof displayBuffer);
    }

    // The menu's globals go back to the shared block, as the set-up leaves them.
    ~UtilityAreas()
    {
        // The areas live on the test's stack. Without this call, globals such as ssbpVal and
        // sharedGlb would go on pointing into memory that no longer exists.
        InitUtility(share_sram.sharedUtl, share_sram.sharedGlb, &share_sram.modeManager, share_oled.displayArea,
                    share_oled.displayBuffer, &share_sram.handlers[kHandlerUtility]);
    }

    // The globals hold addresses inside one particular object. A copy would have areas of its own
    // that the globals do not point to, and its destructor would redirect them while the original
    // is still in use.
    UtilityAreas(const UtilityAreas&) = delete;
    UtilityAreas& operator=(const UtilityAreas&) = delete;

    // Kept apart from the constructor, so the fill pattern is in place before the set-up writes
    // over it.
    void init() { InitUtility(block.data(), menuState, &mode, display, displayBuffer, &slot); }
};

// The factory image, written out by category: the marker (0x852C0005,
// little-endian) at both ends, category c's items from byte 5 + 16 (c - 1).
std::array<uint8_t, UTL_SETTINGS_SIZE> factoryImage()
{
    std::array<uint8_t, UTL_SETTINGS_SIZE> image;
    // The same fill as in UtilityAreas, so a byte the set-up must leave alone compares equal only
    // if it was not written.
    image.fill(0xEE);
    const uint8_t marker[4] = {0x05, 0x00, 0x2C, 0x85};
    std::memcpy(image.data(), marker, 4);
    // The closing marker takes bytes 216 to 219.
    std::memcpy(image.data() + 216, marker, 4);

    struct Category
    {
        int offset;
        std::vector<uint8_t> values;
    };
    // Categories lie 16 bytes apart whatever their number of items: category 1 starts at 5,
    // category 12 at 5 + 16 x 11 = 181. The longest list, the randomizer's ten values, fills 165
    // to 174 and leaves 175 to 180 at the fill value. Byte 4 and the bytes from 187 to 215 belong
    // to no item. Category 0 has no entry here.
    const Category categories[] = {
        {5, {1, 4, 3, 3}},                            // brightness
        {21, {1, 1, 4, 11}},                          // pad feel
        {37, {0, 0}},                                 // CV/gate sources: disabled
        {53, {3, 3, 3, 3}},                           // CV: V/Oct 5V, reference C1
        {69, {1, 1, 1, 1}},                           // gate: V-Trigger 5V, +
        {85, {4, 1}},                                 // internal sync, master clock on
        {101, {0, 0, 0, 0, 0}},                       // DIN sync
        {117, {3, 1, 4, 1}},                          // clock: 24ppqn out and in
        {133, {1, 1, 1}},                             // MIDI in: receive, channel All
        {149, {1, 1, 1, 4, 1, 1, 0, 1, 1}},           // MIDI out
        {165, {0, 0, 48, 72, 0, 7, 60, 100, 0, 127}}, // randomizer
        {181, {1, 1, 1, 0, 0, 255}},                  // other: Step Preview on, System Info 255
    };
    for (const Category& category : categories)
        std::memcpy(image.data() + category.offset, category.values.data(), category.values.size());
    return image;
}

} // namespace

TEST(UtilitySettings, FactoryBlockHoldsMarkersAndEveryDefaultAndNothingElse)
{
    UtilityAreas areas;
    areas.init();
    const auto expected = factoryImage();
    // Comparing the gaps as well catches a default written to a wrong offset or a list that is too
    // long, not only a wrong value.
    for (int i = 0; i < UTL_SETTINGS_SIZE; ++i)
        EXPECT_EQ(areas.block[i], expected[i]) << "byte " << i;
}

TEST(UtilitySettings, StepPreviewIsEnabledAtItsByte)
{
    UtilityAreas areas;
    areas.init();
    EXPECT_STREQ(t_etc_table[2].name, "Step Preview");
    // Category 12 starts at 5 + 16 x 11 = 181 and Step Preview is its item 2, giving byte 183. The
    // next check reaches the same byte through the address function, and the last one shows that
    // ssbpVal points at the first item, behind the marker.
    EXPECT_EQ(areas.block[5 + 16 * 11 + 2], 1);
    EXPECT_EQ(GetUtilitySettingAddress(kUtlCatEtc, kUtlEtcStepPreview), areas.block.data() + 183);
    EXPECT_EQ(ssbpVal, areas.block.data() + 5);
}

TEST(UtilitySettings, FactoryResetRestoresChangedValuesAndMarkers)
{
    UtilityAreas areas;
    areas.init();
    // Byte 0 holds 0x05 and byte 219 holds 0x85 after the set-up, so zeroing them damages both
    // markers. The two items below also move away from their defaults, 72 to 20 and 1 to 4.
    areas.block[0] = 0;
    areas.block[219] = 0;
    *GetUtilitySettingAddress(kUtlCatRandomizer, 3) = 20;
    *GetUtilitySettingAddress(kUtlCatEtc, kUtlEtcStepPreview) = 4;
    // Takes no arguments: it works on this test's block because init() has pointed the globals
    // there. The full comparison that follows also shows that the reset leaves the gaps untouched.
    lclFunc_factory();
    const auto expected = factoryImage();
    for (int i = 0; i < UTL_SETTINGS_SIZE; ++i)
        EXPECT_EQ(areas.block[i], expected[i]) << "byte " << i;
}

TEST(UtilitySettings, InitInstallsTheHandlerAndClearsTheMenuState)
{
    UtilityAreas areas;
    areas.init();
    EXPECT_EQ(areas.slot, &utl_task);
    // An assert, because the checks below read through sharedGlb and would say nothing about this
    // test's area if it pointed elsewhere. That area was filled with 0xEE, so each 0 found there
    // was written by the set-up.
    ASSERT_EQ(sharedGlb, reinterpret_cast<UtilityMenuState*>(areas.menuState));
    EXPECT_EQ(sharedGlb->level, 1);
    EXPECT_EQ(sharedGlb->factoryResetReq, 0);
    EXPECT_EQ(sharedGlb->changeNoticeTimer, 0);
    for (uint8_t item : sharedGlb->lastItem)
        EXPECT_EQ(item, 0);
    const auto* buffer = reinterpret_cast<const UtilityDisplayBuffer*>(areas.displayBuffer);
    EXPECT_EQ(buffer->category, 0);
    EXPECT_EQ(buffer->item, 0);
    EXPECT_EQ(buffer->value, 0);
    EXPECT_EQ(buffer->message, 0);
    // This is the lowest 32-bit integer, which no setting stored in one byte can equal.
    EXPECT_EQ(ssdValForDisp, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(ssdMinForDisp, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(ssdMaxForDisp, static_cast<int32_t>(0x80000000u));
}

TEST(UtilitySettings, CategoriesHoldSixtyFiveItemsWithDefaultsInsideTheirLimits)
{
    UtilityAreas areas;
    areas.init();
    int total = 0;
    for (int category = 0; category < kUtlCatNum; ++category)
    {
        ASSERT_NE(p_allcat_valtbls[category], nullptr);
        total += cuwItemsEachCat[category];
        for (int item = 0; item < cuwItemsEachCat[category]; ++item)
        {
            const UtilityMenuItem& entry = p_allcat_valtbls[category][item];
            SCOPED_TRACE(entry.name);
            // The name must be shorter than its array, which leaves room for the terminating zero.
            EXPECT_LT(std::strlen(entry.name), sizeof entry.name);
            // Entries with 255 in all three fields, such as "Open  (recent)" or "System Info",
            // have no range to check.
            const bool action = entry.min == 255 && entry.max == 255 && entry.def == 255;
            if (!action)
            {
                EXPECT_LE(entry.min, entry.def);
                EXPECT_LE(entry.def, entry.max);
            }
        }
    }
    EXPECT_EQ(total, 65);
}

// Ties each category and item number to a name and its limits, so inserting or moving an item
// shows up as a mismatch. The defaults repeat those in factoryImage(): OUT2 Mode, item 3 of
// category 10, has default 4, which the image holds at byte 149 + 3 = 152. A changed default has
// to be changed in both places.
TEST(UtilitySettings, ItemsAreWhereTheMenuExpectsThem)
{
    UtilityAreas areas;
    areas.init();
    struct Expected
    {
        int category;
        int item;
        const char* name;
        int min, max, def;
    };
    // Every item of every category, in menu order.
    const Expected cases[] = {
        {0, 0, "Create New", 0, 1, 0},
        {0, 1, "Open  (recent)", 255, 255, 255},
        {0, 2, "Open  (by creation)", 255, 255, 255},
        {0, 3, "Open  (by name)", 255, 255, 255},
        {0, 4, "Save", 0, 1, 0},
        {0, 5, "Save As", 255, 255, 255},
        {0, 6, "Rename & Save", 255, 255, 255},
        {0, 7, "Delete", 255, 255, 255},
        {1, 0, "Display", 0, 3, 1},
        {1, 1, "Buttons Full Lit", 1, 5, 4},
        {1, 2, "Pads Full Lit", 1, 4, 3},
        {1, 3, "Pads Dim Lit", 1, 4, 3},
        {2, 0, "Velocity", 0, 1, 1},
        {2, 1, "Velocity Curve", 0, 4, 1},
        {2, 2, "Velocity Threshold", 0, 15, 4},
        {2, 3, "Velocity Sensitivity", 0, 15, 11},
        {3, 0, "CV/GATE1 From", 0, 32, 0},
        {3, 1, "CV/GATE2 From", 0, 32, 0},
        {4, 0, "CV1 Range", 0, 5, 3},
        {4, 1, "CV1 Ref. Note", 0, 8, 3},
        {4, 2, "CV2 Range", 0, 5, 3},
        {4, 3, "CV2 Ref. Note", 0, 8, 3},
        {5, 0, "GATE1 Mode", 0, 2, 1},
        {5, 1, "GATE1 Polarity", 0, 1, 1},
        {5, 2, "GATE2 Mode", 0, 2, 1},
        {5, 3, "GATE2 Polarity", 0, 1, 1},
        {6, 0, "Sync Source", 0, 4, 4},
        {6, 1, "Master Clock Mode", 0, 1, 1},
        {7, 0, "OUT1 Sync Mode", 0, 1, 0},
        {7, 1, "OUT1 Cont/Rst Start", 0, 1, 0},
        {7, 2, "OUT2 Mode", 0, 1, 0},
        {7, 3, "OUT2 Sync Mode", 0, 1, 0},
        {7, 4, "OUT2 Cont/Rst Start", 0, 1, 0},
        {8, 0, "OUT Sync Mode", 0, 4, 3},
        {8, 1, "OUT Polarity", 0, 1, 1},
        {8, 2, "IN Sync Mode", 0, 6, 4},
        {8, 3, "IN Polarity", 0, 1, 1},
        {9, 0, "Sync", 0, 1, 1},
        {9, 1, "Start/Stop", 0, 1, 1},
        {9, 2, "Rec Channel", 0, 34, 1},
        {10, 0, "OUT1 Mode", 1, 3, 1},
        {10, 1, "OUT1 Sync", 0, 1, 1},
        {10, 2, "OUT1 Start/Stop", 0, 1, 1},
        {10, 3, "OUT2 Mode", 1, 5, 4},
        {10, 4, "OUT2 Sync", 0, 1, 1},
        {10, 5, "OUT2 Start/Stop", 0, 1, 1},
        {10, 6, "USB Mode", 0, 1, 0},
        {10, 7, "USB Sync", 0, 1, 1},
        {10, 8, "USB Start/Stop", 0, 1, 1},
        {11, 0, "Trigger Type", 0, 1, 0},
        {11, 1, "Pitch Type", 0, 1, 0},
        {11, 2, "Pitch Min", 0, 127, 48},
        {11, 3, "Pitch Max", 0, 127, 72},
        {11, 4, "Gate Min", 0, 127, 0},
        {11, 5, "Gate Max", 0, 127, 7},
        {11, 6, "Velocity Min", 0, 127, 60},
        {11, 7, "Velocity Max", 0, 127, 100},
        {11, 8, "CC Min", 0, 127, 0},
        {11, 9, "CC Max", 0, 127, 127},
        {12, 0, "Middle C", 0, 2, 1},
        {12, 1, "Auto Power Off", 0, 1, 1},
        {12, 2, "Step Preview", 0, 4, 1},
        {12, 3, "Reset All Settings", 0, 1, 0},
        {12, 4, "Restore Demo", 0, 1, 0},
        {12, 5, "System Info", 255, 255, 255},
    };
    // 65 is also the sum of the item counts checked in the test above, so adding an item means
    // adding a row here.
    ASSERT_EQ(sizeof cases / sizeof cases[0], 65u);
    for (const Expected& e : cases)
    {
        const UtilityMenuItem& entry = p_allcat_valtbls[e.category][e.item];
        EXPECT_STREQ(entry.name, e.name);
        EXPECT_EQ(entry.min, e.min) << e.name;
        EXPECT_EQ(entry.max, e.max) << e.name;
        EXPECT_EQ(entry.def, e.def) << e.name;
    }
}

// A display reading the name of value v of an item reads entry v - min of its
// option table: every table must reach the item's maximum.
TEST(UtilitySettings, OptionTablesNameEveryValueOfTheirItems)
{
    UtilityAreas areas;
    areas.init();
    struct Table
    {
        UtilityOptionList names;
        // The menu's tables hold only pointers, which carry no length. The count is therefore
        // taken with sizeof from the array itself, and TABLE must be given an array; with a
        // pointer the division would give a meaningless number.
        int count;
    };
#define TABLE(t)                                                                                                       \
    Table                                                                                                              \
    {                                                                                                                  \
        t, static_cast<int>(sizeof(t) / sizeof(t[0]))                                                                  \
    }
    const Table tables[] = {
        TABLE(c_brightness_disp_tbl), TABLE(c_brightness_btn_tbl),  TABLE(c_brightness_pad_tbl),
        TABLE(c_feeling_curve_tbl),   TABLE(c_feeling_thresh_tbl),  TABLE(c_feeling_sensi_tbl),
        TABLE(c_cvgate_common_tbl),   TABLE(c_cv_range_tbl),        TABLE(c_cv_reference_note_tbl),
        TABLE(c_gate_mode_tbl),       TABLE(c_syn_source_tbl),      TABLE(c_out_sync_24or48_tbl),
        TABLE(c_out_sync_mode_tbl),   TABLE(c_in_sync_mode_tbl),    TABLE(c_disable_enable_tbl),
        TABLE(c_disable_receive_tbl), TABLE(c_disable_send_tbl),    TABLE(c_receiv_ch_tbl),
        TABLE(c_disable_or_out_tbl),  TABLE(c_disable_or_out_tbl2), TABLE(c_disable_or_out_tblusb),
        TABLE(c_disable_enable_tbl2), TABLE(c_in_out_tbl),          TABLE(c_minus_plus_tbl),
        TABLE(c_middle_c_tbl),        TABLE(c_random_type_trigger), TABLE(c_random_type_pitch),
    };
#undef TABLE
    // Category 0 has no option lists at all, which is why the loop starts at 1.
    EXPECT_EQ(scStrTblCat[0], nullptr);
    // Counts the items that have a list. Of the 65, the 8 of category 0, 8 of the randomizer's 10
    // and the last 3 of category 12 have none, leaving 46.
    int named = 0;
    for (int category = 1; category < kUtlCatNum; ++category)
    {
        ASSERT_NE(scStrTblCat[category], nullptr);
        for (int item = 0; item < cuwItemsEachCat[category]; ++item)
        {
            const UtilityOptionList list = scStrTblCat[category][item];
            if (list == nullptr)
                continue;
            ++named;
            const UtilityMenuItem& entry = p_allcat_valtbls[category][item];
            // Stays -1 if the item's list is missing from the tables above, and the assert then
            // fails, so a new option table has to be added there.
            int count = -1;
            for (const Table& table : tables)
                if (table.names == list)
                    count = table.count;
            ASSERT_GT(count, 0) << entry.name;
            // Names are needed for min up to max, both included: "Rec Channel" runs from 0 to 34
            // and needs 35, "Buttons Full Lit" runs from 1 to 5 and needs 5.
            EXPECT_GE(count, entry.max - entry.min + 1) << entry.name;
        }
    }
    // Only the randomizer's numbers and the last category's commands go without names.
    EXPECT_EQ(named, 65 - 8 - 8 - 3);
}

// Which list each item shows: the names of its lowest and highest value.
// Items shown as numbers have no list.
TEST(UtilitySettings, EveryItemShowsTheNamesOfItsOwnList)
{
    UtilityAreas areas;
    areas.init();
    struct Expected
    {
        int category;
        int item;
        const char* lowest; // null: shown as a number
        const char* highest;
    };
    const Expected cases[] = {
        {1, 0, "1", "4"},
        {1, 1, "1", "5"},
        {1, 2, "1", "4"},
        {1, 3, "1", "4"},
        {2, 0, "Disable", "Enable"},
        {2, 1, "Soft 3", "Hard"},
        {2, 2, "Low 4", "High 11"},
        {2, 3, "Light 11", "Heavy 4"},
        {3, 0, "Disable", "USB Ch.16"},
        {3, 1, "Disable", "USB Ch.16"},
        {4, 0, "Hz/V 8V", "V/Oct -5V"},
        {4, 1, "C-2", "C6"},
        {4, 2, "Hz/V 8V", "V/Oct -5V"},
        {4, 3, "C-2", "C6"},
        {5, 0, "S-Trigger", "V-Trigger 10V"},
        {5, 1, "-", "+"},
        {5, 2, "S-Trigger", "V-Trigger 10V"},
        {5, 3, "-", "+"},
        {6, 0, "DIN MIDI", "Internal"},
        {6, 1, "Disable", "Enable"},
        {7, 0, "Sync24", "Sync48"},
        {7, 1, "Disable", "Enable"},
        {7, 2, "IN", "OUT"},
        {7, 3, "Sync24", "Sync48"},
        {7, 4, "Disable", "Enable"},
        {8, 0, "1ppqn", "48ppqn"},
        {8, 1, "-", "+"},
        {8, 2, "1step", "Gate"},
        {8, 3, "-", "+"},
        {9, 0, "Disable", "Receive"},
        {9, 1, "Disable", "Receive"},
        {9, 2, "Disable", "USB Ch.16"},
        {10, 0, "OUT", "OUT+USB IN"},
        {10, 1, "Disable", "Send"},
        {10, 2, "Disable", "Send"},
        {10, 3, "OUT", "THRU (USB IN)"},
        {10, 4, "Disable", "Send"},
        {10, 5, "Disable", "Send"},
        {10, 6, "OUT", "OUT+MIDI IN"},
        {10, 7, "Disable", "Send"},
        {10, 8, "Disable", "Send"},
        {11, 0, "Euclid Based", "Normal"},
        {11, 1, "Melodic", "Normal"},
        {11, 2, nullptr, nullptr},
        {11, 3, nullptr, nullptr},
        {11, 4, nullptr, nullptr},
        {11, 5, nullptr, nullptr},
        {11, 6, nullptr, nullptr},
        {11, 7, nullptr, nullptr},
        {11, 8, nullptr, nullptr},
        {11, 9, nullptr, nullptr},
        {12, 0, "C3", "C5"},
        {12, 1, "Disable", "Enable"},
        {12, 2, "Disable", "Ena(Stop/Pause)"},
    };
    for (const Expected& e : cases)
    {
        const UtilityMenuItem& entry = p_allcat_valtbls[e.category][e.item];
        const UtilityOptionList list = scStrTblCat[e.category][e.item];
        SCOPED_TRACE(entry.name);
        // An item without names must have no list; the continue keeps the checks below from
        // reading through the null pointer.
        if (e.lowest == nullptr)
        {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list[0], e.lowest);
        // The index is the distance from the minimum, not the value: "Pads Full Lit" runs from 1
        // to 4, so its highest name is entry 3. Checking both ends tells similar lists apart, such
        // as the ones ending in "Receive" and in "Send".
        EXPECT_STREQ(list[entry.max - entry.min], e.highest);
    }
}

// Looks up single values, several of them inside a list, where the check of the lowest and highest
// names would not notice entries in the wrong order.
TEST(UtilitySettings, OptionNamesReadAsTheDeviceShowsThem)
{
    UtilityAreas areas;
    areas.init();
    struct Expected
    {
        int category;
        int item;
        int value;
        const char* name;
    };
    const Expected cases[] = {
        {1, 1, 1, "1"},      // minimum 1: the first name is the value 1
        {2, 2, 4, "Normal"}, // the default threshold
        {2, 2, 14, "High10"},
        {2, 3, 11, "Normal"}, // the default sensitivity
        {3, 0, 17, "USB Ch.1"},
        {4, 0, 0, "Hz/V 8V"},
        {9, 2, 18, "USB Ch.All"},
        {10, 3, 4, "THRU (MIDI IN)"}, // OUT2 Mode's default
        {12, 2, 4, "Ena(Stop/Pause)"},
        {12, 0, 1, "C4"},
    };
    for (const Expected& e : cases)
    {
        const UtilityMenuItem& entry = p_allcat_valtbls[e.category][e.item];
        // Subtracting the minimum matters for items that do not start at 0: OUT2 Mode starts at 1,
        // so its value 4 reads entry 3, "THRU (MIDI IN)". For "CV/GATE1 From", which starts at 0,
        // value 17 is entry 17.
        EXPECT_STREQ(scStrTblCat[e.category][e.item][e.value - entry.min], e.name) << entry.name;
    }
}
