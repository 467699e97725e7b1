#pragma once

#include <cstdint>

// Deterministic random numbers and transcendental functions. Every value on the road
// from the settings to a note comes from here, computed step by step in a fixed order
// and precision, so a variation number gives the same notes on every machine.

namespace tq::halvane
{
uint32_t xorshift32 (uint32_t& state) noexcept;
float uniform01 (uint32_t& state) noexcept;
float gaussian (uint32_t& state) noexcept;
double detLog (double x) noexcept;
double detSin (double x) noexcept;
float macroFactor (float x) noexcept;
} // namespace tq::halvane
