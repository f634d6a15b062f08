// Work that may take long (an undo of thousands of items), done on a thread of its own
// while the window's thread keeps answering.
#pragma once

#include <functional>

namespace quillfence {

// Runs work on a new thread and handles this thread's messages until it has ended, as the
// wait for an answer does: timers, input, posted and sent messages are answered meanwhile.
// A WM_QUIT that comes meanwhile ends the handling; the work is still finished, and the
// quit posted again for the loop that ends the program. An exception of the work is thrown
// here. Without a thread to be had, the work is done here.
void RunWhileAnswering(const std::function<void()>& work);

}  // namespace quillfence
