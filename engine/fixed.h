// Fixed-point helpers: 32-bit two's complement arithmetic with wrap-around,
// written so that no signed overflow ever happens in C++ terms.
#pragma once

#include <cstdint>

namespace kv {

// a + b, a - b and a * b wrapped to 32 bits.
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t WrapNeg(int32_t a) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Upper 32 bits of the signed 64-bit product a * b: (a * b) >> 32.
constexpr int32_t MulHigh(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// Bits 31..62 of the signed 64-bit product: (a * b) >> 31, low 32 bits kept.
constexpr int32_t MulShift31(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> 31)));
}

// Bits n..n+31 of the signed 64-bit product a * b.
constexpr int32_t MulShift(int32_t a, int32_t b, int n) {
  return static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> n)));
}

// Upper 32 bits of the unsigned 64-bit product.
constexpr uint32_t MulHighU(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32);
}

// Arithmetic shift right (defined for negative values since C++20).
constexpr int32_t Sar(int32_t x, int n) { return x >> n; }

// Shift left with wrap-around (x * 2^n in 32 bits).
constexpr int32_t WrapShl(int32_t x, int n) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) << n);
}

template <typename T>
constexpr T Clamp(T x, T lo, T hi) {
  return x < lo ? lo : (x > hi ? hi : x);
}

// A parameter byte used as a table index: values above 80 count as 80.
constexpr int ParamIndex(uint8_t byte) { return byte > 80 ? 80 : byte; }

}  // namespace kv
