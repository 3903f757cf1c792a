// The scene's lights, with a copy of each one's settings and on/off state so
// that all of them can be set again after the device was reset.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/device.h"

void SetLightDevice(gfx::Device* device);

class LightSet {
  public:
    struct Record {
        gfx::Light light;
        bool on = false;
        uint32_t index = 0;  // the device's light index it is set under
    };

    // Note the colour order of the arguments: diffuse, ambient, specular.
    bool SetLight(uint32_t index, uint32_t type, float positionX, float positionY, float positionZ,
                  float directionX, float directionY, float directionZ, float diffuseR,
                  float diffuseG, float diffuseB, float ambientR, float ambientG, float ambientB,
                  float specularR, float specularG, float specularB, float range, bool replace);
    bool Enable(uint32_t index, bool on);
    // Sets every light again, each switched on or off as it was: a reset left
    // the device with none, and a light that is off now is switched on later.
    void Reapply();
    bool SetPlacement(uint32_t index, float positionX, float positionY, float positionZ,
                      float directionX, float directionY, float directionZ);

    const std::vector<Record>& Records() const { return records_; }

  private:
    Record* Find(uint32_t index);
    // The record's light set on the device under its index and switched on or
    // off as the record says; false, with the warning, when the device refuses.
    bool Put(const Record& record) const;

    std::vector<Record> records_;
};
