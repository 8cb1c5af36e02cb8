#pragma once

#include "ui/View.h"

/** The PROJECT page. A plain page for now: it paints the page and swallows keys. */
class ProjectView : public View
{
public:
    ProjectView();
    ~ProjectView() override;

    static const juce::Identifier& refViewID();

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ProjectView)
};
