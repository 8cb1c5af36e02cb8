#include "ui/project/PcProjectListComponent.h"

#include "data/DirectorySettingManager.h"
#include "data/PcProjectListModel.h"
#include "ui/project/ProjectTableSetup.h"

namespace
{
using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;

const ProjectTableSetup::Column kColumns[] = {
    { "Project Name", PcProjectListModel::kColumnName, 230, 190, 360, Flags::defaultFlags },
    { "Patterns", PcProjectListModel::kColumnNumPatterns, 50, 40, 50, Flags::defaultFlags },
    { "Creation Time", PcProjectListModel::kColumnDate, 90, 90, 130, Flags::defaultFlags },
};

constexpr int kScanThreadStopTimeoutMs = 5000;
} // namespace

PcProjectListComponent::PcProjectListComponent()
{
    fileList = std::make_unique<AppFileList> (scanThread);
    table = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    scanThread.startThread (juce::Thread::Priority::low); // the program's priority 3
    fileList->addChangeListener (this);

    table->setModel (PcProjectListModel::getInstance());
    ProjectTableSetup::configure (*table, kColumns, std::size (kColumns));
    addAndMakeVisible (*table);

    fileList->setDirectory (juce::File (DirectorySettingManager::getInstance()->getDataDirectory()), false, true);
}

PcProjectListComponent::~PcProjectListComponent()
{
    table = nullptr;
    fileList->removeChangeListener (this);
    fileList = nullptr;
    scanThread.stopThread (kScanThreadStopTimeoutMs);
}

void PcProjectListComponent::setDirectory (const juce::File& directory)
{
    fileList->setDirectory (directory, false, true);
}

void PcProjectListComponent::updateList()
{
    fileList->refresh();
    ProjectTableSetup::forceSortByName (*table, PcProjectListModel::kColumnName);
    table->updateContent();
    table->deselectAllRows();
}

void PcProjectListComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Listing announcements arrive on the message thread; the lock costs
    // nothing there and keeps the model to one thread if that ever changes.
    const juce::MessageManagerLock mml;

    // The file the selection stands on, so that it stays on that project
    // when the listing shifts the rows.
    const auto selectedFile = getSelectedProjectFile();

    PcProjectListModel::getInstance()->updateCollector (fileList->getFiles());
    ProjectTableSetup::forceSortByName (*table, PcProjectListModel::kColumnName);
    table->updateContent();

    if (lastDirectory != fileList->getDirectory())
    {
        lastDirectory = fileList->getDirectory();
        table->deselectAllRows();
    }
    else if (selectedFile != juce::File())
    {
        // The header reports the forced sort later; the rows are sorted now
        // (the same stable sort) so that the selection can follow its file.
        // A project that left the folder takes its selection with it.
        auto* model = PcProjectListModel::getInstance();
        model->sortOrderChanged (PcProjectListModel::kColumnName, true);
        int newRow = -1;
        for (int row = 0; row < model->getNumRows() && newRow < 0; ++row)
            if (model->getItem (row)->file == selectedFile)
                newRow = row;

        if (newRow < 0)
            table->deselectAllRows();
        else if (table->getSelectedRow() != newRow)
            table->selectRow (newRow);
    }
}

const ProjectItem* PcProjectListComponent::getSelectedRow() const
{
    return PcProjectListModel::getInstance()->getItem (table->getSelectedRow());
}

bool PcProjectListComponent::getSelectedItem (ProjectItem& item) const
{
    const auto* row = getSelectedRow();
    if (row == nullptr)
        return false;
    item = *row;
    return true;
}

juce::String PcProjectListComponent::getSelectedProjectName() const
{
    const auto* row = getSelectedRow();
    return row != nullptr ? row->name : juce::String();
}

juce::File PcProjectListComponent::getSelectedProjectFile() const
{
    const auto* row = getSelectedRow();
    return row != nullptr ? row->file : juce::File();
}

int PcProjectListComponent::getSelectedNumOfPatterns() const
{
    const auto* row = getSelectedRow();
    return row != nullptr ? row->numPatterns : -1;
}

void PcProjectListComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (ProjectTableSetup::kBorderColour));
    g.drawRect (getLocalBounds(), 1);
}

void PcProjectListComponent::resized()
{
    table->setBounds (getLocalBounds().reduced (1));
}
