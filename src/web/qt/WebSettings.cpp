/*
 * Reads the stored host from the application's QSettings and lets ChooseWebHost pick between it
 * and the environment variable.
 */
#include "web/qt/WebSettings.h"

#include <QSettings>
#include <cstdlib>

#include "web/WebHost.h"

QString ConfiguredWebHost() {
  QSettings settings(QStringLiteral("Corvane Devices, Inc"), QStringLiteral("CorvBSL"));
  const QString stored = settings.value(QString::fromLatin1(kWebHostSetting)).toString();
  return QString::fromStdString(ChooseWebHost(std::getenv(kWebHostVariable), stored.toStdString()));
}
