// The program put together: the cipher, the password and the folder go into the engine,
// the engine into the main window.
#pragma once

#include "cipher/clsCryptAPI2.h"
#include "ui/main_window.h"

namespace quillfence {

class Guard {
 public:
  // The main window created, not yet shown, with the engine the program runs.
  Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  Form1& form() { return form_; }

 private:
  clsCryptAPI2 cipher_;  // outlives the engine, which holds it
  Form1 form_;
};

}  // namespace quillfence
