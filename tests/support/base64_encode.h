// Base64 encoding (standard alphabet, "=" padding), the other way from the
// client's decoder: for tests that serve pictures as text, the way the news
// service sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string base64_encode(const std::vector<uint8_t>& bytes);

// RGBA pixels (top row first) written as a PNG, then Base64 encoded.
std::string base64_png(const std::vector<uint8_t>& rgba, unsigned width, unsigned height);
