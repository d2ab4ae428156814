#pragma once

// Marks what libvesk.so exports. Everything else is hidden.
#define VESK_API __attribute__((visibility("default")))
