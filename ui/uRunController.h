// Runs the simulation of a snapshot of the chain on a worker thread and hands back the run's
// result; the chain itself is only read, when the run starts, so the window goes on showing
// it. Progress and the end of the run come back to the owner's thread as queued signals;
// Cancel is an atomic flag the driver reads at its next progress call. A message box the run
// raises (a rating warning) is shown on the owner's thread while the run waits for the answer.
#pragma once

#include <QObject>
#include <QString>

#include "uRunSettings.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TBlocks;
class TInteraction;
class TRunResult;

class TRunController : public QObject {
    Q_OBJECT
public:
    explicit TRunController(TBlocks& Chain, QObject* Parent = nullptr);
    // Cancels a run in progress and waits for it; Finished is not sent any more.
    ~TRunController() override;
    TRunController(const TRunController&) = delete;
    TRunController& operator=(const TRunController&) = delete;

    // Starts a run of a copy of the chain with a fresh run context; false when one is already
    // going.
    bool Start(const TRunSettings& Settings);
    // What the last run that ended handed back, however it ended; null before the first.
    std::shared_ptr<const TRunResult> Result() const { return LastResult; }
    bool Running() const { return Active; }
    void Cancel();
    bool CancelRequested() const { return CancelFlag.load(); }
    // Cancels, waits for the worker and sends Finished before it returns (closing the window).
    void CancelAndJoin();

signals:
    void Progress(double Time, double Step, double Percent);
    // Seconds is the time the simulation itself took, without the time the user spent on
    // its message boxes. Error is empty for a run that ended normally or was cancelled.
    void Finished(bool Cancelled, double Seconds, const QString& Error);

private:
    class TRunInteraction;
    TBlocks& Blocks;
    // The copy the worker runs on, and what it hands back; the owner's thread reads them only
    // after the join.
    std::unique_ptr<TBlocks> Snapshot;
    std::string SnapshotError;
    std::shared_ptr<const TRunResult> Handed;
    std::shared_ptr<const TRunResult> LastResult;
    std::thread Worker;
    bool Active = false;
    unsigned RunId = 0;
    std::atomic<bool> CancelFlag{false};
    std::atomic<bool> ProgressPending{false};
    // The worker's outcome; read after the join.
    bool Failed = false;
    QString Error;
    double Seconds = 0;
    std::unique_ptr<TRunInteraction> Asker;

    // A question of the run waits on this until it is answered or the run is cancelled.
    std::mutex AskMutex;
    std::condition_variable AskDone;

    void Body(const TRunSettings& Settings);
    // On the owner's thread once the worker has ended (or is about to).
    void Complete(unsigned Id);
    void Join();
};
