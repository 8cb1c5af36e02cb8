/*
 * Plays the device's end of a request-and-answer protocol for tests, keeping projects, a current
 * pattern and capacities in memory. A request comes in through a responder on the simulated device
 * and reaches respond, which counts it, looks for a scripted reply, waits if that reply is held
 * and, unless the script settles the answer, lets modelAnswer pick the handler for the data type.
 * Deletes, renames and project copies take several requests, so their progress lives in members
 * between calls. The static make functions build the byte blocks for handlers and tests. The state
 * is under m_mutex, while held replies wait on a separate lock.
 */
#include "tests/support/VelioDeviceModel.h"

#include "data/PatternInfoBlock.h"
#include "engine/PatternData.h"
#include "engine/ProjectRam.h"

#include <algorithm>
#include <cstring>

namespace velio_test
{

namespace
{
constexpr int kMaxPatternsPerTrack = 64;
constexpr int kNumTracks = 16;
// One id byte, two bytes of pattern count and the 33-byte name.
constexpr int kListEntryBytes = 36;
constexpr int kNameFieldBytes = 33;

// Status bytes of the one-byte answers.
constexpr juce::uint8 kFailed = 0;
constexpr juce::uint8 kWorking = 1; // also: done (copies), go on, room, stored
constexpr juce::uint8 kDone = 3;
constexpr juce::uint8 kNoRoom = 0;
constexpr juce::uint8 kVersionAccepted = 1;
constexpr juce::uint8 kDeviceVersionOlder = 2;
constexpr juce::uint8 kApplicationVersionOlder = 3;

// Second byte of a copy-from-device command, one byte closing a copy to it.
constexpr juce::uint8 kImportStart = 0;
constexpr juce::uint8 kImportNext = 1;
constexpr juce::uint8 kImportAbort = 2;
constexpr juce::uint8 kExportFinish = 0;
constexpr juce::uint8 kExportAbort = 1;

juce::MemoryBlock oneByte(juce::uint8 b)
{
    return juce::MemoryBlock(&b, 1);
}

const juce::uint8* bytes(const juce::MemoryBlock& block)
{
    return static_cast<const juce::uint8*>(block.getData());
}

bool hasProjectSignature(const juce::MemoryBlock& block)
{
    return block.getSize() >= 2 && bytes(block)[0] == 0x83 && bytes(block)[1] == 'I';
}

// The fourth byte, the version character, is left out of the test, so a block of another version
// passes too.
bool hasPatternSignature(const juce::MemoryBlock& block)
{
    return block.getSize() >= 3 && std::memcmp(block.getData(), "seq", 3) == 0;
}

// The name field of a project info block or of a rename: up to its NUL, at most 33 bytes.
juce::String readName(const juce::uint8* field, size_t available)
{
    size_t n = 0;
    while (n < std::min<size_t>(kNameFieldBytes, available) && field[n] != 0)
        ++n;
    return juce::String::fromUTF8(reinterpret_cast<const char*>(field), static_cast<int>(n));
}

// Writes at most 32 bytes and no NUL of its own, so the field must be zeroed beforehand; its last
// byte then ends the name.
void writeName(juce::uint8* field, const juce::String& name)
{
    const auto* utf8 = name.toRawUTF8();
    for (int i = 0; i < kNameFieldBytes - 1 && utf8[i] != 0; ++i)
        field[i] = static_cast<juce::uint8>(utf8[i]);
}
} // namespace

juce::MemoryBlock DeviceProject::fileImage() const
{
    juce::MemoryBlock all(infoBlock);
    for (const auto& b : patternBlocks)
        all.append(b.getData(), b.getSize());
    return all;
}

//==============================================================================
juce::MemoryBlock VelioDeviceModel::makePatternBlock(int salt, char version)
{
    PatternDataV3_ pattern;
    std::memset(&pattern, 0, sizeof(pattern));
    const char signature[4] = {'s', 'e', 'q', version};
    std::memcpy(&pattern.signature, signature, 4);

    auto& seq = pattern.seqData;
    seq.pageCount = static_cast<uint8_t>(1 + salt % 4);
    seq.seqSpeed = static_cast<uint8_t>(salt % 5);
    for (int s = 0; s < STEP_NUM; ++s)
    {
        // Two steps in three are on, and the salt shifts which: with salt 7, step 0 is on (7 % 3 =
        // 1) and step 2 is off (9 % 3 = 0).
        const bool on = ((s + salt) % 3) != 0;
        StepData step = StepDataFromWord(0);
        step.active = on ? 1u : 0u;
        step.tie = ((s + salt) % 7) == 0 ? 1u : 0u;
        step.stepCount = static_cast<uint32_t>((s + salt) % 4);
        step.harmonizerIndex = static_cast<uint32_t>((s * 5 + salt) % 7);
        step.midiNoteBit = on ? 1u : 0u;
        step.midiCcBit = static_cast<uint32_t>((s + salt) & 0x1F);
        // The on state is also kept as one bit per step in 16-bit words: step 18 is bit 2 of word
        // 1.
        seq.stepData[s] = step;
        if (on)
            seq.activeStepBit[s / 16] = static_cast<uint16_t>(seq.activeStepBit[s / 16] | (1u << (s % 16)));
        seq.offsetMidiNoteBit[s][0] = on ? 1 : 0;
        // With salt 7, step 0 gets note 36 + 7 = 43, velocity 1 + 21 = 22 and gate length 7. Notes
        // stay within 36 to 83 and velocities within 1 to 127.
        seq.midiNote[s][0].noteNumber = static_cast<uint8_t>(36 + (s * 7 + salt) % 48);
        seq.midiNote[s][0].velocity = static_cast<uint8_t>(1 + (s + salt * 3) % 127);
        seq.midiNote[s][0].gateLength = static_cast<uint16_t>((s * 13 + salt) % 512);
        for (int lane = 0; lane < MIDI_CC_LANE_NUM; ++lane)
            seq.midiCcValue[s][lane] = static_cast<uint8_t>((s + lane * 11 + salt) % 128);
        seq.automation[s][AUTOMATION_TRANSPOSE] = 8;
        for (int k = AUTOMATION_GROOVE_BEND; k < AUTOMATION_BYTE_NUM; ++k)
            seq.automation[s][k] = 64;
    }
    pattern.swingValue = static_cast<uint8_t>(salt % 101);
    pattern.arpOctave = 1;
    pattern.arpGate = static_cast<uint8_t>(1 + salt % 100);
    pattern.arpRate = static_cast<uint32_t>(salt % 8);
    pattern.scaleType = static_cast<uint8_t>(salt % 23);
    pattern.probability = 100;
    pattern.fixEndLength = static_cast<uint8_t>(1 + salt % 64);
    pattern.runDireType = static_cast<uint32_t>(salt % 12);
    pattern.runDireReserved = 0x01020304u + static_cast<uint32_t>(salt);
    for (int s = 0; s < STEP_NUM; ++s)
    {
        pattern.nextTotalStepIndexFwd[s] = static_cast<uint8_t>((s + 1) % STEP_NUM);
        // Adding STEP_NUM first keeps the sum from going below zero at step 0, whose predecessor
        // is STEP_NUM - 1.
        pattern.nextTotalStepIndexRev[s] = static_cast<uint8_t>((s + STEP_NUM - 1) % STEP_NUM);
    }

    juce::MemoryBlock block;
    PatternInfoBlock::serialize(block, &pattern);
    return block;
}

DeviceProject VelioDeviceModel::makeProject(juce::uint8 id, const juce::String& name, int numPatterns)
{
    jassert(numPatterns >= 0 && numPatterns <= kMaxPatternsPerTrack * kNumTracks);
    ProjectInfo record;
    std::memset(&record, 0, sizeof(record));
    record.signature = PROJECT_INFO_SIGNATURE;
    writeName(reinterpret_cast<juce::uint8*>(record.name), name);
    record.id = id;
    record.serial = 1000u + id;
    record.tempo = PROJECT_TEMPO_DEFAULT;
    // Slots without a pattern keep 0xFFFF, since sector 0 belongs to the first pattern.
    for (auto& track : record.track)
        std::fill(std::begin(track.patternSector), std::end(track.patternSector), static_cast<uint16_t>(0xFFFF));

    DeviceProject project;
    project.id = id;
    project.name = name;
    for (int n = 0; n < numPatterns; ++n)
    {
        const int t = n / kMaxPatternsPerTrack;
        const int p = n % kMaxPatternsPerTrack;
        // Bits count from the top of each byte. Pattern 70 falls on track 1, slot 6, which is 0x80
        // >> 6 = 0x02 in byte 0; slot 10 would be 0x20 in byte 1.
        record.track[t].patternBitmap[p >> 3] =
            static_cast<uint8_t>(record.track[t].patternBitmap[p >> 3] | (0x80 >> (p & 7)));
        record.track[t].patternSector[p] = static_cast<uint16_t>(n);
        // A project has at most 1024 patterns, so the salts of two ids do not overlap: id 2 uses
        // 2048 to 3071.
        project.patternBlocks.push_back(makePatternBlock(id * 1024 + n));
    }

    project.infoBlock = juce::MemoryBlock(&record, sizeof(record));
    // On the wire the record's signature word is big-endian.
    auto* b = static_cast<juce::uint8*>(project.infoBlock.getData());
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<juce::uint8>(PROJECT_INFO_SIGNATURE >> (24 - 8 * i));
    return project;
}

juce::MemoryBlock VelioDeviceModel::makeProjectList(const std::vector<DeviceProject>& projects, int projectCapacity,
                                                    int patternCapacity, juce::uint8 currentProjectId)
{
    // One count byte, 36 bytes a project and four closing bytes: two projects make 77 bytes, with
    // the entries at 1 and 37 and the tail at 73. The zero fill also supplies the NUL that
    // writeName leaves out.
    juce::MemoryBlock list(5 + kListEntryBytes * projects.size(), true);
    auto* b = static_cast<juce::uint8*>(list.getData());
    b[0] = static_cast<juce::uint8>(projects.size());
    for (size_t k = 0; k < projects.size(); ++k)
    {
        auto* e = b + 1 + kListEntryBytes * k;
        const int count = projects[k].numPatterns();
        e[0] = projects[k].id;
        e[1] = static_cast<juce::uint8>(count >> 8);
        e[2] = static_cast<juce::uint8>(count);
        writeName(e + 3, projects[k].name);
    }
    auto* t = b + 1 + kListEntryBytes * projects.size();
    t[0] = static_cast<juce::uint8>(projectCapacity);
    t[1] = static_cast<juce::uint8>(patternCapacity >> 8);
    t[2] = static_cast<juce::uint8>(patternCapacity);
    t[3] = currentProjectId;
    return list;
}

juce::MemoryBlock VelioDeviceModel::makePatternInfo(int track, int pattern, const std::vector<int>& ccNumbers,
                                                    const std::vector<juce::uint16>& trackWords)
{
    // Zero filled, so missing controllers and words read as zero, and byte 7 stays zero between
    // the five controller bytes (2 to 6) and the six big-endian words (8 to 19).
    juce::MemoryBlock info(kPatternInfoBytes, true);
    auto* b = static_cast<juce::uint8*>(info.getData());
    b[0] = static_cast<juce::uint8>(track);
    b[1] = static_cast<juce::uint8>(pattern);
    for (size_t i = 0; i < 5 && i < ccNumbers.size(); ++i)
        b[2 + i] = static_cast<juce::uint8>(ccNumbers[i]);
    for (size_t i = 0; i < 6 && i < trackWords.size(); ++i)
    {
        b[8 + 2 * i] = static_cast<juce::uint8>(trackWords[i] >> 8);
        b[9 + 2 * i] = static_cast<juce::uint8>(trackWords[i]);
    }
    return info;
}

//==============================================================================
// The responders outlive the model on the device's side; this gate lets a
// call that is already running finish before the model goes.
struct VelioDeviceModelGate
{
    // Held for a whole respond call, the wait of a held reply included.
    std::mutex mutex;
    VelioDeviceModel* model = nullptr;
};

namespace
{
// The constructor installs and the destructor removes responders by this list, so a new data type
// has to be added here as well as in modelAnswer.
const juce::uint8 kAllTypes[] = {VelioDeviceModel::kList,           VelioDeviceModel::kDelete,
                                 VelioDeviceModel::kRename,         VelioDeviceModel::kProjectFromDevice,
                                 VelioDeviceModel::kRoomQuery,      VelioDeviceModel::kProjectToDevice,
                                 VelioDeviceModel::kPatternInfo,    VelioDeviceModel::kPatternFromDevice,
                                 VelioDeviceModel::kPatternVersion, VelioDeviceModel::kPatternToDevice,
                                 VelioDeviceModel::kUnaskedProject, VelioDeviceModel::kVersionPing};
} // namespace

VelioDeviceModel::VelioDeviceModel(SimulatedVelio& sim) : m_sim(sim), m_gate(std::make_shared<VelioDeviceModelGate>())
{
    m_currentPattern = makePatternBlock(7);
    m_patternInfo = makePatternInfo(2, 5, {1, 7, 10, 11, 74}, {0x1234, 0, 0, 0, 0, 0x5678});
    m_gate->model = this;
    // The responder shares ownership of the gate and does not capture the model itself, so a copy
    // of it that runs late finds a null pointer rather than a destroyed object.
    auto gate = m_gate;
    SimulatedVelio::Responder responder = [gate](juce::uint8 type, const juce::MemoryBlock& payload)
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        return gate->model != nullptr ? gate->model->respond(type, payload) : std::nullopt;
    };
    for (auto type : kAllTypes)
        m_sim.setResponder(type, responder);
}

VelioDeviceModel::~VelioDeviceModel()
{
    // This has to come first: a held request keeps the gate locked while it waits, and the lock
    // below could otherwise block for up to 20 seconds.
    releaseHeld();
    for (auto type : kAllTypes)
        m_sim.setResponder(type, {});
    std::lock_guard<std::mutex> lock(m_gate->mutex);
    m_gate->model = nullptr;
}

// The capacities are not reduced, unlike after a copy to the device, so a test sets them with
// setCapacities where they matter.
void VelioDeviceModel::addProject(const DeviceProject& project)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_projects.push_back(project);
}

std::vector<DeviceProject> VelioDeviceModel::projects() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_projects;
}

std::optional<DeviceProject> VelioDeviceModel::project(juce::uint8 id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int k = findProjectIndex(id);
    if (k < 0)
        return std::nullopt;
    return m_projects[static_cast<size_t>(k)];
}

void VelioDeviceModel::setCapacities(int projects, int patterns)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_projectCapacity = projects;
    m_patternCapacity = patterns;
}

void VelioDeviceModel::setCurrentProjectId(juce::uint8 id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentProjectId = id;
}

void VelioDeviceModel::setCurrentPattern(const juce::MemoryBlock& block, const juce::MemoryBlock& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentPattern = block;
    m_patternInfo = info;
}

juce::MemoryBlock VelioDeviceModel::currentPatternBlock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentPattern;
}

void VelioDeviceModel::setPatternDataVersion(char version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}

// An empty list lets a delete or rename finish on its first request.
void VelioDeviceModel::setWorkingSteps(const std::vector<int>& percentages)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workingSteps = percentages;
}

juce::MemoryBlock VelioDeviceModel::projectList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return makeProjectList(m_projects, m_projectCapacity, m_patternCapacity, m_currentProjectId);
}

std::vector<juce::MemoryBlock> VelioDeviceModel::receivedExportBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exportBlocks;
}

int VelioDeviceModel::exportClosing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exportClosing;
}

std::vector<int> VelioDeviceModel::importCommands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_importCommands;
}

void VelioDeviceModel::sendUnaskedProjectBlock(const juce::MemoryBlock& block)
{
    m_sim.startTransfer(kUnaskedProject, block);
}

// A second script for the same type and number replaces the first, and it goes before a reply set
// by scriptAll.
void VelioDeviceModel::script(juce::uint8 dataType, int requestNumber, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[{dataType, requestNumber}] = reply;
}

void VelioDeviceModel::scriptAll(juce::uint8 dataType, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scriptsForAll[dataType] = reply;
}

void VelioDeviceModel::endImportAfterPatterns(int k)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_importEndAfter = k;
}

void VelioDeviceModel::releaseHeld()
{
    {
        // The flag changes under the lock so that a waiter between its test and its sleep cannot
        // miss the notification.
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_released = true;
    }
    m_holdReleased.notify_all();
}

void VelioDeviceModel::reset()
{
    {
        std::lock_guard<std::mutex> hold(m_holdMutex);
        // Replies held from here on wait again. This lock is let go before m_mutex is taken, as in
        // respond, so the two are not held together.
        m_released = false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestCounts.clear();
    m_scripts.clear();
    m_scriptsForAll.clear();
    m_importEndAfter = -1;
    m_editType = 0;
    m_editIndex = -1;
    m_editStep = 0;
    m_importProject = -1;
    m_importNext = 0;
    m_importCommands.clear();
    m_exportOpen = false;
    m_exportBlocks.clear();
    m_exportClosing = -1;
}

int VelioDeviceModel::requestCount(juce::uint8 dataType) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_requestCounts.find(dataType);
    return it == m_requestCounts.end() ? 0 : it->second;
}

// Takes no lock: its callers already hold m_mutex, which one thread cannot lock twice. Gives the
// first match, or -1 if there is none.
int VelioDeviceModel::findProjectIndex(int id) const
{
    for (size_t k = 0; k < m_projects.size(); ++k)
        if (m_projects[k].id == id)
            return static_cast<int>(k);
    return -1;
}

//==============================================================================
std::optional<SimulatedVelio::Answer> VelioDeviceModel::respond(juce::uint8 type, const juce::MemoryBlock& payload)
{
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Raised before the lookup, so the first request of a type is number 1; scripted and
        // silent replies count as well.
        const int k = ++m_requestCounts[type];
        if (type == kProjectFromDevice && payload.getSize() >= 2)
            m_importCommands.push_back(bytes(payload)[1]);
        if (const auto it = m_scripts.find({type, k}); it != m_scripts.end())
            reply = it->second;
        else if (const auto all = m_scriptsForAll.find(type); all != m_scriptsForAll.end())
            reply = all->second;
    }
    if (reply.held)
    {
        // Bounded: a test that forgets to release still ends.
        std::unique_lock<std::mutex> hold(m_holdMutex);
        // m_mutex is free during the wait, so tests can still inspect the model. If releaseHeld
        // ran earlier, the predicate is already true and the reply passes at once.
        m_holdReleased.wait_for(hold, std::chrono::seconds(20), [this] { return m_released; });
    }

    // Held until the return, so a request changes the state in one piece; nothing called below may
    // lock m_mutex again.
    std::lock_guard<std::mutex> lock(m_mutex);

    Answer answer;
    answer.dataType = type;
    answer.delay = reply.delay;
    answer.unplugAfterDataReports = reply.unplugAfterDataReports;
    if (reply.unaskedBefore.getSize() > 0)
    {
        auto unasked = std::make_shared<Answer>();
        unasked->dataType = kUnaskedProject;
        unasked->payload = reply.unaskedBefore;
        answer.precededBy = std::move(unasked);
    }
    switch (reply.kind)
    {
    case Reply::Kind::kSilence:
        return std::nullopt;
    case Reply::Kind::kStatus:
        // The handler is not run for a scripted status, so a finished operation is closed here to
        // keep the model in step with what the sender was told.
        applyScriptedStatus(type, reply.status);
        answer.payload = oneByte(reply.status);
        return answer;
    case Reply::Kind::kPayload:
        answer.payload = reply.payload;
        return answer;
    case Reply::Kind::kModel:
    case Reply::Kind::kLength:
    case Reply::Kind::kSignature:
    case Reply::Kind::kOtherType:
        break;
    }

    // The request takes effect on the model even when its answer is then cut, mis-signed or
    // relabelled: a delete that finishes here removes the project, whatever the sender gets to
    // see.
    auto own = modelAnswer(type, payload);
    if (!own)
        return std::nullopt;
    answer.payload = std::move(*own);
    if (reply.kind == Reply::Kind::kLength)
    {
        // A negative length would turn into a huge size, so it is raised to 0 before the cast.
        answer.payload.setSize(static_cast<size_t>(std::max(0, reply.length)), true);
    }
    else if (reply.kind == Reply::Kind::kSignature && answer.payload.getSize() >= 3)
    {
        std::memcpy(answer.payload.getData(), "xyz", 3);
    }
    else if (reply.kind == Reply::Kind::kOtherType)
    {
        answer.dataType = reply.otherType;
    }
    return answer;
}

void VelioDeviceModel::applyScriptedStatus(juce::uint8 type, juce::uint8 status)
{
    if ((type == kDelete || type == kRename) && status != kWorking)
        m_editType = 0;
    // A one-byte status to a request of this type ends the copy, whatever its value.
    if (type == kProjectFromDevice)
        m_importProject = -1;
    if (type == kProjectToDevice && status != kWorking)
        m_exportOpen = false;
}

std::optional<juce::MemoryBlock> VelioDeviceModel::modelAnswer(juce::uint8 type, const juce::MemoryBlock& payload)
{
    switch (type)
    {
    case kList:
        return makeProjectList(m_projects, m_projectCapacity, m_patternCapacity, m_currentProjectId);
    case kDelete:
    case kRename:
        return answerDeleteOrRename(type, payload);
    case kProjectFromDevice:
        return answerProjectFromDevice(payload);
    case kRoomQuery:
        return answerRoomQuery(payload);
    case kProjectToDevice:
        return answerProjectToDevice(payload);
    case kPatternInfo:
        return m_patternInfo;
    case kPatternFromDevice:
        return m_currentPattern;
    case kPatternVersion:
        return answerPatternVersion(payload);
    case kPatternToDevice:
        return answerPatternToDevice(payload);
    case kVersionPing:
    {
        const char version[] = "VELIO 1.02";
        return juce::MemoryBlock(version, sizeof(version) - 1);
    }
    default:
        return std::nullopt; // 0x80 is never asked for; unknown types get no answer
    }
}

std::optional<juce::MemoryBlock> VelioDeviceModel::answerDeleteOrRename(juce::uint8 type,
                                                                        const juce::MemoryBlock& payload)
{
    const auto* p = bytes(payload);
    const bool isContinue = payload.getSize() == 1 && p[0] == 0x01;
    if (!isContinue)
    {
        // A new request: [0x00, id] for a delete, [0x00, id, 33-byte name] for a rename.
        const size_t expected = type == kDelete ? 2u : 2u + kNameFieldBytes;
        // The size is tested first, so p[0] and p[1] are read only when they exist. A refused
        // start also drops an edit that was still running.
        if (payload.getSize() != expected || p[0] != 0x00 || findProjectIndex(p[1]) < 0)
        {
            m_editType = 0;
            return oneByte(kFailed);
        }
        // A start also goes through the steps below. With the default {50}, the start is answered
        // with 1 and 50; the continue after it gets 3, and only then is the change made.
        m_editType = type;
        m_editIndex = p[1];
        m_editName = type == kRename ? readName(p + 2, kNameFieldBytes) : juce::String();
        m_editStep = 0;
    }
    else if (m_editType != type)
    {
        return oneByte(kFailed);
    }

    if (m_editStep < m_workingSteps.size())
    {
        const int percent = m_workingSteps[m_editStep++];
        if (percent < 0)
            return oneByte(kWorking);
        const juce::uint8 answer[2] = {kWorking, static_cast<juce::uint8>(percent)};
        return juce::MemoryBlock(answer, 2);
    }

    m_editType = 0;
    // m_editIndex holds the project's id, not its place in the list, so it is looked up again: the
    // list may have changed since the start.
    const int k = findProjectIndex(m_editIndex);
    if (k < 0)
        return oneByte(kFailed);
    auto& project = m_projects[static_cast<size_t>(k)];
    if (type == kDelete)
    {
        // Deleting a project of 20 patterns raises a pattern capacity of 512 to 532 and frees one
        // project slot.
        m_patternCapacity += project.numPatterns();
        ++m_projectCapacity;
        m_projects.erase(m_projects.begin() + k);
    }
    else
    {
        project.name = m_editName;
        // The name sits behind the four signature bytes. The whole field is cleared first so that
        // no tail of a longer old name remains; list and info block then show the same name.
        auto* name = static_cast<juce::uint8*>(project.infoBlock.getData()) + 4;
        std::memset(name, 0, kNameFieldBytes);
        writeName(name, m_editName);
    }
    return oneByte(kDone);
}

std::optional<juce::MemoryBlock> VelioDeviceModel::answerProjectFromDevice(const juce::MemoryBlock& payload)
{
    if (payload.getSize() != 2)
        return oneByte(kFailed);
    const auto* p = bytes(payload);
    switch (p[1])
    {
    case kImportStart:
    {
        // Only the start looks at the id; next and abort act on the running copy. An unknown id
        // leaves a running copy as it was.
        const int k = findProjectIndex(p[0]);
        if (k < 0)
            return oneByte(kFailed);
        m_importProject = k;
        m_importNext = 0;
        return m_projects[static_cast<size_t>(k)].infoBlock;
    }
    case kImportNext:
    {
        if (m_importProject < 0)
            return oneByte(kFailed);
        const auto& project = m_projects[static_cast<size_t>(m_importProject)];
        // With a limit of 2, blocks 0 and 1 are sent and the third next request gets the end
        // status, as if the project had no more.
        const bool endsEarly = m_importEndAfter >= 0 && m_importNext >= m_importEndAfter;
        if (m_importNext < project.numPatterns() && !endsEarly)
            return project.patternBlocks[static_cast<size_t>(m_importNext++)];
        m_importProject = -1;
        return oneByte(kWorking); // end status: done
    }
    case kImportAbort:
        m_importProject = -1;
        return oneByte(kWorking); // the device ends an aborted copy as done
    default:
        return oneByte(kFailed);
    }
}

std::optional<juce::MemoryBlock> VelioDeviceModel::answerRoomQuery(const juce::MemoryBlock& payload)
{
    if (payload.getSize() != 2)
        return oneByte(kFailed);
    // High byte first: 0x01 0x2C asks for 300 patterns, which the default capacity of 512 can
    // take. A free project slot is needed even when n is 0.
    const int n = (bytes(payload)[0] << 8) | bytes(payload)[1];
    const bool room = m_projectCapacity > 0 && m_patternCapacity >= n;
    return oneByte(room ? kWorking : kNoRoom);
}

std::optional<juce::MemoryBlock> VelioDeviceModel::answerProjectToDevice(const juce::MemoryBlock& payload)
{
    if (payload.getSize() == kBlockBytes && hasProjectSignature(payload))
    {
        // A project block always opens a new copy.
        m_exportOpen = true;
        // Throws away the blocks of an earlier copy, finished or not. The info block stays in
        // front, and the patterns follow in order of arrival.
        m_exportBlocks.assign(1, payload);
        m_exportClosing = -1;
        return oneByte(kWorking);
    }
    if (!m_exportOpen)
        return oneByte(kFailed);
    if (payload.getSize() == kBlockBytes && hasPatternSignature(payload))
    {
        m_exportBlocks.push_back(payload);
        return oneByte(kWorking);
    }
    if (payload.getSize() == 1 && (bytes(payload)[0] == kExportFinish || bytes(payload)[0] == kExportAbort))
    {
        m_exportOpen = false;
        // An abort is acknowledged like a finish but stores nothing; the received blocks stay
        // readable through receivedExportBlocks.
        m_exportClosing = bytes(payload)[0];
        if (m_exportClosing == kExportFinish)
        {
            // Takes the lowest free id: with 0, 1 and 3 in use, the new project becomes 2.
            int id = 0;
            while (findProjectIndex(id) >= 0)
                ++id;
            DeviceProject stored;
            stored.id = static_cast<juce::uint8>(id);
            stored.infoBlock = m_exportBlocks.front();
            stored.name = readName(bytes(stored.infoBlock) + 4, kNameFieldBytes);
            stored.patternBlocks.assign(m_exportBlocks.begin() + 1, m_exportBlocks.end());
            // The counterpart of a delete: 20 patterns lower a capacity of 512 to 492, and one
            // project slot is used up.
            m_patternCapacity -= stored.numPatterns();
            --m_projectCapacity;
            m_projects.push_back(std::move(stored));
        }
        return oneByte(kWorking);
    }
    // Other payloads, such as a block of the wrong size or signature, end the copy, and later
    // blocks fail until a project block opens a new one.
    m_exportOpen = false;
    return oneByte(kFailed);
}

std::optional<juce::MemoryBlock> VelioDeviceModel::answerPatternVersion(const juce::MemoryBlock& payload)
{
    if (payload.getSize() != 1)
        return oneByte(kFailed);
    const auto asked = static_cast<char>(bytes(payload)[0]);
    if (asked == m_version)
        return oneByte(kVersionAccepted);
    // Version characters compare by their code: a device at '3' answers 2 when asked for '4', and
    // 3 when asked for '2'.
    return oneByte(m_version < asked ? kDeviceVersionOlder : kApplicationVersionOlder);
}

std::optional<juce::MemoryBlock> VelioDeviceModel::answerPatternToDevice(const juce::MemoryBlock& payload)
{
    if (payload.getSize() != kBlockBytes || !hasPatternSignature(payload))
        return oneByte(kFailed);
    // Replaces the pattern block only; m_patternInfo keeps its earlier content.
    m_currentPattern = payload;
    return oneByte(kWorking); // stored
}

} // namespace velio_test
