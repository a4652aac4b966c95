/*
 * One global interaction serves UI(), which throws without it; TSilentInteraction replaces it
 * while alive, so nested ones must end in reverse order.
 */
#include "uInteraction.h"

#include <stdexcept>

const double TValueRef::SharedZero = 0.0;

TInteraction* Interaction = nullptr;

TInteraction& UI() {
    if (!Interaction) throw std::logic_error("No user interaction installed");
    return *Interaction;
}

TSilentInteraction::TSilentInteraction() : Previous(Interaction) {
    Interaction = this;
}
TSilentInteraction::~TSilentInteraction() {
    Interaction = Previous;
}
