// How the web services talk to the user: message boxes, one Yes/No question and the web browser.
// Replaceable, so the main window can route the boxes through its own message service and tests
// can answer them.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

class WebPresenter {
 public:
  // The same numbers as the main window's message kinds.
  enum Kind { kWarning = 0, kError = 1, kInformation = 2 };

  virtual ~WebPresenter() = default;
  virtual void Tell(QWidget* parent, Kind kind, const QString& title, const QString& text) = 0;
  // True only for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
  // True when the browser was started.
  virtual bool OpenBrowser(const QUrl& url) = 0;
};

// Modal message boxes centred on the parent, with the sound of their kind; the desktop's browser.
class QtWebPresenter : public WebPresenter {
 public:
  void Tell(QWidget* parent, Kind kind, const QString& title, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& title, const QString& text) override;
  bool OpenBrowser(const QUrl& url) override;
};
