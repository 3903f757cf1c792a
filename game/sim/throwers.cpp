#include "game/sim/throwers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/sim/city_grid.h"
#include "game/sim/game_clock.h"

const char defaultNames[10][10] = {"Borlak", "Zinfo",  "Tamuz",   "Pelko", "Rudrik",
                                   "Quano",  "Kestel", "Mirvana", "Dolpa", "Dolpo"};

namespace {

constexpr char kResetName[] = "123456789+";
constexpr int32_t kStartHealth = 100;
constexpr float kFallGravityScale = 3.0f;
// A thrower stands 3 k + 1 columns in from its end of its stretch, k drawn
// from as many of 0 to 3 as the stretch holds.
constexpr int32_t kColumnStride = 3;
constexpr int32_t kColumnChoices = 4;
// Whole units from the origin divided by the cell size, truncated toward zero:
// this is how a thrower's cell has always been counted, so a point just below the
// origin still counts as cell 0. Gives false for NaN and for a broken cell size.
bool GroundIndex(float coordinate, float origin, float size, double* index) {
    const double offset = std::trunc(static_cast<double>(coordinate - origin));
    if (!std::isfinite(offset) || !(size > 0))
        return false;
    *index = std::trunc(offset / size);
    return true;
}

}  // namespace

bool Throwers::Init() {
    Reset();
    return true;
}

void Throwers::Reset() {
    current = -1;
    ready = 0;
    for (int i = 0; i < kMaxPlayers; ++i) {
        ThrowerRecord& record = records[i];
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.name, kResetName, sizeof kResetName);
        record.kind = static_cast<uint8_t>(i);
    }
}

bool Throwers::SetCount(int32_t players) {
    if (players < kMinPlayers || players > kMaxPlayers)
        return false;
    count = players;
    return true;
}

float Throwers::StartYaw(int32_t index, int32_t players) {
    return LeftHalf(index, players) ? kFacingPlusX : kFacingMinusX;
}

bool Throwers::Place(int32_t index, const char* name, uint8_t kind) {
    if (index < 0 || index >= count || clock == nullptr)
        return false;
    ThrowerRecord& record = records[index];
    const char* chosen = name != nullptr ? name : defaultNames[clock->Random() % 10];
    size_t length = 0;
    while (length < ThrowerRecord::kNameLength && chosen[length] != '\0') ++length;
    std::memcpy(record.name, chosen, length);
    record.name[length] = '\0';
    record.kind = kind;
    if (city == nullptr)
        return false;

    const int32_t drawn = clock->Random() % kColumnChoices;
    const int32_t columns = static_cast<int32_t>(city->Columns());
    const int32_t stretchBegin = index * columns / count;
    const int32_t stretchEnd = (index + 1) * columns / count;
    const int32_t choices =
        std::clamp((stretchEnd - stretchBegin + 1) / kColumnStride, 1, kColumnChoices);
    const int32_t inward = kColumnStride * (drawn % choices) + 1;
    const int32_t column = LeftHalf(index, count) ? stretchBegin + inward : stretchEnd - inward - 1;
    const int32_t layers = static_cast<int32_t>(city->Layers());
    if (layers <= 0)
        return false;
    const int32_t layer = clock->Random() % layers;

    int32_t level = static_cast<int32_t>(city->Levels()) - 1;
    while (level >= 0 && !city->IsSolid(column, level, layer)) --level;
    if (level < 0)
        return false;

    const gfx::Vector3 size = city->CellSize();
    const gfx::Vector3 origin = city->Origin();
    record.x = static_cast<float>(column) * size.x + origin.x + size.x / 2;
    record.y = static_cast<float>(level + 1) * size.y + origin.y;
    record.z = static_cast<float>(layer) * size.z + origin.z + size.z / 2;
    record.groundY = record.y;
    record.fallSpeed = 0;
    record.yaw = StartYaw(index, count);
    record.pitch = 0;
    record.health = kStartHealth;
    record.lastForce = 0;
    return true;
}

void Throwers::Start(int32_t) {
    current = clock != nullptr ? clock->Random() % count : 0;
    ready = 1;
}

void Throwers::UpdateGround() {
    if (city == nullptr)
        return;
    const gfx::Vector3 size = city->CellSize();
    const gfx::Vector3 origin = city->Origin();
    const double levels = city->Levels();
    for (int32_t i = 0; i < count; ++i) {
        ThrowerRecord& record = records[i];
        double ix = 0, iy = 0, iz = 0;
        int32_t found = -1;
        if (GroundIndex(record.x, origin.x, size.x, &ix) &&
            GroundIndex(record.y, origin.y, size.y, &iy) &&
            GroundIndex(record.z, origin.z, size.z, &iz) && ix >= 0 && ix < city->Columns() &&
            iz >= 0 && iz < city->Layers()) {
            // Nothing stands above the top level, so a start higher up scans the
            // same cells; clipping keeps a far-fallen thrower's index in range.
            iy = std::clamp(iy, -1.0, levels + 1);
            const auto column = static_cast<int32_t>(ix);
            const auto layer = static_cast<int32_t>(iz);
            for (auto level = static_cast<int32_t>(std::min(iy, levels - 1)); level >= 0; --level) {
                if (city->IsSolid(column, level, layer)) {
                    found = level;
                    break;
                }
            }
        }
        if (found < 0) {
            record.fallSpeed = 0;
            record.groundY = kNoGround;
            continue;
        }
        record.groundY = static_cast<float>(found + 1) * size.y + origin.y;
        // Only a changed support restarts the fall; a blast beside the thrower
        // leaves a fall in progress alone.
        if (static_cast<double>(found + 1) != iy)
            record.fallSpeed = 0;
    }
}

void Throwers::Fall() {
    if (clock == nullptr)
        return;
    const float step = clock->frameSeconds;
    for (int32_t i = 0; i < count; ++i) {
        ThrowerRecord& record = records[i];
        if (!(record.groundY < record.y))
            continue;
        record.fallSpeed += clock->gravity * step * kFallGravityScale;
        record.y -= step * record.fallSpeed;
    }
}
