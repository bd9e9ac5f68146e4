/*
 * Shows any exception that escapes event delivery in a critical message box over the active
 * window, titled with the application's name, so the program keeps running instead of ending.
 */
#include "app/gui/CorvApplication.h"

#include <QMessageBox>

#include <exception>

CorvApplication::CorvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CorvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox::critical(activeWindow(), applicationName(), QString::fromLocal8Bit(error.what()));
  } catch (...) {
    QMessageBox::critical(activeWindow(), applicationName(),
                          QStringLiteral("An unexpected error occurred."));
  }
  // Reached only after a caught exception; false reports to Qt that the event was not handled.
  return false;
}
