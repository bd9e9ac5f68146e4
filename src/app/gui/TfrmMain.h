// The updater's main window: the whole user interface and the owner of every long-lived object
// (log, protocol session, loader host, enumeration port record). It is the Qt front end of the
// update window the workflow talks to. An update runs on a worker thread of its own, which talks to
// the window through a MarshalledWindow; the window's event loop never waits for it.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/UpdateOutcome.h"
#include "app/UpdateWindow.h"
#include "serial/CommPortEnum.h"

class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;
class QWidget;
class CommPortComboBox;
class CorvBSLHost;
class CorvLog;
class CorvSerial;
class DPSession;
class MarshalledWindow;

inline constexpr int kPortTableCapacity = 16;

// Lists the serial ports (CommPortEnum's signature); replaceable so tests can offer a machine with
// no ports at all.
using PortEnumerator =
    std::function<int32_t(CorvSerial& record, CommPortEntry* entries, uint32_t* count, bool findAll)>;

class TfrmMain : public QMainWindow, public UpdateWindow {
  Q_OBJECT

 public:
  // `arguments` is the whole command line, the program name first.
  explicit TfrmMain(const QStringList& arguments, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // ---- The update window's primitives ----
  void ShowMessage(const std::string& text, const std::string& title, MessageKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& title) override;
  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void DisplayProgress(int position) override;
  void SetConnectText(const std::string& text) override;
  void ProcessEvents() override;
  void Beep(MessageKind kind) override;

  // Takes effect from the next listing (set it before the window is shown to affect the start).
  void SetPortEnumerator(PortEnumerator enumerator) { enumerator_ = std::move(enumerator); }

  // Checks the item of a sensor type code and names the device after it (caption unchanged).
  void SelectSensorType(int32_t code);

  // State read by tests and by the other commands.
  bool StartedUp() const { return startedUp_; }
  const std::string& ApplicationTitle() const { return applicationTitle_; }
  const std::string& LongConnectName() const { return longConnectName_; }
  const std::string& ShortConnectName() const { return shortConnectName_; }
  bool SensorMode() const { return sensorMode_; }
  bool FindAllPorts() const { return findAllPorts_; }
  bool VerboseLog() const { return verboseLog_; }
  bool ReplaceSerialNumber() const { return replaceSerialNumber_; }
  bool DontEraseData() const { return dontEraseData_; }
  int SelectedPortIndex() const { return selectedPortIndex_; }
  CorvBSLHost* Host() const { return host_.get(); }
  DPSession* Session() const { return session_.get(); }
  CorvLog* Log() const { return log_.get(); }

 signals:
  // An update run has ended and the controls are back; `result` is RunOneUpdate's.
  void runEnded(int result);
  // A settings save or restore has ended and the controls are back; `result` is 1 or a negative code.
  void settingsJobEnded(int result);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Construction of the controls, menus and timers.
  void BuildControls();
  void BuildMenus();
  void BuildTimers();
  QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text,
                    bool bold);
  void SetLabelText(QLabel* label, const std::string& text);
  // Widens the client area (never below its designed width) so that the texts this device name
  // brings, in the fonts this desktop gives, show whole; the right-hand controls move along.
  void FitClientWidth();
  void ApplyClientWidth(int width);

  // Start-up, run once when the window is first shown.
  void FormShow();
  void ReadCommandLine();
  void ReadSettings(bool* portRemembered);
  void CreateLongLivedObjects();
  void FillPortListAtStart(bool portRemembered);
  int32_t EnumeratePorts();

  // Commands.
  void StartClick();
  void RunUpdate();
  void RunFinished(const UpdateOutcome& outcome);
  void StopRunAndWait();
  // After a run that stopped because several saved sets could be the sensor's: lets the user
  // choose the sensor's file for the next run.
  void OfferSettingsChoice(const std::vector<std::string>& candidates);
  // Save and restore of the sensor's settings (factory mode), on the update's worker thread.
  void SaveSensorSettings();
  void RestoreSensorSettings();
  // Runs `job` on the worker thread with the run's window, the controls locked as for an update;
  // `finished` gets its result on the window's thread once the controls are back.
  void StartSettingsJob(std::function<int32_t(UpdateWindow&)> job, std::function<void(int32_t)> finished);
  void SettingsJobFinished(int32_t result, const std::function<void(int32_t)>& finished);
  void LockControls(bool locked);
  std::string SavedSettingsFolder() const;
  void PortListDropDown();
  void PortChosen(int index);
  int PortIndexOf(const std::string& portName) const;  // -1 when the table has no such port
  void ForgetPort();
  void ToggleFindAllPorts();
  void ToggleDontEraseData();
  void ToggleReplaceSerialNumber();
  void ExitClick();
  bool ConfirmQuitWhileUpdating();
  void WriteSettings();
  void ReportConstructorError();
  void EraseWarning();
  void WebCheck();
  void OpenFirmwareFile();
  void DumpFirmwareImage();
  void ShowHelp();
  void ShowAbout();
  void SendFeedback();
  void CheckForNewerVersion();
  void PressDefaultButton();
  void PressCancelButton();
  void SetDefaultButton(QPushButton* button);

  // Command line.
  QStringList arguments_;

  // Long-lived objects, created at start-up in this order and kept until the process ends.
  std::unique_ptr<CorvLog> log_;
  std::unique_ptr<DPSession> session_;
  std::unique_ptr<CorvBSLHost> host_;
  std::unique_ptr<CorvSerial> enumPort_;

  // The update run on its worker thread and the window it talks to (kept until the next run).
  std::thread worker_;
  std::unique_ptr<MarshalledWindow> runWindow_;
  // The user closed the window during a run and would not wait: close once the run has stopped.
  bool closeWhenRunEnds_ = false;

  // Window state beside the shared update state.
  std::string longConnectName_;
  std::string shortConnectName_;
  std::string applicationTitle_;
  std::string lastStatus_;  // the step the run was in; named again after a failure
  bool sensorMode_ = false;
  bool findAllPorts_ = false;
  bool verboseLog_ = true;
  bool replaceSerialNumber_ = false;
  bool dontEraseData_ = false;
  bool startedUp_ = false;
  int selectedPortIndex_ = 0;
  std::vector<CommPortEntry> portTable_;
  PortEnumerator enumerator_ = CommPortEnum;

  // Controls (object names as the user interface names them).
  QWidget* client_ = nullptr;
  int clientWidth_ = 0;
  QLabel* Image1 = nullptr;
  QLabel* userText1 = nullptr;
  QLabel* userText2 = nullptr;
  QLabel* lblConnect = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* commLabel = nullptr;
  CommPortComboBox* cbCommPort = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* statusText = nullptr;
  QProgressBar* statusBar = nullptr;
  QLabel* newSN = nullptr;
  QLineEdit* newSNstr = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnStart = nullptr;
  QPushButton* defaultButton_ = nullptr;

  // Menus.
  QAction* OpenFirmwareFile1 = nullptr;
  QAction* UpdateFirmware1 = nullptr;
  QAction* DumpFirmwareImage1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* VerboseErrorFile1 = nullptr;
  QAction* ForceFindAllCommPorts1 = nullptr;
  QAction* DontEraseData1 = nullptr;
  QAction* ReplaceSerialNumber1 = nullptr;
  QAction* SaveSensorSettings1 = nullptr;
  QAction* RestoreSensorSettings1 = nullptr;
  QAction* SensorTypeSeparator1 = nullptr;
  QAction* SetDigitalSensorTo1 = nullptr;
  std::vector<QAction*> sensorTypeItems_;
  QAction* Help2 = nullptr;
  QAction* SendFeedback1 = nullptr;
  QAction* CheckForNewerVersion1 = nullptr;
  QAction* About1 = nullptr;
  QShortcut* dumpShortcut_ = nullptr;

  // One-shot timers.
  QTimer* timerStart = nullptr;
  QTimer* timerConstructorErrors = nullptr;
  QTimer* timerEraseWarn = nullptr;
  QTimer* tWebCheck = nullptr;

  // Firmware file dialogs.
  QFileDialog* OpenDialog1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
};
