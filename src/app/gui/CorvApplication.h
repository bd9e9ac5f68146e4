// The application object: shows an exception that escapes an event handler in a message box
// instead of ending the program without a word.
#pragma once

#include <QApplication>

class CorvApplication : public QApplication {
  Q_OBJECT

 public:
  CorvApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};
