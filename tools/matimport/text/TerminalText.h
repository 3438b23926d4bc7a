// Text from outside matimport (names and paths from files and the file system, the SDK's
// lines) on its way to a terminal: escaped so that it cannot move the cursor, retitle the
// window, forge a line or reorder what follows it, and measured in the terminal's columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the valid UTF-8 sequence at text[i] (i < text.size()), or 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, a code point
// above U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);

// text with everything a terminal would act on, rather than show, as visible ASCII:
// C0 controls (newlines included) and DEL as \xNN, C1 controls and the bidirectional
// formatting characters (embeddings, overrides, isolates, marks, line and paragraph
// separators) as \uNNNN, and each byte that is not part of valid UTF-8 as \xNN. Backslash
// itself stays as it is: escaping is then idempotent, so a worker's already escaped lines
// pass the batch parent unchanged. Hex digits are lower-case.
std::string TerminalSafe(std::string_view text);

// Columns that text takes on a terminal: East Asian wide and full-width characters 2,
// combining marks and zero-width characters 0, everything else 1. Meant for text
// TerminalSafe has escaped; an invalid byte counts 1.
int DisplayWidth(std::string_view text);

// The longest start of text that fits columns, cut between whole characters, never within
// a UTF-8 sequence; a combining mark stays with the character before it.
std::string CutToWidth(std::string_view text, int columns);

// text with spaces after it up to columns (by DisplayWidth); longer text is not cut.
std::string PadToWidth(std::string_view text, int columns);
