// Designs as JSON: {"blocks": [{"class": "TBlockSourceFWS", "RectName": "1N4007", ...}, ...]}
// with the value names of the block fields.
#pragma once

#include <string>
#include <string_view>

class TBlocks;

// The circuit as a JSON text, numbers in their shortest text that reads back to the same double.
std::string DesignToJson(const TBlocks& Blocks);

// Replaces the circuit with the JSON design. Raises std::runtime_error naming the problem
// (unknown class or key, missing or mistyped value, a number that is not finite, a value
// outside the range its property dialog allows, an illegal chain); the circuit is untouched
// then.
void DesignFromJson(TBlocks& Blocks, std::string_view Text);
