/*
 * Keeps one button per page and marks the shown page by disabling its button, which the look then
 * draws in bold and in the page colour. Each button carries its page's view ID as component ID, so
 * clicks and the Ctrl+Page keys can tell the dispatcher where to go. Both paths have to update the
 * enabled states along with the page. The order of onViewAdded calls sets the order of the tabs
 * and of the key steps.
 */
#include "ui/TabBar.h"

#include "foundation/KzxLog.h"
#include "ui/ButtonText.h"
#include "ui/IViewDispatcher.h"
#include "ui/View.h"

namespace
{
constexpr juce::uint32 kTabColour = 0xFF4B4B4B;
constexpr juce::uint32 kTabHoverColour = 0xFF7D7D7D;
constexpr juce::uint32 kShownTabColour = 0xFFC8C8C8;
constexpr juce::uint32 kAccentColour = 0xFF007DE1;
constexpr float kTabFontHeight = 13.0f;
constexpr int kBarThickness = 32;
} // namespace

//==============================================================================
void TabBar::CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                      bool isMouseOver, bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();

    if (button.isEnabled())
    {
        g.fillAll (juce::Colour (isMouseOver ? kTabHoverColour : kTabColour));
        return;
    }

    // The shown page's tab opens into the page below it: page colour, and the
    // page border drawn along its top and sides only.
    g.fillAll (juce::Colour (kShownTabColour));
    g.setColour (juce::Colour (kAccentColour));
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, 0, 1, h);
    g.fillRect (w - 1, 0, 1, h);
}

void TabBar::CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const juce::Font font (kTabFontHeight, button.isEnabled() ? juce::Font::plain : juce::Font::bold);
    g.setFont (font);
    g.setColour (juce::Colours::black);

    drawFittedButtonText (g, button, kTabFontHeight, juce::Justification::centred);
}

//==============================================================================
TabBar::TabBar (Position where)
{
    // A side the bar cannot take, such as kPositionBottom, leaves position at its default,
    // kPositionLeft.
    if (isPlaceableOn (where))
        position = where;

    setWantsKeyboardFocus (true);
}

TabBar::~TabBar()
{
    buttons.clear();
}

bool TabBar::isPlaceableOn (Position where) const
{
    return where == kPositionTop || where == kPositionLeft;
}

int TabBar::getBarWidth() const
{
    return kBarThickness;
}

void TabBar::onViewAdded (const juce::String& name, const juce::Identifier& viewId)
{
    // One look for every tab of the program, alive until the program ends.
    static CustomLookAndFeel lookAndFeel;

    auto* button = new juce::TextButton (name);
    button->setComponentID (viewId.toString());
    button->setLookAndFeel (&lookAndFeel);
    button->addListener (this);
    buttons.add (button);
    addAndMakeVisible (button);

    // The page may already be shown when its tab is made; without this its tab would look
    // unselected until the next switch.
    if (dispatcher != nullptr && dispatcher->getActiveViewID() == viewId)
        button->setEnabled (false);

    resized();
}

void TabBar::buttonClicked (juce::Button* button)
{
    if (button == nullptr || dispatcher == nullptr)
        return;

    // A click for the page already shown does not call goToView again.
    if (button->getComponentID() == dispatcher->getActiveViewID().toString())
        return;

    dispatcher->goToView (juce::Identifier (button->getComponentID()));

    for (auto* b : buttons)
        b->setEnabled (true);

    button->setEnabled (false);
}

bool TabBar::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool isTabKey = ! buttons.isEmpty() && key.getModifiers().isCtrlDown() &&
                          (code == juce::KeyPress::pageDownKey || code == juce::KeyPress::pageUpKey);

    // Other keys go to the shown page, whose answer tells JUCE whether the key was used.
    if (! isTabKey)
    {
        if (dispatcher != nullptr)
            if (auto* page = dispatcher->getActiveView())
                return page->keyPressed (key);

        return false;
    }

    juce::Identifier target;
    const juce::Identifier active = dispatcher != nullptr ? dispatcher->getActiveViewID() : juce::Identifier();

    if (! active.isNull())
    {
        const int n = buttons.size();

        for (int i = 0; i < n; ++i)
        {
            if (buttons[i]->getComponentID() != active.toString())
                continue;

            // Wraps at both ends: with three tabs, Page Down on index 2 gives (2 + 1) % 3 = 0 and
            // Page Up on index 0 gives (3 + 0 - 1) % 3 = 2. Adding n keeps the left side from
            // going negative.
            const int j = code == juce::KeyPress::pageDownKey ? (i + 1) % n : (n + i - 1) % n;
            target = juce::Identifier (buttons[j]->getComponentID());
            // With a single tab i equals j, so enabling has to come before disabling or the shown
            // tab would end up enabled.
            buttons[i]->setEnabled (true);
            buttons[j]->setEnabled (false);
            break;
        }
    }
    else
    {
        // With no active page either key picks the first tab, which exists because isTabKey
        // requires a button.
        target = juce::Identifier (buttons[0]->getComponentID());
        buttons[0]->setEnabled (false);
    }

    if (target.isValid() && dispatcher != nullptr)
    {
        dispatcher->goToView (target);
        return true;
    }

    KZX_LOG_FAILED_CONDITION ("id.isValid()");
    return false;
}

void TabBar::resized()
{
    const int n = buttons.size();

    if (n == 0)
        return;

    // Whole pixels only: a width of 835 with three tabs gives 278 each, and the last column keeps
    // the bar's background.
    const int w = getWidth() / n;

    for (int i = 0; i < n; ++i)
        buttons[i]->setBounds (i * w, 0, w, getHeight());
}

void TabBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::whitesmoke);
}
