// Whole numbers the environment sets for the spreadsheet library (pauses and intervals a test shortens or
// lengthens), each read once by its caller.
#pragma once

// The value of the environment variable name: fallback when it is unset, empty, not a decimal number or
// above most (taken for a mistake).
unsigned long KVBExcelEnvironmentNumber(const char* name, unsigned long fallback, unsigned long most);
