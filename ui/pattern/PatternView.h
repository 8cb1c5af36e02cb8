#pragma once

#include "ui/View.h"

/** The PATTERN page. A plain page for now: it paints the page and swallows keys. */
class PatternView : public View
{
public:
    PatternView();
    ~PatternView() override;

    static const juce::Identifier& refViewID();

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE (PatternView)
};
