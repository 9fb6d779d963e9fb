// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The room an adding run may take: a check the run asks before it takes more memory,
// so that a program sharing its address space with the run (a window that paints
// meanwhile) keeps what it needs.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>

namespace tallora {

// Says whether the run may take bytes more of memory now. Asked on any thread of the
// run, also at the same time, so it must be safe for that.
using RoomCheck = std::function<bool(std::size_t bytes)>;

namespace scan {

// Throws std::bad_alloc, as a failed allocation would, when room (not null) refuses
// bytes.
inline void AskRoom(const RoomCheck* room, std::size_t bytes)
{
    if (room && !(*room)(bytes))
        throw std::bad_alloc();
}

// Before more elements go into v: asks for the buffer v then moves into, when it is
// full. The size is what the library's vector takes when it grows (the size plus the
// larger of the size and what comes in); the check only needs it roughly.
template <class Vector> inline void AskRoomForMore(const RoomCheck* room, const Vector& v, std::size_t more = 1)
{
    if (room && v.capacity() - v.size() < more) [[unlikely]]
        AskRoom(room, (v.size() + std::max(v.size(), more)) * sizeof(typename Vector::value_type));
}

// Before a string grows to size bytes: asks for the buffer it then moves into (at
// least twice its capacity, as the library's string grows).
template <class String> inline void AskRoomForSize(const RoomCheck* room, const String& s, std::size_t size)
{
    if (room && size > s.capacity()) [[unlikely]]
        AskRoom(room, std::max(size, 2 * s.capacity()) + 1);
}

} // namespace scan
} // namespace tallora
