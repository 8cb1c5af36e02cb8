/*
 * Copies only a real string, so a var holding 5 is refused, not converted to text.
 */
#include "foundation/VarUtility.h"

#include "foundation/KzxLog.h"

namespace infra
{

void VarUtility::fromVar (juce::String& dst, const juce::var& src)
{
    if (! src.isString())
    {
        KZX_LOG_FAILED_CONDITION ("src.isString()");
        return;
    }

    dst = src.toString();
}

} // namespace infra
