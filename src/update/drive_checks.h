// Classification of the selected drive and the gates that decide whether the carried
// firmware may be written to it. Each gate logs its own reason before it returns false.
#pragma once

#include "update/update_context.h"

namespace huzo {

void ClassifyDrive(UpdateContext& context);
bool CheckLegacyModel(UpdateContext& context);
void DetectMarkerModel(UpdateContext& context);
bool CheckIdentity(UpdateContext& context);
bool CheckFirmwareMarker(UpdateContext& context);

// The legacy family's models: vendor field and the first 9 characters of the product.
inline constexpr const char* LegacyModelList[6] = {
    "HUZO    MQT-0110A", "HUZO    MQT-0120A", "HUZO    MQT-0130A",
    "HUZO    MQT-0140A", "HUZO    MQT-0150A", "HUZO    MQT-0160A",
};
inline constexpr const char* MarkerModelName = "MQT-0140A";

}  // namespace huzo
