#include "engine/PatternDataConversion.h"

#include "engine/EngineShared.h"
#include "engine/RunningDirection.h"
#include "engine/TrackSetting.h"

#include <cstring>

namespace
{
constexpr size_t kPatternRecordSize = sizeof(PatternDataV3_);

uint32_t readU32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

uint64_t readU64(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The speed index that patterns of versions 1 and 2 left in the track's
// settings record.
uint8_t speedIndexFromTrackSetting(const uint8_t* trackSetting)
{
    switch (GetTrackSettingSignatureVersion(trackSetting))
    {
    case 3:
    case 2:
        return static_cast<uint8_t>((readU64(trackSetting + 8) >> 21) & 0x0F);
    case 1:
        return static_cast<uint8_t>((readU32(trackSetting + 8) >> 20) & 0x0F);
    default:
        return 2;
    }
}

void copyRange(uint8_t* to, const uint8_t* from, size_t first, size_t last)
{
    std::memcpy(to + first, from + first, last - first + 1);
}

// Version 2 has the version-3 layout; only the speed index lived elsewhere.
void convertFromVersion2(uint8_t* work, const uint8_t* old)
{
    work[4] = old[4];                 // page count
    copyRange(work, old, 8, 3599);    // step words, page masks, offset masks, notes, controllers, automation
    copyRange(work, old, 3600, 3621); // speed modulation .. fixed length
    copyRange(work, old, 3624, 3763); // running-direction fields and tables
}

void convertFromVersion1(uint8_t* work, const uint8_t* old)
{
    // Step words, page masks, offset masks, note records and controller
    // values lie in the same order in both versions, 4 bytes further on in
    // version 3.
    std::memcpy(work + 8, old + 4, 3020 - 4);

    for (int i = 0; i < STEP_NUM; ++i)
    {
        const uint8_t* from = old + 3020 + 8 * i;
        uint8_t* to = work + 3024 + 9 * i;
        const uint16_t packed = static_cast<uint16_t>(from[0] | (from[1] << 8));
        to[0] = static_cast<uint8_t>(packed & 0x1F);        // transpose
        to[1] = static_cast<uint8_t>((packed >> 5) & 0x0F); // speed control
        to[2] = static_cast<uint8_t>((packed >> 9) & 0x1F); // roll
        std::memcpy(to + 3, from + 2, 6);                   // groove bend
    }

    work[4] = old[3532];    // page count
    work[3600] = old[3536]; // speed modulation type, rate, depth
    work[3601] = old[3537];
    work[3602] = old[3538];
    work[3616] = old[3539]; // scale type, key
    work[3617] = old[3540];
    work[3604] = old[3544];                  // arpeggiator on
    std::memcpy(work + 3608, old + 3548, 4); // arpeggiator rate
    std::memcpy(work + 3612, old + 3552, 4); // arpeggiator type
    work[3605] = old[3556];                  // arpeggiator octaves, gate
    work[3606] = old[3557];
    work[3603] = old[3560];                  // swing
    std::memcpy(work + 3624, old + 3564, 4); // running-direction type
    work[3628] = old[3568];                  // reverse, alternate
    work[3629] = old[3569];
    work[3618] = old[3572]; // probability, on
    work[3619] = old[3573];
    work[3620] = old[3574]; // fixed length on, length
    work[3621] = old[3575];
    std::memset(work + 3632, 0, 4); // reserved word
}
} // namespace

int32_t ConvertPatternData(PatternDataV3_* pattern, PatternDataV3_* work, const uint8_t* trackSetting)
{
    if (pattern == nullptr || work == nullptr || m_emptyPatternData == nullptr)
        return 0;

    std::memcpy(work, m_emptyPatternData, kPatternRecordSize);

    if (pattern->signature == m_emptyPatternData->signature)
        return 0;

    const uint8_t* old = reinterpret_cast<const uint8_t*>(pattern);
    const uint8_t version = old[0];
    if (version != '2' && version != '1')
        return 0;

    uint8_t* out = reinterpret_cast<uint8_t*>(work);
    out[5] = speedIndexFromTrackSetting(trackSetting);

    if (version == '2')
        convertFromVersion2(out, old);
    else
        convertFromVersion1(out, old);

    CalcNextTotalStepIndexesWithDirection(work);
    std::memcpy(pattern, work, kPatternRecordSize);
    return 1;
}
