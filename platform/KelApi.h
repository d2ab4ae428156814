#pragma once

// Marks what the platform supplies to the library.
#define KEL_API __attribute__((visibility("default")))
