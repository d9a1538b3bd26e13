/*
 * Gives scripts three ways to start effect templates and connects the effect layer's hooks to the
 * game's camera, weather and colour constants. The script functions read their parameters from the
 * calling thread and add an instance to g_EffectInstances: at a trigger's point, with a person's
 * world matrix, or as the static fade template. Each then returns void to the thread.
 * InstallEffectHooks assigns the three file-local functions to g_pfnEffectView,
 * g_pfnEffectColorOffset and g_pfnEffectConstantsTouched, through which the effect layer calls
 * them.
 */
#include "game/story/EffectScriptFunctions.h"

#include "engine/effects/EffectList.h"
#include "engine/effects/EffectTemplate.h"
#include "engine/gfx/Renderer.h"
#include "engine/script/ScriptHost.h"
#include "game/core/Globals.h"
#include "game/persons/Person.h"
#include "game/story/TriggerList.h"
#include "game/world/Camera.h"
#include "game/world/GameObj.h"
#include "game/world/PersonLookup.h"
#include "game/world/Weather.h"

namespace {
constexpr int32_t kFadeToBlackTemplate = 63;

SEffectView GameEffectView() {
    SEffectView v;
    v.cameraYaw = g_Camera.yaw;
    // The camera's elevation is what the effect view receives as its pitch.
    v.cameraPitch = g_Camera.elevation;
    v.cameraEye = g_RenderEye;
    v.reflection = g_ReflectionMatrix;
    return v;
}

void GameEffectColorOffset(float r, float g, float b) {
    g_Weather.AddColorOffset(r, g, b);
}

// The objects' copy of c87 no longer matches the device: make it send again.
void GameEffectConstantsTouched() {
    g_ColorConstant87.epoch = g_ShaderConstantEpoch - 1;
}
} // namespace

void ScriptRohozkaToTrigger(int32_t thread) {
    const int32_t effect = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t id = g_ScriptVM.GetParamInt(thread, 1);
    // An unknown trigger id adds no instance, and the thread still gets its void return below.
    if (const STrigger* trigger = FindTriggerById(id))
        g_EffectInstances.Add(effect, MatrixTranslation(trigger->a.x, trigger->a.y, trigger->a.z));
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRohozkaToPerson(int32_t thread) {
    const int32_t effect = g_ScriptVM.GetParamInt(thread, 0);
    const int32_t id = g_ScriptVM.GetParamInt(thread, 1);
    if (const CPerson* person = FindPersonById(id)) g_EffectInstances.Add(effect, person->worldMatrix);
    g_ScriptVM.ReturnVoid(thread);
}

void ScriptRunFadeToBlack(int32_t thread) {
    g_EffectInstances.AddStatic(kFadeToBlackTemplate);
    g_ScriptVM.ReturnVoid(thread);
}

void InstallEffectHooks() {
    g_pfnEffectView = GameEffectView;
    g_pfnEffectColorOffset = GameEffectColorOffset;
    g_pfnEffectConstantsTouched = GameEffectConstantsTouched;
}
