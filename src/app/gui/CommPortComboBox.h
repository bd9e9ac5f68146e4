// The port list: a drop-down list that announces that it is about to open, so the window can list
// the ports again (adapters come and go while the program runs).
#pragma once

#include <QComboBox>

class CommPortComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CommPortComboBox(QWidget* parent = nullptr);

  void showPopup() override;

 signals:
  void dropDown();
};
