// The "Send Feedback to Corvane..." window: the user's details and message, an optional file, and
// the tail of the diagnostics log, sent to the maker's web host as one form.
#pragma once

#include <QDialog>
#include <cstdint>

#include "web/FeedbackForm.h"
#include "web/qt/WebOptions.h"
#include "web/qt/WebPresenter.h"

class CorvLog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

inline constexpr const char* kFeedbackTitle = "Send Feedback to Corvane";

class FeedbackDialog : public QDialog {
  Q_OBJECT

 public:
  // `windowTitle` is the main window's title: it names the product in the form and is the source
  // of the log's launch notice.
  FeedbackDialog(QWidget* parent, CorvLog* log, const QString& windowTitle, const WebOptions& options = {});

  FeedbackForm Form() const;
  // Checks the form and sends it. 1 when the host took it (the window then closes), -11 when the
  // form has problems (they are shown), -1001 when it could not be sent; what was typed stays.
  int32_t Submit();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ChooseAttachment();
  void UpdateCount();
  WebPresenter& Presenter();

  CorvLog* log_;
  QString productTitle_;
  WebOptions options_;
  QtWebPresenter boxes_;
  QLineEdit* name_;
  QLineEdit* company_;
  QLineEdit* email_;
  QLineEdit* telephone_;
  QComboBox* response_;
  QComboBox* type_;
  QPlainTextEdit* description_;
  QLabel* count_;
  QLineEdit* attachment_;
  QLineEdit* representative_;
  QPushButton* send_;
};
