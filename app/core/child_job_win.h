// The kill-on-close job object that every child of the app joins: when the app ends, however it
// ends, the system closes the job's last handle and ends the engine and the relay clients with it.
// Windows only and free of Qt, so that the cross build compiles and tests it on its own.
#pragma once

namespace velmor::child_job {

// Puts the running process with this id into the job (created on first use). False when the job
// or the process cannot be had; the child then runs on, unbound.
bool adopt(unsigned long processId);

}  // namespace velmor::child_job
