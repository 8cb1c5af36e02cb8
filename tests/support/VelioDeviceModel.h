#pragma once

#include "tests/support/SimulatedVelio.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velio_test
{

struct VelioDeviceModelGate;

// One project as the device stores it: its 4096-byte project info block and
// its pattern info blocks in the order the device sends them (track by track,
// pattern by pattern, as its bitmaps mark them).
struct DeviceProject
{
    juce::uint8 id = 0;
    juce::String name;
    juce::MemoryBlock infoBlock;
    std::vector<juce::MemoryBlock> patternBlocks;

    int numPatterns() const { return static_cast<int>(patternBlocks.size()); }
    // The .prj file a copy of this project must give: its blocks in a row.
    juce::MemoryBlock fileImage() const;
};

// The device's side of the protocol, over the byte formats alone: the project
// list, the project info block and the pattern info block. It holds a few
// projects, the current pattern and the capacities, and answers every data
// type through the SimulatedVelio it is attached to. Tests script single
// answers (busy, failure, wrong lengths or signatures, another data type,
// silence, a delay, a disconnect in the middle of an answer).
//
// Threads: the responders run on the simulated device's worker thread; the
// model's state is guarded by m_mutex and may be read and changed from any
// thread.
class VelioDeviceModel
{
  public:
    // Data types of the protocol, as the device knows them.
    enum : juce::uint8
    {
        kList = 0x00,
        kDelete = 0x01,
        kRename = 0x02,
        kProjectFromDevice = 0x03,
        kRoomQuery = 0x04,
        kProjectToDevice = 0x05,
        kPatternInfo = 0x30,
        kPatternFromDevice = 0x31,
        kPatternVersion = 0x32,
        kPatternToDevice = 0x33,
        kUnaskedProject = 0x80,
        kVersionPing = 0x81
    };

    static constexpr int kBlockBytes = 4096;
    static constexpr int kPatternInfoBytes = 20;

    //==========================================================================
    // Byte formats, made with the application's own writers where it has them.

    // A pattern info block of the given pattern-data version whose steps,
    // notes and settings are derived from salt, so that no two are alike.
    static juce::MemoryBlock makePatternBlock(int salt, char version = '3');
    // A project of numPatterns patterns (0..1024), filling track 0 first.
    static DeviceProject makeProject(juce::uint8 id, const juce::String& name, int numPatterns);
    // The device project list of these projects: 5 + 36 N bytes.
    static juce::MemoryBlock makeProjectList(const std::vector<DeviceProject>& projects, int projectCapacity,
                                             int patternCapacity, juce::uint8 currentProjectId);
    // A 20-byte pattern info answer.
    static juce::MemoryBlock makePatternInfo(int track, int pattern, const std::vector<int>& ccNumbers,
                                             const std::vector<juce::uint16>& trackWords);

    //==========================================================================
    // Installs a responder for every data type on the device; the destructor
    // takes them away again.
    explicit VelioDeviceModel(SimulatedVelio& sim);
    ~VelioDeviceModel();

    VelioDeviceModel(const VelioDeviceModel&) = delete;
    VelioDeviceModel& operator=(const VelioDeviceModel&) = delete;

    SimulatedVelio& sim() { return m_sim; }

    // What the device holds.
    void addProject(const DeviceProject& project);
    std::vector<DeviceProject> projects() const;
    std::optional<DeviceProject> project(juce::uint8 id) const;
    void setCapacities(int projects, int patterns);
    void setCurrentProjectId(juce::uint8 id);
    void setCurrentPattern(const juce::MemoryBlock& block, const juce::MemoryBlock& info);
    juce::MemoryBlock currentPatternBlock() const;
    // The version character the device's firmware speaks ('3' by default).
    void setPatternDataVersion(char version);
    // Percentages of the "working" answers a delete or rename gives before it
    // is done; -1 stands for a working status without a percentage. {50} by
    // default.
    void setWorkingSteps(const std::vector<int>& percentages);
    juce::MemoryBlock projectList() const;

    // What the device saw of the copy to it: the blocks of the last copy,
    // in order, and how it was closed (0 finish, 1 abort, -1 not closed).
    std::vector<juce::MemoryBlock> receivedExportBlocks() const;
    int exportClosing() const;
    // The commands of copies from the device: second byte of every 0x03 request.
    std::vector<int> importCommands() const;

    // Sends a project info block unasked, as the device's developer mode does.
    void sendUnaskedProjectBlock(const juce::MemoryBlock& block);

    //==========================================================================
    // Scripting. The k-th request of a data type (1-based, counted since the
    // model was made or reset) gets this reply instead of the model's own
    // answer. For a copy from the device, request 1 is the start (answered
    // with the project block), request 1 + n the n-th "next" (answered with
    // pattern block n, then the end status); for a copy to the device,
    // request 1 is the project block, 1 + n pattern block n, the last the
    // closing command.
    struct Reply
    {
        enum class Kind
        {
            kModel,     // the model's own answer (with a delay or a disconnect)
            kStatus,    // one status byte
            kPayload,   // exactly this payload
            kLength,    // the model's answer cut, or padded with zeros, to length
            kSignature, // the model's answer with its first three bytes replaced by "xyz"
            kOtherType, // the model's answer under another data type
            kSilence    // no answer at all
        };
        Kind kind = Kind::kModel;
        juce::uint8 status = 0;
        juce::MemoryBlock payload;
        int length = 0;
        juce::uint8 otherType = 0;
        std::chrono::milliseconds delay{0};
        int unplugAfterDataReports = -1; // the device goes in the middle of this answer
        juce::MemoryBlock unaskedBefore; // a project block sent unasked just before this answer
        bool held = false;               // the model's answer waits until releaseHeld()
        // Also changes what the model does: a status given for a delete or
        // rename, a project copy's end status, ends that operation.

        static Reply status1(juce::uint8 s)
        {
            return make(Kind::kStatus, [s](Reply& r) { r.status = s; });
        }
        static Reply bytes(const juce::MemoryBlock& p)
        {
            return make(Kind::kPayload, [&p](Reply& r) { r.payload = p; });
        }
        static Reply cutTo(int n)
        {
            return make(Kind::kLength, [n](Reply& r) { r.length = n; });
        }
        static Reply badSignature()
        {
            return make(Kind::kSignature, [](Reply&) {});
        }
        static Reply asType(juce::uint8 t)
        {
            return make(Kind::kOtherType, [t](Reply& r) { r.otherType = t; });
        }
        static Reply silence()
        {
            return make(Kind::kSilence, [](Reply&) {});
        }
        static Reply unplugAfter(int k)
        {
            return make(Kind::kModel, [k](Reply& r) { r.unplugAfterDataReports = k; });
        }
        static Reply delayed(std::chrono::milliseconds d)
        {
            return make(Kind::kModel, [d](Reply& r) { r.delay = d; });
        }
        static Reply heldUntilReleased()
        {
            return make(Kind::kModel, [](Reply& r) { r.held = true; });
        }
        static Reply afterUnasked(const juce::MemoryBlock& b)
        {
            return make(Kind::kModel, [&b](Reply& r) { r.unaskedBefore = b; });
        }

      private:
        template <typename Fill> static Reply make(Kind kind, Fill fill)
        {
            Reply r;
            r.kind = kind;
            fill(r);
            return r;
        }
    };
    void script(juce::uint8 dataType, int requestNumber, const Reply& reply);
    // Every request of this data type from now on, where no single reply is scripted.
    void scriptAll(juce::uint8 dataType, const Reply& reply);
    // Ends a copy from the device early: after pattern block k the end status 1 follows.
    void endImportAfterPatterns(int k);
    // Lets every held answer go (and any that is held later, until reset).
    void releaseHeld();
    // Forgets the scripts, the counters and the records; the contents stay.
    void reset();

    int requestCount(juce::uint8 dataType) const;

  private:
    using Answer = SimulatedVelio::Answer;

    std::optional<Answer> respond(juce::uint8 type, const juce::MemoryBlock& payload);
    // The model's own answer; std::nullopt for none.
    std::optional<juce::MemoryBlock> modelAnswer(juce::uint8 type, const juce::MemoryBlock& payload);
    std::optional<juce::MemoryBlock> answerList();
    std::optional<juce::MemoryBlock> answerDeleteOrRename(juce::uint8 type, const juce::MemoryBlock& payload);
    std::optional<juce::MemoryBlock> answerProjectFromDevice(const juce::MemoryBlock& payload);
    std::optional<juce::MemoryBlock> answerRoomQuery(const juce::MemoryBlock& payload);
    std::optional<juce::MemoryBlock> answerProjectToDevice(const juce::MemoryBlock& payload);
    std::optional<juce::MemoryBlock> answerPatternVersion(const juce::MemoryBlock& payload);
    std::optional<juce::MemoryBlock> answerPatternToDevice(const juce::MemoryBlock& payload);
    // A scripted status ends the operation it answers.
    void applyScriptedStatus(juce::uint8 type, juce::uint8 status);
    int findProjectIndex(int id) const;

    SimulatedVelio& m_sim;
    std::shared_ptr<VelioDeviceModelGate> m_gate;

    mutable std::mutex m_mutex; // guards everything below
    std::vector<DeviceProject> m_projects;
    int m_projectCapacity = 10;
    int m_patternCapacity = 512;
    juce::uint8 m_currentProjectId = 0;
    juce::MemoryBlock m_currentPattern;
    juce::MemoryBlock m_patternInfo;
    char m_version = '3';
    std::vector<int> m_workingSteps{50};

    std::map<int, int> m_requestCounts;
    std::map<std::pair<int, int>, Reply> m_scripts;
    std::map<int, Reply> m_scriptsForAll;
    int m_importEndAfter = -1;

    // Held answers wait on their own lock, so the model stays usable meanwhile.
    std::mutex m_holdMutex;
    std::condition_variable m_holdReleased;
    bool m_released = false; // guarded by m_holdMutex

    // The running delete or rename: the data type, the project index, the
    // new name and how many working answers it gave.
    juce::uint8 m_editType = 0;
    int m_editIndex = -1;
    juce::String m_editName;
    size_t m_editStep = 0;

    // The running copy from the device: the project, and the next pattern block.
    int m_importProject = -1;
    int m_importNext = 0;
    std::vector<int> m_importCommands;

    // The running copy to the device.
    bool m_exportOpen = false;
    std::vector<juce::MemoryBlock> m_exportBlocks;
    int m_exportClosing = -1;
};

} // namespace velio_test
