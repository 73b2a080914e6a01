// The working memory of one comparison: a large area taken at the start of
// a comparison and sized for everything it may need, out of which its arrays
// are cut. Only the pages a comparison uses are ever touched, and large pages
// cost a fault or two where separate arrays would take one per small page.
// Arrays that do not fit, or that are wanted with no area open, come from
// the heap (or a large area of their own); TakeWork, RegrowWork and
// ReleaseWork serve both kinds alike.
#pragma once
#include <cstddef>

// Opens the area with room for cap bytes; without memory for it, every
// array comes from the heap as if none were open.
void OpenWorkArena(size_t cap);

// Releases the area and every array cut from it.
void CloseWorkArena();

// Whether an area is open, and whether p lies in it.
bool WorkArenaOpen();
bool InWorkArena(const void* p);

// An array of bytes bytes, cleared when asked; nullptr when memory runs
// out.
void* TakeWork(size_t bytes, bool clear);

// Releases an array from TakeWork or RegrowWork (nullptr is harmless); one
// in the area goes with the area.
void ReleaseWork(void* p);

// p (holding oldBytes, from TakeWork or RegrowWork) made newBytes large, as
// realloc does: nullptr when memory runs out, p still held then.
void* RegrowWork(void* p, size_t oldBytes, size_t newBytes);
