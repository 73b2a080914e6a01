// Small shared helpers: the one-byte block checksum of every archive record,
// and whether the processor has the wide vector instructions it can use.
//
// The checksum of a run of bytes with a starting value s is s minus the sum of
// the bytes, modulo 256. A fixed record stores the checksum of its other bytes
// (s = 0) as its last byte, so a sound record's bytes add up to a multiple of
// 256; a block is followed by its checksum with s = 0; a line-address table
// chains the checksum through its 3-byte addresses, each one starting from the
// running value of the one before.
#pragma once
#include <cstddef>
#include <cstdint>

// s minus the sum of the n bytes at data, modulo 256. Example: the bytes
// 'a', 'b', 'c' with s = 0 give 0xDA.
uint8_t BlockCheckSum(const void* data, size_t n, uint8_t s);

// True when the processor runs AVX2 code (the wide loops of the checksum
// and of the address range check); false on other hosts.
bool HostHasAvx2();

// True when the processor runs the AVX-512 code of the text coder (F, BW,
// VL, VBMI, VBMI2, with BMI1, BMI2 and POPCNT); false on other hosts.
bool HostHasAvx512Vbmi2();
