// The programs' integer arithmetic.
#ifndef EXERCICIOS_ARITHMETIC_H
#define EXERCICIOS_ARITHMETIC_H

#include <cstdint>

namespace common {

// 32-bit two's complement addition that wraps on overflow.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace common

#endif
