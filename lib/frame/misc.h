// Small shared helpers: the one-byte block checksum of every archive record.
#pragma once
#include <cstddef>
#include <cstdint>

// s minus the sum of the bytes, modulo 256.
uint8_t BlockCheckSum(const void* data, size_t n, uint8_t s);
