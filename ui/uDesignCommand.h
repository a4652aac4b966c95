// One design edit on the undo stack: the design-file bytes before and after it.
#pragma once

#include <QUndoCommand>

#include <functional>
#include <string>

class TDesignCommand : public QUndoCommand {
public:
    using TApply = std::function<void(const std::string& Bytes)>;
    TDesignCommand(const QString& Text, std::string Before, std::string After, TApply Apply);

    // The edit is already made when the command is pushed, so the first redo does nothing.
    void redo() override;
    void undo() override;

    const std::string& Before() const { return BytesBefore; }
    const std::string& After() const { return BytesAfter; }

private:
    std::string BytesBefore, BytesAfter;
    TApply Apply;
    bool SkipRedo = true;
};
