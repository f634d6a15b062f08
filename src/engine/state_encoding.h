// The record's encoding of a place's state, by the place's shape: a value as its text (an
// earlier build's entry) or its type and bytes; a list or keyed set as its items' names,
// texts and values. DecodeState gives nothing for text that is not such an encoding.
#pragma once

#include <optional>
#include <string>

#include "engine/place_source.h"

namespace quillfence {

std::string EncodeState(Shape shape, const PlaceState& state);
std::optional<PlaceState> DecodeState(Shape shape, const std::string& text);

}  // namespace quillfence
