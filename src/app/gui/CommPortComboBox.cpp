/*
 * Emits dropDown before the list opens, so listeners can refresh it first.
 */
#include "app/gui/CommPortComboBox.h"

CommPortComboBox::CommPortComboBox(QWidget* parent) : QComboBox(parent) {}

void CommPortComboBox::showPopup() {
  emit dropDown();
  QComboBox::showPopup();
}
