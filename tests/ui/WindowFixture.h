// A fresh settings store and data folder per test; the window is built as the program does.
#pragma once

#include "Fakes.h"
#include "UiSupport.h"
#include "fRplx2Main.h"
#include "uCoreBlocks.h"
#include "uDesignerOptions.h"
#include "uDocument.h"
#include "uRegistry.h"
#include "uRunController.h"
#include "uRunResults.h"
#include "uXMLRectList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class TWindowFixture : public ::testing::Test {
public: // case tables drive the fixture through lambdas
    QTemporaryDir Home;
    std::unique_ptr<TOptions> Settings;
    TFakeInteraction Fake;
    THelpRecorder Help;
    TBlocks Blocks;
    std::unique_ptr<TfrmRplx2Main> Window;

    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
        qputenv("APPDATA", (Home.path() + "/appdata").toUtf8());
        Settings = std::make_unique<TOptions>();
        Options = Settings.get();
    }
    void TearDown() override {
        Window.reset();
        Blocks.Clear();
        XMLRectList.Clear();
        Options = nullptr;
    }
    // Start-up with the wizard already seen, unless the test wants it.
    void Start(bool WizardSeen = true) {
        if (WizardSeen) Options->SetWizardRun(true);
        Window = std::make_unique<TfrmRplx2Main>(Blocks);
        Window->FormCreate();
    }
    QString UserFile(const QString& Name) const { return Home.path() + "/" + Name; }
    // The run goes on a worker thread; this waits for its end with the event loop going, as
    // the window would, so its progress, boxes and end arrive as they do for a user.
    void WaitForRun(int Ms = 60000) {
        QElapsedTimer Clock;
        Clock.start();
        while (Window->Running && Clock.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_FALSE(Window->Running) << "the run did not end within " << Ms << " ms";
    }
    // Simulate, and the results once the run has ended.
    void Simulate() {
        Window->btnSimulateClick();
        WaitForRun();
    }
    // What the window's last run handed back: the run goes on a snapshot of the chain, so the
    // chain shown keeps no traces and no run state of its own.
    const TRunResult& LastRun() const {
        static const TRunResult None;
        const auto& R = Window->Runner->Result();
        return R ? *R : None;
    }
    // The statistics of one of its traces, worked out from the samples.
    TTraceStats LastRunStats(const TResultKey& Key) const {
        const std::span<const double> X = LastRun().Values(Key);
        return TraceStats(X.data(), static_cast<int32_t>(X.size()));
    }
};
