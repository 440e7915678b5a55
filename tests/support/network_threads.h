#pragma once
// Qt's HTTP threads are detached: a destroyed access manager's wait for its thread returns before
// that system thread has run its thread-local destructors, which is where OpenSSL frees the
// thread's state (its error queue and random generators). A process that ends in that moment
// hands LeakSanitizer those blocks as leaks, so test mains let the threads end first.

namespace velmor::test {

// Waits (3 seconds at most) until no thread named like Qt's HTTP thread is left.
void awaitNetworkThreads();

}  // namespace velmor::test
