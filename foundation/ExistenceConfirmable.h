#pragma once

#include "foundation/KzxLog.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace infra
{

/**
    A marker that lets code test, before a call through a stored pointer, that
    the pointer still designates a live object of the expected family.

    The marker holds 0x5E715E28 ("(^q^" in memory order) while the object
    lives and 0 once its destructor ran. Classes reached through stored
    pointers derive from it (virtually where several paths lead to it).
*/
class ExistenceConfirmable
{
public:
    static constexpr std::uint32_t kAliveMarker = 0x5E715E28u;

    ExistenceConfirmable() noexcept;
    ExistenceConfirmable (const ExistenceConfirmable&) noexcept;
    ExistenceConfirmable& operator= (const ExistenceConfirmable&) noexcept;
    ~ExistenceConfirmable();

    bool hasAliveMarker() const noexcept;

private:
    // volatile: the destructor's clearing store must not be dropped as a dead
    // store, and the test must really read memory.
    volatile std::uint32_t existenceMarker;
};

/** The test behind KZX_EXISTS: p is not null, p and its ExistenceConfirmable
    part are 4-byte aligned, and the marker there is intact. */
template <typename T> bool existenceConfirmed (const T* p) noexcept
{
    if (p == nullptr)
        return false;

    if ((reinterpret_cast<std::uintptr_t> (p) & 3u) != 0)
        return false;

    const ExistenceConfirmable* base = p; // through the virtual-base offset where there is one

    if ((reinterpret_cast<std::uintptr_t> (base) & 3u) != 0)
        return false;

    return base->hasAliveMarker();
}

} // namespace infra

/** True when the stored pointer p designates a live object (see existenceConfirmed). */
#define KZX_EXISTS(p) (::infra::existenceConfirmed (p))

/** KZX_EXISTS with the failure line: logs "<signature> - KZX_EXISTS (p)" when the test fails. */
#define KZX_EXISTS_OR_LOG(p)                                                                                           \
    (KZX_EXISTS (p) || (::infra::KzxLog::fprintf ("%s - %s", __PRETTY_FUNCTION__, "KZX_EXISTS (" #p ")"), false))
