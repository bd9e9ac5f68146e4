/*
 * A modal dialog that lists candidate settings files in a four-column tree and returns the one the
 * user picks. The constructor reads each file again to fill its row. A row that fails to read is
 * shown disabled. The OK button stays off until a row is selected. ChosenPath reads the path
 * stored with the selected row, and both the button state and a double-click depend on it.
 */
#include "app/gui/SettingsChoiceDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "protocol/SettingsCandidates.h"

namespace {

// Column indices for setText; kColumns is the count, 4, used for setColumnCount and the resize
// loop.
enum Column { kPath = 0, kSerial, kAddress, kTime, kColumns };

}  // namespace

SettingsChoiceDialog::SettingsChoiceDialog(const std::vector<std::string>& paths, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("SettingsChoiceDialog"));
  setWindowTitle(QStringLiteral("Choose the Sensor's Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      QStringLiteral("More than one saved set of settings could belong to this sensor.\n"
                     "Choose the file of this sensor; the next update restores its settings."),
      this);
  layout->addWidget(text);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("settingsChoiceList"));
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Serial Number"), QStringLiteral("Address"),
                          QStringLiteral("Saved")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::string& path : paths) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(kPath, QString::fromStdString(path));
    // The path is stored under UserRole as well as shown, so ChosenPath reads it from the data and
    // not from the display text.
    row->setData(kPath, Qt::UserRole, QString::fromStdString(path));
    SettingsCandidate file;
    // Read again now: the file may have changed or gone since the run listed it.
    if (ReadSettingsCandidate(path, nullptr, &file) < 0) {
      row->setText(kSerial, QStringLiteral("(cannot be read)"));
      // With selection and enabled flags removed, the row cannot be selected, so ChosenPath can
      // never return an unreadable file.
      row->setFlags(row->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
      continue;
    }
    // An empty serial number shows "(none)", which keeps it apart from the unreadable case.
    row->setText(kSerial, file.serialNumber.empty() ? QStringLiteral("(none)") : QString::fromStdString(file.serialNumber));
    // The address is shown as one Latin-1 character.
    row->setText(kAddress, QString(QChar::fromLatin1(file.address)));
    row->setText(kTime, QFileInfo(QString::fromStdString(path)).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  }
  for (int c = 0; c < kColumns; ++c) list_->resizeColumnToContents(c);
  // The width is the sum of the column widths plus 30, capped at 900; for example, columns
  // totalling 1000 give a minimum width of 900.
  list_->setMinimumWidth(std::min(900, list_->header()->length() + 30));
  layout->addWidget(list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(QStringLiteral("Use This File"));
  // Nothing is chosen for the user: a guess is what the list is there to avoid.
  ok_->setEnabled(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Every change of selection, including losing it, turns the OK button on or off.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &SettingsChoiceDialog::SelectionChanged);
  // A double-click accepts only when it leaves a selected, readable row; a double-click on a
  // disabled row does nothing.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!ChosenPath().empty()) accept();
  });
}

// OK is enabled exactly when ChosenPath is not empty.
void SettingsChoiceDialog::SelectionChanged() { ok_->setEnabled(!ChosenPath().empty()); }

std::string SettingsChoiceDialog::ChosenPath() const {
  const QList<QTreeWidgetItem*> chosen = list_->selectedItems();
  if (chosen.isEmpty()) return {};
  // The list allows single selection, so the front item is the only one.
  return chosen.front()->data(kPath, Qt::UserRole).toString().toStdString();
}
