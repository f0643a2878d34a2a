// The user's settings file, from which the settings "port" and "settings" are read (never written).
//
// userSettings() opens it where the platform keeps a user's settings:
// - Linux: $XDG_CONFIG_HOME/quillet/quillet.conf (~/.config/quillet/quillet.conf without the
//   variable), as Qt finds a user's settings, with Qt's fallbacks (/etc/xdg/quillet/quillet.conf).
// - Windows: %APPDATA%\quillet\quillet.ini, a file in the folder the APPDATA variable names.
//   Windows sets it for every user to the roaming AppData folder; a run given another folder
//   (as XDG_CONFIG_HOME moves it on Linux) reads the file there. Without the variable, or with a
//   folder that is not an absolute path in it, Windows's own roaming AppData folder is used.
// The result's fileName() is the file's path. It never fails: a file that does not exist holds
// nothing, and one that cannot be read sets status() to an error.
#pragma once

#include <QSettings>

#include <memory>

std::unique_ptr<const QSettings> userSettings();
