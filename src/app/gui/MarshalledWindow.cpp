#include "app/gui/MarshalledWindow.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Shared by the run and the calls it has posted: a posted call can outlive both the wait for it
// and this window object (a window that went away).
struct MarshalledWindow::Link {
  std::mutex mutex;
  std::condition_variable answered;
  bool detached = false;
};

namespace {

// One blocking call: its answer and whether it has come.
struct Pending {
  bool done = false;
  bool answer = false;
};

}  // namespace

MarshalledWindow::MarshalledWindow(QObject* context, UpdateWindow& target)
    : context_(context), target_(target), link_(std::make_shared<Link>()) {}

MarshalledWindow::~MarshalledWindow() { Detach(); }

void MarshalledWindow::Detach() {
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->detached = true;
  }
  link_->answered.notify_all();
}

void MarshalledWindow::Post(std::function<void(UpdateWindow&)> call) {
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    if (link_->detached) return;
  }
  if (QThread::currentThread() == context_->thread()) {
    call(target_);
    return;
  }
  UpdateWindow* target = &target_;
  std::shared_ptr<Link> link = link_;
  // Dropped by Qt when the context object is destroyed before it runs.
  QMetaObject::invokeMethod(
      context_,
      [link, target, call = std::move(call)] {
        {
          std::lock_guard<std::mutex> lock(link->mutex);
          if (link->detached) return;
        }
        call(*target);
      },
      Qt::QueuedConnection);
}

bool MarshalledWindow::Ask(std::function<bool(UpdateWindow&)> call) {
  auto pending = std::make_shared<Pending>();
  std::shared_ptr<Link> link = link_;
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->detached) return false;
  }
  if (QThread::currentThread() == context_->thread()) return call(target_);
  UpdateWindow* target = &target_;
  QMetaObject::invokeMethod(
      context_,
      [link, pending, target, call = std::move(call)] {
        {
          std::lock_guard<std::mutex> lock(link->mutex);
          if (link->detached) return;
        }
        // The box runs its own event loop here; the window stays live while it is open.
        const bool answer = call(*target);
        {
          std::lock_guard<std::mutex> lock(link->mutex);
          pending->answer = answer;
          pending->done = true;
        }
        link->answered.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(link->mutex);
  link->answered.wait(lock, [&] { return pending->done || link->detached; });
  return pending->done && pending->answer;
}

void MarshalledWindow::ShowMessage(const std::string& text, const std::string& title,
                                   MessageKind kind) {
  Ask([text, title, kind](UpdateWindow& window) {
    window.ShowMessage(text, title, kind);
    return true;
  });
}

bool MarshalledWindow::AskOkCancel(const std::string& text, const std::string& title) {
  return Ask([text, title](UpdateWindow& window) { return window.AskOkCancel(text, title); });
}

void MarshalledWindow::ShowStatus(const std::string& text) {
  Post([text](UpdateWindow& window) { window.ShowStatus(text); });
}

void MarshalledWindow::HideStatus() {
  Post([](UpdateWindow& window) { window.HideStatus(); });
}

void MarshalledWindow::DisplayProgress(int position) {
  // Through SetProgress, so the window's own idea of the bar's position follows the run's.
  Post([position](UpdateWindow& window) { window.SetProgress(position); });
}

void MarshalledWindow::SetConnectText(const std::string& text) {
  Post([text](UpdateWindow& window) { window.SetConnectText(text); });
}

void MarshalledWindow::Beep(MessageKind kind) {
  Post([kind](UpdateWindow& window) { window.Beep(kind); });
}

void MarshalledWindow::ProgressLetter(char letter) {
  Post([letter](UpdateWindow& window) { window.ProgressLetter(letter); });
}
