#pragma once
// The shared multi-threaded runtime the asynchronous commands run on.
#include <functional>
#include <memory>

namespace parvix::desktop {

class Runtime {
 public:
  // `threads` 0 picks the machine's hardware concurrency (at least 2).
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void post(std::function<void()> task);
  // Waits for queued work and stops the workers.
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parvix::desktop
