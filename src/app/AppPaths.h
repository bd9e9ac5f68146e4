// Where the updater keeps its files: the per-user application folder, the diagnostics log and the
// settings file of a run. Every front end uses these, so they share one log and one settings file.
#pragma once

#include <string>

// $XDG_DATA_HOME (or ~/.local/share when unset or not absolute) + "/Corvane/CorvBSL", created with
// its missing parents. When that folder cannot be found or made, the folder of the running program.
std::string ApplicationFolder();

// The per-user folder ApplicationFolder() tries first, whether or not it exists; empty when no home
// folder is known. A front end compares the two to tell the user that its files went elsewhere.
std::string UserApplicationFolder();

// The folder that holds the running program (falls back to the current folder).
std::string ExecutableFolder();

// folder + "/" + caption + ".errors.txt"
std::string ErrorFilePath(const std::string& folder, const std::string& caption);

// folder + "/" + device name + ".settings.txt"; with a tag (a port of a bench run)
// folder + "/" + device name + " (" + tag + ").settings.txt".
std::string SettingsFilePath(const std::string& folder, const std::string& deviceName,
                             const std::string& tag = {});

// The tag of a port for its settings file: the last part of its path ("/dev/ttyUSB3" -> "ttyUSB3").
std::string PortFileTag(const std::string& port);

// The settings file of a run on `port`. A bench run (`tag` given) uses its port's tagged file. A
// single run uses the plain file, unless a bench run on the same port left its tagged file: the
// sensor there may be half updated and that file holds its settings.
std::string RunSettingsFilePath(const std::string& folder, const std::string& deviceName,
                                const std::string& port, const std::string& tag);
