#include "platform/display/display_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class DisplayThread {
 public:
  DisplayThread() : thread_([this] { Loop(); }) {}
  ~DisplayThread() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void Run(const std::function<void()>& work) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      work();
      return;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(lock_);
    jobs_.push_back([&] {
      work();
      std::lock_guard<std::mutex> guard(lock_);
      done = true;
      cv_.notify_all();
    });
    cv_.notify_all();
    cv_.wait(lock, [&] { return done; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

DisplayThread& Thread() {
  static DisplayThread thread;
  return thread;
}

// Hands every call to the display made on the display thread.
class ConfinedDisplay : public Display {
 public:
  explicit ConfinedDisplay(Display* inner) : inner_(inner) {}
  ~ConfinedDisplay() override {
    Display* inner = inner_;
    RunOnDisplayThread([inner] { delete inner; });
  }
  bool IsHeadless() const override { return false; }
  void Present(const Framebuffer& fb, bool now) override {
    RunOnDisplayThread([&] { inner_->Present(fb, now); });
  }
  bool WaitEvent(uint32_t timeout_ms, InputEvent* out) override {
    bool got = false;
    RunOnDisplayThread([&] { got = inner_->WaitEvent(timeout_ms, out); });
    return got;
  }
  void SetCursorImage(const IconImage* image) override {
    RunOnDisplayThread([&] { inner_->SetCursorImage(image); });
  }

 private:
  Display* inner_;
};

}  // namespace

void RunOnDisplayThread(const std::function<void()>& work) { Thread().Run(work); }

std::unique_ptr<Display> CreateOnDisplayThread(const std::function<Display*()>& create) {
  Display* inner = nullptr;
  RunOnDisplayThread([&] { inner = create(); });
  if (!inner) return nullptr;
  return std::make_unique<ConfinedDisplay>(inner);
}
