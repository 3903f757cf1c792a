#include "engine/core/light_set.h"

#include <algorithm>

#include "engine/core/debug_log.h"

namespace {

DebugLog debugLog;

gfx::Device* device = nullptr;

}  // namespace

void SetLightDevice(gfx::Device* newDevice) {
    device = newDevice;
}

LightSet::Record* LightSet::Find(uint32_t index) {
    auto found = std::find_if(records_.begin(), records_.end(),
                              [index](const Record& record) { return record.index == index; });
    return found == records_.end() ? nullptr : &*found;
}

bool LightSet::Put(const Record& record) const {
    if (gfx::Failed(device->SetLight(record.index, &record.light))) {
        debugLog.Warning("Não foi possivel criar luz, index %d", static_cast<int>(record.index));
        return false;
    }
    if (gfx::Failed(device->LightEnable(record.index, record.on))) {
        debugLog.Warning("Não foi possivel ligar luz, index %d", static_cast<int>(record.index));
        return false;
    }
    return true;
}

bool LightSet::SetLight(uint32_t index, uint32_t type, float positionX, float positionY,
                        float positionZ, float directionX, float directionY, float directionZ,
                        float diffuseR, float diffuseG, float diffuseB, float ambientR,
                        float ambientG, float ambientB, float specularR, float specularG,
                        float specularB, float range, bool /*replace*/) {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de setar light sem setar direct3d device.");
        return false;
    }
    Record record;
    record.light.type = type;
    record.light.diffuse = {diffuseR, diffuseG, diffuseB, 0.0f};
    record.light.specular = {specularR, specularG, specularB, 0.0f};
    record.light.ambient = {ambientR, ambientG, ambientB, 0.0f};
    record.light.position = {positionX, positionY, positionZ};
    record.light.direction = {directionX, directionY, directionZ};
    record.light.range = range;
    record.light.falloff = 1.0f;
    record.on = true;
    record.index = index;

    if (!Put(record))
        return false;
    // A known light is overwritten whether or not the caller asked to replace it.
    // Lights are kept by their device index, so one created out of order is
    // still set under its own index when the set is reapplied.
    if (Record* existing = Find(index)) {
        *existing = record;
        return true;
    }
    debugLog.Write("Criada luz em index %d com sucesso.", static_cast<int>(records_.size()));
    records_.push_back(record);
    return true;
}

bool LightSet::Enable(uint32_t index, bool on) {
    if (device == nullptr) {
        debugLog.Warning("Tentativa de ligar light sem setar direct3d device.");
        return false;
    }
    Record* record = Find(index);
    if (record == nullptr)
        return false;
    if (gfx::Failed(device->LightEnable(index, on))) {
        debugLog.Warning("Não foi possivel ligar luz, index %d", static_cast<int>(index));
        return false;
    }
    record->on = on;
    return true;
}

void LightSet::Reapply() {
    if (device == nullptr) {
        if (!records_.empty())
            debugLog.Warning("Tentativa de setar light sem setar direct3d device.");
        return;
    }
    for (const Record& record : records_) Put(record);
}

bool LightSet::SetPlacement(uint32_t index, float positionX, float positionY, float positionZ,
                            float directionX, float directionY, float directionZ) {
    const Record* record = Find(index);
    if (record == nullptr)
        return false;
    const gfx::Light& light = record->light;
    return SetLight(index, light.type, positionX, positionY, positionZ, directionX, directionY,
                    directionZ, light.diffuse.r, light.diffuse.g, light.diffuse.b, light.ambient.r,
                    light.ambient.g, light.ambient.b, light.specular.r, light.specular.g,
                    light.specular.b, light.range, false);
}
