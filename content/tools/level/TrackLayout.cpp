#include "content/tools/level/TrackLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace content::level {
namespace {

constexpr double trackPi = 3.14159265358979323846;

struct TrackCursor {
    double x = 0.0, z = 0.0, heading = 0.0; // heading angle: direction (cos, sin) in (x, z)
};

// Moves the cursor along a piece of the given length; a curved piece turns by length / radius.
void advanceTrackCursor(TrackCursor& cursor, double length, double radius, double turnSign) {
    if (radius == 0.0) {
        cursor.x += length * std::cos(cursor.heading);
        cursor.z += length * std::sin(cursor.heading);
        return;
    }
    const double h0 = cursor.heading, h1 = h0 + turnSign * length / radius;
    cursor.x += turnSign * radius * (std::sin(h1) - std::sin(h0));
    cursor.z += turnSign * radius * (std::cos(h0) - std::cos(h1));
    cursor.heading = h1;
}

double trackArcLength(const TrackPiece& piece) {
    return piece.radius == 0.0f ? piece.length : std::fabs(piece.turn) * piece.radius;
}

} // namespace

TrackPoint TrackLayout::at(float s) const {
    const double wrapped = std::fmod(std::fmod(static_cast<double>(s), length) + length, length);
    // The last sample before s, and the next one round the loop.
    const auto after = std::upper_bound(samples.begin(), samples.end(), wrapped,
                                        [](double value, const TrackPoint& p) { return value < p.s; });
    const std::size_t i = static_cast<std::size_t>(after - samples.begin()) - 1;
    const std::size_t j = (i + 1) % samples.size();
    const TrackPoint& a = samples[i];
    const TrackPoint& b = samples[j];
    const double span = (j == 0 ? length : b.s) - a.s;
    const float t = span > 0.0 ? static_cast<float>((wrapped - a.s) / span) : 0.0f;
    TrackPoint p;
    p.x = a.x + t * (b.x - a.x);
    p.y = a.y + t * (b.y - a.y);
    p.z = a.z + t * (b.z - a.z);
    const float dx = a.dx + t * (b.dx - a.dx), dz = a.dz + t * (b.dz - a.dz);
    const float norm = std::sqrt(dx * dx + dz * dz);
    p.dx = dx / norm;
    p.dz = dz / norm;
    p.s = static_cast<float>(wrapped);
    return p;
}

float TrackLayout::heightAt(float s) const {
    return at(s).y;
}

TrackLayout buildTrackLayout(float targetLength, float baseHeight) {
    TrackLayout layout;
    // Lengths of 0 are solved below: the main straight, the back straight and the link down to the sweeper.
    layout.pieces = {
        {"main straight", 0.0f, 0.0f, 0.0f},
        {"hairpin", 0.0f, 150.0f, static_cast<float>(trackPi)},
        {"back straight", 0.0f, 0.0f, 0.0f},
        {"S, first bend", 0.0f, 280.0f, static_cast<float>(-trackPi / 3.0)},
        {"S, second bend", 0.0f, 280.0f, static_cast<float>(trackPi / 3.0)},
        {"short straight", 60.0f, 0.0f, 0.0f},
        {"corner", 0.0f, 200.0f, static_cast<float>(trackPi / 2.0)},
        {"link", 0.0f, 0.0f, 0.0f},
        {"sweeper", 0.0f, 350.0f, static_cast<float>(trackPi / 2.0)},
    };
    const auto walk = [&](TrackCursor& cursor) {
        double total = 0.0;
        for (const TrackPiece& piece : layout.pieces) {
            const double length = trackArcLength(piece);
            advanceTrackCursor(cursor, length, piece.radius, piece.turn < 0.0f ? -1.0 : 1.0);
            total += length;
        }
        return total;
    };
    // With the three lengths at 0 the loop ends at (ex, ez). The main straight runs along +x, the back straight
    // along -x and the link along -z, so closing takes a - b = -ex and link = ez; the length asked for gives a + b.
    TrackCursor open;
    const double fixed = walk(open);
    const double link = open.z;
    const double sum = targetLength - fixed - link;
    layout.pieces[0].length = static_cast<float>((sum - open.x) / 2.0);
    layout.pieces[2].length = static_cast<float>((sum + open.x) / 2.0);
    layout.pieces[7].length = static_cast<float>(link);

    TrackCursor closed;
    layout.length = static_cast<float>(walk(closed));

    // Samples about one unit apart, piece by piece.
    double s = 0.0;
    TrackCursor cursor;
    for (const TrackPiece& piece : layout.pieces) {
        const double length = trackArcLength(piece);
        const int steps = static_cast<int>(std::ceil(length));
        const double step = steps > 0 ? length / steps : 0.0;
        for (int k = 0; k < steps; ++k) {
            TrackPoint p;
            p.x = static_cast<float>(cursor.x);
            p.z = static_cast<float>(cursor.z);
            p.dx = static_cast<float>(std::cos(cursor.heading));
            p.dz = static_cast<float>(std::sin(cursor.heading));
            p.s = static_cast<float>(s);
            layout.samples.push_back(p);
            advanceTrackCursor(cursor, step, piece.radius, piece.turn < 0.0f ? -1.0 : 1.0);
            s += step;
        }
    }
    // Where a straight meets an arc the curvature jumps, and the spline through the edge points overshoots there,
    // tighter than the arc itself. Two passes of a moving average over 50 units ease every junction into a ramp
    // of curvature; the loop stays closed and an arc's radius shrinks by well under one percent.
    const std::size_t count = layout.samples.size();
    constexpr int reach = 25;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<TrackPoint> smoothed = layout.samples;
        for (std::size_t i = 0; i < count; ++i) {
            double x = 0.0, z = 0.0;
            for (int d = -reach; d <= reach; ++d) {
                const TrackPoint& q =
                    layout.samples[(i + count + static_cast<std::size_t>(d + static_cast<int>(count))) % count];
                x += q.x;
                z += q.z;
            }
            smoothed[i].x = static_cast<float>(x / (2 * reach + 1));
            smoothed[i].z = static_cast<float>(z / (2 * reach + 1));
        }
        layout.samples = smoothed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const TrackPoint& before = layout.samples[(i + count - 1) % count];
        const TrackPoint& after = layout.samples[(i + 1) % count];
        const float dx = after.x - before.x, dz = after.z - before.z;
        const float norm = std::sqrt(dx * dx + dz * dz);
        layout.samples[i].dx = dx / norm;
        layout.samples[i].dz = dz / norm;
    }
    // Heights: two long waves that start level at the grid (the car rests on flat road) and one crest on the back
    // straight. The crest bends the road by at most height / 2 * (pi / halfLength)^2 = 2.0e-3 per unit, a third of
    // what the car is tuned to take at speed.
    const double L = layout.length;
    const double backStart = layout.pieces[0].length + trackArcLength(layout.pieces[1]);
    const double crestS = backStart + layout.pieces[2].length / 2.0;
    constexpr double crestHeight = 5.0, crestHalfLength = 110.0;
    for (TrackPoint& p : layout.samples) {
        const double u = (p.s - carStartS) / L;
        double h = 14.0 * (1.0 - std::cos(2.0 * trackPi * u)) + 5.0 * (1.0 - std::cos(4.0 * trackPi * u));
        const double c = (p.s - crestS) / crestHalfLength;
        if (std::fabs(c) < 1.0)
            h += crestHeight * 0.5 * (1.0 + std::cos(trackPi * c));
        p.y = baseHeight + static_cast<float>(h);
    }
    return layout;
}

} // namespace content::level
