// JUCE's X11 declarations (its display connection and its Xlib bindings) come
// with these headers only; they stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/desktop/WindowSizeHints.h"

namespace platform
{

void WindowSizeHints::holdFixedSize(juce::Component& window)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // The same physical rectangle JUCE hands to X for this window.
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical(window.getScreenBounds());
    auto* display = windowSystem->getDisplay();
    const auto handle = reinterpret_cast<::Window>(peer->getNativeHandle());
    auto* x11 = juce::X11Symbols::getInstance();

    // The same connection JUCE writes its own hints on: these come after them.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11->xAllocSizeHints();
    if (hints == nullptr)
        return;
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = physical.getX();
    hints->y = physical.getY();
    hints->width = hints->min_width = hints->max_width = physical.getWidth();
    hints->height = hints->min_height = hints->max_height = physical.getHeight();
    x11->xSetWMNormalHints(display, handle, hints);
    x11->xFree(hints);
    x11->xFlush(display);
}

} // namespace platform
