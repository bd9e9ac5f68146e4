// The update window a worker thread talks to. Every primitive runs on the thread of the window it
// stands for, in the order the run called them: status texts, the bar and the beeps are posted and
// the run goes on at once; a message or a question blocks the run (never the window) until the user
// has answered. The window's event loop keeps running throughout, so no box it shows (About, Help,
// the quit question) can pause the run.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/UpdateWindow.h"

class QObject;

class MarshalledWindow : public UpdateWindow {
 public:
  // `target` is the window the calls go to; `context` is the object whose thread runs them (the
  // window itself). The run's state is this object's own copy (see UpdateWindowState). Called on
  // the context's own thread, a primitive runs directly.
  MarshalledWindow(QObject* context, UpdateWindow& target);
  ~MarshalledWindow() override;
  MarshalledWindow(const MarshalledWindow&) = delete;
  MarshalledWindow& operator=(const MarshalledWindow&) = delete;

  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void DisplayProgress(int position) override;
  void SetConnectText(const std::string& text) override;
  // The window's own event loop runs on its thread: nothing to pump here.
  void ProcessEvents() override {}
  void Beep(MessageKind kind) override;
  void ProgressLetter(char letter) override;

  // Called on the window's thread when the window goes away while the run is still on: a message
  // or question the run waits for, or asks later, is answered at once without a box (a question
  // with Cancel), and nothing more is posted.
  void Detach();

 private:
  struct Link;
  void Post(std::function<void(UpdateWindow&)> call);
  bool Ask(std::function<bool(UpdateWindow&)> call);

  QObject* context_;  // outlives every run: the window joins its run before it goes
  UpdateWindow& target_;
  std::shared_ptr<Link> link_;
};
