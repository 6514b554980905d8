#pragma once
// Deterministic value noise: the texture of stone, metal, clouds and mist.
#include <cstdint>

namespace skinrender {

std::uint32_t Hash(int x, int y, int seed);
// A value in [0, 1) for each lattice point.
float Lattice(int x, int y, int seed);
float ValueNoise(float x, float y, int seed);
// Fractal sum of `octaves` layers of value noise, in [0, 1].
float Fbm(float x, float y, int octaves, int seed);
float Smoothstep(float e0, float e1, float x);

}  // namespace skinrender
