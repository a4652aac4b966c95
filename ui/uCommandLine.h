// The designer's command line: --help, --version and the design to open.
#pragma once

#include <QString>
#include <QStringList>

struct TDesignerArgs {
    bool Help = false;
    bool Version = false;
    QString HelpText;    // the text --help prints
    QString VersionText; // the line --version prints
    QString Error;       // an unknown option or similar; empty when the line is good
    QStringList Files;   // the designs named, as given
};

// Parses Arguments (the program name first). Needs an application object but no display, so
// it runs on a QCoreApplication before the GUI starts.
TDesignerArgs ParseDesignerArgs(const QStringList& Arguments);
