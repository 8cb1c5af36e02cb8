/*
 * Shows the rows of the shared VelioProjectListModel in a child table and turns the selected row
 * back into a project. The component keeps no project data itself: selection is a row index,
 * looked up in the model on each query. After the model's content changes, updateList has to run
 * so that the index and the rows agree again.
 */
#include "ui/project/VelioProjectListComponent.h"

#include "data/VelioProjectListModel.h"
#include "ui/project/ProjectTableSetup.h"

namespace
{
using Flags = juce::TableHeaderComponent::ColumnPropertyFlags;

// In screen order: the id stands right of the pattern count and never changes
// its width.
const ProjectTableSetup::Column kColumns[] = {
    { "Project Name", VelioProjectListModel::kColumnName, 230, 230, 360, Flags::defaultFlags },
    { "Patterns", VelioProjectListModel::kColumnNumPatterns, 50, 40, 50, Flags::defaultFlags },
    { "ID", VelioProjectListModel::kColumnId, 30, 30, 30, Flags::notResizable },
};
} // namespace

VelioProjectListComponent::VelioProjectListComponent()
{
    table = std::make_unique<juce::TableListBox> (juce::String(), nullptr);
    table->setModel (VelioProjectListModel::getInstance());
    ProjectTableSetup::configure (*table, kColumns, std::size (kColumns));
    addAndMakeVisible (*table);
}

VelioProjectListComponent::~VelioProjectListComponent()
{
    table = nullptr;
}

void VelioProjectListComponent::updateList()
{
    // Sort first, so the refresh shows the final order. The selection goes last because it is only
    // an index, which could now stand for a different project.
    ProjectTableSetup::forceSortByName (*table, VelioProjectListModel::kColumnName);
    table->updateContent();
    table->deselectAllRows();
}

int VelioProjectListComponent::getSelectedProjectId() const
{
    ProjectItem item;
    // With nothing selected the row is -1, which getItem has to reject like a row past the end.
    if (! VelioProjectListModel::getInstance()->getItem (table->getSelectedRow(), item))
        return -1;
    return item.id;
}

juce::String VelioProjectListComponent::getSelectedProjectName() const
{
    ProjectItem item;
    if (! VelioProjectListModel::getInstance()->getItem (table->getSelectedRow(), item))
        return {};
    return item.name;
}

void VelioProjectListComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (isEnabled() ? ProjectTableSetup::kBorderColour : ProjectTableSetup::kDisabledBorderColour));
    g.drawRect (getLocalBounds(), 1);
}

void VelioProjectListComponent::resized()
{
    // The one-pixel inset keeps the border from paint visible, as children draw over their parent:
    // 200 x 100 leaves the table 198 x 98.
    table->setBounds (getLocalBounds().reduced (1));
}

void VelioProjectListComponent::enablementChanged()
{
    repaint(); // the border's colour follows the state
}
