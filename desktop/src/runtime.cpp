// The asynchronous runtime: a fixed pool of worker threads.
#include "parvix/desktop/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace parvix::desktop {

struct Runtime::Impl {
  explicit Impl(unsigned n) : pool(n) {}
  asio::thread_pool pool;
};

Runtime::Runtime(unsigned threads) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  impl_ = std::make_unique<Impl>(threads);
}

Runtime::~Runtime() { join(); }

void Runtime::post(std::function<void()> task) { asio::post(impl_->pool, std::move(task)); }

void Runtime::join() { impl_->pool.join(); }

}  // namespace parvix::desktop
