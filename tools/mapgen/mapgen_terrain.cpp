// mapgen: the full generated map.
//
// A height field of wrapping value noise (the world wraps when drawn, so the
// edges meet without a seam), cut by a river, terraced into cliffs in places,
// then dressed with an overhang, a cave, buildings, a bridge, trees and a few
// floating structures. Every random choice comes from one seeded generator,
// so a seed always gives the same world.
#include "mapgen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SX = MAPGEN_SIZE_X;
constexpr int SY = MAPGEN_SIZE_Y;
// No later step clears cells at this depth or deeper: the cave tests for it, and the overhangs,
// buildings and bridge stay above it. The two bottom layers therefore remain whole under
// everything.
constexpr int WATER_TOP = 62; // depths 62 and 63 are the water floor
constexpr float PI = 3.14159265358979f;

// Clamping comes before packing because a channel above 255 or below 0 would spill into its
// neighbours; rgb(300, 0, 0) gives 0xFF0000.
uint32_t rgb(int r, int g, int b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return (uint32_t)(b | g << 8 | r << 16);
}

// A stateless mix of three values: the same inputs give the same result whatever was asked before.
// Noise and colours use it instead of Rng, so sampling them never shifts the random sequence. The
// unsigned products wrap by design.
uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

struct Rng {
    uint64_t state;
    uint32_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return (uint32_t)((z ^ (z >> 31)) >> 16);
    }
    // Needs hi >= lo, and a span below the full 32 bits, or the modulus becomes 0. range(12, 20)
    // takes next() % 9 and adds 12.
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); } // inclusive
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and 1.0 is never
    // returned.
    float unit() { return (next() & 0xFFFFFF) / 16777216.0f; }
};

// Per-cell colour variation, small enough to keep a material's look.
uint32_t vary(int r, int g, int b, int x, int y, int z, int amount) {
    uint32_t h = hash3((uint32_t)x, (uint32_t)y, (uint32_t)z * 977u + 13u);
    // With amount 6 this is h % 13 - 6, so -6 to 6, applied to all three channels as brightness.
    // The extra -1 to 1 in t moves red and blue in opposite directions for a slight warm or cool
    // shift.
    int d = (int)(h % (uint32_t)(2 * amount + 1)) - amount;
    int t = (int)((h >> 8) % 3) - 1;
    return rgb(r + d + t, g + d, b + d - t);
}

// Value noise on a lattice that repeats every 512 cells.
float lattice(uint32_t seed, int octave, int ix, int iy, int period) {
    // % keeps the sign of a negative operand, so the period is added and the remainder taken
    // again: with period 4, -1 becomes 3.
    ix = ((ix % period) + period) % period;
    iy = ((iy % period) + period) % period;
    return (hash3((uint32_t)ix, (uint32_t)iy, seed * 31u + (uint32_t)octave) & 0xFFFF) / 65535.0f;
}

// The slope is zero at 0 and 1, so neighbouring noise cells meet without a visible crease.
float smooth(float t) { return t * t * (3 - 2 * t); }

// Hashes the four lattice corners around the point and blends them, first along x, then along y.
// `cell` must divide 512 for the edges to match: cell 128 gives period 4, so corner 4 reads the
// same value as corner 0.
float value_noise(uint32_t seed, int octave, float x, float y, int cell) {
    int period = SX / cell;
    float fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    float tx = smooth(fx - ix), ty = smooth(fy - iy);
    float a = lattice(seed, octave, ix, iy, period), b = lattice(seed, octave, ix + 1, iy, period);
    float c = lattice(seed, octave, ix, iy + 1, period), d = lattice(seed, octave, ix + 1, iy + 1, period);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal sum of octaves from `cell` down, in [0, 1].
float fbm(uint32_t seed, float x, float y, int cell, int octaves) {
    float sum = 0, weight = 1, total = 0;
    // Each octave halves both cell and weight: 5 octaves from 128 use cells 128, 64, 32, 16 and 8
    // with a total weight of 1.9375, and dividing by that keeps the result within [0, 1]. Halving
    // also keeps the cell a divisor of 512, and the limit of 2 stops before a cell of 0.
    for (int o = 0; o < octaves && cell >= 2; o++) {
        sum += value_noise(seed, o, x, y, cell) * weight;
        total += weight;
        weight *= 0.5f;
        cell /= 2;
    }
    return sum / total;
}

int wrap(int v, int size) { return ((v % size) + size) % size; }

struct Generator {
    MapgenWorld& world;
    std::vector<MapgenLandmark>* landmarks;
    Rng rng;
    uint32_t seed;
    // Filled by build_height_field and read by fill_columns. Carving and building do not update
    // it, so the later steps ask top() for the real surface.
    std::vector<float> height;    // ground height per column (world height of the top cell)
    std::vector<uint8_t> reserved; // columns taken by a structure (no trees, no other buildings)
    std::vector<uint8_t> wet;      // columns of the river or lakes

    // The generator keeps a reference to the world and the caller's landmark pointer, so both must
    // outlive it. The vectors start at zero: nothing is reserved or wet yet.
    Generator(uint32_t s, MapgenWorld& w, std::vector<MapgenLandmark>* l)
        : world(w), landmarks(l), rng{(uint64_t)s * 0x2545F4914F6CDD1Dull + 1}, seed(s),
          height(SX * SY), reserved(SX * SY), wet(SX * SY) {}

    // No bounds check, unlike the mapgen_ cell functions; callers keep x and y inside the world
    // themselves.
    int index(int x, int y) const { return x + SX * y; }
    int top(int x, int y) const { return mapgen_top(world, x, y); }

    // Stores the name pointer itself, so names must outlive the list; the callers pass string
    // literals.
    void mark(const char* name, int x, int y, int z) {
        if (landmarks)
            landmarks->push_back({name, x, y, z});
    }

    // The river's centre line: y as a function of x, wrapping with the map.
    float river_y(float x) const {
        // The phase moves the curve along x, differently for each value of seed % 1000. The two
        // waves below complete one and three turns over 512 cells, so the ends join, and their
        // amplitudes 46 + 14 keep the line between y 240 and 360.
        float phase = (seed % 1000) / 1000.0f * 2 * PI;
        return 300 + 46 * std::sin(x * 2 * PI / SX + phase) + 14 * std::sin(x * 6 * PI / SX + 2 * phase);
    }

    void build_height_field() {
        for (int y = 0; y < SY; y++)
            for (int x = 0; x < SX; x++) {
                // Broad land shapes, stretched so that lows become lakes and highs hills.
                float base = fbm(seed, (float)x, (float)y, 128, 5);
                // Noise up to 0.28 becomes 0 and noise from 0.74 becomes 1; the power below then
                // keeps more of the land low, for heights of 1 to 31.
                float land = std::clamp((base - 0.28f) / 0.46f, 0.0f, 1.0f);
                float h = 1 + 30 * std::pow(land, 1.4f);
                // Rounded hills where the hill noise peaks.
                float hills = fbm(seed + 7, (float)x, (float)y, 64, 3);
                // Adds nothing up to 0.52 and the full 16 cells from 0.82.
                h += 16 * smooth(std::clamp((hills - 0.52f) / 0.3f, 0.0f, 1.0f));
                // Small bumps so that flat ground is not perfectly flat.
                h += 2.2f * (fbm(seed + 5, (float)x, (float)y, 16, 2) - 0.5f);
                // Terraces with sheer walls where the cliff noise is high.
                float cliff = value_noise(seed + 11, 0, (float)x, (float)y, 128);
                // Heights are pulled towards multiples of 6, keeping a tenth of the slope within a
                // step: 16 becomes 12.4. The blend grows from 0 at noise 0.55 to 1 at 0.65, so at
                // 0.60 the result is 14.2 and terraces fade into the natural slope.
                if (cliff > 0.55f && h > 4) {
                    float step = 6;
                    float terraced = std::floor(h / step) * step + std::fmod(h, step) * 0.1f;
                    float blend = std::min(1.0f, (cliff - 0.55f) * 10);
                    h = h + (terraced - h) * blend;
                }
                // Mesas: plateaus with sheer rock walls where their noise crosses a threshold.
                float mesa = value_noise(seed + 41, 0, (float)x, (float)y, 64) * 0.8f +
                             value_noise(seed + 43, 1, (float)x, (float)y, 16) * 0.2f;
                // From 0.66 to 0.70 the ground rises only 0 to 3 cells, then jumps to 10; that
                // jump is the sheer wall.
                if (mesa > 0.66f && h > 3)
                    h += mesa > 0.70f ? 10 : 10 * (mesa - 0.66f) / 0.04f * 0.3f;
                // The river: a valley down to the water floor.
                float dist = std::fabs(y - river_y((float)x));
                // Comes after hills, terraces and mesas so that the river cuts through all of
                // them. Within 7 cells of the centre line the height is at most 0.5, which
                // fill_columns turns into water; from 7 to 22 the banks ease back to the full
                // height. The min keeps ground that was already lower.
                if (dist < 22) {
                    float valley = dist < 7 ? 0 : (dist - 7) / 15;
                    h = std::min(h, 0.5f + (h - 0.5f) * smooth(valley));
                }
                // 42 puts the highest ground at depth 21, leaving air above for buildings, trees
                // and floating structures.
                height[index(x, y)] = std::clamp(h, 0.0f, 42.0f);
            }
    }

    uint32_t grass(int x, int y, int z) {
        float tint = value_noise(seed + 3, 0, (float)x, (float)y, 32);
        float dry = std::clamp((50 - z) / 30.0f, 0.0f, 1.0f); // higher ground is drier, more olive
        float patch = value_noise(seed + 29, 0, (float)x, (float)y, 8);
        int r = 60 + (int)(34 * tint + 24 * dry), g = 114 + (int)(26 * tint + 4 * dry), b = 36 + (int)(8 * dry);
        if (patch > 0.82f) // clover-dark patches
            r -= 14, g -= 10;
        return vary(r, g, b, x, y, z, 6);
    }
    uint32_t stone(int x, int y, int z) {
        // Hashes only depth and seed, so a band has the same shade at one depth across the whole
        // map and runs level along a cliff.
        int band = (int)(hash3(0, 0, (uint32_t)z + seed) % 14); // strata bands on cliff faces
        return vary(118 + band, 114 + band, 108 + band, x, y, z, 5);
    }

    void fill_columns() {
        for (int y = 0; y < SY; y++)
            for (int x = 0; x < SX; x++) {
                float h = height[index(x, y)];
                // Converts height to depth: 20 becomes 43. Heights below 1.5 round to 0 or 1,
                // giving depth 63 or 62, and count as water.
                int t = 63 - (int)std::lround(h);
                if (t >= WATER_TOP) { // water
                    wet[index(x, y)] = 1;
                    // Starts at WATER_TOP rather than t, so the surface lies at depth 62 even
                    // where the ground came out at 63.
                    for (int z = WATER_TOP; z < MAPGEN_DEPTH; z++)
                        mapgen_set(world, x, y, z, vary(40, 90, 160, x, y, z, 4));
                    continue;
                }
                // The largest drop to one of the four neighbours; higher neighbours do not count,
                // so the foot of a cliff keeps its grass while the edge above shows stone.
                // Neighbours wrap, so the map's edges are coloured as if joined.
                int steep = 0;
                for (int d = 0; d < 4; d++) {
                    int nx = wrap(x + (d == 0) - (d == 1), SX), ny = wrap(y + (d == 2) - (d == 3), SY);
                    steep = std::max(steep, (int)std::lround(h - height[index(nx, ny)]));
                }
                // Water columns have already left the loop, so t is at most 61 here and the sand
                // case matches only ground one cell above the water.
                for (int z = t; z < MAPGEN_DEPTH; z++) {
                    int below = z - t;
                    uint32_t color;
                    if (z == 63)
                        color = vary(60, 56, 52, x, y, z, 3);
                    else if (below == 0)
                        color = t >= 61 ? vary(196, 180, 120, x, y, z, 6)   // sand by the water
                                : steep >= 3 ? stone(x, y, z)
                                : steep == 2 ? vary(120, 98, 66, x, y, z, 6)        // worn slope
                                             : grass(x, y, z);
                    else if (below <= 2 && steep < 3)
                        color = vary(112, 80, 50, x, y, z, 6);
                    else
                        color = stone(x, y, z);
                    mapgen_set(world, x, y, z, color);
                }
            }
    }

    // Undercuts beneath cliff edges: a lip of three cells over a recess.
    void carve_overhangs() {
        for (int y = 2; y < SY - 2; y++)
            for (int x = 2; x < SX - 2; x++) {
                int t = top(x, y);
                if (t >= WATER_TOP || value_noise(seed + 19, 0, (float)x, (float)y, 16) < 0.55f)
                    continue;
                // The deepest surface within two cells along either axis, which tells how far the
                // ground falls away beside this column.
                int lowest = t;
                for (int d = 1; d <= 2; d++) {
                    lowest = std::max({lowest, top(x + d, y), top(x - d, y), top(x, y + d), top(x, y - d)});
                }
                // A drop of 7 is the least that leaves a three-cell recess. For t = 40 and lowest
                // = 50, depths 43 to 48 are cleared and 49 stays as the recess floor. The top
                // three cells are never touched, so top() is unchanged and the order in which
                // columns are visited does not matter.
                if (lowest >= WATER_TOP || lowest - t < 7)
                    continue;
                for (int z = t + 3; z <= lowest - 2; z++)
                    mapgen_clear(world, x, y, z);
            }
    }

    void carve_sphere(float cx, float cy, float cz, float r) {
        for (int z = (int)(cz - r); z <= (int)(cz + r) + 1; z++)
            for (int y = (int)(cy - r); y <= (int)(cy + r) + 1; y++)
                for (int x = (int)(cx - r); x <= (int)(cx + r) + 1; x++) {
                    // Stretching dz flattens the sphere: radius 2.3 reaches only about 1.77 cells
                    // up and down.
                    float dx = x - cx, dy = y - cy, dz = (z - cz) * 1.3f;
                    if (dx * dx + dy * dy + dz * dz <= r * r && z < WATER_TOP && z >= 0)
                        mapgen_clear(world, x, y, z);
                }
    }

    // A tunnel from the foot of the highest hill into its heart, ending in a chamber.
    void carve_cave() {
        // Looks for the highest ground on a 4-cell grid, away from the river. The margin of 40
        // matches the walk of at most 40 steps below, so the walk does not leave the world, where
        // top() would give 64.
        int best_x = 256, best_y = 128, best_t = 64;
        for (int y = 40; y < SY - 40; y += 4)
            for (int x = 40; x < SX - 40; x += 4) {
                if (std::fabs(y - river_y((float)x)) < 60)
                    continue;
                int t = top(x, y);
                if (t < best_t) {
                    best_t = t;
                    best_x = x;
                    best_y = y;
                }
            }
        float angle = rng.unit() * 2 * PI;
        float dx = std::cos(angle), dy = std::sin(angle);
        // Walk outwards to the foot of the hill, then tunnel back in.
        float fx = (float)best_x, fy = (float)best_y;
        // Stops at low ground, once the surface is 14 cells below the summit, or after 40 steps.
        for (int i = 0; i < 40 && top((int)fx, (int)fy) < 58 - 0 && top((int)fx, (int)fy) - best_t < 14; i++) {
            fx += dx;
            fy += dy;
        }
        // This is the depth of the tunnel's centre, not of its floor. With the surface at 54 the
        // centre is 51.5, the spheres clear down to depth 53, and cell 54 remains to walk on.
        float floor_z = (float)std::min(top((int)fx, (int)fy), 60) - 2.5f;
        // Starts 4 cells beyond the foot so that the first spheres open the hillside; the 6 extra
        // steps below make up for that and carry the tunnel slightly past the summit.
        float x = fx + dx * 4, y = fy + dy * 4, z = floor_z;
        float heading = angle + PI;
        int steps = (int)std::hypot(fx - best_x, fy - best_y) + 6;
        for (int i = 0; i < steps; i++) {
            carve_sphere(x, y, z, 2.3f);
            heading += (rng.unit() - 0.5f) * 0.25f;
            x += std::cos(heading);
            y += std::sin(heading);
            // Smaller z is higher, so the tunnel climbs 0.12 per step but never gets closer than 7
            // cells to the summit's depth. Even there the chamber below clears no higher than
            // best_t + 3.
            z = std::max(z - 0.12f, (float)best_t + 7);
        }
        carve_sphere(x, y, z - 1, 4.5f);
        int cx = (int)x, cy = (int)y;
        // Searches down from inside the chamber for the first solid cell, since a landmark must be
        // solid; the water floor ends the search at the latest.
        int floor = (int)(z + 2);
        while (floor < 63 && !mapgen_is_solid(world, cx, cy, floor))
            floor++;
        mark("cave", cx, cy, floor);
    }

    bool flat_enough(int x0, int y0, int w, int l, int* ground) {
        int lo = 64, hi = 0;
        for (int y = y0 - 2; y < y0 + l + 2; y++)
            for (int x = x0 - 2; x < x0 + w + 2; x++) {
                // The bounds are tested first because index() would otherwise read outside the
                // vectors.
                if (x < 1 || y < 1 || x >= SX - 1 || y >= SY - 1 || reserved[index(x, y)] || wet[index(x, y)])
                    return false;
                int t = top(x, y);
                // Depths grow downwards, so lo is the highest ground and hi the lowest. The floor
                // goes at the lowest point, which means level() mostly digs away rather than
                // builds up. `ground` is not written when a column is refused.
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        *ground = hi;
        return hi - lo <= 4 && hi < 58;
    }

    void reserve(int x0, int y0, int w, int l, int margin) {
        for (int y = y0 - margin; y < y0 + l + margin; y++)
            for (int x = x0 - margin; x < x0 + w + margin; x++)
                if (x >= 0 && y >= 0 && x < SX && y < SY)
                    reserved[index(x, y)] = 1;
    }

    // Levels the footprint to `ground` (depth of the floor cell) with a
    // one-cell apron around it.
    void level(int x0, int y0, int w, int l, int ground) {
        for (int y = y0 - 1; y <= y0 + l; y++)
            for (int x = x0 - 1; x <= x0 + w; x++) {
                // Everything above the floor goes, then gaps below it, such as an overhang's
                // recess or the cave, are filled so that the building does not stand over a hole.
                // Cells already solid keep their colour.
                for (int z = 0; z < ground; z++)
                    mapgen_clear(world, x, y, z);
                for (int z = ground; z < MAPGEN_DEPTH; z++)
                    if (!mapgen_is_solid(world, x, y, z))
                        mapgen_set(world, x, y, z, z == ground ? grass(x, y, z) : stone(x, y, z));
            }
    }

    // A building of `floors` storeys, 6 cells each (a slab and 5 of room),
    // with windows, a door, inner walls with doorways, a stair and a roof rim.
    void building(int x0, int y0, int w, int l, int floors, int ground, uint32_t style) {
        level(x0, y0, w, l, ground);
        // Dividing by 7 and 13 before the remainder makes the three channels vary separately from
        // one style value.
        int wall_r = 150 + (int)(style % 60), wall_g = 70 + (int)(style / 7 % 50), wall_b = 50 + (int)(style / 13 % 40);
        bool concrete = style % 3 == 0;
        if (concrete) {
            wall_r = 168;
            wall_g = 164;
            wall_b = 156;
        }
        int x1 = x0 + w - 1, y1 = y0 + l - 1;
        // Upwards means smaller depth: with ground 50 and two floors, the slabs lie at 50, 44 and
        // 38, and the rim at 37.
        int roof = ground - 6 * floors;
        int split_x = x0 + w / 2, split_y = y0 + l / 2;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                bool edge = x == x0 || x == x1 || y == y0 || y == y1;
                for (int z = roof; z <= ground; z++) {
                    int level_z = ground - z; // 0 at the floor slab
                    bool slab = level_z % 6 == 0;
                    int in_room = level_z % 6; // 1..5 inside a storey
                    int storey = level_z / 6;
                    // 0 stands for air until the cell is written below; none of the materials used
                    // here comes out as colour 0.
                    uint32_t color = 0;
                    if (slab) {
                        color = vary(128, 124, 120, x, y, z, 4);
                        // Stair well through the slab above the ground floor.
                        if (z != ground && z != roof && x >= x1 - 2 && x <= x1 - 1 && y >= y0 + 1 && y <= y0 + 6)
                            color = 0;
                    } else if (edge) {
                        // Openings repeat every 4 cells along a wall. The corners are excluded
                        // because the offset along the other wall could be 2 there and cut through
                        // the corner post.
                        bool window = in_room >= 2 && in_room <= 3 && ((x - x0) % 4 == 2 || (y - y0) % 4 == 2) &&
                                      !(x == x0 && y == y0) && !(x == x1 && y == y1) && !(x == x0 && y == y1) &&
                                      !(x == x1 && y == y0);
                        bool door = storey == 0 && in_room <= 2 && y == y0 && (x == split_x + 2 || x == split_x + 3);
                        if (!window && !door)
                            color = vary(wall_r, wall_g, wall_b, x, y, z, 7);
                        else if (window && (in_room == 2 || in_room == 3) && !door)
                            color = 0;
                    } else {
                        // Inner walls: across x on every storey, across y above the ground floor.
                        bool wall_x = x == split_x && !(std::abs(y - split_y) <= 0 && in_room <= 3) &&
                                      !(y == split_y + 1 && in_room <= 3);
                        // Stops short of x1 - 2 to keep the stair columns free on the upper
                        // storeys.
                        bool wall_y = storey > 0 && y == split_y && !(x == split_x - 2 && in_room <= 3) &&
                                      !(x == split_x + 2 && in_room <= 3) && x < x1 - 2;
                        if (wall_x || wall_y)
                            color = vary(200, 196, 184, x, y, z, 3);
                    }
                    if (color)
                        mapgen_set(world, x, y, z, color);
                    else
                        mapgen_clear(world, x, y, z);
                }
            }
        // Stairs up the well: one step per cell along y.
        for (int s = 0; s < floors - 1; s++) {
            // Each flight climbs towards y0: step i stands at y0 + 6 - i and is i + 1 cells high.
            // From floor depth 50 the step tops run from 49 to 44, the last one level with the
            // next slab. The stairs must follow the main loop, which would clear them.
            int floor_z = ground - 6 * s;
            for (int i = 0; i < 6; i++)
                for (int x = x1 - 2; x <= x1 - 1; x++)
                    for (int z = floor_z - 1 - i; z < floor_z; z++)
                        mapgen_set(world, x, y0 + 6 - i, z, vary(140, 100, 60, x, y0 + 6 - i, z, 5));
        }
        // Roof rim.
        for (int x = x0; x <= x1; x++) {
            mapgen_set(world, x, y0, roof - 1, vary(wall_r - 20, wall_g - 15, wall_b - 10, x, y0, roof - 1, 4));
            mapgen_set(world, x, y1, roof - 1, vary(wall_r - 20, wall_g - 15, wall_b - 10, x, y1, roof - 1, 4));
        }
        for (int y = y0; y <= y1; y++) {
            mapgen_set(world, x0, y, roof - 1, vary(wall_r - 20, wall_g - 15, wall_b - 10, x0, y, roof - 1, 4));
            mapgen_set(world, x1, y, roof - 1, vary(wall_r - 20, wall_g - 15, wall_b - 10, x1, y, roof - 1, 4));
        }
        // flat_enough() looks 2 cells beyond a new footprint and this reserves 3 around the old
        // one, so at least 5 cells stay between two buildings.
        reserve(x0, y0, w, l, 3);
        mark("building", x0 + 2, y0 + 2, ground);
    }

    void place_buildings() {
        int placed = 0;
        for (int attempt = 0; attempt < 400 && placed < 8; attempt++) {
            // The declarators are evaluated left to right, so the order of the random draws is
            // fixed; drawing them as arguments of one call would leave the order to the compiler.
            int w = rng.range(12, 20), l = rng.range(10, 16);
            int x0 = rng.range(16, SX - 16 - w), y0 = rng.range(16, SY - 16 - l);
            int ground;
            if (!flat_enough(x0, y0, w, l, &ground))
                continue;
            int floors = rng.range(2, 3);
            // Keeps the roof rim at depth 4 or deeper: ground 22 with three floors would put it at
            // 3 and is refused.
            if (ground - 6 * floors - 1 < 4)
                continue;
            building(x0, y0, w, l, floors, ground, rng.next());
            placed++;
        }
    }

    // A timber bridge across the river where the banks are high enough.
    void place_bridge() {
        // Where both banks stand at about the same, moderate height.
        int bx = 128, best = 1 << 30;
        for (int x = 40; x < SX - 40; x++) {
            int ry = (int)river_y((float)x);
            int a = top(x, ry - 26), b = top(x, ry + 26);
            // Lower is better: 4 points per cell of difference between the banks, 1 per cell the
            // higher bank is away from depth 52, and a penalty where the river runs at a slant.
            // Banks at 50 and 52 on a straight stretch score 8 + 2 = 10.
            int score = std::abs(a - b) * 4 + std::abs(std::min(a, b) - 52) +
                        (int)(std::fabs(river_y(x + 1.0f) - river_y((float)x)) * 20);
            if (a < WATER_TOP && b < WATER_TOP && score < best) {
                best = score;
                bx = x;
            }
        }
        int ry = (int)river_y((float)bx);
        int ya = ry - 26, yb = ry + 26;
        // The smaller depth is the higher bank; the clamp then keeps at least five cells of air
        // between deck and water.
        int deck = std::min(top(bx, ya), top(bx, yb));
        deck = std::clamp(deck, 40, 56);
        for (int y = ya - 3; y <= yb + 3; y++) {
            for (int x = bx - 2; x <= bx + 2; x++) {
                for (int z = 0; z < deck; z++) // a clear way onto the deck
                    if (y < ya || y > yb)
                        mapgen_clear(world, x, y, z);
                mapgen_set(world, x, y, deck, vary(150, 108, 64, x, y, deck, 8));
                if (y >= ya && y <= yb)
                    reserved[index(x, y)] = 1;
            }
            // Ramps where the bank is lower than the deck.
            for (int x = bx - 2; x <= bx + 2; x++)
                for (int z = deck + 1; z < MAPGEN_DEPTH && !mapgen_is_solid(world, x, y, z); z++)
                    if (y < ya || y > yb)
                        mapgen_set(world, x, y, z, stone(x, y, z));
            // Side rails run only along the span, so the three-cell approaches stay open from the
            // sides.
            if (y >= ya && y <= yb) {
                mapgen_set(world, bx - 2, y, deck - 1, vary(120, 84, 48, bx - 2, y, deck - 1, 5));
                mapgen_set(world, bx + 2, y, deck - 1, vary(120, 84, 48, bx + 2, y, deck - 1, 5));
            }
        }
        // Piers down to the water floor.
        for (int py = ya + 12; py <= yb - 12; py += 14)
            for (int x = bx - 2; x <= bx + 2; x += 4)
                for (int z = deck + 1; z < WATER_TOP; z++)
                    mapgen_set(world, x, py, z, stone(x, py, z));
        // The piers stand under the two outer edges of the deck, so this middle column has no pier
        // below it.
        mark("bridge", bx, ry, deck);
    }

    void tree(int x, int y) {
        int t = top(x, y);
        int trunk = rng.range(4, 7);
        float radius = 2.0f + rng.unit() * 1.3f;
        int crown = t - trunk;
        // The trunk has not been placed yet, so a tree whose crown would come above depth 2 leaves
        // no trace.
        if (crown - (int)radius - 1 < 2)
            return;
        for (int z = crown; z < t; z++)
            mapgen_set(world, x, y, z, vary(92, 64, 38, x, y, z, 5));
        int r = (int)radius + 1;
        int leaf_r = 40 + rng.range(0, 30), leaf_g = 100 + rng.range(0, 40);
        for (int dz = -r; dz <= r; dz++)
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    float d2 = dx * dx + dy * dy + dz * dz * 1.5f;
                    // Skips the trunk's column from the crown's centre downwards.
                    if (d2 > radius * radius || (dx == 0 && dy == 0 && dz >= 0))
                        continue;
                    // Drops about one in seven cells from the outer layer, chosen by position, so
                    // the crown's inside stays full.
                    if (hash3((uint32_t)(x + dx), (uint32_t)(y + dy), (uint32_t)(crown + dz)) % 7 == 0 &&
                        d2 > (radius - 1) * (radius - 1))
                        continue; // a ragged outline
                    int cx = x + dx, cy = y + dy, cz = crown + dz;
                    // Leaves only fill air, so a crown beside a slope or another tree does not
                    // replace its cells.
                    if (!mapgen_is_solid(world, cx, cy, cz))
                        mapgen_set(world, cx, cy, cz, vary(leaf_r, leaf_g, 30, cx, cy, cz, 10));
                }
    }

    void place_trees() {
        for (int gy = 0; gy < SY; gy += 12)
            for (int gx = 0; gx < SX; gx += 12) {
                int x = gx + rng.range(0, 11), y = gy + rng.range(0, 11);
                float forest = value_noise(seed + 23, 0, (float)x, (float)y, 64);
                // Forest noise of 0.5 gives a 35 % chance, and from about 0.85 a tree is certain
                // to be tried.
                bool go = rng.unit() < forest * forest * 1.4f;
                // The 5-cell border keeps the 4-cell search below inside the vectors, as index()
                // does not check.
                if (!go || x < 5 || y < 5 || x >= SX - 5 || y >= SY - 5)
                    continue;
                bool clear = true;
                for (int dy = -4; dy <= 4 && clear; dy++)
                    for (int dx = -4; dx <= 4 && clear; dx++)
                        if (reserved[index(x + dx, y + dy)] || wet[index(x + dx, y + dy)])
                            clear = false;
                int t = top(x, y);
                if (!clear || t >= 59 || std::abs(top(x + 1, y) - t) > 1 || std::abs(top(x, y + 1) - t) > 1)
                    continue;
                tree(x, y);
                // Together with the 4-cell search, these 2 cells keep trunks at least 7 cells
                // apart along x or y.
                reserve(x, y, 1, 1, 2);
            }
    }

    // Structures that touch nothing: for the floating-block search to find.
    void place_floating() {
        // A floating island over the river.
        int ix = 380, iy = (int)river_y(380.0f);
        int iz = 22;
        for (int dy = -7; dy <= 7; dy++)
            for (int dx = -7; dx <= 7; dx++) {
                float r2 = (dx * dx + dy * dy) / 49.0f;
                if (r2 > 1)
                    continue;
                // The underside is a bowl: 7 cells thick in the centre and 1 at the rim.
                int depth = (int)((1 - r2) * 6) + 1;
                for (int k = 0; k < depth; k++) {
                    int z = iz + k;
                    uint32_t c = k == 0 ? grass(ix + dx, iy + dy, z) : k < 2 ? vary(112, 80, 50, ix + dx, iy + dy, z, 6) : stone(ix + dx, iy + dy, z);
                    mapgen_set(world, ix + dx, iy + dy, z, c);
                }
            }
        mark("floating", ix, iy, iz);
        // A hanging pillar under a floating slab, its foot two cells above the ground.
        int px = 420, py = 120;
        int ground = top(px, py);
        // With ground 50 the slab hangs at 36 and the pillar fills 37 to 47, leaving 48 and 49 as
        // air. The limit of 8 keeps the slab below the top layers when the ground is high.
        int slab = std::max(8, ground - 14);
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -3; dx <= 3; dx++)
                mapgen_set(world, px + dx, py + dy, slab, vary(150, 150, 160, px + dx, py + dy, slab, 4));
        for (int z = slab + 1; z <= ground - 3; z++)
            mapgen_set(world, px, py, z, vary(150, 150, 160, px, py, z, 4));
        mark("floating", px, py, slab);
        // A lone cube high above the middle of the map.
        int cx = 256, cy = 200, cz = 6;
        for (int z = cz; z < cz + 3; z++)
            for (int y = cy; y < cy + 3; y++)
                for (int x = cx; x < cx + 3; x++)
                    mapgen_set(world, x, y, z, vary(200, 60, 60, x, y, z, 6));
        mark("floating", cx, cy, cz);
    }

    // Each team's spawn: the most open, level dry ground on its side of the map.
    void place_spawns() {
        const char* names[2] = {"spawn_blue", "spawn_green"};
        const int centres[2] = {96, 416};
        for (int team = 0; team < 2; team++) {
            int best_x = centres[team], best_y = 256, best = 1 << 30;
            for (int y = 96; y <= 416; y += 4)
                for (int x = centres[team] - 48; x <= centres[team] + 48; x += 4) {
                    // The starting score is the distance from the middle row, up to 20 points, so
                    // it mainly decides between places that are about equally level.
                    int t = top(x, y), score = std::abs(y - 256) / 8;
                    for (int dy = -8; dy <= 8; dy += 2)
                        for (int dx = -8; dx <= 8; dx += 2) {
                            int n = top(x + dx, y + dy);
                            // Each of the 81 samples adds 3 per cell of height difference, 2 if
                            // reserved and 6 if wet: one that is wet and 2 cells lower adds 12.
                            score += std::abs(n - t) * 3 + (reserved[index(x + dx, y + dy)] ? 2 : 0) +
                                     (wet[index(x + dx, y + dy)] ? 6 : 0);
                        }
                    if (t < WATER_TOP && !reserved[index(x, y)] && mapgen_is_solid(world, x, y, t) && score < best) {
                        best = score;
                        best_x = x;
                        best_y = y;
                    }
                }
            mark(names[team], best_x, best_y, top(best_x, best_y));
        }
    }
};

} // namespace

// The order matters: columns need the height field, carving needs filled columns, and the bridge,
// buildings and trees each reserve ground that the following ones avoid. Spawns come last because
// they read the finished surface and all reservations. The cave, buildings and trees share one
// Rng, so swapping them or adding a draw changes everything random after it.
void mapgen_generate(uint32_t seed, MapgenWorld* world, std::vector<MapgenLandmark>* landmarks) {
    mapgen_reset(*world);
    if (landmarks)
        landmarks->clear();
    Generator gen(seed, *world, landmarks);
    gen.build_height_field();
    gen.fill_columns();
    gen.carve_overhangs();
    gen.carve_cave();
    gen.place_bridge();
    gen.place_buildings();
    gen.place_trees();
    gen.place_floating();
    gen.place_spawns();
}
