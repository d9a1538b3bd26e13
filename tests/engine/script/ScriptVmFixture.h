// Shared set-up of the script machine tests: a fresh machine, image loading and host callbacks that can
// reach the machine under test.
#pragma once

#include "engine/script/ScriptVm.h"
#include "support/ScriptImageWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace scripttest {

using namespace testsupport;
using namespace script;

// The machine the host callbacks of the running test talk to.
inline CScriptVm* g_Vm = nullptr;

class ScriptVmTest : public ::testing::Test {
protected:
    std::unique_ptr<CScriptVm> vm = std::make_unique<CScriptVm>();

    void SetUp() override {
        vm->Init();
        g_Vm = vm.get();
    }
    void TearDown() override {
        vm->Shutdown();
        g_Vm = nullptr;
    }

    int32_t Load(const ScriptImageWriter& w, int32_t slice = 16, int32_t requested = -1) {
        CScriptStream s = w.Stream();
        int32_t slot = -1;
        EXPECT_EQ(vm->LoadImage(&s, &slot, slice, requested), CScriptVm::LoadOk);
        return slot;
    }
    // Loads, starts and invokes the named function, as the game does with a fresh script.
    int32_t LoadAndInvoke(const ScriptImageWriter& w, const std::string& function, int32_t slice = 16) {
        const int32_t t = Load(w, slice);
        EXPECT_EQ(vm->InvokeFunction(t, function), 1);
        vm->StartThread(t);
        return t;
    }
    const SScriptValue& At(int32_t thread, int32_t index) const {
        return vm->Thread(thread).stack.at(size_t(index));
    }
    int32_t IntAt(int32_t thread, int32_t index) const { return At(thread, index).number; }
};

} // namespace scripttest
