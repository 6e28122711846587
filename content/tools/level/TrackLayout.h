#pragma once
// The circuit's centre line: straights and arcs chained head to tail, with two straights' lengths solved so
// that the loop closes at the length asked for, and a height profile of gentle rises and falls over it.
#include <vector>

namespace content::level {

struct TrackPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f; // centre of the road (units)
    float dx = 1.0f, dz = 0.0f;         // unit heading in the horizontal plane
    float s = 0.0f;                     // arc length from the start of the main straight (units)
    // Unit direction from the centre to the left edge, (0, 1, 0) x heading: the road's normal points up when the
    // left chain runs on this side.
    float sideX() const { return dz; }
    float sideZ() const { return -dx; }
};

struct TrackPiece {
    const char* name;
    float length; // (units); an arc's length follows from its radius and turn
    float radius; // (units); 0 for a straight
    float turn;   // (radians), positive towards increasing heading angle; 0 for a straight
};

struct TrackLayout {
    std::vector<TrackPiece> pieces;
    float length = 0.0f; // (units)
    float halfWidth = 20.0f;
    // Dense samples of the closed centre line, about one unit apart, the last just before the first.
    std::vector<TrackPoint> samples;

    TrackPoint at(float s) const; // interpolated, s taken modulo the length
    float heightAt(float s) const;
};

// The circuit: a main straight along +x from the origin, a hairpin of radius 150, a back straight, an S, a
// corner and a fast sweeper back onto the main straight. baseHeight is the road's lowest point (units).
TrackLayout buildTrackLayout(float targetLength, float baseHeight);

// Where the car starts, and checkpoints: arc lengths along the lap (units).
constexpr float carStartS = 70.0f;

} // namespace content::level
