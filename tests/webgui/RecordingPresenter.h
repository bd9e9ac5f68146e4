// Answers the web services' questions for the tests and remembers everything they showed.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "web/qt/WebPresenter.h"

struct ShownMessage {
  QString what;  // "tell" or "ask"
  int kind = -1;
  QString title;
  QString text;
};

class RecordingPresenter : public WebPresenter {
 public:
  void Tell(QWidget*, Kind kind, const QString& title, const QString& text) override {
    shown.append({QStringLiteral("tell"), kind, title, text});
  }
  bool AskYesNo(QWidget*, const QString& title, const QString& text) override {
    shown.append({QStringLiteral("ask"), kInformation, title, text});
    return answerYes;
  }
  bool OpenBrowser(const QUrl& url) override {
    opened.append(url);
    return browserWorks;
  }

  bool answerYes = false;
  bool browserWorks = true;
  QList<ShownMessage> shown;
  QList<QUrl> opened;
};
