// The main window with an engine of the test's own: a cipher of its own, the build's
// password and the test program's folder (the shipped databases are copied there).
#pragma once

#include <memory>

#include "build_settings.h"
#include "places/watched_places.h"
#include "cipher/clsCryptAPI2.h"
#include "ui/main_window.h"
#include "win/paths.h"

namespace quillfence::test {

// Held first, so that the cipher is there before the window's engine takes it.
struct TestCipher {
  clsCryptAPI2 cipher;
};

class TestForm : private TestCipher, public Form1 {
 public:
  TestForm()
      : Form1([this](EngineHost& host) {
          return std::make_unique<Engine>(host, cipher, build::kDatabasePassword, ExeFolder(),
                                          WatchedPlaces());
        }) {}
};

}  // namespace quillfence::test
