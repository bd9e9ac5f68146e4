// The list of saved settings files that could belong to a blank sensor, for the user to pick the
// sensor's own: each with its path, serial number, address and the file's time.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

class SettingsChoiceDialog : public QDialog {
 public:
  // Lists the files at `paths`; one that cannot be read any more is shown as such and cannot be
  // chosen.
  SettingsChoiceDialog(const std::vector<std::string>& paths, QWidget* parent);

  // The path of the chosen file; empty when none is chosen.
  std::string ChosenPath() const;

 private:
  void SelectionChanged();

  QTreeWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
};
