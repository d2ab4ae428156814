#pragma once

// Cutting SIP text into the pieces that a dictionary coder looks up. The caller frees each result with __free; it is
// null for a null argument or without memory.

#include <cstdint>

// One of " :=;<>," or NUL.
bool isDlim(char c);

// The text up to and with its first delimiter, and with a second one that follows at once. At most 127 characters.
char* getToken(const char* text);

// The text in front of the next CR; a CR that it starts with is kept. At most 511 characters.
char* getLineCR(const char* text);

// One word for each pair of characters, the first in the high byte. `count` receives the number of words.
uint16_t* strToH(const char* text, uint16_t* count);
