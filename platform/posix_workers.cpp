// The POSIX body of platform/workers.h (UsableProcessors is Linux's own,
// in linux.cpp).
#include "platform/workers.h"

#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>

#include "platform/posix_internal.h"

namespace platform {
namespace {

// Where each worker's fault handler runs.
constexpr std::size_t WorkerSignalStack = 32 * 1024;
alignas(16) char workerSignalStacks[MaxWorkers][WorkerSignalStack];

// What a worker runs, and the thread that runs it; one per worker started.
struct WorkerStart {
  WorkerBody body{};
  char* signalStack = nullptr;
  // Set by the worker itself before its body runs, so that its fault
  // handler finds its start whenever the fault comes.
  std::atomic<bool> running{false};
  pthread_t thread{};
};
// Zero in the image, with no code to run at start: a start-up store would
// cost the process a page fault before its first statement.
constinit WorkerStart workerStarts[MaxWorkers];
unsigned workersStarted = 0;

void* RunWorker(void* start) {
  auto& worker = *static_cast<WorkerStart*>(start);
  worker.thread = pthread_self();
  worker.running.store(true);
  stack_t alternate{};
  alternate.ss_sp = worker.signalStack;
  alternate.ss_size = WorkerSignalStack;
  sigaltstack(&alternate, nullptr);
  worker.body.run(worker.body.argument);
  // Never ended: a thread's end would take down its alternate stack as if
  // the thread had made it (so a sanitizer's runtime does), and the process
  // ends soon anyway.
  for (;;) pause();
}

// The worker's own stack: its loop and its fault handler need a few KiB.
constexpr std::size_t WorkerStack = 128 * 1024;

}  // namespace

void HandFaultToWorker(const FaultRecord& fault) {
  const pthread_t self = pthread_self();
  for (WorkerStart& worker : workerStarts) {
    if (!worker.running.load() || !pthread_equal(worker.thread, self)) continue;
    worker.body.fault(fault, worker.body.argument);
    // Parked for good; a signal aimed at it still reaches the process.
    for (;;) pause();
  }
}

bool StartWorker(const WorkerBody& body) {
  const unsigned number = workersStarted;
  if (number == MaxWorkers) return false;
  WorkerStart& start = workerStarts[number];
  start.body = body;
  start.signalStack = workerSignalStacks[number];
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, WorkerStack);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The new thread takes this thread's signal mask: a signal aimed at it
  // (tgkill) is taken there as it would be here, and a handler that has a
  // part only the main thread can do passes the signal on to it. Blocking
  // them in workers instead would leave such a signal pending on the
  // worker for good.
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, RunWorker, &start) == 0;
  pthread_attr_destroy(&attributes);
  if (started) ++workersStarted;
  return started;
}

}  // namespace platform
