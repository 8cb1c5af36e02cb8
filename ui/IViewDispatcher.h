#pragma once

#include "foundation/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>

class View;

/** How a bar or a page asks for another page. Message thread only. */
class IViewDispatcher : public virtual infra::ExistenceConfirmable
{
public:
    virtual ~IViewDispatcher() = default;

    /** True when a page was shown. */
    virtual bool goToView (const juce::Identifier& viewId) = 0;
    virtual bool goToDefaultView() = 0;
    virtual bool backToPreView() = 0;
    virtual void goToNextView (bool forward) = 0;

    /** The shown page's view ID, or the null identifier. */
    virtual const juce::Identifier& getActiveViewID() const = 0;
    /** The shown page, or null. */
    virtual View* getActiveView() const = 0;
};
