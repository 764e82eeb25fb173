// weapon: the three guns and what the tools do.
#pragma once

#include <cstdint>

enum { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2, WEAPON_COUNT = 3 };

struct WeaponInfo {
    int magazine_size;
    int reserve;            // rounds in reserve at spawn
    float delay;            // seconds between shots
    int pellets;
    float spread;
    int block_damage;
    float recoil_up;        // radians
    float recoil_side;      // sideways factor
    float recoil_animation; // amplitude of the drawn kick
    const char* name;       // as the kill feed writes it
    const char* shot_sound;
    const char* reload_sound;
    const char* model;
    const char* tracer_model;
    const char* casing_model;
};

// The table entry of a weapon number; any number above 2 is no weapon: all
// zeros, empty name and no files.
const WeaponInfo* weapon_info(int weapon);
