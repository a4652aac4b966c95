// The user-interface tests run offscreen inside one QApplication.
#include "uScreenFit.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    // As the designer does: every dialog fits the screen.
    InstallScreenFit(App);
    // Never touch the real user settings or data folders.
    QTemporaryDir Home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
    qputenv("APPDATA", (Home.path() + "/appdata").toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
