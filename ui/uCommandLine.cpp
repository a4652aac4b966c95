#include "uCommandLine.h"

#include <QCommandLineParser>

TDesignerArgs ParseDesignerArgs(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Designs and simulates linear power supplies for valve and solid-state audio equipment.");
    const QCommandLineOption HelpOption = Parser.addHelpOption();
    const QCommandLineOption VersionOption = Parser.addVersionOption();
    Parser.addPositionalArgument("file", "The design file (.rpx) to open.", "[file]");

    TDesignerArgs Result;
    if (!Parser.parse(Arguments)) Result.Error = Parser.errorText();
    Result.Help = Parser.isSet(HelpOption);
    Result.Version = Parser.isSet(VersionOption);
    Result.HelpText = Parser.helpText();
    Result.VersionText = QString("rplx2 ") + RPLX2_VERSION + "\n";
    Result.Files = Parser.positionalArguments();
    return Result;
}
