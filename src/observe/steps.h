// The program's two steps of the observer cycle that other modules provide: the web step (the
// categoriser of the calling thread) and the coding-agent choice.
#pragma once

#include "observe/observer.h"

namespace observe {

// Each call of the web step runs this thread's page detector: use the steps on the observer
// thread only.
Steps program_steps();

}  // namespace observe
