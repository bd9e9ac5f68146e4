/*
 * Shows the feedback form and, on Send, checks it, reads the attachment and the end of the
 * diagnostics log, packs everything into a multipart body and posts it to the web host. Form()
 * copies the widgets into a FeedbackForm, FormProblems() checks it, BuildUpload() assembles the
 * parts, and Submit() runs the exchange and reports through Presenter(). A failed check or a
 * failed upload leaves the dialog open with what was typed; only a successful send closes it.
 */
#include "web/qt/FeedbackDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "common/CorvCodes.h"
#include "common/Version.h"
#include "log/CorvLog.h"
#include "web/MultipartBody.h"
#include "web/WebHost.h"
#include "web/qt/HttpExchange.h"
#include "web/qt/WebPresenter.h"
#include "web/qt/WebSettings.h"

namespace {

std::string S(const QString& text) { return text.toStdString(); }

QLineEdit* LineEdit(QWidget* parent, const char* objectName) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(objectName));
  return edit;
}

QString NewBoundary() {
  // A prefix plus two random 64-bit numbers, each written as 16 zero-padded hex digits, so a clash
  // with the content is unlikely.
  return QStringLiteral("CorvBSL-%1%2")
      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// Size of a readable attachment; -1 when there is none or it cannot be read.
int64_t AttachmentSize(const QString& attachmentPath) {
  // An empty path also gives -1; ValidateFeedback looks at the size only when a path was given.
  if (attachmentPath.isEmpty()) return -1;
  QFileInfo info(attachmentPath);
  return info.isFile() && info.isReadable() ? info.size() : -1;
}

// What keeps the form from being sent, one line each; reads the attachment into `attachment` when
// the form is otherwise fine.
std::vector<std::string> FormProblems(const FeedbackForm& form, const QString& attachmentPath,
                                      QByteArray& attachment) {
  std::vector<std::string> problems = ValidateFeedback(form, AttachmentSize(attachmentPath));
  // The file is read only once every other check has passed, so a refused form never loads up to 8
  // MB.
  if (problems.empty() && !attachmentPath.isEmpty()) {
    QFile file(attachmentPath);
    if (file.open(QIODevice::ReadOnly)) {
      attachment = file.read(static_cast<qint64>(kFeedbackAttachmentMax) + 1);
    }
    // Read one byte past the limit, so a file that grew since it was checked is still refused.
    if (!file.isOpen() || static_cast<uint64_t>(attachment.size()) > kFeedbackAttachmentMax) {
      // A file that cannot be opened, or that turned out larger than the limit, gets the same
      // message as an unreadable one.
      problems.push_back("The attached file \"" + form.attachmentPath + "\" cannot be read.");
    }
  }
  return problems;
}

QString CorrectionText(const std::vector<std::string>& problems) {
  QString text = QStringLiteral("Please correct the form before sending it:\n");
  for (const std::string& problem : problems) text += QStringLiteral("\n") + QString::fromStdString(problem);
  return text;
}

// The log's bytes and the name they are sent under; "log.txt" stays when there is no log.
struct LogTail {
  QByteArray text;
  QString fileName = QStringLiteral("log.txt");
};

// Only the end of the log goes along: it tells what happened last and keeps the form small.
LogTail ReadLogTail(CorvLog* log) {
  LogTail tail;
  // Without a log the tail stays empty and is still sent as an empty "log" part under the default
  // name.
  if (log == nullptr) return tail;
  log->KeepTail(kFeedbackLogTail);
  QFile logFile(QString::fromStdString(log->FileName()));
  // Reads at most kFeedbackLogTail (32768) bytes after KeepTail; a file that cannot be opened
  // leaves the text empty while its name is still used.
  if (logFile.open(QIODevice::ReadOnly)) tail.text = logFile.read(kFeedbackLogTail);
  tail.fileName = QFileInfo(logFile.fileName()).fileName();
  return tail;
}

void AddFormFields(MultipartBody& parts, const FeedbackForm& form, const QString& productTitle) {
  parts.AddField("product", S(productTitle));
  parts.AddField("version", CorvFileVersion());
  parts.AddField("name", form.name);
  parts.AddField("company", form.company);
  parts.AddField("email", form.email);
  parts.AddField("telephone", form.telephone);
  // A combo box reports -1 when nothing is selected, which falls back to the first entry.
  parts.AddField("response", kResponseChoices[form.responseChoice < 0 ? 0 : form.responseChoice]);
  parts.AddField("type", kFeedbackTypes[form.feedbackType < 0 ? 0 : form.feedbackType]);
  parts.AddField("description", form.description);
  parts.AddField("representative", form.representativeEmail);
}

struct FeedbackUpload {
  std::string body;
  std::string contentType;
};

// A boundary that happens to occur in the parts is drawn again, a few times at most.
FeedbackUpload BuildUpload(const FeedbackForm& form, const QString& productTitle, const LogTail& log,
                           const QByteArray& attachment, const QString& attachmentPath) {
  FeedbackUpload upload;
  // Each attempt rebuilds all parts under a new boundary; the loop stops at the first body that
  // Body() reports as clean, after eight draws at most.
  for (int attempt = 0; attempt < 8; ++attempt) {
    MultipartBody parts(S(NewBoundary()));
    AddFormFields(parts, form, productTitle);
    parts.AddFile("log", S(log.fileName), "text/plain", log.text.toStdString());
    // The array is only filled by FormProblems, so without a path no attachment part is added.
    if (!attachment.isNull()) {
      parts.AddFile("attachment", S(QFileInfo(attachmentPath).fileName()), "application/octet-stream",
                    attachment.toStdString());
    }
    bool clean = false;
    upload.body = parts.Body(&clean);
    upload.contentType = parts.ContentType();
    if (clean) break;
  }
  return upload;
}

}  // namespace

// Builds the widgets, each with an object name, lays them out as a form and wires Browse, the
// character count, Send and Cancel; the count is filled in once at the end.
FeedbackDialog::FeedbackDialog(QWidget* parent, CorvLog* log, const QString& windowTitle, const WebOptions& options)
    : QDialog(parent), log_(log), productTitle_(windowTitle), options_(options) {
  setWindowTitle(QString::fromLatin1(kFeedbackTitle));
  setObjectName(QStringLiteral("FeedbackDialog"));

  name_ = LineEdit(this, "feedbackName");
  company_ = LineEdit(this, "feedbackCompany");
  email_ = LineEdit(this, "feedbackEmail");
  telephone_ = LineEdit(this, "feedbackTelephone");
  response_ = new QComboBox(this);
  response_->setObjectName(QStringLiteral("feedbackResponse"));
  // The entries follow the constants' order, so a combo index is directly the index FeedbackForm
  // stores.
  for (const char* choice : kResponseChoices) response_->addItem(QString::fromLatin1(choice));
  type_ = new QComboBox(this);
  type_->setObjectName(QStringLiteral("feedbackType"));
  for (const char* kind : kFeedbackTypes) type_->addItem(QString::fromLatin1(kind));
  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("feedbackDescription"));
  count_ = new QLabel(this);
  attachment_ = LineEdit(this, "feedbackAttachment");
  attachment_->setPlaceholderText(QStringLiteral("optional, at most 8 MB"));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  representative_ = LineEdit(this, "feedbackRepresentative");
  representative_->setPlaceholderText(QStringLiteral("optional"));

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(attachment_);
  fileRow->addWidget(browse);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Your &name:"), name_);
  form->addRow(QStringLiteral("&Company:"), company_);
  form->addRow(QStringLiteral("&E-mail address:"), email_);
  form->addRow(QStringLiteral("&Telephone:"), telephone_);
  form->addRow(QStringLiteral("&Response:"), response_);
  form->addRow(QStringLiteral("Feedback t&ype:"), type_);
  form->addRow(QStringLiteral("&Description:"), description_);
  form->addRow(QString(), count_);
  form->addRow(QStringLiteral("Attach &file:"), fileRow);
  form->addRow(QStringLiteral("Your Corvane &representative's e-mail:"), representative_);

  auto* buttons = new QDialogButtonBox(this);
  send_ = buttons->addButton(QStringLiteral("&Send"), QDialogButtonBox::AcceptRole);
  send_->setObjectName(QStringLiteral("feedbackSend"));
  buttons->addButton(QDialogButtonBox::Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Tell Corvane what you think of ") + productTitle_ +
                                   QStringLiteral(". The end of its diagnostics log is sent along."),
                               this));
  layout->addLayout(form);
  layout->addWidget(buttons);

  connect(browse, &QPushButton::clicked, this, &FeedbackDialog::ChooseAttachment);
  connect(description_, &QPlainTextEdit::textChanged, this, &FeedbackDialog::UpdateCount);
  // Send goes through Submit() instead of closing the dialog, so a failed check or upload keeps it
  // open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Submit(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  UpdateCount();
}

WebPresenter& FeedbackDialog::Presenter() {
  // A presenter passed in the options takes every message; otherwise the dialog's own boxes_ shows
  // them.
  return options_.presenter != nullptr ? *options_.presenter : boxes_;
}

void FeedbackDialog::showEvent(QShowEvent* event) {
  CORV_LOG(log_, kLogMilestone, productTitle_.toUtf8().constData(), "FeedbackDialog opened");
  QDialog::showEvent(event);
}

void FeedbackDialog::UpdateCount() {
  const qsizetype used = description_->toPlainText().size();
  count_->setText(QStringLiteral("%1 of %2 characters").arg(used).arg(kFeedbackDescriptionMax));
}

void FeedbackDialog::ChooseAttachment() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Attach a File"));
  // Cancelling the file dialog returns an empty name and leaves the current path as it is.
  if (!file.isEmpty()) attachment_->setText(file);
}

FeedbackForm FeedbackDialog::Form() const {
  FeedbackForm form;
  form.name = S(name_->text());
  form.company = S(company_->text());
  // The e-mail fields and the path are trimmed, so blanks around them do not fail LooksLikeEmail
  // or the file lookup; name, telephone and description are kept as typed.
  form.email = S(email_->text().trimmed());
  form.telephone = S(telephone_->text());
  form.responseChoice = response_->currentIndex();
  form.feedbackType = type_->currentIndex();
  form.description = S(description_->toPlainText());
  form.attachmentPath = S(attachment_->text().trimmed());
  form.representativeEmail = S(representative_->text().trimmed());
  return form;
}

// Returns kErrOutOfRange when the form has problems, kErrWebConnect when the upload fails and kOk
// after a successful send; each outcome is also shown to the user.
int32_t FeedbackDialog::Submit() {
  const FeedbackForm form = Form();
  const QString attachmentPath = QString::fromStdString(form.attachmentPath);
  QByteArray attachment;
  const std::vector<std::string> problems = FormProblems(form, attachmentPath, attachment);
  if (!problems.empty()) {
    Presenter().Tell(this, WebPresenter::kWarning, QString::fromLatin1(kFeedbackTitle), CorrectionText(problems));
    return corv::kErrOutOfRange;
  }
  // The log is read only after the form has passed, just before the upload is built.
  const LogTail log = ReadLogTail(log_);
  const FeedbackUpload upload = BuildUpload(form, productTitle_, log, attachment, attachmentPath);

  // A host given in the options wins over the configured one.
  const QString host = options_.host.isEmpty() ? ConfiguredWebHost() : options_.host;
  // Send stays disabled while the exchange runs, so the same feedback cannot be started twice, and
  // it is enabled again whatever the outcome.
  send_->setEnabled(false);
  const HttpOutcome outcome = HttpExchange(QUrl(QString::fromStdString(WebAddress(S(host), kFeedbackPath))),
                                           options_.timeoutMs, QByteArray::fromStdString(upload.contentType),
                                           QByteArray::fromStdString(upload.body));
  send_->setEnabled(true);
  if (!outcome.ok) {
    Presenter().Tell(this, WebPresenter::kWarning, QString::fromLatin1(kFeedbackTitle),
                     QStringLiteral("Your feedback could not be sent: Corvane's web site cannot be reached from "
                                    "this computer.\nPlease check your internet connection and press Send again. "
                                    "What you typed has been kept.\n\nError: ") +
                         outcome.error);
    return corv::kErrWebConnect;
  }
  Presenter().Tell(this, WebPresenter::kInformation, QString::fromLatin1(kFeedbackTitle),
                   QStringLiteral("Thank you. Your feedback has been sent to Corvane."));
  accept();
  return corv::kOk;
}
