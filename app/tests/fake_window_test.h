// A main window over the scripted engine with scripted dialogs, made fresh
// by each test in the binary's private folders (see form_test_main.cpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fake_engine.h"
#include "find_control.h"
#include "form1.h"
#include "form_test_support.h"
#include "stream_opener.h"

namespace formtest {

class FakeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFolders();
    fake::FakeEngine::Get().Reset();
    dialogs.asked.clear();
    InstallDialogs(&dialogs);
  }
  void TearDown() override {
    form.reset();  // FormDestroy releases the engine, which ends pending opens
    EXPECT_TRUE(StreamOpener::WaitForWorkers(std::chrono::seconds(10)));
    InstallDialogs(nullptr);
  }

  TForm1& Create() {
    form = std::make_unique<TForm1>(api);
    form->FormCreate();
    return *form;
  }

  EngineApi api = fake::FakeEngine::Api();
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
};

}  // namespace formtest
