/*
 * Holds the constant weapon table and looks entries up by number; the result points to static
 * data, so callers neither free it nor need to test it for null.
 */
#include "weapon.h"

namespace {

// The rows stand in the order of the WEAPON_* numbers, because weapon_info uses the number
// directly as the index.
constexpr WeaponInfo WEAPONS[WEAPON_COUNT] = {
    {10, 50, 0.5f, 1, 0.006f, 50, 0.05f, 0.0001f, 0.3f, "Rifle",
     "wav/semishoot.wav", "wav/semireload.wav", "kv6/semi.kv6", "kv6/semitracer.kv6",
     "kv6/semicasing.kv6"},
    {30, 120, 0.1f, 1, 0.012f, 34, 0.0125f, 0.00005f, 0.125f, "SMG",
     "wav/smgshoot.wav", "wav/smgreload.wav", "kv6/smg.kv6", "kv6/smgtracer.kv6",
     "kv6/smgcasing.kv6"},
    {6, 48, 1.0f, 8, 0.024f, 20, 0.1f, 0.0002f, 0.75f, "Shotgun",
     "wav/shotgunshoot.wav", "wav/shotgunreload.wav", "kv6/shotgun.kv6",
     "kv6/shotguntracer.kv6", "kv6/shotguncasing.kv6"},
};

constexpr WeaponInfo NO_WEAPON = {0, 0, 0.0f, 0, 0.0f, 0, 0.0f, 0.0f, 0.0f, "",
                                  nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

const WeaponInfo* weapon_info(int weapon) {
    if (weapon < 0 || weapon >= WEAPON_COUNT)
        return &NO_WEAPON;
    return &WEAPONS[weapon];
}
