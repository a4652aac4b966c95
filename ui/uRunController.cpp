#include "uRunController.h"

#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRunResults.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {
using TClock = std::chrono::steady_clock;
} // namespace

// Stands in for the installed interaction while a run goes on. Calls on the owner's thread
// pass straight through. A message box asked for by the worker is shown on the owner's thread
// and the worker waits for its answer, or for a cancel (then the box counts as answered OK);
// the time it waits is kept apart from the simulation's. The run asks for nothing else.
class TRunController::TRunInteraction : public TInteraction {
public:
    TRunInteraction(TRunController& AOwner, unsigned ARun)
        : Owner(AOwner), Inner(Interaction), Run(ARun) {
        Interaction = this;
    }
    ~TRunInteraction() override { Interaction = Inner; }
    TRunInteraction(const TRunInteraction&) = delete;
    TRunInteraction& operator=(const TRunInteraction&) = delete;

    std::chrono::nanoseconds Waited{0};

    TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgIcon Icon,
                            TMsgButtons Buttons, const std::string& HelpKeyword) override {
        if (OnOwnerThread()) return Inner->MessageBox(Caption, Text, Icon, Buttons, HelpKeyword);
        const auto Start = TClock::now();
        struct TAnswer {
            bool Given = false;
            TModalResult Result = TModalResult::OK;
        };
        auto Answer = std::make_shared<TAnswer>();
        TRunController& O = Owner;
        TInteraction* Asked = Inner;
        // Everything the box shows is copied: a cancelled run stops waiting and goes on, and a
        // question of a run that has ended is not shown any more.
        QMetaObject::invokeMethod(
            &Owner,
            [&O, Asked, Answer, Caption, Text, Icon, Buttons, HelpKeyword, Id = Run] {
                TModalResult Result = TModalResult::OK;
                if (O.Active && O.RunId == Id && !O.CancelFlag.load())
                    Result = Asked->MessageBox(Caption, Text, Icon, Buttons, HelpKeyword);
                {
                    const std::lock_guard Lock(O.AskMutex);
                    Answer->Given = true;
                    Answer->Result = Result;
                }
                O.AskDone.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock Lock(Owner.AskMutex);
        Owner.AskDone.wait(Lock, [&] { return Answer->Given || Owner.CancelFlag.load(); });
        const TModalResult Result = Answer->Given ? Answer->Result : TModalResult::OK;
        Lock.unlock();
        Waited += TClock::now() - Start;
        return Result;
    }
    std::optional<TSourceChoice> PickSource(TSourceChoice C) override {
        return Owned().PickSource(C);
    }
    std::optional<TFilterChoice> PickFilter(TFilterChoice C) override {
        return Owned().PickFilter(C);
    }
    std::optional<TLoadChoice> PickLoad(TLoadChoice C) override { return Owned().PickLoad(C); }
    TModalResult EditElement(TElementEdit& Edit) override { return Owned().EditElement(Edit); }
    TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) override {
        return Owned().Popup(Menu, X, Y);
    }

private:
    bool OnOwnerThread() const { return QThread::currentThread() == Owner.thread(); }
    // Dialogs and menus edit the chain; a run never opens them.
    TInteraction& Owned() {
        if (!OnOwnerThread())
            throw std::logic_error(
                "Dialog asked for during a run in TRunController::TRunInteraction");
        return *Inner;
    }
    TRunController& Owner;
    TInteraction* Inner;
    unsigned Run;
};

TRunController::TRunController(TBlocks& Chain, QObject* Parent) : QObject(Parent), Blocks(Chain) {}

TRunController::~TRunController() {
    Cancel();
    Join();
    if (Active) {
        Active = false;
        Asker.reset();
    }
}

bool TRunController::Start(const TRunSettings& Settings) {
    if (Active) return false;
    // The run gets the bytes a design file would hold, as every sweep run does, and a fresh
    // run context: nothing of an earlier run carries over.
    Snapshot = std::make_unique<TBlocks>();
    SnapshotError.clear();
    Handed = nullptr;
    try {
        LoadDesignBytes(*Snapshot, SaveDesignBytes(Blocks));
    } catch (const std::exception& E) {
        SnapshotError = E.what();
    }

    CancelFlag = false;
    ProgressPending = false;
    Failed = false;
    Error.clear();
    Seconds = 0;
    Active = true;
    const unsigned Id = ++RunId;
    Asker = std::make_unique<TRunInteraction>(*this, Id);
    // Every progress call of the driver reports; one report at a time waits in the queue,
    // so a busy window sees the latest one and the run never waits for it.
    Snapshot->OnProgress = [this, Id](double T, double St, double P) {
        if (!ProgressPending.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this, Id, T, St, P] {
                    ProgressPending = false;
                    if (Active && Id == RunId) emit Progress(T, St, P);
                },
                Qt::QueuedConnection);
        return CancelFlag.load();
    };
    Worker = std::thread([this, Settings, Id] {
        Body(Settings);
        QMetaObject::invokeMethod(
            this, [this, Id] { Complete(Id); }, Qt::QueuedConnection);
    });
    return true;
}

void TRunController::Body(const TRunSettings& Settings) {
    const auto Begin = TClock::now();
    try {
        if (!SnapshotError.empty()) throw std::runtime_error(SnapshotError);
        Snapshot->Simulate(Settings);
    } catch (const std::exception& E) {
        Failed = true;
        Error = QString::fromStdString(E.what());
    } catch (...) {
        Failed = true;
        Error = "Unknown error in TRunController::Body()";
    }
    const auto Spent = TClock::now() - Begin - Asker->Waited;
    Seconds = std::max(std::chrono::duration<double>(Spent).count(), 0.0);
    // What the run recorded, also of a run that stopped early: the rows of those are shown
    // without figures. The snapshot gives its traces up, nothing is copied.
    Snapshot->OnProgress = nullptr;
    try {
        Handed = MakeRunResult(*Snapshot, true);
    } catch (const std::exception& E) {
        if (!Failed) Error = QString::fromStdString(E.what());
        Failed = true;
    }
}

void TRunController::Cancel() {
    {
        const std::lock_guard Lock(AskMutex);
        CancelFlag = true;
    }
    AskDone.notify_all();
}

void TRunController::Join() {
    if (Worker.joinable()) Worker.join();
}

void TRunController::CancelAndJoin() {
    if (!Active) return;
    Cancel();
    Complete(RunId);
}

void TRunController::Complete(unsigned Id) {
    if (!Active || Id != RunId) return;
    Join();
    Active = false;
    Asker.reset();
    LastResult = std::move(Handed);
    Snapshot.reset();
    if (Failed && Error.isEmpty()) Error = "Unknown error in TRunController::Body()";
    emit Finished(CancelFlag.load(), Seconds, Failed ? Error : QString());
}
