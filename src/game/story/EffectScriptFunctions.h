// The effects' side of the game: the script functions that start effect templates, and the hooks through
// which the effect layer reads the camera and reaches the weather and the colour constants.
#pragma once

#include <cstdint>

// "RohozkaToTrigger" (template, trigger id): the template at the trigger's first point; nothing for an
// unknown trigger.
void ScriptRohozkaToTrigger(int32_t thread);
// "RohozkaToPerson" (template, person id): the template with the person's transform.
void ScriptRohozkaToPerson(int32_t thread);
// "RunFadeToBlack": the fade template 63 at the identity matrix.
void ScriptRunFadeToBlack(int32_t thread);

// Points the effect layer's hooks at the camera, the weather and the shared colour constants.
void InstallEffectHooks();
