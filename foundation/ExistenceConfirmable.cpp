#include "foundation/ExistenceConfirmable.h"

#include "foundation/KzxLog.h"

namespace infra
{

ExistenceConfirmable::ExistenceConfirmable() noexcept : existenceMarker (kAliveMarker) {}

// A copy is a new live object: it gets its own marker, never the source's.
ExistenceConfirmable::ExistenceConfirmable (const ExistenceConfirmable&) noexcept : existenceMarker (kAliveMarker) {}

ExistenceConfirmable& ExistenceConfirmable::operator= (const ExistenceConfirmable&) noexcept
{
    return *this;
}

ExistenceConfirmable::~ExistenceConfirmable()
{
    if (existenceMarker != kAliveMarker)
        KzxLog::print ("~ExistenceConfirmable");

    existenceMarker = 0;
}

bool ExistenceConfirmable::hasAliveMarker() const noexcept
{
    return existenceMarker == kAliveMarker;
}

} // namespace infra
