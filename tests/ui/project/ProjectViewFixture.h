#pragma once

#include "ProjectUiTestSupport.h"

#include "data/PcProjectListModel.h"
#include "data/ProjectDataManager.h"
#include "data/VelioProjectListModel.h"
#include "device/HidDeviceManager.h"
#include "device/HidSequenceManager.h"
#include "platform/hid/VirtualHidBus.h"
#include "tests/support/SimulatedVelio.h"
#include "ui/AppLookAndFeel.h"
#include "ui/AppProgressWindow.h"
#include "ui/MainContentComponent.h"
#include "ui/project/PcProjectListComponent.h"
#include "ui/project/ProjectView.h"
#include "ui/project/VelioProjectListComponent.h"

#include <deque>
#include <functional>
#include <vector>

namespace velio_test
{
// Answers the message boxes and dialogs that open in modal loops on the
// message thread, and records what each one said. Progress windows are left
// alone: they close by themselves.
class DialogAnswerer : private juce::Timer
{
public:
    struct Seen
    {
        juce::String title;
        juce::String message;
        bool operator== (const Seen& other) const { return title == other.title && message == other.message; }
        friend void PrintTo (const Seen& s, std::ostream* os)
        {
            *os << "{\"" << s.title.toStdString() << "\", \"" << s.message.toStdString() << "\"}";
        }
    };

    // What to do with one dialog; the default presses "OK".
    using Answer = std::function<void (juce::AlertWindow&)>;

    DialogAnswerer() { startTimer (20); }
    ~DialogAnswerer() override { stopTimer(); }

    void then (Answer answer) { answers.push_back (std::move (answer)); }

    static Answer press (const juce::String& buttonText)
    {
        return [buttonText] (juce::AlertWindow& alert) { pressButton (alert, buttonText); };
    }

    // The rename dialog: types the name, then presses OK.
    static Answer rename (const juce::String& newName, std::function<void()> beforeOk = {})
    {
        return [newName, beforeOk] (juce::AlertWindow& alert)
        {
            if (auto* editor = alert.getTextEditor ("text"))
                editor->setText (newName, true);
            if (beforeOk)
                beforeOk();
            pressButton (alert, "OK");
        };
    }

    static void pressButton (juce::AlertWindow& alert, const juce::String& text)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                if (button->getButtonText() == text)
                {
                    button->triggerClick();
                    return;
                }
        ADD_FAILURE() << "no button " << text << " in " << alert.getName();
        alert.exitModalState (0);
    }

    std::vector<Seen> seen;

private:
    static bool isProgressWindow (juce::Component& c)
    {
        for (auto* child : c.getChildren())
            if (dynamic_cast<juce::ProgressBar*> (child) != nullptr)
                return true;
        return false;
    }

    void timerCallback() override
    {
        auto* alert =
            dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        if (alert == nullptr || alert == lastAnswered.getComponent() || isProgressWindow (*alert))
            return;

        lastAnswered = alert;
        const auto title = alert->getName();
        seen.push_back ({title, alert->getDescription().substring (title.length() + 2)});

        auto answer = answers.empty() ? press ("OK") : answers.front();
        if (! answers.empty())
            answers.pop_front();

        // Answered from a message of its own: inside this timer callback no
        // other timer would fire, and an answer may wait for the device
        // manager's poll.
        juce::Component::SafePointer<juce::AlertWindow> target (alert);
        juce::MessageManager::callAsync (
            [target, answer]
            {
                if (target != nullptr)
                    answer (*target);
            });
    }

    std::deque<Answer> answers;
    juce::Component::SafePointer<juce::Component> lastAnswered;
};

// The PROJECT page over the whole device link: the real sequence manager and
// HID device manager, and a simulated VELIO on the in-memory bus that answers
// the requests the test scripts. The test thread is the message thread.
class ProjectViewFixture : public ProjectUiTest
{
protected:
    ProjectViewFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        manager = HidSequenceManager::getInstance();
        hid = HidDeviceManager::getInstance();
        hid->initialize (manager);
        view = std::make_unique<ProjectView>();
        view->setBounds (0, 0, 815, 348);
    }

    ~ProjectViewFixture() override
    {
        // In the application the page outlives the message loop; here the
        // loop goes on, so the callbacks already queued for the page run
        // before it goes.
        manager->removeListener (view.get());
        deliverPendingMessages();
        view = nullptr;
        // The status line belongs to the root component, which deletes it
        // with itself; it must not outlive this test's message manager.
        {
            MainContentComponent root;
        }
        hid->finish();
        HidDeviceManager::deleteInstance();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Plugs the device in and waits until the page has heard of it.
    bool connect()
    {
        sim.plugInto (bus);
        return waitUntil ([this] { return manager->connected.load() && view->getVelioProjectList().isEnabled(); },
                          5000);
    }

    bool disconnect()
    {
        sim.unplug();
        return waitUntil ([this] { return ! manager->connected.load() && ! view->getVelioProjectList().isEnabled(); },
                          5000);
    }

    // The device reports this list; waits until the table shows it.
    bool deviceHas (const juce::MemoryBlock& list, int expectedRows)
    {
        sim.setAnswer (HidSequenceManager::kGetProjectInfo, list);
        const auto before = sim.requests().size();
        manager->requestGetProjectInfo();
        const bool listed = waitUntil (
            [&]
            {
                return sim.requests().size() > before && ! anyRequestInFlight() &&
                       VelioProjectListModel::getInstance()->getNumRows() == expectedRows &&
                       view->getVelioProjectList().getTable().getNumRows() == expectedRows;
            });
        // The page's own handling of the answer (a refresh that clears the
        // selection) may still be queued.
        deliverPendingMessages();
        return listed;
    }

    bool anyRequestInFlight() const
    {
        auto* pump = manager->getRequestor();
        return pump->currentDataType.load() != HidSequenceManager::kNone ||
               pump->getReservation().dataType != HidSequenceManager::kNone;
    }

    // No request pending or in flight, no modal window open, and no progress
    // window left: one that a box took out of its modal state counts as
    // cancelled when it closes, up to 100 ms later, and would cancel the
    // next copy if that had begun by then.
    bool settled()
    {
        return waitUntil (
            [this]
            {
                return ! anyRequestInFlight() &&
                       juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0 &&
                       AppProgressWindow::getOpenWindow() == nullptr;
            },
            8000);
    }

    // Selects the device row of that project id; false when there is none.
    bool selectDeviceProject (int id)
    {
        auto& table = view->getVelioProjectList().getTable();
        for (int row = 0; row < table.getNumRows(); ++row)
        {
            table.selectRow (row);
            if (view->getVelioProjectList().getSelectedProjectId() == id)
                return true;
        }
        return false;
    }

    bool selectPcProject (const juce::String& name)
    {
        auto& table = view->getPcProjectList().getTable();
        for (int row = 0; row < table.getNumRows(); ++row)
        {
            table.selectRow (row);
            if (view->getPcProjectList().getSelectedProjectName() == name)
                return true;
        }
        return false;
    }

    bool pcTableShows (int rows)
    {
        return waitUntil ([rows] { return PcProjectListModel::getInstance()->getNumRows() == rows; });
    }

    // Requests of that data type the device received.
    std::vector<velio_test::SimulatedVelio::Request> requestsOf (juce::uint8 dataType) const
    {
        std::vector<velio_test::SimulatedVelio::Request> result;
        for (auto& r : sim.requests())
            if (r.dataType == dataType)
                result.push_back (r);
        return result;
    }

    AppLookAndFeel lookAndFeel;
    platform::VirtualHidBus bus;
    velio_test::SimulatedVelio sim;
    HidSequenceManager* manager = nullptr;
    HidDeviceManager* hid = nullptr;
    std::unique_ptr<ProjectView> view;
    DialogAnswerer dialogs;
};
} // namespace velio_test
