#include "uCommandLine.h"

#include <QCommandLineParser>

TDesignerArgs ParseDesignerArgs(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        "Designs and simulates linear power supplies for valve and solid-state audio equipment.");
    const QCommandLineOption HelpOption = Parser.addHelpOption();
    // -V as well, as rplx2-sim and many other programs spell it.
    const QCommandLineOption VersionOption({"v", "V", "version"}, "Displays version information.");
    Parser.addOption(VersionOption);
    Parser.addPositionalArgument("file", "The design file (.rpx) to open.", "[file]");

    TDesignerArgs Result;
    if (!Parser.parse(Arguments)) Result.Error = Parser.errorText();
    // --help-all comes with the help option; the toolkit's own options are not worth a second
    // text, so it prints the same help.
    Result.Help = Parser.isSet(HelpOption) || Parser.isSet("help-all");
    Result.Version = Parser.isSet(VersionOption);
    Result.HelpText = Parser.helpText();
    Result.VersionText = QString("rplx2 ") + RPLX2_VERSION + "\n";
    Result.Files = Parser.positionalArguments();
    return Result;
}
