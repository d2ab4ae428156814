#pragma once

// The platform's allocator and its log of live allocations.

#include <cstddef>

#include "platform/KelApi.h"

// As malloc and calloc: null when there is no memory.
KEL_API void* __malloc(size_t size);
KEL_API void* __calloc(size_t count, size_t size);

// Frees a block of the two above, and drops its record from the memory log if it still has one. Null is allowed.
KEL_API void __free(void* block);

KEL_API void wtmemlog_add(int category, const char* file, int line, void* block, size_t size);
KEL_API void wtmemlog_remove(int category, void* block);
