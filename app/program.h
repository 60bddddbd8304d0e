// The quillery program: its command line and the main window's run.
//
//   quillery [--data DIR] [--screenshot FILE.png]
//   quillery --help | --version
//
// The window opens the office's tables in DIR (default: the current directory). With
// --screenshot it writes a picture of the window, as it shows after start-up, and ends; that
// works without a display. Without a display and without --screenshot the program says in one
// line how to run it.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace qv {

struct ProgramOptions {
  QString dataDir;     // empty: the current directory
  QString screenshot;  // empty: run the window
  bool help = false;
  bool version = false;
  QString error;       // a usage error, in one line
};

// Reads the options (argv[0] excluded from the list). Unknown options are a usage error.
ProgramOptions ParseProgramOptions(const QStringList& args);

// The usage text of --help.
QString ProgramUsage();
// "quillery 1.0".
QString ProgramVersion();

// True when a window system is at hand: a platform named in QT_QPA_PLATFORM, or an X or Wayland
// display.
bool DisplayAvailable();

// Writes a picture of a shown window (its caption drawn in a plain title bar above it) as PNG.
bool WriteWindowPicture(QWidget* window, const QString& file);

// The whole program; answers the exit status.
int RunQuillery(int argc, char** argv);

}  // namespace qv
