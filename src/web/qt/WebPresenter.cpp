/*
 * Shows the web services' messages as modal message boxes, each after a beep, and hands links to
 * the desktop's default handler.
 */
#include "web/qt/WebPresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

void QtWebPresenter::Tell(QWidget* parent, Kind kind, const QString& title, const QString& text) {
  // Any kind other than warning or error gets the information icon.
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == kWarning) icon = QMessageBox::Warning;
  if (kind == kError) icon = QMessageBox::Critical;
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  QApplication::beep();
  box.exec();
}

bool QtWebPresenter::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  QApplication::beep();
  return box.exec() == QMessageBox::Yes;
}

bool QtWebPresenter::OpenBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }
