// Base64 decoding (standard alphabet, "=" padding) of the news pictures.
// White space between groups is skipped. Any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes `length` characters into `out` (replaced). Returns false, leaving
// `out` empty, for a character outside the alphabet, padding before the end
// or a last group of a single character.
bool base64_decode(const char* text, size_t length, std::vector<uint8_t>* out);
