// The glyphs of the PC's character set, code page 437, as Unicode code
// points: what the screen shows for each byte and what text in that code
// page means on today's systems.
#pragma once
#include <cstdint>

// The Unicode code point of the glyph of code (00h shown as a blank, 01h to
// 1Fh and 7Fh as their graphics, 20h to 7Eh as ASCII).
uint16_t DosCp437CodePoint(uint8_t code);
