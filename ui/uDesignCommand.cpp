/*
 * Undo swaps whole designs: each step hands one stored snapshot to Apply, and SkipRedo swallows
 * the redo that QUndoStack::push itself calls.
 */
#include "uDesignCommand.h"

#include <utility>

TDesignCommand::TDesignCommand(const QString& Text, std::string Before, std::string After,
                               TApply AApply)
    : QUndoCommand(Text), BytesBefore(std::move(Before)), BytesAfter(std::move(After)),
      Apply(std::move(AApply)) {}

void TDesignCommand::redo() {
    if (SkipRedo) {
        SkipRedo = false;
        return;
    }
    Apply(BytesAfter);
}

void TDesignCommand::undo() {
    Apply(BytesBefore);
}
