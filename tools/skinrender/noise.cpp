/*
 * Builds repeatable pseudo-random texture from coordinates and a seed. Hash scrambles the bits of
 * a grid point, Lattice scales them to a fraction, ValueNoise blends the four grid values around a
 * position, and Fbm adds several finer layers of that. No state is kept between calls.
 */
#include "tools/skinrender/noise.h"

#include <algorithm>
#include <cmath>

namespace skinrender {

std::uint32_t Hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// The low 24 bits fit a float exactly, so the division cannot round up to 1.
float Lattice(int x, int y, int seed) { return static_cast<float>(Hash(x, y, seed) & 0xFFFFFF) / 16777216.0f; }

float ValueNoise(float x, float y, int seed) {
    // A plain cast would truncate toward zero: at -0.25 floor gives cell -1 and fraction 0.75,
    // keeping the fraction in range across zero.
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const float a = Lattice(xi, yi, seed), b = Lattice(xi + 1, yi, seed);
    const float c = Lattice(xi, yi + 1, seed), d = Lattice(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Fbm(float x, float y, int octaves, int seed) {
    float sum = 0, amplitude = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * ValueNoise(x, y, seed + i * 101);
        norm += amplitude;
        x *= 2.03f, y *= 2.03f, amplitude *= 0.5f;
    }
    // Dividing by the summed weights, 0.5 + 0.25 = 0.75 for two octaves, restores the full range;
    // octaves must be at least 1.
    return sum / norm;
}

float Smoothstep(float e0, float e1, float x) {
    // The edges must differ, since their distance is the divisor.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace skinrender
