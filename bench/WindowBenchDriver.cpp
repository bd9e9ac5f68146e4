// Drives one update through the real window, offscreen, and measures how its event loop fares.
//
//   corvbench-window --port PATH [--modal-seconds N] [--modal-at PERCENT] [--out FILE]
//
// Opens the window on PATH (remembered as the settings store's port), presses Start, and waits for
// the run to end. With --modal-seconds N it opens the About box once the bar reaches PERCENT
// (default 30, inside the flash write) and holds it open for N seconds before pressing OK. A timer
// ticks every 10 ms from the press of Start to the end of the run; the largest gap between two
// ticks is the longest the window's event loop stalled. Writes the figures as JSON (to FILE or
// standard output). Exit status 0 when the update succeeded, 1 when it failed, 2 on bad use.
//
// Set QT_QPA_PLATFORM=offscreen and private XDG folders in the environment: the driver writes the
// window's settings store.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/gui/SettingsStore.h"
#include "app/gui/TfrmMain.h"

namespace {

struct Options {
  std::string port;
  double modalSeconds = 0.0;
  int modalAt = 30;
  std::string out;
};

bool ParseOptions(const QStringList& args, Options* options) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& word = args[i];
    const bool hasValue = i + 1 < args.size();
    if (word == QLatin1String("--port") && hasValue) {
      options->port = args[++i].toStdString();
    } else if (word == QLatin1String("--modal-seconds") && hasValue) {
      options->modalSeconds = args[++i].toDouble();
    } else if (word == QLatin1String("--modal-at") && hasValue) {
      options->modalAt = args[++i].toInt();
    } else if (word == QLatin1String("--out") && hasValue) {
      options->out = args[++i].toStdString();
    } else {
      return false;
    }
  }
  return !options->port.empty() && options->modalSeconds >= 0.0 && options->modalAt > 0 &&
         options->modalAt < 100;
}

// What the run looked like from the window's side.
struct Figures {
  int result = 0;
  double runSeconds = 0.0;
  qint64 maxGapMs = 0;
  double maxGapAtSeconds = 0.0;  // when the largest gap ended, from the press of Start
  long ticks = 0;
  long gapsOver20Ms = 0;
  bool modalOpened = false;
  double modalHeldSeconds = 0.0;
  int progressAtModalOpen = -1;
  int progressAtModalClose = -1;
};

bool WriteFigures(const Figures& f, const Options& options) {
  FILE* out = options.out.empty() ? stdout : std::fopen(options.out.c_str(), "w");
  if (out == nullptr) return false;
  std::fprintf(out,
               "{\"result\": %d, \"runS\": %.3f, \"maxEventGapMs\": %lld, \"maxEventGapAtS\": %.3f, "
               "\"ticks\": %ld, \"gapsOver20Ms\": %ld, "
               "\"modalSeconds\": %.1f, \"modalOpened\": %s, \"modalHeldS\": %.3f, "
               "\"progressAtModalOpen\": %d, \"progressAtModalClose\": %d}\n",
               f.result, f.runSeconds, static_cast<long long>(f.maxGapMs), f.maxGapAtSeconds, f.ticks,
               f.gapsOver20Ms,
               options.modalSeconds, f.modalOpened ? "true" : "false", f.modalHeldSeconds,
               f.progressAtModalOpen, f.progressAtModalClose);
  if (out != stdout) std::fclose(out);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CorvBSL"));
  Options options;
  if (!ParseOptions(QApplication::arguments(), &options)) {
    std::fprintf(stderr,
                 "usage: corvbench-window --port PATH [--modal-seconds N] [--modal-at PERCENT] "
                 "[--out FILE]\n");
    return 2;
  }
  {
    QSettings store(QString::fromLatin1(kSettingsOrganisation),
                    QString::fromLatin1(kSettingsApplication));
    store.setValue(QString::fromLatin1(kSettingCommPort), QString::fromStdString(options.port));
    store.sync();
  }

  TfrmMain window(QStringList{QStringLiteral("corvbsl")});
  window.show();
  if (!window.StartedUp() || window.state.portName != options.port) {
    std::fprintf(stderr, "corvbench-window: the window did not take the port %s\n",
                 options.port.c_str());
    return 2;
  }
  auto* start = window.findChild<QPushButton*>(QStringLiteral("btnStart"));
  auto* bar = window.findChild<QProgressBar*>(QStringLiteral("statusBar"));
  auto* about = window.findChild<QAction*>(QStringLiteral("About1"));
  if (start == nullptr || bar == nullptr || about == nullptr) return 2;

  Figures figures;
  QElapsedTimer run;
  QElapsedTimer sinceTick;
  bool running = false;

  // The event loop's pulse: a gap between two ticks is time the loop could not run.
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(10);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!running) return;
    const qint64 gap = sinceTick.restart();
    if (gap > figures.maxGapMs) {
      figures.maxGapMs = gap;
      figures.maxGapAtSeconds = static_cast<double>(run.elapsed()) / 1000.0;
    }
    if (gap > 20) ++figures.gapsOver20Ms;
    ++figures.ticks;
  });

  // The box: opened from the event loop like a click on Help > About, closed by a timer.
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (figures.modalOpened || options.modalSeconds <= 0.0 || bar->value() < options.modalAt) return;
    figures.modalOpened = true;
    figures.progressAtModalOpen = bar->value();
    QElapsedTimer held;
    held.start();
    QTimer::singleShot(static_cast<int>(options.modalSeconds * 1000.0), [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      figures.progressAtModalClose = bar->value();
      box->button(QMessageBox::Ok)->click();
    });
    about->trigger();  // returns when the box has been closed
    figures.modalHeldSeconds = static_cast<double>(held.elapsed()) / 1000.0;
  });

  QObject::connect(&window, &TfrmMain::runEnded, [&](int result) {
    running = false;
    figures.result = result;
    figures.runSeconds = static_cast<double>(run.elapsed()) / 1000.0;
    tick.stop();
    watch.stop();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
  });

  QTimer::singleShot(0, [&] {
    running = true;
    run.start();
    sinceTick.start();
    tick.start();
    watch.start();
    start->click();
  });
  app.exec();
  if (!WriteFigures(figures, options)) return 2;
  return figures.result >= 0 ? 0 : 1;
}
