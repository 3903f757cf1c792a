// The bits of one trivially copyable value as another of the same size: what
// std::bit_cast does, for the standard libraries that lack it (the browser
// build's). Both compilers offer the builtin it is made of.
#pragma once

#include <type_traits>

namespace gfx {

template <typename To, typename From>
constexpr To BitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
    return __builtin_bit_cast(To, from);
}

}  // namespace gfx
